/*
 * Grants and gives back table and record locks through movable tokens. A request is reduced to a
 * canonical directory and an upper-cased table key, which find the DirectoryLocks entry in
 * directories_ that does the locking. Opens, whole-table operations and persistent locks get one
 * attempt, while writes, reads and the two reader-exclusion phases retry until a deadline. A token
 * remembers its manager and keys, and its release goes back through them. The map is shared by
 * every thread and guarded by mutex_, which is held for single attempts and lookups but not while
 * sleeping. An entry exists only while something in its directory is held or being tried.
 */
#include "paradox/lock/lock_manager.h"

#include <random>
#include <thread>

#include "paradox/errors.h"
#include "paradox/family_name.h"
#include "paradox/lock/foreign_locks.h"
#include "paradox/lock/lock_key.h"
#include "paradox/status_error.h"
#include "system/path.h"
#include "system/scope_guard.h"

namespace diduriza::px {

TableLock::TableLock(TableLock&& other) noexcept
    : manager_(other.manager_),
      directory_key_(std::move(other.directory_key_)),
      table_key_(std::move(other.table_key_)),
      kind_(other.kind_) {
    // A null manager marks a token that holds nothing. If the source kept its pointer, its
    // destructor would give back the same hold a second time.
    other.manager_ = nullptr;
}

TableLock& TableLock::operator=(TableLock&& other) noexcept {
    if (this != &other) {
        // The hold this token had goes back first, while its own keys are still in place;
        // overwriting them would leave that hold with no one to release it.
        Release();
        manager_ = other.manager_;
        directory_key_ = std::move(other.directory_key_);
        table_key_ = std::move(other.table_key_);
        kind_ = other.kind_;
        other.manager_ = nullptr;
    }
    return *this;
}

// Safe to repeat: the first call clears manager_, so a later one, or the destructor, returns at
// once and does not lower a count that belongs to another token.
void TableLock::Release() noexcept {
    if (manager_ == nullptr) return;
    manager_->Release(directory_key_, table_key_, kind_);
    manager_ = nullptr;
}

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept {
    if (this != &other) {
        // Releasing here gives the old hold back readers first. Plain member moves would replace
        // write_ first and let go of the write lock while the old exclusion was still held.
        Release();
        write_ = std::move(other.write_);
        pending_ = std::move(other.pending_);
        exclude_ = std::move(other.exclude_);
        table_path_ = std::move(other.table_path_);
    }
    return *this;
}

// Works in two phases: the pending lock turns new readers away, then the exclude lock waits for
// those already reading. Without the first, a steady stream of readers could keep the second from
// ever being granted. If the second wait throws, pending_ stays held, so new readers remain shut
// out until ReadmitReaders or Release, and a repeated call goes straight to the second phase. Does
// nothing without the write lock or when readers are already excluded.
void WriteLock::ExcludeReaders() {
    if (!write_.held() || exclude_.held()) return;
    LockManager* manager = write_.manager_;
    const std::string& directory = write_.directory_key_;
    const std::string& table = write_.table_key_;
    if (!pending_.held()) {
        pending_ = manager->AcquireWaiting(directory, table, LockKind::kPending, table_path_,
                                           "readers are starting to read the table");
    }
    exclude_ = manager->AcquireWaiting(directory, table, LockKind::kExclude, table_path_,
                                       "readers are reading the table");
}

void WriteLock::ReadmitReaders() noexcept {
    // Reverse order of taking: a reader let past the pending lock should not run into an exclusion
    // that is about to end anyway.
    exclude_.Release();
    pending_.Release();
}

void WriteLock::Release() noexcept {
    // The phase locks go before the write lock, so the next writer does not get in while this one
    // still keeps readers off.
    ReadmitReaders();
    write_.Release();
}

RecordLock::RecordLock(RecordLock&& other) noexcept
    : manager_(other.manager_),
      directory_key_(std::move(other.directory_key_)),
      offset_(other.offset_) {
    other.manager_ = nullptr;
}

RecordLock& RecordLock::operator=(RecordLock&& other) noexcept {
    if (this != &other) {
        Release();
        manager_ = other.manager_;
        directory_key_ = std::move(other.directory_key_);
        offset_ = other.offset_;
        other.manager_ = nullptr;
    }
    return *this;
}

void RecordLock::Release() noexcept {
    if (manager_ == nullptr) return;
    manager_->ReleaseRecord(directory_key_, offset_);
    manager_ = nullptr;
}

namespace {

// The table as errors name it: its .DB file.
std::string TablePath(const std::string& directory, const std::string& table) {
    return TableLocation::In(directory, table).MainFile();
}

// The code for a lock the system refused because another process holds it.
DBIResult ConflictCode(LockKind kind) {
    return kind == LockKind::kPersistent ? DBIERR_LOCKED : DBIERR_FILELOCKED;
}

}  // namespace

LockManager::LockManager(sys::Env* env) : env_(env) {}

LockManager::~LockManager() = default;

LockManager& LockManager::Instance() {
    // Never destroyed: tables closed during static destruction still find it.
    static LockManager* const instance = new LockManager(nullptr);
    return *instance;
}

TableLock LockManager::AcquireOpen(const std::string& directory, const std::string& table,
                                   bool make_lock_file) {
    return Acquire(directory, table, LockKind::kOpen, make_lock_file);
}

TableLock LockManager::AcquireExclusive(const std::string& directory, const std::string& table) {
    // The foreign check comes before our own lock, so a refusal leaves nothing to give back.
    // AcquireOpen and the read locks make no such check.
    RefuseForeignLocks(env(), directory, table);
    return Acquire(directory, table, LockKind::kOperation);
}

void LockManager::AcquirePersistent(const std::string& directory, const std::string& table) {
    RefuseForeignLocks(env(), directory, table);
    TableLock lock = Acquire(directory, table, LockKind::kPersistent);
    // The session keeps the hold; the token must not give it back.
    lock.manager_ = nullptr;
}

void LockManager::ReleasePersistent(const std::string& directory, const std::string& table) {
    // The hold is found by its keys, not by a token, since AcquirePersistent kept none. False
    // means that the directory has no entry or that the table has no persistent hold in it.
    if (!Release(DirectoryKey(directory), TableLockKey(table), LockKind::kPersistent)) {
        throw EngineError(DBIERR_NOTLOCKED, {"Table: " + TablePath(directory, table)});
    }
}

bool LockManager::HoldsPersistent(const std::string& directory, const std::string& table) const {
    const std::lock_guard<std::mutex> guard(mutex_);
    // Uses find and not LocksOf, so that merely asking creates no entry for the directory.
    const auto it = directories_.find(DirectoryKey(directory));
    return it != directories_.end() &&
           it->second->Count(TableLockKey(table), LockKind::kPersistent) > 0;
}

WriteLock LockManager::AcquireWrite(const std::string& directory, const std::string& table) {
    const std::string table_path = TablePath(directory, table);
    const std::string table_key = TableLockKey(table);
    if (table_key.empty()) throw EngineError(DBIERR_INVALIDTABLENAME, {"Table: " + table_path});
    const std::string directory_key = DirectoryKey(directory);
    bool nested = false;
    {
        // The guard must end with this block: AcquireWaiting locks the same non-recursive mutex
        // through TryKeyed and would hang if it were still held.
        const std::lock_guard<std::mutex> guard(mutex_);
        const auto it = directories_.find(directory_key);
        nested = it != directories_.end() && it->second->Count(table_key, LockKind::kWrite) > 0;
    }
    // A nested hold of this process's writer has looked already.
    if (!nested) RefuseForeignLocks(env(), directory, table);
    return WriteLock(AcquireWaiting(directory_key, table_key, LockKind::kWrite, table_path,
                                    "another user is changing the table"),
                     table_path);
}

TableLock LockManager::AcquireRead(const std::string& directory, const std::string& table) {
    const std::string table_path = TablePath(directory, table);
    const std::string table_key = TableLockKey(table);
    if (table_key.empty()) throw EngineError(DBIERR_INVALIDTABLENAME, {"Table: " + table_path});
    return AcquireWaiting(DirectoryKey(directory), table_key, LockKind::kRead, table_path,
                          "another user is writing a change of the table");
}

TableLock LockManager::AcquireReadFor(const TableLock& open, const std::string& table_path) {
    if (!open.held()) return TableLock();
    // The manager that issued the open lock is used, not the object the call is made on, because
    // the keys and holds belong to that one.
    LockManager* manager = open.manager_;
    {
        const std::lock_guard<std::mutex> guard(manager->mutex_);
        const auto it = manager->directories_.find(open.directory_key_);
        // A token that is not held is a normal result here, not a failure: there is nothing to
        // wait for and nothing to release.
        if (it == manager->directories_.end() || !it->second->HasLockFile()) return TableLock();
    }
    return manager->AcquireWaiting(open.directory_key_, open.table_key_, LockKind::kRead,
                                   table_path, "another user is writing a change of the table");
}

RecordLock LockManager::AcquireRecord(const std::string& directory, const std::string& table,
                                      const std::string& identity) {
    const std::string table_path = TablePath(directory, table);
    const std::string table_key = TableLockKey(table);
    if (table_key.empty()) throw EngineError(DBIERR_INVALIDTABLENAME, {"Table: " + table_path});
    std::string directory_key = DirectoryKey(directory);
    // Only the offset stands for the record from here on, so two identities with the same hash
    // count as one record and exclude each other.
    const uint64_t offset = RecordLockOffset(table_key, identity);
    const std::lock_guard<std::mutex> guard(mutex_);
    LockConflict conflict = LockConflict::kNone;
    {
        // Covers exceptions only. The block ends before directory_key is moved into the token
        // below, because the guard refers to that string.
        const sys::OnFailure forget([&] { ForgetIfEmpty(directory_key); });
        conflict = LocksOf(directory_key).TryAcquireRecord(offset, table_path);
    }
    if (conflict == LockConflict::kNone) return RecordLock(this, std::move(directory_key), offset);
    // A refused attempt returns normally, yet LocksOf may have just made the entry, so it is
    // dropped here if nothing else uses it.
    ForgetIfEmpty(directory_key);
    throw EngineError(DBIERR_LOCKED,
                      {"Table: " + table_path,
                       conflict == LockConflict::kThisProcess
                           ? "another connection of this program is editing the record"
                           : "another program is editing the record"});
}

TableLock LockManager::Acquire(const std::string& directory, const std::string& table,
                               LockKind kind, bool make_lock_file) {
    const std::string table_path = TablePath(directory, table);
    const std::string table_key = TableLockKey(table);
    if (table_key.empty()) throw EngineError(DBIERR_INVALIDTABLENAME, {"Table: " + table_path});
    return AcquireKeyed(DirectoryKey(directory), table_key, kind, table_path, make_lock_file);
}

TableLock LockManager::AcquireKeyed(std::string directory_key, const std::string& table_key,
                                    LockKind kind, const std::string& table_path,
                                    bool make_lock_file) {
    LockConflict conflict = LockConflict::kNone;
    TableLock lock =
        TryKeyed(directory_key, table_key, kind, table_path, &conflict, make_lock_file);
    // The error depends on the kind alone: DBIERR_LOCKED for a persistent lock, DBIERR_FILELOCKED
    // for the others. The reported conflict is not consulted.
    if (!lock.held()) throw EngineError(ConflictCode(kind), {"Table: " + table_path});
    return lock;
}

DirectoryLocks& LockManager::LocksOf(const std::string& directory_key) {
    // The lookup inserts a null pointer for a new directory. If construction then throws, the
    // guard must erase it, since the other lookups dereference what they find without a null
    // check.
    std::unique_ptr<DirectoryLocks>& locks = directories_[directory_key];
    if (locks == nullptr) {
        const sys::OnFailure forget([&] { directories_.erase(directory_key); });
        locks = std::make_unique<DirectoryLocks>(env(), directory_key);
    }
    return *locks;
}

// The caller holds mutex_. After the erase, a reference obtained from LocksOf for this directory
// is dangling, so this has to come last.
void LockManager::ForgetIfEmpty(const std::string& directory_key) {
    const auto it = directories_.find(directory_key);
    // The last table of a directory closes its lock file descriptor.
    if (it != directories_.end() && it->second->empty()) directories_.erase(it);
}

TableLock LockManager::TryKeyed(const std::string& directory_key, const std::string& table_key,
                                LockKind kind, const std::string& table_path,
                                LockConflict* conflict, bool make_lock_file) {
    // Held for one attempt only, so that between the tries of a waiting thread other threads can
    // release the very lock it waits for.
    const std::lock_guard<std::mutex> guard(mutex_);
    {
        const sys::OnFailure forget([&] { ForgetIfEmpty(directory_key); });
        *conflict =
            LocksOf(directory_key).TryAcquire(table_key, kind, table_path, make_lock_file);
    }
    if (*conflict != LockConflict::kNone) {
        ForgetIfEmpty(directory_key);
        return TableLock();
    }
    return TableLock(this, directory_key, table_key, kind);
}

TableLock LockManager::AcquireWaiting(const std::string& directory_key,
                                      const std::string& table_key, LockKind kind,
                                      const std::string& table_path,
                                      const std::string& waiting_for) {
    using Clock = std::chrono::steady_clock;
    // Fixed once at the start on a steady clock, so neither a change of the system time nor a
    // later SetWaitTime moves it.
    const Clock::time_point deadline = Clock::now() + WaitTime();
    // Short sleeps that grow, with some jitter so that waiting writers do
    // not knock in step; the system's locks cannot wait with a time limit.
    thread_local std::minstd_rand jitter(static_cast<unsigned>(
        std::hash<std::thread::id>()(std::this_thread::get_id()) ^ env()->ProcessId()));
    std::chrono::microseconds pause{50};
    for (;;) {
        LockConflict conflict = LockConflict::kNone;
        // The attempt comes before the deadline check, so even a wait time of zero gets one try.
        // Only a reported conflict is retried; an exception from TryKeyed ends the wait at once.
        TableLock lock = TryKeyed(directory_key, table_key, kind, table_path, &conflict);
        if (lock.held()) return lock;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            throw EngineError(
                DBIERR_FILELOCKED,
                {"Table: " + table_path,
                 waiting_for + (conflict == LockConflict::kThisProcess
                                    ? " (another connection of this program)"
                                    : " (another program)"),
                 "waited " + std::to_string(WaitTime().count()) + " ms"});
        }
        // The first sleep is 50 to 100 microseconds: the pause plus a random 0 to 50. Capping it
        // at the time left places the last attempt at about the deadline instead of well past it.
        const auto sleep = std::min<Clock::duration>(
            pause + std::chrono::microseconds(jitter() % (pause.count() + 1)), deadline - now);
        std::this_thread::sleep_for(sleep);
        // Pauses run 50, 100, 200, 400, then stay at 500 microseconds, so with jitter a long wait
        // still tries again about every millisecond or sooner.
        pause = std::min(pause * 2, std::chrono::microseconds{500});
    }
}

