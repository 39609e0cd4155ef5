#include "paradox/lock/directory_locks.h"

#include "paradox/errors.h"
#include "paradox/lock/lock_key.h"
#include "paradox/status_error.h"
#include "system/path.h"
#include "system/scope_guard.h"

namespace diduriza::px {
namespace {

[[noreturn]] void Refuse(DBIResult code, const std::string& table_path) {
    throw EngineError(code, {"Table: " + table_path});
}

// The code for a lock the system refused because another process holds it.
DBIResult ConflictCode(LockKind kind) {
    return kind == LockKind::kPersistent ? DBIERR_LOCKED : DBIERR_FILELOCKED;
}

}  // namespace

DirectoryLocks::SystemLock DirectoryLocks::TableHolds::Wanted() const {
    if (Of(LockKind::kOperation) > 0 || Of(LockKind::kPersistent) > 0) {
        return SystemLock::kExclusive;
    }
    return Of(LockKind::kOpen) > 0 ? SystemLock::kShared : SystemLock::kNone;
}

DirectoryLocks::DirectoryLocks(sys::Env* env, const std::string& directory)
    : lock_path_(sys::JoinPath(directory, kLockFileName)) {
    sys::Status s = env->Open(lock_path_, sys::OpenMode::kOpenOrCreate, &file_);
    if (s.ok()) {
        writable_ = true;
        return;
    }
    if (s.code() == sys::StatusCode::kNotFound) {
        throw EngineError(DBIERR_INVALIDDIR, {"Directory: " + directory, s.ToString()});
    }
    if (s.code() != sys::StatusCode::kAccessDenied)
        ThrowForStatus(s, DBIERR_FILENOACCESS, lock_path_);
    // A directory we may not write to (read-only media): an existing lock file
    // still carries shared locks; without one, tables open with no lock at
    // all, since nobody can change them there either. Exclusive locks need a
    // lock file we can write and are refused.
    file_.reset();
    if (!env->Open(lock_path_, sys::OpenMode::kRead, &file_).ok()) file_.reset();
}

void DirectoryLocks::RefuseInProcess(const TableHolds& holds, LockKind kind,
                                     const std::string& table_path) const {
    if (kind != LockKind::kOpen && !writable_) Refuse(DBIERR_READONLYDIR, table_path);
    // A whole-table operation replaces the table's files: never under one of
    // this process's own open tables, nor two at once.
    if (kind == LockKind::kOperation && holds.Of(LockKind::kOpen) > 0)
        Refuse(DBIERR_TABLEOPEN, table_path);
    if (kind != LockKind::kPersistent && holds.Of(LockKind::kOperation) > 0)
        Refuse(DBIERR_FILEBUSY, table_path);
}

void DirectoryLocks::Acquire(const std::string& key, LockKind kind, const std::string& table_path) {
    TableHolds& holds = tables_[key];
    const auto forget_if_idle = [&] {
        if (holds.idle()) tables_.erase(key);
    };
    {
        const sys::OnFailure forget(forget_if_idle);
        RefuseInProcess(holds, kind, table_path);
    }
    ++holds.Of(kind);
    const sys::Status s = Apply(key, &holds);
    if (s.ok()) return;
    --holds.Of(kind);
    forget_if_idle();
    if (s.code() == sys::StatusCode::kLocked) Refuse(ConflictCode(kind), table_path);
    throw EngineError(CodeForStatus(s, DBIERR_OSLOCKVIOL),
                      {"Table: " + table_path, "File: " + lock_path_, s.ToString()});
}

bool DirectoryLocks::Release(const std::string& key, LockKind kind) {
    const auto it = tables_.find(key);
    if (it == tables_.end() || it->second.Of(kind) == 0) return false;
    TableHolds& holds = it->second;
    --holds.Of(kind);
    // Lowering or dropping a lock cannot conflict; should the system still
    // fail, the range stays locked until the descriptor closes with the last
    // table of the directory, which errs on the safe side.
    (void)Apply(key, &holds);
    if (holds.idle()) tables_.erase(it);
    return true;
}

int DirectoryLocks::Count(const std::string& key, LockKind kind) const {
    const auto it = tables_.find(key);
    return it == tables_.end() ? 0 : it->second.Of(kind);
}

sys::Status DirectoryLocks::Apply(const std::string& key, TableHolds* holds) {
    const SystemLock wanted = holds->Wanted();
    if (wanted == holds->system) return sys::Status::Ok();
    if (file_ == nullptr) {
        holds->system = wanted;
        return sys::Status::Ok();
    }
    // Changing the kind of a held range is one atomic step of the system: a
    // refused upgrade leaves the shared lock in place.
    const uint64_t offset = LockOffset(key);
    sys::Status s = wanted == SystemLock::kNone
                        ? file_->Unlock(offset, 1)
                        : file_->Lock(offset, 1, wanted == SystemLock::kExclusive);
    if (s.ok()) holds->system = wanted;
    return s;
}

}  // namespace diduriza::px
