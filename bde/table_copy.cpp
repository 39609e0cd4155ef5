// DbiCopyTable: the engine's copy of a whole table family.
#include "engines/idapi.h"
#include "paradox/family/table_family.h"
#include "bde/dbi_arguments.h"
#include "bde/dbi_guard.h"

DBIResult DbiCopyTable(hDBIDb hDb, BOOL bOverWrite, const char* pszSrcTableName,
                       const char* pszSrcDriverType, const char* pszDestTableName) {
    return diduriza::bde::GuardEngineCall([&] {
        // Both names resolve against this one directory, so a copy into another folder needs a
        // path in the destination name.
        const std::string directory = diduriza::bde::HandleDirectory(hDb);
        const auto source = diduriza::bde::ResolveTable(directory, pszSrcTableName);
        const auto destination = diduriza::bde::ResolveTable(directory, pszDestTableName);
        // Checked before Copy, so a refused driver type never reaches the files.
        diduriza::bde::RequireParadoxDriver(pszSrcDriverType);
        // BOOL is an integer; any non-zero value means overwrite.
        diduriza::px::TableFamily().Copy(source.directory, source.name, destination.directory,
                                         destination.name, bOverWrite != 0);
    });
}
