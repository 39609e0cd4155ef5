// A file layer for power-loss tests: it passes every call to another Env
// (on disk) and remembers what a crash of the machine would keep: per file,
// the bytes of its last Sync; per watched directory, its entries as of its
// last SyncDirectory. After the n-th change (a write, truncate, sync,
// create, rename, delete, copy, directory sync) the power goes: every later
// call fails and reaches nothing. Reboot() then puts each watched directory
// back to what was durable, and the next open sees what a machine would see
// after the cut. By default a file keeps only its synced bytes; with
// KeepSomeUnsynced(seed) it keeps, besides, a random half of the 512-byte
// sectors written since (and, by chance, its unsynced length): a disk that
// wrote back some dirty pages and not others, in any order.
//
//     PowerCutEnv env(Env::Default(), {dir});
//     env.CutAfter(n);
//     try { Work(&env); } catch (...) {}
//     env.Reboot();   // dir as the disk holds it after the cut
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "system/env.h"

namespace diduriza::testing {

class PowerCutEnv final : public sys::EnvWrapper {
  public:
    // What the watched directories hold now counts as durable.
    PowerCutEnv(sys::Env* base, std::vector<std::string> directories);
    ~PowerCutEnv() override;
    PowerCutEnv(const PowerCutEnv&) = delete;
    PowerCutEnv& operator=(const PowerCutEnv&) = delete;

    // The power goes right after the n-th change; 0: never.
    void CutAfter(int n);
    // Reboot() keeps a random part of the unsynced sectors, drawn from seed.
    void KeepSomeUnsynced(uint32_t seed);
    bool cut() const;
    int changes() const;
    // Every file of this Env closed: each watched directory back to its
    // durable entries, each file back to its synced bytes (none if never
    // synced); then the power is back, the count at 0, no cut armed.
    void Reboot();

    sys::Status Open(const std::string& path, sys::OpenMode mode,
                     std::unique_ptr<sys::File>* file) override;
    sys::Status Resolve(const std::string& path, std::string* actual) override;
    bool Exists(const std::string& path) override;
    sys::Status Stat(const std::string& path, sys::DirEntry* entry) override;
    sys::Status SameFile(const std::string& a, const std::string& b, bool* same) override;
    sys::Status List(const std::string& directory, std::vector<sys::DirEntry>* entries) override;
    sys::Status Delete(const std::string& path) override;
    sys::Status Rename(const std::string& from, const std::string& to) override;
    sys::Status Replace(const std::string& from, const std::string& to) override;
    sys::Status Copy(const std::string& from, const std::string& to, bool overwrite) override;
    sys::Status CreateDirectory(const std::string& path) override;
    sys::Status SyncDirectory(const std::string& path) override;
    sys::Status SetReadOnly(const std::string& path, bool read_only) override;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace diduriza::testing
