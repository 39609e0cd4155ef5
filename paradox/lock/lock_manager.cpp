/*
 * Hands out counted table locks as movable tokens. An acquire turns directory and table into two
 * keys, creates the DirectoryLocks of that directory on first use and takes the hold there; the
 * returned TableLock keeps manager, keys and kind, so that its release reaches the same entry.
 * Lookups and changes of the directory map run under mutex_, as do the calls into DirectoryLocks,
 * which does no locking of its own. Persistent holds of the session have no token and are given
 * back by name.
 */
#include "paradox/lock/lock_manager.h"

#include "paradox/errors.h"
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
    // A null manager_ marks a token with nothing to give back, so the moved hold is released once,
    // by its new owner.
    other.manager_ = nullptr;
}

TableLock& TableLock::operator=(TableLock&& other) noexcept {
    if (this != &other) {
        // The hold this token already has goes back first, or its count would stay raised with no
        // token left to lower it.
        Release();
        manager_ = other.manager_;
        directory_key_ = std::move(other.directory_key_);
        table_key_ = std::move(other.table_key_);
        kind_ = other.kind_;
        other.manager_ = nullptr;
    }
    return *this;
}

void TableLock::Release() noexcept {
    if (manager_ == nullptr) return;
    manager_->Release(directory_key_, table_key_, kind_);
    manager_ = nullptr;
}

LockManager::LockManager(sys::Env* env) : env_(env) {}

LockManager::~LockManager() = default;

LockManager& LockManager::Instance() {
    // Never destroyed: tables closed during static destruction still find it.
    static LockManager* const instance = new LockManager(nullptr);
    return *instance;
}

TableLock LockManager::AcquireOpen(const std::string& directory, const std::string& table) {
    return Acquire(directory, table, LockKind::kOpen);
}

TableLock LockManager::AcquireExclusive(const std::string& directory, const std::string& table) {
    return Acquire(directory, table, LockKind::kOperation);
}

void LockManager::AcquirePersistent(const std::string& directory, const std::string& table) {
    // Holds are counted: after two calls for one table, HoldsPersistent stays true until
    // ReleasePersistent has run twice.
    TableLock lock = Acquire(directory, table, LockKind::kPersistent);
    // The session keeps the hold; the token must not give it back.
    lock.manager_ = nullptr;
}

void LockManager::ReleasePersistent(const std::string& directory, const std::string& table) {
    if (!Release(DirectoryKey(directory), TableLockKey(table), LockKind::kPersistent)) {
        throw EngineError(DBIERR_NOTLOCKED, {"Table: " + sys::JoinPath(directory, table)});
    }
}

bool LockManager::HoldsPersistent(const std::string& directory, const std::string& table) const {
    const std::lock_guard<std::mutex> guard(mutex_);
    // Looked up with find, since operator[] would leave a null entry behind for a directory
    // without locks.
    const auto it = directories_.find(DirectoryKey(directory));
    return it != directories_.end() &&
           it->second->Count(TableLockKey(table), LockKind::kPersistent) > 0;
}

TableLock LockManager::Acquire(const std::string& directory, const std::string& table,
                               LockKind kind) {
    const std::string table_path = sys::JoinPath(directory, table);
    const std::string table_key = TableLockKey(table);
    if (table_key.empty()) throw EngineError(DBIERR_INVALIDTABLENAME, {"Table: " + table_path});
    return AcquireKeyed(DirectoryKey(directory), table_key, kind, table_path);
}

TableLock LockManager::AcquireKeyed(std::string directory_key, const std::string& table_key,
                                    LockKind kind, const std::string& table_path) {
    const std::lock_guard<std::mutex> guard(mutex_);
    std::unique_ptr<DirectoryLocks>& locks = directories_[directory_key];
    {
        // For a new directory operator[] has just stored a null pointer. If opening the lock file
        // or taking the hold throws, that entry must go, because Release and HoldsPersistent
        // dereference what they find. An entry that still has holds stays.
        const sys::OnFailure forget([&] {
            if (locks == nullptr || locks->empty()) directories_.erase(directory_key);
        });
        if (locks == nullptr) locks = std::make_unique<DirectoryLocks>(env(), directory_key);
        locks->Acquire(table_key, kind, table_path);
    }
    return TableLock(this, std::move(directory_key), table_key, kind);
}

bool LockManager::Release(const std::string& directory_key, const std::string& table_key,
                          LockKind kind) noexcept {
    const std::lock_guard<std::mutex> guard(mutex_);
    const auto it = directories_.find(directory_key);
    if (it == directories_.end()) return false;
    const bool released = it->second->Release(table_key, kind);
    // The last table of a directory closes its lock file descriptor.
    if (it->second->empty()) directories_.erase(it);
    return released;
}

std::string CanonicalDirectory(sys::Env* env, const std::string& directory) {
    std::string canonical;
    const sys::Status status = env->CanonicalDirectory(directory, &canonical);
    if (!status.ok()) ThrowForStatus(status, DBIERR_DIRNOACCESS, directory);
    return canonical;
}

ScopedPersistentLock::ScopedPersistentLock(const std::string& directory, const std::string& table)
    : lock_(LockManager::Instance().Acquire(directory, table, LockKind::kPersistent)) {}

// Reuses the keys of the held token, so both holds are counted in one entry; directory and table
// then only name the path in errors. Over a single open hold the system lock goes from shared to
// exclusive, and back to shared when the persistent hold is released.
ScopedPersistentLock::ScopedPersistentLock(const TableLock& held, const std::string& directory,
                                           const std::string& table)
    : lock_(held.held()
                ? held.manager_->AcquireKeyed(held.directory_key_, held.table_key_,
                                              LockKind::kPersistent,
                                              sys::JoinPath(directory, table))
                : LockManager::Instance().Acquire(directory, table, LockKind::kPersistent)) {}

ScopedPersistentLock::~ScopedPersistentLock() = default;

}  // namespace diduriza::px