bool LockManager::Release(const std::string& directory_key, const std::string& table_key,
                          LockKind kind) noexcept {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto it = directories_.find(directory_key);
    if (it == directories_.end()) return false;
    const bool released = it->second->Release(table_key, kind);
    // Giving back the last hold in the directory removes its entry. The result is saved first
    // because the entry may be gone afterwards.
    ForgetIfEmpty(directory_key);
    return released;
}

void LockManager::ReleaseRecord(const std::string& directory_key, uint64_t offset) noexcept {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto it = directories_.find(directory_key);
    if (it == directories_.end()) return;
    (void)it->second->ReleaseRecord(offset);
    ForgetIfEmpty(directory_key);
}

// Were one directory to come out under two spellings, the map would hold two entries with separate
// descriptors, and open-file-description locks on separate descriptors conflict even within one
// process.
std::string CanonicalDirectory(sys::Env* env, const std::string& directory) {
    std::string canonical;
    const sys::Status status = env->CanonicalDirectory(directory, &canonical);
    if (!status.ok()) ThrowForStatus(status, DBIERR_DIRNOACCESS, directory);
    return canonical;
}

ScopedPersistentLock::ScopedPersistentLock(const std::string& directory, const std::string& table)
    : ScopedPersistentLock(TableLock(), directory, table) {}

ScopedPersistentLock::ScopedPersistentLock(const TableLock& held, const std::string& directory,
                                           const std::string& table) {
    LockManager& manager = held.held() ? *held.manager_ : LockManager::Instance();
    // A whole-table write, as the repair's lock: not while a program of the
    // original engine has the table.
    RefuseForeignLocks(manager.env(), directory, table);
    // With a held token its keys are reused, which skips the path lookup and the empty-name check
    // that the token's own acquisition already passed. Unlike AcquirePersistent, the token is
    // kept, so destroying lock_ gives back exactly this one hold.
    lock_ = held.held() ? manager.AcquireKeyed(held.directory_key_, held.table_key_,
                                               LockKind::kPersistent, TablePath(directory, table))
                        : manager.Acquire(directory, table, LockKind::kPersistent);
}

ScopedPersistentLock::~ScopedPersistentLock() = default;

}  // namespace diduriza::px
