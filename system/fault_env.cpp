/*
 * Wraps another Env and makes chosen operations fail on demand, so that error paths can be tested.
 * Each gated call is counted by kind in a shared State and compared with the armed rules; it then
 * either returns an injected error or goes on to the wrapped Env or File. Files opened through the
 * wrapper share that State, so one rule can span several files. A mutex guards the counts, the
 * rules and the tally of fired faults.
 */
#include "system/fault_env.h"

#include <algorithm>
#include <mutex>

namespace diduriza::sys {

// One armed rule and the count of its kind when it was armed.
struct ArmedRule {
    FaultRule rule;
    // Makes nth count from the moment of arming: with 3 reads already done, nth = 2 hits the fifth
    // read, since 5 - 3 = 2.
    int base_count;
};

// What a rule decided for one operation.
struct Verdict {
    bool fail = false;
    StatusCode code = StatusCode::kIoError;
    // Bytes to write before failing; -1 means none. Only WriteAt looks at it.
    long long write_prefix = -1;
};

struct FaultEnv::State {
    std::mutex mutex;
    // Indexed by FaultOp; the kAny slot holds the total over all kinds.
    std::array<int, kFaultOpCount> counts{};
    std::vector<ArmedRule> rules;
    int fired = 0;

    // Counts one operation of kind op and says whether it must fail.
    Verdict Check(FaultOp op) {
        std::lock_guard<std::mutex> lock(mutex);
        // Both counts move even when no rule is armed, so a test can first run without faults to
        // learn how many operations there are.
        const int own = ++counts[static_cast<size_t>(op)];
        const int any = ++counts[static_cast<size_t>(FaultOp::kAny)];
        Verdict verdict;
        // Rules are tried in the order they were armed and the first hit decides. A one-shot rule
        // hidden by an earlier hit on its own nth operation never fires, because its number has
        // then passed.
        for (const ArmedRule& armed : rules) {
            const FaultRule& r = armed.rule;
            if (r.op != op && r.op != FaultOp::kAny) continue;
            const int seen = (r.op == FaultOp::kAny ? any : own) - armed.base_count;
            // nth starts at 1. A one-shot rule matches a single operation, a persistent one that
            // operation and all later ones of its kind.
            if (seen == r.nth || (r.persistent && seen > r.nth)) {
                verdict = {true, r.code, r.write_prefix};
                // Counts injected failures, not rules, so a persistent rule adds one each time it
                // hits.
                ++fired;
                break;
            }
        }
        return verdict;
    }
};

namespace {

const char* OpName(FaultOp op) {
    // Indexed by the enum value, so the names must stay in the order of FaultOp; a missing name
    // would leave a null pointer at the end.
    static constexpr const char* kNames[kFaultOpCount] = {
        "open",          "read",     "write",  "size",    "truncate",
        "sync",          "close",    "lock",   "resolve", "stat",
        "list",          "delete",   "rename", "copy",    "create directory",
        "set read-only", "sync directory", "canonical directory", "current directory", "operation"};
    return kNames[static_cast<size_t>(op)];
}

// The text names the path and the kind, such as "a.db: injected read fault", so a test can tell it
// from a real error.
Status Injected(const Verdict& verdict, FaultOp op, const std::string& path) {
    return Status::Error(verdict.code, path + ": injected " + OpName(op) + " fault");
}

// Counts one operation; the injected failure when a rule hits it.
Status Gate(FaultEnv::State& state, FaultOp op, const std::string& path) {
    const Verdict verdict = state.Check(op);
    return verdict.fail ? Injected(verdict, op, path) : Status::Ok();
}

// Owns the wrapped file and shares the State, which therefore lives on even if the FaultEnv is
// destroyed before the file. The path serves only for messages.
class FaultFile final : public File {
  public:
    FaultFile(std::unique_ptr<File> base, std::string path, std::shared_ptr<FaultEnv::State> state)
        : base_(std::move(base)), path_(std::move(path)), state_(std::move(state)) {}

