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

bool NeedsLockFile(LockKind kind) {
    return kind != LockKind::kOpen && kind != LockKind::kRead;
}

bool IsWriterKind(LockKind kind) {
    return kind == LockKind::kWrite || kind == LockKind::kPending || kind == LockKind::kExclude;
}

constexpr size_t Byte(TableByte byte) {
    return static_cast<size_t>(byte);
}

}  // namespace

std::array<DirectoryLocks::SystemLock, 4> DirectoryLocks::TableHolds::Wanted() const {
    std::array<SystemLock, 4> wanted{};
    if (Of(LockKind::kOperation) > 0 || Of(LockKind::kPersistent) > 0) {
        wanted[Byte(TableByte::kOpen)] = SystemLock::kExclusive;
    } else if (Of(LockKind::kOpen) > 0) {
        wanted[Byte(TableByte::kOpen)] = SystemLock::kShared;
    }
    if (Of(LockKind::kWrite) > 0) wanted[Byte(TableByte::kWriter)] = SystemLock::kExclusive;
    if (Of(LockKind::kPending) > 0 || Of(LockKind::kExclude) > 0)
        wanted[Byte(TableByte::kPending)] = SystemLock::kExclusive;
    if (Of(LockKind::kExclude) > 0) {
        wanted[Byte(TableByte::kRead)] = SystemLock::kExclusive;
    } else if (Of(LockKind::kRead) > 0) {
        wanted[Byte(TableByte::kRead)] = SystemLock::kShared;
    }
    return wanted;
}

DirectoryLocks::DirectoryLocks(sys::Env* env, const std::string& directory)
    : env_(env), directory_(directory), lock_path_(sys::JoinPath(directory, kLockFileName)) {
    sys::DirEntry entry;
    const sys::Status there = env_->Stat(directory_, &entry);
    if (there.code() == sys::StatusCode::kNotFound || (there.ok() && !entry.is_directory)) {
        throw EngineError(DBIERR_INVALIDDIR, {"Directory: " + directory, there.ToString()});
    }
    sys::Status s = env_->Open(lock_path_, sys::OpenMode::kReadWrite, &file_);
    if (s.ok()) {
        writable_ = true;
        return;
    }
    file_.reset();
    // No lock file: no writer of ours has been here, and reading makes none.
    // One we may not write to (read-only media) still carries shared locks.
    if (s.code() == sys::StatusCode::kNotFound) return;
    if (s.code() != sys::StatusCode::kAccessDenied) ThrowForStatus(s, DBIERR_FILENOACCESS, lock_path_);
    if (!env_->Open(lock_path_, sys::OpenMode::kRead, &file_).ok()) file_.reset();
}

bool DirectoryLocks::MakeWritable(const std::string& table_path) {
    if (writable_) return true;
    if (read_only_folder_) return false;
    std::unique_ptr<sys::File> file;
    const sys::Status s = env_->Open(lock_path_, sys::OpenMode::kOpenOrCreate, &file);
    if (!s.ok()) {
        if (s.code() == sys::StatusCode::kNotFound) {
            throw EngineError(DBIERR_INVALIDDIR, {"Directory: " + directory_, s.ToString()});
        }
        if (s.code() != sys::StatusCode::kAccessDenied) {
            throw EngineError(CodeForStatus(s, DBIERR_FILENOACCESS),
                              {"Table: " + table_path, "File: " + lock_path_, s.ToString()});
        }
        // A directory we may not write to: without a lock file of its own,
        // tables open with the shared locks of an existing one or none at
        // all, since nobody can change them there either.
        read_only_folder_ = true;
        if (file_ == nullptr && !env_->Open(lock_path_, sys::OpenMode::kRead, &file_).ok())
            file_.reset();
        return false;
    }
    // The holds taken so far (on a read-only descriptor, or on none) move to
    // the new descriptor before the old one goes with its locks.
    std::unique_ptr<sys::File> old = std::move(file_);
    file_ = std::move(file);
    writable_ = true;
    for (auto& [key, holds] : tables_) {
        holds.system = {};
        (void)Apply(key, &holds);
    }
    return true;
}

LockConflict DirectoryLocks::CheckInProcess(const TableHolds& holds, LockKind kind,
                                            const std::string& table_path) const {
    // A whole-table operation replaces the table's files: never under one of
    // this process's own open tables, nor two at once.
    if (kind == LockKind::kOperation && holds.Of(LockKind::kOpen) > 0)
        Refuse(DBIERR_TABLEOPEN, table_path);
    if (kind != LockKind::kPersistent && holds.Of(LockKind::kOperation) > 0)
        Refuse(DBIERR_FILEBUSY, table_path);
    const bool writer_here = holds.Of(LockKind::kWrite) > 0 || holds.Of(LockKind::kPending) > 0 ||
                             holds.Of(LockKind::kExclude) > 0;
    const bool other_thread = writer_here && holds.writer != std::this_thread::get_id();
    switch (kind) {
        case LockKind::kWrite:
        case LockKind::kPending:
            return other_thread ? LockConflict::kThisProcess : LockConflict::kNone;
        case LockKind::kExclude:
            // The process's own readers share its descriptor: the system
            // would not keep them off.
            return other_thread || holds.Of(LockKind::kRead) > 0 ? LockConflict::kThisProcess
                                                                 : LockConflict::kNone;
        case LockKind::kRead:
            return other_thread && (holds.Of(LockKind::kPending) > 0 ||
                                    holds.Of(LockKind::kExclude) > 0)
                       ? LockConflict::kThisProcess
                       : LockConflict::kNone;
        default:
            return LockConflict::kNone;
    }
}

