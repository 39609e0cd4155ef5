/*
 * Performs positioned reads and writes, sizing, syncing and region locking on one descriptor. Each
 * call that needs the descriptor first asks CheckOpen, so use after Close gives an error instead
 * of reaching a reused descriptor number. Offsets arrive unsigned and are checked against the
 * signed off_t before conversion. Lock and Unlock both go through SetLock, whose locks belong to
 * the open file and not to the process. Calls interrupted by a signal are repeated, except close.
 */
#include "system/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace diduriza::sys {
namespace {

constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

// Written as a subtraction because offset + length could wrap around in 64 bits. With offset
// kMaxOffset - 10, a length of 10 fits and 11 does not.
bool RangeFits(uint64_t offset, uint64_t length) {
    return offset <= kMaxOffset && length <= kMaxOffset - offset;
}

}  // namespace

PosixFile::~PosixFile() {
    if (fd_ >= 0) close(fd_);
}

Status PosixFile::CheckOpen() const {
    if (fd_ < 0) return Status::Error(StatusCode::kInvalidArgument, path_ + ": file is closed");
    return Status::Ok();
}

// Repeats pread until n bytes are in or the file ends. Reaching the end is not an error: 20 bytes
// asked at offset 90 of a 100-byte file return Ok with *got 10, so callers must look at *got.
Status PosixFile::ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) {
    *got = 0;
    if (Status s = CheckOpen(); !s.ok()) return s;
    if (!RangeFits(offset, n)) {
        return Status::Error(StatusCode::kInvalidArgument,
                             path_ + ": read beyond the largest offset");
    }
    auto* out = static_cast<char*>(buffer);
    while (*got < n) {
        // pread takes its offset as an argument and leaves the file position alone, so calls do
        // not disturb one another.
        const ssize_t r = pread(fd_, out + *got, n - *got, static_cast<off_t>(offset + *got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return Status::FromErrno(errno, path_);
        }
        if (r == 0) break;
        *got += static_cast<size_t>(r);
    }
    return Status::Ok();
}

// Ok means all n bytes were accepted; after an error, part of them may already be in the file.
// Writing past the end extends it.
Status PosixFile::WriteAt(uint64_t offset, const void* data, size_t n) {
    if (Status s = CheckOpen(); !s.ok()) return s;
    if (!RangeFits(offset, n)) {
        return Status::Error(StatusCode::kInvalidArgument,
                             path_ + ": write beyond the largest offset");
    }
    const auto* in = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        const ssize_t w = pwrite(fd_, in + done, n - done, static_cast<off_t>(offset + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return Status::FromErrno(errno, path_);
        }
        // A zero-byte write makes no progress: report it rather than spin.
        if (w == 0) return Status::FromErrno(ENOSPC, path_);
        done += static_cast<size_t>(w);
    }
    return Status::Ok();
}

Status PosixFile::Size(uint64_t* size) {
    if (Status s = CheckOpen(); !s.ok()) return s;
    struct stat st;
    if (fstat(fd_, &st) != 0) return Status::FromErrno(errno, path_);
    *size = static_cast<uint64_t>(st.st_size);
    return Status::Ok();
}

// Also lengthens: bytes added beyond the old end read as zeros.
Status PosixFile::Truncate(uint64_t size) {
    if (Status s = CheckOpen(); !s.ok()) return s;
    if (size > kMaxOffset)
        return Status::Error(StatusCode::kInvalidArgument, path_ + ": size too large");
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return Status::FromErrno(errno, path_);
    return Status::Ok();
}

Status PosixFile::Sync() {
    if (Status s = CheckOpen(); !s.ok()) return s;
    if (fsync(fd_) != 0) return Status::FromErrno(errno, path_);
    return Status::Ok();
}

Status PosixFile::Close() {
    if (fd_ < 0) return Status::Ok();
    const int fd = fd_;
    // Cleared before close, so a second Close returns Ok and the destructor finds nothing to do.
    fd_ = -1;
    // The descriptor is gone even when close reports an error; never retry.
    if (close(fd) != 0 && errno != EINTR) return Status::FromErrno(errno, path_);
    return Status::Ok();
}

// Never waits: a conflict returns kLocked at once, and retrying is up to the caller. Locks are
// advisory, so they bind only those who also ask for locks.
Status PosixFile::SetLock(short type, uint64_t offset, uint64_t length) {
    if (Status s = CheckOpen(); !s.ok()) return s;
    // A zero length would mean "to the end of the file" to fcntl.
    if (length == 0 || !RangeFits(offset, length)) {
        return Status::Error(StatusCode::kInvalidArgument, path_ + ": invalid lock range");
    }
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    // The F_OFD commands require zero here and otherwise fail with EINVAL.
    lock.l_pid = 0;
    while (fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) {
            return Status::Error(StatusCode::kLocked, path_ + ": region is locked by another user");
        }
        if (errno == EBADF) {
            // An exclusive lock needs write access, a shared one read access.
            return Status::Error(StatusCode::kAccessDenied,
                                 path_ + ": file not opened for this kind of lock");
        }
        return Status::FromErrno(errno, path_);
    }
    return Status::Ok();
}

Status PosixFile::Lock(uint64_t offset, uint64_t length, bool exclusive) {
    return SetLock(exclusive ? F_WRLCK : F_RDLCK, offset, length);
}

Status PosixFile::Unlock(uint64_t offset, uint64_t length) {
    return SetLock(F_UNLCK, offset, length);
}

Status PosixFile::LockedByOthers(bool* locked) {
    *locked = false;
    if (Status s = CheckOpen(); !s.ok()) return s;
    // An exclusive request over the whole file conflicts with any lock that
    // another open file holds, of this process or another; the system's
    // test needs no write access to the file.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Zero length reaches to the end of the file, however far it grows.
    lock.l_len = 0;
    lock.l_pid = 0;
    // The kernel overwrites lock with a conflicting one, or sets only l_type to F_UNLCK when there
    // is none.
    while (fcntl(fd_, F_OFD_GETLK, &lock) != 0) {
        if (errno != EINTR) return Status::FromErrno(errno, path_);
    }
    *locked = lock.l_type != F_UNLCK;
    return Status::Ok();
}

}  // namespace diduriza::sys