    // The count is cleared before the gate, so an injected failure reports no bytes read.
    Status ReadAt(uint64_t offset, void* buffer, size_t n, size_t* got) override {
        *got = 0;
        if (Status s = Gate(*state_, FaultOp::kRead, path_); !s.ok()) return s;
        return base_->ReadAt(offset, buffer, n, got);
    }
    Status WriteAt(uint64_t offset, const void* data, size_t n) override {
        // Calls Check instead of Gate because it needs the prefix length as well as the yes or no.
        const Verdict v = state_->Check(FaultOp::kWrite);
        if (!v.fail) return base_->WriteAt(offset, data, n);
        // Leaves a torn write behind: with n = 4096 and a prefix of 512, the first 512 bytes reach
        // the file and the call still fails. A prefix longer than n is cut to n. If the partial
        // write itself fails, that real error is returned instead.
        if (v.write_prefix > 0) {
            const size_t prefix = std::min(n, static_cast<size_t>(v.write_prefix));
            if (Status s = base_->WriteAt(offset, data, prefix); !s.ok()) return s;
        }
        return Injected(v, FaultOp::kWrite, path_);
    }
    Status Size(uint64_t* size) override {
        if (Status s = Gate(*state_, FaultOp::kSize, path_); !s.ok()) return s;
        return base_->Size(size);
    }
    Status Truncate(uint64_t size) override {
        if (Status s = Gate(*state_, FaultOp::kTruncate, path_); !s.ok()) return s;
        return base_->Truncate(size);
    }
    Status Sync() override {
        if (Status s = Gate(*state_, FaultOp::kSync, path_); !s.ok()) return s;
        return base_->Sync();
    }
    Status Close() override {
        // The file is closed even when the close is made to fail: no leak.
        Status closed = base_->Close();
        // Gated after the real close, unlike the other operations; an injected failure replaces
        // the real result.
        if (Status s = Gate(*state_, FaultOp::kClose, path_); !s.ok()) return s;
        return closed;
    }
    Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
        if (Status s = Gate(*state_, FaultOp::kLock, path_); !s.ok()) return s;
        return base_->Lock(offset, length, exclusive);
    }
    Status Unlock(uint64_t offset, uint64_t length) override {
        // Lock, Unlock and LockedByOthers share the kLock count, so an nth lock fault may land on
        // any of the three.
        if (Status s = Gate(*state_, FaultOp::kLock, path_); !s.ok()) return s;
        return base_->Unlock(offset, length);
    }
    Status LockedByOthers(bool* locked) override {
        if (Status s = Gate(*state_, FaultOp::kLock, path_); !s.ok()) return s;
        return base_->LockedByOthers(locked);
    }

  private:
    std::unique_ptr<File> base_;
    std::string path_;
    std::shared_ptr<FaultEnv::State> state_;
};

}  // namespace

// The base Env is held as a plain pointer and not owned, so it must outlive this object.
FaultEnv::FaultEnv(Env* base) : EnvWrapper(base), state_(std::make_shared<State>()) {}
FaultEnv::~FaultEnv() = default;

// Adds to the rules already armed and does not replace them. The starting count is taken under the
// same lock, so no operation slips in between.
void FaultEnv::Arm(const FaultRule& rule) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->rules.push_back({rule, state_->counts[static_cast<size_t>(rule.op)]});
}

void FaultEnv::FailNth(FaultOp op, int nth, bool persistent, StatusCode code) {
    Arm({op, nth, persistent, code, -1});
}

// Persistent, as a full disk stays full: the nth write and all later ones fail until Disarm or
// Reset. Other kinds of operation go on working.
void FaultEnv::FailWritesWithDiskFull(int nth) {
    Arm({FaultOp::kWrite, nth, true, StatusCode::kDiskFull, -1});
}

// One-shot: the next write after the failed one goes through, so a retry can be tested.
void FaultEnv::CutWriteShort(int nth, size_t prefix_bytes, StatusCode code) {
    Arm({FaultOp::kWrite, nth, false, code, static_cast<long long>(prefix_bytes)});
}

// Keeps the counts and the fired tally, so they can still be read after the faults are turned off.
void FaultEnv::Disarm() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->rules.clear();
}

// The rules must go together with the counts: an old base_count against a count restarted at zero
// would make the rule fire too late.
void FaultEnv::Reset() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->rules.clear();
    state_->counts.fill(0);
    state_->fired = 0;
}

// Includes operations that were made to fail, since counting comes before the verdict. With kAny
// it gives the total.
int FaultEnv::count(FaultOp op) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->counts[static_cast<size_t>(op)];
}

int FaultEnv::fired() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->fired;
}

