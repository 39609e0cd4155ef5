// DbiAcqPersistTableLock / DbiRelPersistTableLock over the session's locks.
// The lock belongs to the session, not to the connection: it stays when the
// handle that took it is closed, and any connection may release it.
#include <string>

#include "engines/idapi.h"
#include "paradox/lock/lock_manager.h"
#include "bde/dbi_arguments.h"
#include "bde/dbi_guard.h"

namespace {

using LockStep = void (diduriza::px::LockManager::*)(const std::string&, const std::string&);

DBIResult RunLockStep(LockStep step, hDBIDb database, const char* table_name,
                      const char* driver_type) {
    return diduriza::bde::GuardEngineCall([&] {
        const diduriza::bde::TableRef table =
            diduriza::bde::ResolveTable(diduriza::bde::HandleDirectory(database), table_name);
        diduriza::bde::RequireParadoxDriver(driver_type);
        (diduriza::px::LockManager::Instance().*step)(table.directory, table.name);
    });
}

}  // namespace

DBIResult DbiAcqPersistTableLock(hDBIDb hDb, const char* pszTableName, const char* pszDriverType) {
    return RunLockStep(&diduriza::px::LockManager::AcquirePersistent, hDb, pszTableName,
                       pszDriverType);
}

DBIResult DbiRelPersistTableLock(hDBIDb hDb, const char* pszTableName, const char* pszDriverType) {
    return RunLockStep(&diduriza::px::LockManager::ReleasePersistent, hDb, pszTableName,
                       pszDriverType);
}
