// The file layer: every higher layer reaches files, the clock, the process
// identity and the current directory through an Env, so that tests can put a
// fault-injecting or in-memory one in its place. One Env is installed for
// the whole process (InstalledEnv()); the engine, the toolkit and the
// Windows-like calls all use it unless a caller hands them another. The POSIX Env follows
// Windows file-name rules (see posix_env.cpp): an existing name is found
// whatever its case, a new name is created with the case given, trailing dots
// of a created name are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/status.h"

namespace diduriza::sys {

// One open file: positional reads and writes, no shared cursor.
class File {
  public:
    virtual ~File() = default;

    // Reads up to n bytes at offset; *got < n only at the end of the file.
    virtual Status ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) = 0;
    // Writes all n bytes at offset or fails; a failed write may have written a prefix.
    virtual Status WriteAt(uint64_t offset, const void* data, size_t n) = 0;
    virtual Status Size(uint64_t* size) = 0;
    virtual Status Truncate(uint64_t size) = 0;
    virtual Status Sync() = 0;
    virtual Status Close() = 0;

    // Advisory byte-range locks held by this open file (open-file-description
    // locks: they belong to this File, not to the process, and vanish with it).
    // Never waits: a conflicting lock gives StatusCode::kLocked.
    virtual Status Lock(uint64_t offset, uint64_t length, bool exclusive) = 0;
    virtual Status Unlock(uint64_t offset, uint64_t length) = 0;
    // Whether another open file holds a lock, shared or exclusive, on any
    // byte of this file; reads nothing of it. A file layer that cannot tell
    // fails with kInvalidArgument.
    virtual Status LockedByOthers(bool* locked) {
        *locked = false;
        return Status::Error(StatusCode::kInvalidArgument, "this file layer cannot test locks");
    }
};

enum class OpenMode {
    kRead,          // existing file, read only
    kReadWrite,     // existing file, read and write
    kCreate,        // create, or truncate an existing file; read and write
    kCreateNew,     // create; fails with kExists when the file exists
    kOpenOrCreate,  // open an existing file or create it; read and write
};

struct DirEntry {
    std::string name;  // as stored on disk
    bool is_directory = false;
    bool read_only = false;
    uint64_t size = 0;
};

class Env {
  public:
    virtual ~Env() = default;

    // The process-wide POSIX Env.
    static Env* Default();

    virtual Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) = 0;

    // The name on disk of an existing file or directory, found as Windows
    // finds it: the exact name first, else the first entry of the folder that
    // differs only in case (every component of the path is resolved so).
    virtual Status Resolve(const std::string& path, std::string* actual) = 0;
    virtual bool Exists(const std::string& path) = 0;
    virtual Status Stat(const std::string& path, DirEntry* entry) = 0;
    // Whether two existing paths are one file (another case, another path, a link).
    virtual Status SameFile(const std::string& a, const std::string& b, bool* same) = 0;

    // Every entry of a directory but "." and "..", in the order the system gives.
    virtual Status List(const std::string& directory, std::vector<DirEntry>* entries) = 0;

    virtual Status Delete(const std::string& path) = 0;
    // Renames; fails with kExists when the new name is taken by another file.
    virtual Status Rename(const std::string& from, const std::string& to) = 0;
    // Moves from onto to in one step, replacing a file there (kept under its
    // spelling on disk); a read-only or directory destination is refused.
    virtual Status Replace(const std::string& from, const std::string& to) = 0;
    // Copies a file; a destination that is the source itself (under any name) fails.
    virtual Status Copy(const std::string& from, const std::string& to, bool overwrite) = 0;
    virtual Status CreateDirectory(const std::string& path) = 0;
    // Makes the directory's entries durable: the files created, renamed or
    // deleted in it so far survive a crash of the machine (a file's own bytes
    // need its File::Sync).
    virtual Status SyncDirectory(const std::string& path) = 0;
    virtual Status SetReadOnly(const std::string& path, bool read_only) = 0;
    // Gives the existing file to the permissions of the existing file from,
    // so that a file made anew in the place of another keeps who may read
    // and write it. An Env without permissions has nothing to do.
    virtual Status CopyPermissions(const std::string& from, const std::string& to) {
        (void)from;
        (void)to;
        return Status::Ok();
    }

    // The one spelling of a directory (or of a file): absolute, each component
    // as on disk, links followed, no trailing separator, so that two paths to
    // one place give the same text. The components that do not exist yet are
    // kept as given, "." and ".." folded.
    virtual Status CanonicalDirectory(const std::string& directory, std::string* canonical) = 0;
    // The directory relative paths start from.
    virtual Status GetCurrentDirectory(std::string* directory) = 0;
    virtual Status SetCurrentDirectory(const std::string& directory) = 0;

    // Wall-clock time, microseconds since 1970-01-01 UTC.
    virtual uint64_t NowMicros() = 0;
    // Seconds since 1970-01-01 UTC, as stamps in files hold them.
    uint32_t NowSeconds() { return static_cast<uint32_t>(NowMicros() / 1000000); }
    // This process's number, which names its temporary files.
    virtual uint64_t ProcessId() = 0;
};

