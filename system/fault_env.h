// An Env for tests that makes chosen operations fail: the n-th operation of
// a kind, once or from then on; writes that report a full disk; writes cut
// short after a prefix. The clock and the process number pass through and
// never fail. It counts every operation by kind, so that a test can
// run "fail operation k, for k = 1, 2, ... until the code under test gets
// through without meeting the fault" and check each outcome.
//
//     FaultEnv env(Env::Default());
//     for (int k = 1;; ++k) {
//         env.Reset();
//         env.FailNth(FaultOp::kWrite, k);
//         Status s = DoWork(&env);
//         if (!env.fired()) { ASSERT_TRUE(s.ok()); break; }
//         CheckStillSound(s);
//     }
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "system/env.h"

namespace diduriza::sys {

enum class FaultOp {
    kOpen,
    kRead,
    kWrite,
    kSize,
    kTruncate,
    kSync,
    kClose,
    kLock,     // Lock and Unlock
    kResolve,  // Resolve and Exists (which answers false on a fault)
    kStat,  // Stat and SameFile
    kList,
    kDelete,
    kRename,  // Rename and Replace
    kCopy,
    kCreateDirectory,
    kSetReadOnly,
    kSyncDirectory,
    kCanonicalDirectory,
    kCurrentDirectory,  // GetCurrentDirectory and SetCurrentDirectory
    kAny,  // counts every operation; a rule on it fails the n-th of any kind
};
inline constexpr size_t kFaultOpCount = static_cast<size_t>(FaultOp::kAny) + 1;

// Which operation fails and how.
struct FaultRule {
    FaultOp op = FaultOp::kAny;
    int nth = 1;              // 1 = the next operation of that kind after arming
    bool persistent = false;  // false: that one only; true: it and every later one
    StatusCode code = StatusCode::kIoError;
    // For writes: how many bytes get through before the failure; a write
    // shorter than this fails whole. Negative: none (the write fails at once).
    long long write_prefix = -1;
};

class FaultEnv final : public EnvWrapper {
  public:
    explicit FaultEnv(Env* base);
    ~FaultEnv() override;
    FaultEnv(const FaultEnv&) = delete;
    FaultEnv& operator=(const FaultEnv&) = delete;

    void Arm(const FaultRule& rule);
    void FailNth(FaultOp op, int nth, bool persistent = false,
                 StatusCode code = StatusCode::kIoError);
    // Every write from the nth on fails with kDiskFull.
    void FailWritesWithDiskFull(int nth = 1);
    // The nth write writes its first prefix_bytes bytes, then fails.
    void CutWriteShort(int nth, size_t prefix_bytes, StatusCode code = StatusCode::kIoError);
    // Drops every rule; the counts stay.
    void Disarm();
    // Drops every rule and zeroes the counts and fired().
    void Reset();

    // Operations of a kind started since construction or Reset(), failed or not.
    int count(FaultOp op) const;
    // Faults injected since construction or Reset().
    int fired() const;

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
    Status SyncDirectory(const std::string& path) override;
    Status SetReadOnly(const std::string& path, bool read_only) override;
    Status CanonicalDirectory(const std::string& directory, std::string* canonical) override;
    Status GetCurrentDirectory(std::string* directory) override;
    Status SetCurrentDirectory(const std::string& directory) override;

    struct State;

  private:
    // Shared with the files opened through this Env, which may outlive it.
    std::shared_ptr<State> state_;
};

}  // namespace diduriza::sys
