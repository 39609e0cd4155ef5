// A File over a POSIX file descriptor.
#pragma once

#include <string>

#include "system/env.h"

namespace diduriza::sys {

// Sole owner of its descriptor: the destructor closes it if Close has not, but can report no
// error, so callers that care about one call Close first.
class PosixFile final : public File {
  public:
    // Takes ownership of fd; path is kept for messages.
    PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixFile() override;
    // Two objects with one descriptor would each close it.
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    Status ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override;
    Status WriteAt(uint64_t offset, const void* data, size_t n) override;
    Status Size(uint64_t* size) override;
    Status Truncate(uint64_t size) override;
    Status Sync() override;
    Status Close() override;
    Status Lock(uint64_t offset, uint64_t length, bool exclusive) override;
    Status Unlock(uint64_t offset, uint64_t length) override;
    Status LockedByOthers(bool* locked) override;

  private:
    Status CheckOpen() const;
    Status SetLock(short type, uint64_t offset, uint64_t length);

    // Negative once closed; CheckOpen, Close and the destructor all test for that.
    int fd_;
    std::string path_;
};

}  // namespace diduriza::sys