// An Env that hands every call to another; a test Env overrides what it changes.
class EnvWrapper : public Env {
  public:
    explicit EnvWrapper(Env* target) : target_(target) {}
    Env* target() const { return target_; }

    Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
        return target_->Open(path, mode, file);
    }
    Status Resolve(const std::string& path, std::string* actual) override {
        return target_->Resolve(path, actual);
    }
    bool Exists(const std::string& path) override { return target_->Exists(path); }
    Status Stat(const std::string& path, DirEntry* entry) override {
        return target_->Stat(path, entry);
    }
    Status SameFile(const std::string& a, const std::string& b, bool* same) override {
        return target_->SameFile(a, b, same);
    }
    Status List(const std::string& directory, std::vector<DirEntry>* entries) override {
        return target_->List(directory, entries);
    }
    Status Delete(const std::string& path) override { return target_->Delete(path); }
    Status Rename(const std::string& from, const std::string& to) override {
        return target_->Rename(from, to);
    }
    Status Replace(const std::string& from, const std::string& to) override {
        return target_->Replace(from, to);
    }
    Status Copy(const std::string& from, const std::string& to, bool overwrite) override {
        return target_->Copy(from, to, overwrite);
    }
    Status CreateDirectory(const std::string& path) override {
        return target_->CreateDirectory(path);
    }
    Status SyncDirectory(const std::string& path) override {
        return target_->SyncDirectory(path);
    }
    Status SetReadOnly(const std::string& path, bool read_only) override {
        return target_->SetReadOnly(path, read_only);
    }
    Status CopyPermissions(const std::string& from, const std::string& to) override {
        return target_->CopyPermissions(from, to);
    }
    Status CanonicalDirectory(const std::string& directory, std::string* canonical) override {
        return target_->CanonicalDirectory(directory, canonical);
    }
    Status GetCurrentDirectory(std::string* directory) override {
        return target_->GetCurrentDirectory(directory);
    }
    Status SetCurrentDirectory(const std::string& directory) override {
        return target_->SetCurrentDirectory(directory);
    }
    uint64_t NowMicros() override { return target_->NowMicros(); }
    uint64_t ProcessId() override { return target_->ProcessId(); }

  private:
    Env* target_;
};

// The Env of the process: the one installed, else Env::Default().
Env* InstalledEnv();
// Installs env for the whole process; nullptr puts Env::Default() back. The
// caller keeps env alive while it is installed.
void InstallEnv(Env* env);
// env, or the installed Env when env is null: what an `Env* env = nullptr`
// option means.
inline Env* EnvOrInstalled(Env* env) {
    return env != nullptr ? env : InstalledEnv();
}

// Installs an Env for the life of this object, then puts the previous one back (tests).
class ScopedEnv {
  public:
    explicit ScopedEnv(Env* env) : previous_(InstalledEnv()) { InstallEnv(env); }
    ~ScopedEnv() { InstallEnv(previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    Env* previous_;
};

// Reads a whole file into *contents.
Status ReadFileToString(Env* env, const std::string& path, std::string* contents);
// Creates (or replaces) a file holding exactly data. The data goes to a
// hidden file beside it first, so a failed write leaves an old file intact.
Status WriteStringToFile(Env* env, const std::string& path, std::string_view data);
// The file name a hidden file of WriteStringToFile stands for, from its own
// file name; empty for any other name.
std::string WholeFileWriteTarget(std::string_view file_name);

}  // namespace diduriza::sys
