// The POSIX Env. Names follow Windows rules (see name_resolver.h). The
// read-only attribute is the owner's write bit, and it is enforced here
// rather than left to the kernel, so that it holds for a privileged user too,
// as Windows holds it for an administrator.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "system/env.h"
#include "system/name_resolver.h"
#include "system/path.h"
#include "system/posix_file.h"

namespace diduriza::sys {
namespace {

// SetReadOnly clears all three bits when it marks a file, while IsReadOnlyMode looks at the
// owner's bit alone.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Only the owner's bit decides: mode 0464 counts as read-only although the group may write, and
// 0200 does not.
bool IsReadOnlyMode(mode_t mode) {
    return (mode & S_IWUSR) == 0;
}

// A directory gets size 0, since its st_size measures the file system's own bookkeeping rather
// than contents.
DirEntry EntryFromStat(std::string name, const struct stat& st) {
    DirEntry entry;
    entry.name = std::move(name);
    entry.is_directory = S_ISDIR(st.st_mode);
    entry.read_only = IsReadOnlyMode(st.st_mode);
    entry.size = entry.is_directory ? 0 : static_cast<uint64_t>(st.st_size);
    return entry;
}

// stat follows symbolic links, so type, size and mode are those of the file a link leads to.
Status StatPath(const std::string& path, struct stat* st) {
    if (stat(path.c_str(), st) != 0) return Status::FromErrno(errno, path);
    return Status::Ok();
}

Status AccessDenied(const std::string& path, const char* why) {
    return Status::Error(StatusCode::kAccessDenied, path + ": " + why);
}

// Refuses writing to a directory or a file marked read-only.
Status CheckWritable(const std::string& path, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return AccessDenied(path, "is a directory");
    if (IsReadOnlyMode(st.st_mode)) return AccessDenied(path, "file is read-only");
    return Status::Ok();
}

// The mode matters only when flags hold O_CREAT, so callers opening an existing file pass 0.
// O_CLOEXEC keeps the descriptor from leaking into programs started by exec. *file is assigned
// only on success.
Status OpenFd(const std::string& path, int flags, mode_t mode, std::unique_ptr<File>* file) {
    int fd;
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Status::FromErrno(errno, path);
    *file = std::make_unique<PosixFile>(fd, path);
    return Status::Ok();
}

// Both numbers are needed, because an inode number is unique only within its own device. Two hard
// links to one file compare equal.
bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Copies the bytes of one open descriptor into another: in the kernel where
// it can (no trip through a buffer here; a clone where the file system
// shares extents). Where it cannot (another file system, a kernel without
// it) or fails, the loop through a buffer goes on from where it stopped, and
// a failure that stays is reported there, against the file it concerns.
Status CopyData(int from_fd, const std::string& from, int to_fd, const std::string& to) {
    for (;;) {
        // The null offsets make the kernel use and advance the file positions of both descriptors.
        // That is why the read and write loop below can take over in the middle of a file without
        // skipping or repeating bytes.
        const ssize_t n = copy_file_range(from_fd, nullptr, to_fd, nullptr, size_t{1} << 30, 0);
        if (n == 0) return Status::Ok();
        if (n < 0 && errno != EINTR) break;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t r = read(from_fd, buffer.data(), buffer.size());
        if (r < 0) {
            if (errno == EINTR) continue;
            return Status::FromErrno(errno, from);
        }
        if (r == 0) return Status::Ok();
        // A write may take less than it was given. With 65536 bytes read and 4096 written, the
        // next write starts at byte 4096 of the buffer with 61440 left; reading on before that
        // would lose them.
        ssize_t done = 0;
        while (done < r) {
            const ssize_t w = write(to_fd, buffer.data() + done, static_cast<size_t>(r - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return Status::FromErrno(errno, to);
            }
            // No progress and no errno: reported as a full disk, since trying again could loop
            // forever.
            if (w == 0) return Status::FromErrno(ENOSPC, to);
            done += w;
        }
    }
}

// Owns one descriptor for the length of a scope, so that the early returns of Copy need no close
// of their own. A negative descriptor, from a failed open, is held but not closed.
class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same number twice, and by then the number may belong to another file.
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // Closes now and reports a failure of close (a delayed write error).
    int release_and_close() {
        const int r = close(fd_);
        // Cleared even when close failed, so that the destructor does not close the number again.
        // get() returns -1 from here on.
        fd_ = -1;
        return r;
    }

  private:
    int fd_;
};

// The source of a move or copy, which must exist, and its destination, found
// as a new name is (*exists tells whether something is there).
Status ResolveMove(const std::string& from, const std::string& to, std::string* source,
                   std::string* target, bool* exists) {
    // The source comes first, so a missing source is the error reported even if the destination is
    // bad too.
    if (Status s = ResolveExistingPath(from, source); !s.ok()) return s;
    return ResolveNewPath(to, target, exists);
}

// Plain rename silently replaces an existing target file in one atomic step. Callers that must not
// replace have to check first.
Status RenamePath(const std::string& source, const std::string& target) {
    if (rename(source.c_str(), target.c_str()) != 0) {
        return Status::FromErrno(errno, source + " -> " + target);
    }
    return Status::Ok();
}

// The path with the components that exist spelled as on disk, the rest as given.
std::string ResolveAsFarAsItExists(const std::string& path) {
    std::string actual;
    if (ResolveExistingPath(path, &actual).ok()) return actual;
    std::string directory, name;
    SplitPath(path, &directory, &name);
    // Ends the recursion at a single relative name, which has no folder part, and at a path that
    // is its own folder part.
    if (directory.empty() || directory == path) return path;
    return JoinPath(ResolveAsFarAsItExists(directory), name);
}

// Keeps no state of its own: each call resolves its path on disk afresh, checks type and read-only
// bit where the operation needs it, and then makes the system call on the resolved spelling.
// Between the lookup and the call another process can change the folder, so the steps that must
// not overwrite rely on flags such as O_EXCL and RENAME_NOREPLACE.
class PosixEnv final : public Env {
  public:
    Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
        // Drops the caller's previous file before anything else, so *file is null after any
        // failure.
        file->reset();
        if (mode == OpenMode::kRead || mode == OpenMode::kReadWrite) {
            std::string actual;
            if (Status s = ResolveExistingPath(path, &actual); !s.ok()) return s;
            struct stat st;
            if (Status s = StatPath(actual, &st); !s.ok()) return s;
            if (S_ISDIR(st.st_mode)) return AccessDenied(actual, "is a directory");
            // Reading needs no writable check, so a file marked read-only still opens here.
            if (mode == OpenMode::kRead) return OpenFd(actual, O_RDONLY, 0, file);
            if (Status s = CheckWritable(actual, st); !s.ok()) return s;
            return OpenFd(actual, O_RDWR, 0, file);
        }
        std::string actual;
        bool exists = false;
        if (Status s = ResolveNewPath(path, &actual, &exists); !s.ok()) return s;
        // An entry that differs only in case counts as existing, so creating "base.tbl" beside
        // "BASE.TBL" opens or refuses the old file instead of making a second one.
        if (exists) {
            if (mode == OpenMode::kCreateNew) {
                return Status::Error(StatusCode::kExists, actual + ": file already exists");
            }
            struct stat st;
            if (Status s = StatPath(actual, &st); !s.ok()) return s;
            // Must come before OpenFd, because O_TRUNC empties the file during the open itself.
            if (Status s = CheckWritable(actual, st); !s.ok()) return s;
            // kCreate starts from an empty file; the remaining mode keeps the contents.
            const int flags = mode == OpenMode::kCreate ? O_RDWR | O_TRUNC : O_RDWR;
            return OpenFd(actual, flags, 0, file);
        }
        // O_EXCL makes the open fail if the name has appeared since the lookup, rather than open a
        // file that skipped the checks above. The process umask is taken off 0666: with 022 the
        // file gets 0644.
        return OpenFd(actual, O_RDWR | O_CREAT | O_EXCL, 0666, file);
    }

