// The engine session's table locks. One manager per process (Instance())
// knows every lock the process holds, so the session's own opens, copies and
// batch moves go on under its persistent lock, while other processes are
// kept away by the system's byte-range locks of each directory's lock file
// (open-file-description locks: they vanish with a process that dies).
//
//   auto open = LockManager::Instance().AcquireOpen(directory, "CUSTOMER");
//   ... read the table; the shared lock goes with `open`.
//
// A change of a table others have open takes its write lock, which waits a
// bounded time for another writer (WaitTime), and keeps readers off only
// while it writes its files:
//
//   WriteLock write = LockManager::Instance().AcquireWrite(directory, "CUSTOMER");
//   ... load the table as it is now, make the change in memory ...
//   write.ExcludeReaders();   // waits for the readers reading now
//   ... write the change's files ...
//   write.Release();          // or let the token go
#pragma once

#include <atomic>
#include <chrono>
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
    friend class WriteLock;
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

// A change's hold on its table: the one writer at a time, with the phase in
// which it writes its files and no reader reads. Given back when the token
// goes. Nested holds of one thread (a batch of rows, a Post around an
// editor's change) are counted, and each needs its own release.
class WriteLock {
  public:
    WriteLock() = default;
    ~WriteLock() { Release(); }
    WriteLock(WriteLock&&) noexcept = default;
    WriteLock& operator=(WriteLock&& other) noexcept;
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool held() const { return write_.held(); }
    // Keeps new readers off at once, then waits (at most the session's wait
    // time) for the readers reading now. DBIERR_FILELOCKED when they do not
    // finish in time; the write lock is still held then.
    void ExcludeReaders();
    // Lets readers in again; the write lock stays.
    void ReadmitReaders() noexcept;
    void Release() noexcept;

  private:
    friend class LockManager;
    WriteLock(TableLock write, std::string table_path)
        : write_(std::move(write)), table_path_(std::move(table_path)) {}

    TableLock write_;
    TableLock pending_;
    TableLock exclude_;
    std::string table_path_;
};

// An exclusive lock on one record of a table, held by one user in the whole
// system; given back when the token goes.
class RecordLock {
  public:
    RecordLock() = default;
    ~RecordLock() { Release(); }
    RecordLock(RecordLock&& other) noexcept;
    RecordLock& operator=(RecordLock&& other) noexcept;
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    bool held() const { return manager_ != nullptr; }
    void Release() noexcept;

  private:
    friend class LockManager;
    RecordLock(LockManager* manager, std::string directory_key, uint64_t offset)
        : manager_(manager), directory_key_(std::move(directory_key)), offset_(offset) {}

    LockManager* manager_ = nullptr;
    std::string directory_key_;
    uint64_t offset_ = 0;
};

// How long a writer waits for another writer, a reader for a writer's
// files, and a writer for the readers reading, before the lock error.
inline constexpr std::chrono::milliseconds kDefaultLockWait{3000};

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
    // A reader that will not write (`make_lock_file` false) makes no lock
    // file where none is: it has no writer of ours to meet there.
    [[nodiscard]] TableLock AcquireOpen(const std::string& directory, const std::string& table,
                                        bool make_lock_file = true);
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

    // The write lock of a change: waits while another process or another
    // thread of this one changes the table, at most WaitTime(), then fails
    // with DBIERR_FILELOCKED naming the table. Refused the same way at once
    // while a program of the original engine holds its lock files there
    // (foreign_locks.h), and while another process holds the table
    // exclusively (the open fails first).
    [[nodiscard]] WriteLock AcquireWrite(const std::string& directory, const std::string& table);
    // A reader's lock while it reads the table's files: waits at most for
    // one change's writing (bounded by WaitTime(), then DBIERR_FILELOCKED).
    // Without a lock file in the folder there is no writer of ours to wait for.
    [[nodiscard]] TableLock AcquireRead(const std::string& directory, const std::string& table);
    // The same for the table an open lock of this manager holds, looked up by
    // its keys (no path call: a reader takes it at every move); not held
    // where the folder has no lock file. table_path names the table in errors.
    [[nodiscard]] TableLock AcquireReadFor(const TableLock& open, const std::string& table_path);
    // The lock on one record (identity: its primary key's bytes, or the whole
    // record in a table without a key). Never waits: DBIERR_LOCKED "Record
    // locked by another user." naming the table while another process, or
    // another connection of this one, holds it.
    [[nodiscard]] RecordLock AcquireRecord(const std::string& directory, const std::string& table,
                                           const std::string& identity);

    void SetWaitTime(std::chrono::milliseconds wait) { wait_ms_ = wait.count(); }
    std::chrono::milliseconds WaitTime() const { return std::chrono::milliseconds(wait_ms_); }

  private:
    friend class TableLock;
    friend class WriteLock;
    friend class RecordLock;
    friend class ScopedPersistentLock;
    TableLock Acquire(const std::string& directory, const std::string& table, LockKind kind,
                      bool make_lock_file = true);
    // The same with the keys known; table_path names the table in errors.
    TableLock AcquireKeyed(std::string directory_key, const std::string& table_key, LockKind kind,
                           const std::string& table_path, bool make_lock_file = true);
    // One attempt: the token, or none with what stood in the way.
    TableLock TryKeyed(const std::string& directory_key, const std::string& table_key,
                       LockKind kind, const std::string& table_path, LockConflict* conflict,
                       bool make_lock_file = true);
    // Attempts until granted or WaitTime() has passed (DBIERR_FILELOCKED).
    TableLock AcquireWaiting(const std::string& directory_key, const std::string& table_key,
                             LockKind kind, const std::string& table_path,
                             const std::string& waiting_for);
    bool Release(const std::string& directory_key, const std::string& table_key,
                 LockKind kind) noexcept;
    void ReleaseRecord(const std::string& directory_key, uint64_t offset) noexcept;
    // The directory's locks, made on first use; the caller holds mutex_.
    DirectoryLocks& LocksOf(const std::string& directory_key);
    void ForgetIfEmpty(const std::string& directory_key);
    sys::Env* env() const { return sys::EnvOrInstalled(env_); }
    std::string DirectoryKey(const std::string& directory) const {
        return CanonicalDirectory(env(), directory);
    }

    sys::Env* env_;
    std::atomic<int64_t> wait_ms_{kDefaultLockWait.count()};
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
