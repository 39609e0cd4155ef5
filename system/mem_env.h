// An Env that keeps its files in memory: for tests and fuzz harnesses that
// need no disk. It follows the POSIX Env's rules (Windows names, the
// read-only attribute, byte-range locks held per open file and refused
// between two open files of one process) so that code run on it behaves as
// on disk. Paths are '/'-separated; a relative path starts from the Env's own
// current directory, "/" at first. The clock and the process number come
// from a base Env.
//
//     MemEnv env;
//     ScopedEnv use(&env);  // every table, session and engine call now runs in memory
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "system/env.h"

namespace diduriza::sys {

class MemEnv final : public Env {
  public:
    explicit MemEnv(Env* base = Env::Default());
    ~MemEnv() override;
    MemEnv(const MemEnv&) = delete;
    MemEnv& operator=(const MemEnv&) = delete;

    Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override;
    Status Resolve(const std::string& path, std::string* actual) override;
    bool Exists(const std::string& path) override;
    Status Stat(const std::string& path, DirEntry* entry) override;
    Status SameFile(const std::string& a, const std::string& b, bool* same) override;
    Status List(const std::string& directory, std::vector<DirEntry>* entries) override;
    Status Delete(const std::string& path) override;
    Status Rename(const std::string& from, const std::string& to) override;
    Status Replace(const std::string& from, const std::string& to) override;
    Status Copy(const std::string& from, const std::string& to, bool overwrite) override;
    Status CreateDirectory(const std::string& path) override;
    // Nothing to make durable; a missing directory still fails.
    Status SyncDirectory(const std::string& path) override;
    Status SetReadOnly(const std::string& path, bool read_only) override;
    Status CanonicalDirectory(const std::string& directory, std::string* canonical) override;
    Status GetCurrentDirectory(std::string* directory) override;
    Status SetCurrentDirectory(const std::string& directory) override;
    uint64_t NowMicros() override;
    uint64_t ProcessId() override;

    struct State;

  private:
    Env* base_;
    // Shared with the open files, which may outlive the Env.
    std::shared_ptr<State> state_;
};

}  // namespace diduriza::sys