    Status Resolve(const std::string& path, std::string* actual) override {
        return ResolveExistingPath(path, actual);
    }

    bool Exists(const std::string& path) override {
        std::string actual;
        return ResolveExistingPath(path, &actual).ok();
    }

    Status Stat(const std::string& path, DirEntry* entry) override {
        std::string actual;
        if (Status s = ResolveExistingPath(path, &actual); !s.ok()) return s;
        struct stat st;
        if (Status s = StatPath(actual, &st); !s.ok()) return s;
        std::string directory, name;
        // The name is cut from the resolved path, so the caller gets the spelling on disk, not the
        // one passed in.
        SplitPath(actual, &directory, &name);
        *entry = EntryFromStat(name, st);
        return Status::Ok();
    }

    // Compares device and inode after resolving, so different spellings, links and hard links of
    // one file are the same. Both paths must exist; on an error *same stays false.
    Status SameFile(const std::string& a, const std::string& b, bool* same) override {
        *same = false;
        std::string actual_a, actual_b;
        if (Status s = ResolveExistingPath(a, &actual_a); !s.ok()) return s;
        if (Status s = ResolveExistingPath(b, &actual_b); !s.ok()) return s;
        struct stat stat_a, stat_b;
        if (Status s = StatPath(actual_a, &stat_a); !s.ok()) return s;
        if (Status s = StatPath(actual_b, &stat_b); !s.ok()) return s;
        *same = SameInode(stat_a, stat_b);
        return Status::Ok();
    }

