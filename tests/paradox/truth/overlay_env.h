// An Env that serves chosen files from memory and everything else from a base
// Env: the damage tests swap one damaged file of a family in and out without
// writing to disk, so thousands of cases stay fast. Files in memory are read
// only.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system/env.h"

namespace diduriza::testing::truth {

// An open handle on bytes held in memory. It shares ownership of them, so a handle keeps reading
// the same contents after OverlayEnv replaces or clears its entry.
class MemoryFile final : public sys::File {
  public:
    explicit MemoryFile(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

    sys::Status ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
        *got = 0;
        // The test comes before the subtraction, which is unsigned and would wrap for an offset
        // past the end. Reading there is no error: it gives Ok with *got 0. A read crossing the
        // end is cut short: 4 bytes at offset 8 of a 10-byte file give 2.
        if (offset < bytes_->size()) {
            *got = static_cast<size_t>(std::min<uint64_t>(n, bytes_->size() - offset));
            std::memcpy(buffer, bytes_->data() + offset, *got);
        }
        return sys::Status::Ok();
    }
    sys::Status WriteAt(uint64_t, const void*, size_t) override { return ReadOnly(); }
    sys::Status Size(uint64_t* size) override {
        *size = bytes_->size();
        return sys::Status::Ok();
    }
    sys::Status Truncate(uint64_t) override { return ReadOnly(); }
    sys::Status Sync() override { return sys::Status::Ok(); }
    sys::Status Close() override { return sys::Status::Ok(); }
    // Locks are granted without being recorded, so two handles on the same bytes do not exclude
    // each other.
    sys::Status Lock(uint64_t, uint64_t, bool) override { return sys::Status::Ok(); }
    sys::Status Unlock(uint64_t, uint64_t) override { return sys::Status::Ok(); }

  private:
    static sys::Status ReadOnly() {
        return sys::Status::Error(sys::StatusCode::kAccessDenied,
                                  "file held in memory is read only");
    }
    std::shared_ptr<const std::string> bytes_;
};

// Open looks at the denied paths first, then at the files in memory, then asks the base Env. Stat
// and List take their entries from the base and correct only the size, so a file must exist there
// to be seen by them; a denied path still shows up in both.
class OverlayEnv final : public sys::EnvWrapper {
  public:
    explicit OverlayEnv(sys::Env* base) : EnvWrapper(base) {}

    // path as the base Env resolves it (the name on disk).
    void Set(const std::string& path, std::string bytes) {
        // A second Set for the same path installs a new string and leaves the old one untouched
        // for handles that are still open.
        files_[path] = std::make_shared<const std::string>(std::move(bytes));
    }
    void Clear() {
        files_.clear();
        denied_.clear();
    }
    // Opening path fails as for a file the user may not read.
    void Deny(const std::string& path) { denied_.push_back(path); }

    sys::Status Open(const std::string& path, sys::OpenMode mode,
                     std::unique_ptr<sys::File>* file) override {
        // Denied paths are compared as written, without Resolve, and win over bytes set for the
        // same path.
        if (std::find(denied_.begin(), denied_.end(), path) != denied_.end())
            return sys::Status::Error(sys::StatusCode::kAccessDenied, "Access denied: " + path);
        if (auto bytes = Find(path)) {
            // Refused here instead of being passed to the base, where a write would reach the real
            // file.
            if (mode != sys::OpenMode::kRead) {
                return sys::Status::Error(sys::StatusCode::kAccessDenied,
                                          "held in memory: " + path);
            }
            *file = std::make_unique<MemoryFile>(bytes);
            return sys::Status::Ok();
        }
        return target()->Open(path, mode, file);
    }
    sys::Status Stat(const std::string& path, sys::DirEntry* entry) override {
        sys::Status s = target()->Stat(path, entry);
        // Without this a truncated file would still report its length on disk, at odds with what
        // ReadAt delivers. A failed Stat leaves the entry alone.
        if (auto bytes = Find(path); s.ok() && bytes) entry->size = bytes->size();
        return s;
    }
    sys::Status List(const std::string& directory, std::vector<sys::DirEntry>* entries) override {
        sys::Status s = target()->List(directory, entries);
        if (!s.ok()) return s;
        for (sys::DirEntry& entry : *entries) {
            if (auto bytes = Find(directory + "/" + entry.name)) entry.size = bytes->size();
        }
        return s;
    }

  private:
    // Looks for path as given, then under the name the base resolves it to, so another spelling of
    // a stored file is found too. This works only if the keys are resolved names, as Set requires.
    // With nothing in memory it returns at once and spares the base a Resolve for each call.
    std::shared_ptr<const std::string> Find(const std::string& path) {
        if (files_.empty()) return nullptr;
        auto it = files_.find(path);
        if (it != files_.end()) return it->second;
        std::string actual;
        // A path the base cannot resolve counts as not held in memory; the caller then goes on
        // with the base's own answer.
        if (target()->Resolve(path, &actual).ok()) {
            it = files_.find(actual);
            if (it != files_.end()) return it->second;
        }
        return nullptr;
    }

    std::map<std::string, std::shared_ptr<const std::string>> files_;
    std::vector<std::string> denied_;
};

}  // namespace diduriza::testing::truth
