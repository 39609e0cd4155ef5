// A file that passes every call to the file it owns; a wrapper overrides the
// calls it changes (a keystream on reads and writes, syncs left out, ...).
#pragma once

#include <memory>
#include <utility>

#include "system/env.h"

namespace diduriza::sys {

class FileWrapper : public File {
  public:
    explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}
    File* target() const { return target_.get(); }

    Status ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
        return target_->ReadAt(offset, buffer, n, got);
    }
    Status WriteAt(uint64_t offset, const void* data, size_t n) override {
        return target_->WriteAt(offset, data, n);
    }
    Status Size(uint64_t* size) override { return target_->Size(size); }
    Status Truncate(uint64_t size) override { return target_->Truncate(size); }
    Status Sync() override { return target_->Sync(); }
    Status Close() override { return target_->Close(); }
    Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
        return target_->Lock(offset, length, exclusive);
    }
    Status Unlock(uint64_t offset, uint64_t length) override {
        return target_->Unlock(offset, length);
    }
    Status LockedByOthers(bool* locked) override { return target_->LockedByOthers(locked); }

  private:
    std::unique_ptr<File> target_;
};

}  // namespace diduriza::sys