    Status List(const std::string& directory, std::vector<DirEntry>* entries) override {
        entries->clear();
        std::string actual;
        if (Status s = ResolveExistingPath(directory, &actual); !s.ok()) return s;
        DIR* dir = opendir(actual.c_str());
        if (dir == nullptr) return Status::FromErrno(errno, actual);
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            // Looking names up relative to the open folder needs no joined path. The first call
            // follows links; the second describes the link itself, so a link whose target is gone
            // is still listed.
            if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 &&
                fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // vanished while listing
            }
            entries->push_back(EntryFromStat(name, st));
        }
        closedir(dir);
        return Status::Ok();
    }

    Status Delete(const std::string& path) override {
        std::string actual;
        if (Status s = ResolveExistingPath(path, &actual); !s.ok()) return s;
        struct stat st;
        if (Status s = StatPath(actual, &st); !s.ok()) return s;
        // unlink asks only for write permission on the folder, not on the file, so without this
        // check a read-only file would be deleted.
        if (Status s = CheckWritable(actual, st); !s.ok()) return s;
        if (unlink(actual.c_str()) != 0) return Status::FromErrno(errno, actual);
        return Status::Ok();
    }

    // Moves without replacing: a different file at the destination is an error. A destination that
    // resolves to the source's own inode is taken as a change of spelling.
    Status Rename(const std::string& from, const std::string& to) override {
        std::string source, target;
        bool exists = false;
        if (Status s = ResolveMove(from, to, &source, &target, &exists); !s.ok()) return s;
        if (exists) {
            struct stat a, b;
            if (Status s = StatPath(source, &a); !s.ok()) return s;
            if (Status s = StatPath(target, &b); !s.ok()) return s;
            if (!SameInode(a, b)) {
                return Status::Error(StatusCode::kExists, target + ": file already exists");
            }
            // A change of case only: give the entry the spelling asked for.
            std::string directory, name;
            SplitPath(target, &directory, &name);
            std::string wanted_directory, wanted_name;
            SplitPath(to, &wanted_directory, &wanted_name);
            // The resolved target carries the old spelling of the name, so only its folder is kept
            // and the name comes from the caller. With "Dir/base.tbl" on disk and "dir/BASE.TBL"
            // asked for, the target becomes "Dir/BASE.TBL".
            target = JoinPath(directory, StripTrailingDots(wanted_name));
            return target == source ? Status::Ok() : RenamePath(source, target);
        }
        // The kernel checks for the name and moves in one step, so a file created since the lookup
        // makes this fail with EEXIST instead of being overwritten.
        if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return Status::Ok();
        }
        if (errno != EINVAL) return Status::FromErrno(errno, source + " -> " + target);
        // The file system has no RENAME_NOREPLACE; the check above must do.
        return RenamePath(source, target);
    }

    Status Replace(const std::string& from, const std::string& to) override {
        std::string source, target;
        bool exists = false;
        if (Status s = ResolveMove(from, to, &source, &target, &exists); !s.ok()) return s;
        if (exists) {
            struct stat st;
            if (Status s = StatPath(target, &st); !s.ok()) return s;
            // rename pays no attention to the mode of the file it replaces, so the read-only rule
            // has to be applied here.
            if (Status s = CheckWritable(target, st); !s.ok()) return s;
        }
        return RenamePath(source, target);
    }

    Status Copy(const std::string& from, const std::string& to, bool overwrite) override {
        std::string source;
        if (Status s = ResolveExistingPath(from, &source); !s.ok()) return s;
        // The source is opened before it is examined, and fstat then describes the very file being
        // read, even if its name is moved meanwhile.
        FdGuard in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) return Status::FromErrno(errno, source);
        struct stat source_stat;
        if (fstat(in.get(), &source_stat) != 0) return Status::FromErrno(errno, source);
        if (S_ISDIR(source_stat.st_mode)) return AccessDenied(source, "is a directory");

        std::string target;
        bool exists = false;
        if (Status s = ResolveNewPath(to, &target, &exists); !s.ok()) return s;
        int flags = O_WRONLY | O_CREAT | O_EXCL;
        // A new file takes the source's mode; a file copied over keeps its
        // own, so that a table only its owner may read stays so.
        mode_t mode = source_stat.st_mode & 07777;
        if (exists) {
            if (!overwrite) {
                return Status::Error(StatusCode::kExists, target + ": file already exists");
            }
            struct stat target_stat;
            if (Status s = StatPath(target, &target_stat); !s.ok()) return s;
            // Has to precede the open of the target: with O_TRUNC it would empty the source before
            // a byte was read.
            if (SameInode(source_stat, target_stat)) {
                return Status::Error(StatusCode::kInvalidArgument,
                                     target + ": cannot copy a file onto itself");
            }
            if (Status s = CheckWritable(target, target_stat); !s.ok()) return s;
            flags = O_WRONLY | O_TRUNC;
            mode = target_stat.st_mode & 07777;
        }
        // 0666 applies only to a file created here and is provisional; fchmod below sets the final
        // mode. A source of mode 0444 can thus be copied, as its missing write bit does not matter
        // while the data goes in.
        FdGuard out(open(target.c_str(), flags | O_CLOEXEC, 0666));
        if (out.get() < 0) return Status::FromErrno(errno, target);
        if (Status s = CopyData(in.get(), source, out.get(), target); !s.ok()) return s;
        // Like Windows, the copy keeps the source's attributes and write time.
        const struct timespec times[2] = {source_stat.st_atim, source_stat.st_mtim};
        // Set after the data, because each write moves the modification time to now.
        futimens(out.get(), times);
        // fchmod is not subject to the umask, so the mode arrives whole: a 0664 source gives 0664
        // even under umask 022.
        if (fchmod(out.get(), mode) != 0) {
            return Status::FromErrno(errno, target);
        }
        // Closed by hand because the destructor would discard an error that shows up only now.
        if (out.release_and_close() != 0) return Status::FromErrno(errno, target);
        return Status::Ok();
    }

    // Any entry of that name in any case, file or directory, counts as taken. The folder part must
    // already exist, since one level is made per call.
    Status CreateDirectory(const std::string& path) override {
        std::string actual;
        bool exists = false;
        if (Status s = ResolveNewPath(path, &actual, &exists); !s.ok()) return s;
        if (exists) return Status::Error(StatusCode::kExists, actual + ": already exists");
        if (mkdir(actual.c_str(), 0777) != 0) return Status::FromErrno(errno, actual);
        return Status::Ok();
    }

    // Flushes the folder itself: syncing a file does not promise that its new, renamed or removed
    // name survives a crash. An empty path, as SplitPath gives for a bare name, means the current
    // directory.
    Status SyncDirectory(const std::string& path) override {
        std::string actual;
        if (Status s = ResolveExistingPath(path.empty() ? "." : path, &actual); !s.ok()) return s;
        const int fd = open(actual.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Status::FromErrno(errno, actual);
        const bool synced = fsync(fd) == 0;
        // Saved before close, which may overwrite errno.
        const int error = errno;
        close(fd);
        if (!synced) return Status::FromErrno(error, actual);
        return Status::Ok();
    }

    Status CopyPermissions(const std::string& from, const std::string& to) override {
        std::string source, target;
        if (Status s = ResolveExistingPath(from, &source); !s.ok()) return s;
        if (Status s = ResolveExistingPath(to, &target); !s.ok()) return s;
        struct stat st;
        if (Status s = StatPath(source, &st); !s.ok()) return s;
        // 07777 keeps the permission, set-id and sticky bits and drops the file type that st_mode
        // also holds.
        if (chmod(target.c_str(), st.st_mode & 07777) != 0) return Status::FromErrno(errno, target);
        return Status::Ok();
    }

    Status SetReadOnly(const std::string& path, bool read_only) override {
        std::string actual;
        if (Status s = ResolveExistingPath(path, &actual); !s.ok()) return s;
        struct stat st;
        if (Status s = StatPath(actual, &st); !s.ok()) return s;
        mode_t mode = st.st_mode & 07777;
        // Marking clears every write bit, but unmarking gives back the owner's alone: 0664 becomes
        // 0444 and then 0644.
        mode = read_only ? (mode & ~kWriteBits) : (mode | S_IWUSR);
        if (chmod(actual.c_str(), mode) != 0) return Status::FromErrno(errno, actual);
        return Status::Ok();
    }

    // Gives a text key under which spellings of one directory compare equal, whether or not the
    // directory exists yet.
    Status CanonicalDirectory(const std::string& directory, std::string* canonical) override {
        const std::string resolved = ResolveAsFarAsItExists(directory.empty() ? "." : directory);
        // weakly_canonical follows links of the part that exists, so two
        // spellings of one directory meet; the rest is folded by name only.
        std::error_code error;
        std::filesystem::path path = std::filesystem::weakly_canonical(resolved, error);
        // The fallback works on the text alone, without following links. It sets error anew, so
        // the next test reports only a failure of this second attempt.
        if (error) path = std::filesystem::absolute(resolved, error).lexically_normal();
        if (error) return Status::Error(StatusCode::kIoError, directory + ": " + error.message());
        // Trailing separators are cut so that "/data/" and "/data" give one key; the size test
        // keeps the root "/" from becoming empty.
        std::string key = path.string();
        while (key.size() > 1 && key.back() == kPathSeparator) key.pop_back();
        *canonical = std::move(key);
        return Status::Ok();
    }

    Status GetCurrentDirectory(std::string* directory) override {
        std::string buffer(256, '\0');
        // ERANGE means the buffer is too small, so it doubles: 256, 512, 1024 and so on. Any other
        // error ends the call.
        while (getcwd(buffer.data(), buffer.size()) == nullptr) {
            if (errno != ERANGE) return Status::FromErrno(errno, "current directory");
            buffer.resize(buffer.size() * 2);
        }
        // Cuts the string at the terminator; otherwise it would keep the unused zero bytes as part
        // of its length.
        buffer.resize(buffer.find('\0'));
        *directory = std::move(buffer);
        return Status::Ok();
    }

    // The current directory belongs to the whole process, so this changes what relative paths mean
    // in every thread.
    Status SetCurrentDirectory(const std::string& directory) override {
        std::string actual;
        if (Status s = ResolveExistingPath(directory, &actual); !s.ok()) return s;
        if (chdir(actual.c_str()) != 0) return Status::FromErrno(errno, actual);
        return Status::Ok();
    }

    // Wall-clock time since the epoch, which can step backwards when the system clock is set;
    // differences are not a dependable measure of elapsed time.
    uint64_t NowMicros() override {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count());
    }

    uint64_t ProcessId() override { return static_cast<uint64_t>(getpid()); }
};

}  // namespace

// The first call creates the object, and initialization of a local static is thread-safe. Every
// caller shares this one pointer and must not delete it.
Env* Env::Default() {
    static PosixEnv* env = new PosixEnv();  // never destroyed: used until exit
    return env;
}

}  // namespace diduriza::sys
