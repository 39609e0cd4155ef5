/*
 * Lists a folder, picks out the lock files that the original engine's programs would use for a
 * table, tests each for locks held elsewhere, and throws when one is locked.
 */
#include "paradox/lock/foreign_locks.h"

#include <memory>

#include "paradox/errors.h"
#include "paradox/family_name.h"
#include "paradox/lock/lock_key.h"
#include "system/path.h"

namespace diduriza::px {
namespace {

bool IsForeignLockFile(const std::string& name, const std::string& base) {
    for (const char* directory_lock : kForeignDirectoryLockNames) {
        if (sys::EqualsIgnoreCase(name, directory_lock)) return true;
    }
    // With base ORDERS, orders.lck matches in any case, while CUSTOMER.LCK does not, because it
    // concerns another table.
    return sys::EqualsIgnoreCase(name, base + "." + kForeignTableLockExtension);
}

bool LockedByOthers(sys::Env* env, const std::string& path) {
    std::unique_ptr<sys::File> file;
    if (!env->Open(path, sys::OpenMode::kRead, &file).ok()) return false;
    bool locked = false;
    if (!file->LockedByOthers(&locked).ok()) return false;
    return locked;
}

}  // namespace

std::vector<ForeignLockFile> FindForeignLockFiles(sys::Env* env, const std::string& directory,
                                                  const std::string& table) {
    std::vector<ForeignLockFile> found;
    std::vector<sys::DirEntry> entries;
    // An empty directory means the current one, so List is given a name it can open.
    if (!env->List(directory.empty() ? "." : directory, &entries).ok()) return found;
    const std::string base = TableBaseName(table);
    for (const sys::DirEntry& entry : entries) {
        if (entry.is_directory || !IsForeignLockFile(entry.name, base)) continue;
        found.push_back({entry.name, LockedByOthers(env, sys::JoinPath(directory, entry.name))});
    }
    return found;
}

void RefuseForeignLocks(sys::Env* env, const std::string& directory, const std::string& table) {
    for (const ForeignLockFile& file : FindForeignLockFiles(env, directory, table)) {
        if (!file.locked) continue;
        // Only the first locked file, in the order List returned the entries, is named. An
        // unlocked match before it is passed over and does not end the search.
        throw EngineError(DBIERR_FILELOCKED,
                          {"Table: " + TableLocation::In(directory, table).MainFile(),
                           "the table is in use by another program: " + file.name + " is locked"});
    }
}

}  // namespace diduriza::px