// The caller's pointer is set only after both the gate and the real open succeed; on any failure
// it stays null.
Status FaultEnv::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) {
    file->reset();
    if (Status s = Gate(*state_, FaultOp::kOpen, path); !s.ok()) return s;
    std::unique_ptr<File> opened;
    if (Status s = target()->Open(path, mode, &opened); !s.ok()) return s;
    *file = std::make_unique<FaultFile>(std::move(opened), path, state_);
    return Status::Ok();
}

Status FaultEnv::Resolve(const std::string& path, std::string* actual) {
    if (Status s = Gate(*state_, FaultOp::kResolve, path); !s.ok()) return s;
    return target()->Resolve(path, actual);
}

// Counted as a resolve. A bool has no room for an error, so an injected fault looks like a missing
// file.
bool FaultEnv::Exists(const std::string& path) {
    if (state_->Check(FaultOp::kResolve).fail) return false;
    return target()->Exists(path);
}

Status FaultEnv::Stat(const std::string& path, DirEntry* entry) {
    if (Status s = Gate(*state_, FaultOp::kStat, path); !s.ok()) return s;
    return target()->Stat(path, entry);
}

// Counted as a stat, and the fault message names only the first path.
Status FaultEnv::SameFile(const std::string& a, const std::string& b, bool* same) {
    *same = false;
    if (Status s = Gate(*state_, FaultOp::kStat, a); !s.ok()) return s;
    return target()->SameFile(a, b, same);
}

// Entries are cleared first, so an injected failure cannot leave an earlier listing in place.
Status FaultEnv::List(const std::string& directory, std::vector<DirEntry>* entries) {
    entries->clear();
    if (Status s = Gate(*state_, FaultOp::kList, directory); !s.ok()) return s;
    return target()->List(directory, entries);
}

Status FaultEnv::Delete(const std::string& path) {
    if (Status s = Gate(*state_, FaultOp::kDelete, path); !s.ok()) return s;
    return target()->Delete(path);
}

Status FaultEnv::Rename(const std::string& from, const std::string& to) {
    if (Status s = Gate(*state_, FaultOp::kRename, from); !s.ok()) return s;
    return target()->Rename(from, to);
}

// Shares the rename count, so a rename rule also hits replacements. The gate comes first, so an
// injected fault leaves both files untouched.
Status FaultEnv::Replace(const std::string& from, const std::string& to) {
    if (Status s = Gate(*state_, FaultOp::kRename, from); !s.ok()) return s;
    return target()->Replace(from, to);
}

// Unlike a rename, the fault message names the destination. Nothing has been copied when it fires.
Status FaultEnv::Copy(const std::string& from, const std::string& to, bool overwrite) {
    if (Status s = Gate(*state_, FaultOp::kCopy, to); !s.ok()) return s;
    return target()->Copy(from, to, overwrite);
}

Status FaultEnv::CreateDirectory(const std::string& path) {
    if (Status s = Gate(*state_, FaultOp::kCreateDirectory, path); !s.ok()) return s;
    return target()->CreateDirectory(path);
}

Status FaultEnv::SyncDirectory(const std::string& path) {
    if (Status s = Gate(*state_, FaultOp::kSyncDirectory, path); !s.ok()) return s;
    return target()->SyncDirectory(path);
}

Status FaultEnv::SetReadOnly(const std::string& path, bool read_only) {
    if (Status s = Gate(*state_, FaultOp::kSetReadOnly, path); !s.ok()) return s;
    return target()->SetReadOnly(path, read_only);
}

}  // namespace diduriza::sys

namespace diduriza::sys {

Status FaultEnv::CanonicalDirectory(const std::string& directory, std::string* canonical) {
    if (Status s = Gate(*state_, FaultOp::kCanonicalDirectory, directory); !s.ok()) return s;
    return target()->CanonicalDirectory(directory, canonical);
}

Status FaultEnv::GetCurrentDirectory(std::string* directory) {
    // There is no path to report here, so a fixed text takes its place in the message.
    if (Status s = Gate(*state_, FaultOp::kCurrentDirectory, "current directory"); !s.ok()) {
        return s;
    }
    return target()->GetCurrentDirectory(directory);
}

// Shares its count with GetCurrentDirectory, so reading the directory also moves an nth rule
// closer to firing.
Status FaultEnv::SetCurrentDirectory(const std::string& directory) {
    if (Status s = Gate(*state_, FaultOp::kCurrentDirectory, directory); !s.ok()) return s;
    return target()->SetCurrentDirectory(directory);
}

}  // namespace diduriza::sys
