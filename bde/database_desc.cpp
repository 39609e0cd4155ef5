// DbiGetDatabaseDesc: an alias (or an open connection's name, or a
// directory) described from the session's configuration.
#include <cstring>

#include "engines/idapi.h"
#include "paradox/errors.h"
#include "bde/dbi_arguments.h"
#include "bde/dbi_guard.h"
#include "system/env.h"
#include "toolkit/session.h"
#include "toolkit/string_list.h"

namespace {

// Aliases and connections are known by the session; any other name must be
// an existing directory, as a database name that is a path is.
bool KnownDatabase(const std::string& name, const std::string& directory) {
    if (Session.IsAlias(name) || Session.FindDatabase(name) != nullptr) return true;
    diduriza::sys::DirEntry entry;
    return diduriza::sys::InstalledEnv()->Stat(directory, &entry).ok() && entry.is_directory;
}

std::string DriverText(const std::string& name) {
    if (!Session.IsAlias(name)) return "PARADOX";
    TStringList params;
    Session.GetAliasParams(name, params);
    const std::string driver = params.Values("DEFAULT DRIVER");
    return driver.empty() ? "PARADOX" : driver;
}

}  // namespace

DBIResult DbiGetDatabaseDesc(const char* pszName, DBDesc* pdbDesc) {
    return diduriza::bde::GuardEngineCall([&] {
        if (pszName == nullptr || pdbDesc == nullptr) {
            throw diduriza::px::EngineError(diduriza::px::DBIERR_INVALIDPARAM);
        }
        const std::string name = pszName;
        const std::string directory = Session.DatabaseDirectory(name);
        if (!KnownDatabase(name, directory)) {
            throw diduriza::px::EngineError(diduriza::px::DBIERR_OBJNOTFOUND,
                                            {"Database: " + name});
        }
        DBDesc desc;
        std::memset(&desc, 0, sizeof desc);
        diduriza::bde::CopyText(name, desc.szName, sizeof desc.szName);
        diduriza::bde::CopyText(DriverText(name), desc.szText, sizeof desc.szText);
        diduriza::bde::CopyText(directory, desc.szPhyName, sizeof desc.szPhyName);
        diduriza::bde::CopyText("STANDARD", desc.szDbType, sizeof desc.szDbType);
        // Filled whole or not at all.
        *pdbDesc = desc;
    });
}
