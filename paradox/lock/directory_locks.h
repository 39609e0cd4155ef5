// The locks one process holds on the tables of one directory, over a single
// descriptor of the directory's lock file. Open-file-description locks of two
// descriptors conflict even inside one process, so the process keeps one
// descriptor and counts its own holders here; from the counts follows the
// state of each of a table's four bytes on the system (lock_key.h), and the
// rules between this process's own holders (threads, connections) are kept
// here too.
//
// The states of one table, after SQLite's for a shared file:
//   open       the open byte shared: the table may be read
//   reading    the read byte shared (taken through the pending byte, so a
//              writer about to write keeps new readers off)
//   writer     the writer byte exclusive: the one change under way, readers go on
//   excluding  pending and read bytes exclusive: the change writes its files
//   exclusive  the open byte exclusive: a whole-table operation or the
//              persistent lock; nobody else has the table open
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "system/env.h"

namespace diduriza::px {

enum class LockKind {
    kOpen,        // an open table: shared with other processes' opens
    kOperation,   // a delete, rename or copy onto the table: exclusive, brief
    kPersistent,  // the session's persistent exclusive lock
    kWrite,       // the writer of a change: one at a time, opens and reads go on
    kPending,     // a writer waiting for the readers to finish: keeps new ones off
    kExclude,     // a writer writing: no reader reads meanwhile
    kRead,        // a reader reading a consistent picture of the table
};
inline constexpr size_t kLockKinds = 7;

// What a request that could not be granted ran into.
enum class LockConflict {
    kNone,
    kOtherProcess,  // the system refused: another process holds the bytes
    kThisProcess,   // another holder of this process (a thread, a connection)
};

class DirectoryLocks {
  public:
    // Opens the lock file of directory where there is one. It is made for a
    // writer's lock (all but kOpen and kRead) and for an open that may lead
    // to one, never for a reader that only reads, so that reading a folder
    // changes nothing in it: where no lock file is, no writer of ours is to
    // be met. Throws EngineError when the directory does not exist or the
    // file cannot be used.
    DirectoryLocks(sys::Env* env, const std::string& directory);
    DirectoryLocks(const DirectoryLocks&) = delete;
    DirectoryLocks& operator=(const DirectoryLocks&) = delete;

    // Takes one hold of kind on a table key, or says what stood in the way.
    // Throws EngineError naming table_path when the request is refused for
    // good (a read-only folder, a whole-table operation under an own open).
    // `make_file`: a kOpen that makes the lock file where there is none.
    LockConflict TryAcquire(const std::string& key, LockKind kind, const std::string& table_path,
                            bool make_file = true);
    // Gives one hold back; false when none of that kind was held.
    bool Release(const std::string& key, LockKind kind);

    // A record lock: exclusive, one holder in the whole system.
    LockConflict TryAcquireRecord(uint64_t offset, const std::string& table_path);
    bool ReleaseRecord(uint64_t offset);

    int Count(const std::string& key, LockKind kind) const;
    bool HasLockFile() const { return file_ != nullptr; }
    bool empty() const { return tables_.empty() && records_.empty(); }

  private:
    enum class SystemLock { kNone, kShared, kExclusive };
    struct TableHolds {
        std::array<int, kLockKinds> counts{};  // by LockKind
        std::array<SystemLock, 4> system{};    // by TableByte
        std::thread::id writer;                // the thread of kWrite, kPending and kExclude

        int& Of(LockKind kind) { return counts[static_cast<size_t>(kind)]; }
        int Of(LockKind kind) const { return counts[static_cast<size_t>(kind)]; }
        bool idle() const { return counts == std::array<int, kLockKinds>{}; }
        std::array<SystemLock, 4> Wanted() const;
    };

    // Refuses for good (throws) or says this process's holders stand in the way.
    LockConflict CheckInProcess(const TableHolds& holds, LockKind kind,
                                const std::string& table_path) const;
    // Makes the lock file where it is missing; false when it cannot be
    // written (read-only media).
    bool MakeWritable(const std::string& table_path);
    sys::Status Apply(const std::string& key, TableHolds* holds);
    sys::Status SetByte(uint64_t offset, SystemLock to);
    [[noreturn]] void Throw(const sys::Status& s, const std::string& table_path) const;

    sys::Env* env_;
    std::string directory_;
    std::string lock_path_;
    std::unique_ptr<sys::File> file_;  // null while no lock file is there to use
    bool writable_ = false;
    bool read_only_folder_ = false;  // the lock file cannot be made here
    std::map<std::string, TableHolds> tables_;
    std::map<uint64_t, int> records_;
};

}  // namespace diduriza::px
