// The locks one process holds on the tables of one directory, over a single
// descriptor of the directory's lock file. Open-file-description locks of two
// descriptors conflict even inside one process, so the process keeps one
// descriptor and counts its own holders here; the range of a table on the
// system is exclusive while this process holds a persistent lock or runs a
// whole-table operation on it, shared while it only has it open, and free
// otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "system/env.h"

namespace diduriza::px {

enum class LockKind {
    kOpen,        // an open table: shared with other processes' opens
    kOperation,   // a delete, rename or copy onto the table: exclusive, brief
    kPersistent,  // the session's persistent exclusive lock
};

class DirectoryLocks {
  public:
    // Opens or creates the lock file of directory. Throws EngineError when
    // the directory does not exist or the file cannot be used.
    DirectoryLocks(sys::Env* env, const std::string& directory);
    DirectoryLocks(const DirectoryLocks&) = delete;
    DirectoryLocks& operator=(const DirectoryLocks&) = delete;

    // Takes one hold of kind on a table key; throws EngineError naming
    // table_path when this process or another one stands in the way.
    void Acquire(const std::string& key, LockKind kind, const std::string& table_path);
    // Gives one hold back; false when none of that kind was held.
    bool Release(const std::string& key, LockKind kind);

    int Count(const std::string& key, LockKind kind) const;
    bool empty() const { return tables_.empty(); }

  private:
    enum class SystemLock { kNone, kShared, kExclusive };
    struct TableHolds {
        std::array<int, 3> counts{};  // by LockKind
        SystemLock system = SystemLock::kNone;

        int& Of(LockKind kind) { return counts[static_cast<size_t>(kind)]; }
        int Of(LockKind kind) const { return counts[static_cast<size_t>(kind)]; }
        bool idle() const { return counts == std::array<int, 3>{}; }
        SystemLock Wanted() const;
    };

    void RefuseInProcess(const TableHolds& holds, LockKind kind,
                         const std::string& table_path) const;
    sys::Status Apply(const std::string& key, TableHolds* holds);

    std::string lock_path_;
    std::unique_ptr<sys::File> file_;  // null when no lock file can be made
    bool writable_ = false;
    std::map<std::string, TableHolds> tables_;
};

}  // namespace diduriza::px
