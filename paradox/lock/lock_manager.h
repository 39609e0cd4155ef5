// The engine session's table locks. One manager per process (Instance())
// knows every lock the process holds, so the session's own opens, copies and
// batch moves go on under its persistent lock, while other processes are
// kept away by the system's byte-range locks of each directory's lock file
// (open-file-description locks: they vanish with a process that dies).
//
//   auto open = LockManager::Instance().AcquireOpen(directory, "CUSTOMER");
//   ... read the table; the shared lock goes with `open`.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "paradox/lock/directory_locks.h"
#include "system/env.h"

namespace diduriza::px {

class LockManager;

// The one spelling of a directory that the locks key on: the same directory
// reached by differently spelled paths shares one lock file descriptor.
// Throws EngineError when the file layer cannot tell it.
std::string CanonicalDirectory(sys::Env* env, const std::string& directory);

// One hold on a table, given back when the token goes (or on Release()).
class TableLock {
  public:
    TableLock() = default;
    ~TableLock() { Release(); }
    TableLock(TableLock&& other) noexcept;
    TableLock& operator=(TableLock&& other) noexcept;
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    bool held() const { return manager_ != nullptr; }
    void Release() noexcept;

  private:
    friend class LockManager;
    friend class ScopedPersistentLock;

    TableLock(LockManager* manager, std::string directory_key, std::string table_key, LockKind kind)
        : manager_(manager),
          directory_key_(std::move(directory_key)),
          table_key_(std::move(table_key)),
          kind_(kind) {}

    LockManager* manager_ = nullptr;
    std::string directory_key_;
    std::string table_key_;
    LockKind kind_ = LockKind::kOpen;
};

class LockManager {
  public:
    // Tests make managers of their own (one per simulated process); the
    // engine uses Instance(). Tokens must not outlive their manager. A null
    // env: the Env installed when a directory's lock file is first needed.
    explicit LockManager(sys::Env* env);
    ~LockManager();
    LockManager(const LockManager&) = delete;
    LockManager& operator=(const LockManager&) = delete;

    // The process's session, over the installed Env; never destroyed.
    static LockManager& Instance();

    // The shared lock of an open table. Refused with DBIERR_FILELOCKED while
    // another process holds the table exclusively, DBIERR_FILEBUSY while a
    // whole-table operation of this process runs on it.
    [[nodiscard]] TableLock AcquireOpen(const std::string& directory, const std::string& table);
    // The exclusive lock of a delete, rename or copy onto the table. Refused
    // with DBIERR_TABLEOPEN while this process has the table open,
    // DBIERR_FILELOCKED while another process has it open or locked; granted
    // under this session's own persistent lock.
    [[nodiscard]] TableLock AcquireExclusive(const std::string& directory,
                                             const std::string& table);
    // The persistent exclusive lock on a table name (the table need not
    // exist). Held by the session until released, whatever connection took
    // it; taken twice, it needs two releases. Refused with DBIERR_LOCKED while
    // another process has the table open or locked, DBIERR_READONLYDIR where
    // no lock file can be written.
    void AcquirePersistent(const std::string& directory, const std::string& table);
    // DBIERR_NOTLOCKED when the session holds no persistent lock on the name.
    void ReleasePersistent(const std::string& directory, const std::string& table);

    bool HoldsPersistent(const std::string& directory, const std::string& table) const;

  private:
    friend class TableLock;
    friend class ScopedPersistentLock;
    TableLock Acquire(const std::string& directory, const std::string& table, LockKind kind);
    // The same with the keys known; table_path names the table in errors.
    TableLock AcquireKeyed(std::string directory_key, const std::string& table_key, LockKind kind,
                           const std::string& table_path);
    bool Release(const std::string& directory_key, const std::string& table_key,
                 LockKind kind) noexcept;
    sys::Env* env() const { return sys::EnvOrInstalled(env_); }
    std::string DirectoryKey(const std::string& directory) const {
        return CanonicalDirectory(env(), directory);
    }

    sys::Env* env_;
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<DirectoryLocks>> directories_;
};

// The session's persistent lock on a table while the object lives: a write
// holds its table so, and other processes neither open nor lock it in the
// meantime, while this process's own opens and locks go on.
class ScopedPersistentLock {
  public:
    // Throws as AcquirePersistent does.
    ScopedPersistentLock(const std::string& directory, const std::string& table);
    // The table `held` (a lock of this session) names, keyed as it is, so
    // that a caller locking again and again looks no path up; `directory`
    // and `table` only name it in errors.
    ScopedPersistentLock(const TableLock& held, const std::string& directory,
                         const std::string& table);
    ~ScopedPersistentLock();
    ScopedPersistentLock(const ScopedPersistentLock&) = delete;
    ScopedPersistentLock& operator=(const ScopedPersistentLock&) = delete;

  private:
    // Given back by the keys taken at the start: a release makes no file call
    // that could fail and leave the table held.
    TableLock lock_;
};

}  // namespace diduriza::px
