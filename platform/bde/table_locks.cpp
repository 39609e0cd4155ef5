// DbiAcqPersistTableLock / DbiRelPersistTableLock over the session's locks.
// The lock belongs to the session, not to the connection: it stays when the
// handle that took it is closed, and any connection may release it.
#include "engines/idapi.h"
#include "paradox/lock/lock_manager.h"
#include "platform/bde/dbi_arguments.h"
#include "platform/bde/dbi_guard.h"

using diduriza::bde::GuardEngineCall;

DBIResult DbiAcqPersistTableLock(hDBIDb hDb, const char* pszTableName, const char* pszDriverType) {
    return GuardEngineCall([&] {
        const auto table =
            diduriza::bde::ResolveTable(diduriza::bde::HandleDirectory(hDb), pszTableName);
        diduriza::bde::RequireParadoxDriver(pszDriverType);
        diduriza::px::LockManager::Instance().AcquirePersistent(table.directory, table.name);
    });
}

DBIResult DbiRelPersistTableLock(hDBIDb hDb, const char* pszTableName, const char* pszDriverType) {
    return GuardEngineCall([&] {
        const auto table =
            diduriza::bde::ResolveTable(diduriza::bde::HandleDirectory(hDb), pszTableName);
        diduriza::bde::RequireParadoxDriver(pszDriverType);
        diduriza::px::LockManager::Instance().ReleasePersistent(table.directory, table.name);
    });
}