LockConflict DirectoryLocks::TryAcquire(const std::string& key, LockKind kind,
                                        const std::string& table_path, bool make_file) {
    TableHolds& holds = tables_[key];
    const auto forget_if_idle = [&] {
        if (holds.idle()) tables_.erase(key);
    };
    {
        const sys::OnFailure forget(forget_if_idle);
        if (NeedsLockFile(kind)) {
            if (!MakeWritable(table_path)) Refuse(DBIERR_READONLYDIR, table_path);
        } else if (kind == LockKind::kOpen && make_file) {
            // Where none can be made, the table opens with what there is.
            (void)MakeWritable(table_path);
        }
        // A lock file a writer made since this directory was first locked
        // (looked for at each open, not at each read).
        if (file_ == nullptr && !read_only_folder_ && kind == LockKind::kOpen) {
            if (env_->Open(lock_path_, sys::OpenMode::kReadWrite, &file_).ok()) {
                writable_ = true;
                for (auto& [k, h] : tables_) {
                    h.system = {};
                    (void)Apply(k, &h);
                }
            } else {
                file_.reset();
            }
        }
        const LockConflict conflict = CheckInProcess(holds, kind, table_path);
        if (conflict != LockConflict::kNone) {
            forget_if_idle();
            return conflict;
        }
    }
    ++holds.Of(kind);
    if (IsWriterKind(kind)) holds.writer = std::this_thread::get_id();
    const sys::Status s = Apply(key, &holds);
    if (s.ok()) return LockConflict::kNone;
    --holds.Of(kind);
    // Back to what the other holds want; lowering a lock cannot conflict.
    (void)Apply(key, &holds);
    forget_if_idle();
    if (s.code() == sys::StatusCode::kLocked) return LockConflict::kOtherProcess;
    Throw(s, table_path);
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

LockConflict DirectoryLocks::TryAcquireRecord(uint64_t offset, const std::string& table_path) {
    if (!MakeWritable(table_path)) Refuse(DBIERR_READONLYDIR, table_path);
    if (records_.count(offset) != 0) return LockConflict::kThisProcess;
    const sys::Status s = file_->Lock(offset, 1, /*exclusive=*/true);
    if (s.ok()) {
        records_[offset] = 1;
        return LockConflict::kNone;
    }
    if (s.code() == sys::StatusCode::kLocked) return LockConflict::kOtherProcess;
    Throw(s, table_path);
}

bool DirectoryLocks::ReleaseRecord(uint64_t offset) {
    if (records_.erase(offset) == 0) return false;
    (void)file_->Unlock(offset, 1);
    return true;
}

int DirectoryLocks::Count(const std::string& key, LockKind kind) const {
    const auto it = tables_.find(key);
    return it == tables_.end() ? 0 : it->second.Of(kind);
}

void DirectoryLocks::Throw(const sys::Status& s, const std::string& table_path) const {
    throw EngineError(CodeForStatus(s, DBIERR_OSLOCKVIOL),
                      {"Table: " + table_path, "File: " + lock_path_, s.ToString()});
}

sys::Status DirectoryLocks::SetByte(uint64_t offset, SystemLock to) {
    if (to == SystemLock::kNone) return file_->Unlock(offset, 1);
    // Changing the kind of a held byte is one atomic step of the system: a
    // refused upgrade leaves the shared lock in place.
    return file_->Lock(offset, 1, to == SystemLock::kExclusive);
}

sys::Status DirectoryLocks::Apply(const std::string& key, TableHolds* holds) {
    const std::array<SystemLock, 4> wanted = holds->Wanted();
    if (file_ == nullptr) {
        holds->system = wanted;
        return sys::Status::Ok();
    }
    const uint64_t base = LockOffset(key);
    for (size_t byte = 0; byte < wanted.size(); ++byte) {
        const SystemLock from = holds->system[byte];
        const SystemLock to = wanted[byte];
        if (from == to) continue;
        const uint64_t offset = base + byte;
        const uint64_t pending = base + Byte(TableByte::kPending);
        // A reader starts through the pending byte: a writer waiting to
        // write holds it, and new readers then wait for its change.
        const bool through_pending = byte == Byte(TableByte::kRead) && from == SystemLock::kNone &&
                                     to == SystemLock::kShared &&
                                     holds->system[Byte(TableByte::kPending)] == SystemLock::kNone;
        if (through_pending) {
            if (sys::Status s = file_->Lock(pending, 1, false); !s.ok()) return s;
        }
        sys::Status s = SetByte(offset, to);
        if (through_pending) (void)file_->Unlock(pending, 1);
        if (!s.ok()) return s;
        holds->system[byte] = to;
    }
    return sys::Status::Ok();
}

}  // namespace diduriza::px
