/*
 * Ties a named connection to one existing directory and groups the table changes made there into a
 * transaction. Opening resolves the directory from the alias or driver, checks it on disk, then
 * takes an engine handle and registers with the session. The handle doubles as the connected flag:
 * the name setters refuse to run while it is set, and a transaction needs it to start. Closing
 * undoes an open transaction before giving the handle up.
 */
#include "toolkit/database.h"

#include "paradox/edit/transaction.h"
#include "paradox/errors.h"
#include "system/env.h"
#include "system/path.h"
#include "toolkit/database_handles.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"

namespace px = diduriza::px;
namespace sys = diduriza::sys;

namespace {

bool IsStandardDriver(const std::string& driver) {
    // The standard driver serves Paradox tables; "PARADOX" names the same one.
    return driver.empty() || sys::EqualsIgnoreCase(driver, "STANDARD") ||
           sys::EqualsIgnoreCase(driver, "PARADOX");
}

}  // namespace

TDatabase::TDatabase(TComponent* owner) : TComponent(owner) {}

TDatabase::~TDatabase() {
    Close();
}

void TDatabase::CheckInactive() const {
    if (Connected()) throw EDatabaseError("Cannot perform this operation on an open database");
}

void TDatabase::SetDatabaseName(const std::string& name) {
    CheckInactive();
    database_name_ = name;
}

void TDatabase::SetAliasName(const std::string& name) {
    CheckInactive();
    alias_name_ = name;
    // An empty name clears only the alias and leaves the driver name as it was.
    if (!name.empty()) driver_name_.clear();
}

void TDatabase::SetDriverName(const std::string& name) {
    CheckInactive();
    driver_name_ = name;
    if (!name.empty()) alias_name_.clear();
}

// PATH in the connection's own parameters wins over the alias's: with /data/a in the alias and
// /data/b here, the result is /data/b. The alias and its driver are checked first, so an override
// does not hide an unknown alias or an unsupported driver.
std::string TDatabase::ResolveDirectory() const {
    const std::string path = params_.Values("PATH");
    if (!alias_name_.empty()) {
        TStringList alias_params;
        Session.GetAliasParams(alias_name_, alias_params);  // raises for a name that is no alias
        const std::string driver = Session.GetAliasDriverName(alias_name_);
        if (!IsStandardDriver(driver)) {
            throw EDBEngineError(px::DBIERR_NOTSUPPORTED, {"Driver: " + driver});
        }
        if (!path.empty()) return path;
        const std::string alias_path = alias_params.Values("PATH");
        return !alias_path.empty() ? alias_path : Session.DatabaseDirectory("");
    }
    if (!IsStandardDriver(driver_name_)) {
        throw EDBEngineError(px::DBIERR_NOTSUPPORTED, {"Driver: " + driver_name_});
    }
    return !path.empty() ? path : Session.DatabaseDirectory("");
}

void TDatabase::Open() {
    if (Connected()) return;
    if (database_name_.empty()) throw EDatabaseError("Missing DatabaseName property");
    std::string directory = ResolveDirectory();
    sys::DirEntry entry;
    if (!sys::InstalledEnv()->Stat(directory, &entry).ok() || !entry.is_directory) {
        throw EDBEngineError(px::DBIERR_INVALIDDIR, {"Directory: " + directory});
    }
    // Members change only after the checks above, so a bad directory leaves the connection closed.
    directory_ = std::move(directory);
    handle_ = diduriza::vcl::AcquireDatabaseHandle(directory_);
    Session.RegisterDatabase(this);
}

void TDatabase::Close() {
    if (!Connected()) return;
    // A transaction left open is undone, as a connection that goes away
    // commits nothing.
    if (transaction_) {
        try {
            Rollback();
        } catch (const EDBEngineError&) {
            // Its journal is left for the next open of its tables.
        }
    }
    // Unregistering comes while the handle and directory are still set.
    Session.UnregisterDatabase(this);
    diduriza::vcl::ReleaseDatabaseHandle(handle_);
    handle_ = nullptr;
    directory_.clear();
}

void TDatabase::SetConnected(bool connected) {
    if (connected) {
        Open();
    } else {
        Close();
    }
}

void TDatabase::StartTransaction() {
    if (!Connected()) throw EDatabaseError("Cannot perform this operation on a closed database");
    if (transaction_) throw EDatabaseError("A transaction is already active");
    transaction_ = std::make_unique<diduriza::px::Transaction>(Session.Env(), directory_);
}

void TDatabase::Commit() {
    if (!transaction_) throw EDatabaseError("No transaction is active");
    // If this throws, the reset below is not reached: the transaction stays open and can still be
    // rolled back.
    CallEngine([&] { transaction_->Commit(); });
    transaction_.reset();
}

void TDatabase::Rollback() {
    if (!transaction_) throw EDatabaseError("No transaction is active");
    // Taken out of the member first, so the transaction counts as ended even when the engine's
    // rollback fails; Close can then carry on.
    const std::unique_ptr<diduriza::px::Transaction> ending = std::move(transaction_);
    CallEngine([&] { ending->Rollback(); });
}
