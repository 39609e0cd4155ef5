// A file layer for crash tests: it passes everything to another Env and
// kills the process (SIGKILL) just before its n-th change to the disk, so a
// forked child writing through it stops as a process killed at that moment.
// Given another action for that moment (say, waiting for a word from the
// parent), the child stands still there instead. With kill_at 0 it never
// kills, and only spares a test the syncs (see below).
#pragma once

#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "system/env.h"

namespace diduriza::testing {

// Writes to files always count as changes; with count_names, so do the
// operations on names (delete, rename, replace, copy), which a whole-table
// write uses to put its files in place.
class KillingEnv final : public sys::EnvWrapper {
  public:
    KillingEnv(
        sys::Env* base, int kill_at, bool count_names = false,
        std::function<void()> at_kill = [] { raise(SIGKILL); })
        : EnvWrapper(base), kill_at_(kill_at), count_names_(count_names), at_kill_(std::move(at_kill)) {}

    sys::Status Open(const std::string& path, sys::OpenMode mode,
                     std::unique_ptr<sys::File>* file) override {
        std::unique_ptr<sys::File> inner;
        sys::Status s = target()->Open(path, mode, &inner);
        if (s.ok()) *file = std::make_unique<KillingFile>(this, std::move(inner));
        return s;
    }
    sys::Status Delete(const std::string& p) override {
        NameChange();
        return target()->Delete(p);
    }
    sys::Status Rename(const std::string& f, const std::string& t) override {
        NameChange();
        return target()->Rename(f, t);
    }
    sys::Status Replace(const std::string& f, const std::string& t) override {
        NameChange();
        return target()->Replace(f, t);
    }
    sys::Status Copy(const std::string& f, const std::string& t, bool o) override {
        NameChange();
        return target()->Copy(f, t, o);
    }
    // As a file's Sync below.
    sys::Status SyncDirectory(const std::string&) override { return sys::Status::Ok(); }

    // The changes made so far.
    int changes() const { return changes_; }

  private:
    void Change() {
        if (++changes_ == kill_at_) at_kill_();
    }
    void NameChange() {
        if (count_names_) Change();
    }

    class KillingFile final : public sys::File {
      public:
        KillingFile(KillingEnv* env, std::unique_ptr<sys::File> inner)
            : env_(env), inner_(std::move(inner)) {}
        sys::Status ReadAt(uint64_t o, void* b, size_t n, size_t* got) override {
            return inner_->ReadAt(o, b, n, got);
        }
        sys::Status WriteAt(uint64_t o, const void* d, size_t n) override {
            env_->Change();
            return inner_->WriteAt(o, d, n);
        }
        sys::Status Size(uint64_t* s) override { return inner_->Size(s); }
        sys::Status Truncate(uint64_t s) override { return inner_->Truncate(s); }
        // A killed process loses nothing the system already has, so syncs
        // matter only for a crash of the machine: skipped to keep runs short.
        sys::Status Sync() override { return sys::Status::Ok(); }
        sys::Status Close() override { return inner_->Close(); }
        sys::Status Lock(uint64_t o, uint64_t l, bool e) override { return inner_->Lock(o, l, e); }
        sys::Status Unlock(uint64_t o, uint64_t l) override { return inner_->Unlock(o, l); }

      private:
        KillingEnv* env_;
        std::unique_ptr<sys::File> inner_;
    };

    int kill_at_;
    bool count_names_;
    std::function<void()> at_kill_;
    int changes_ = 0;
};

}  // namespace diduriza::testing
