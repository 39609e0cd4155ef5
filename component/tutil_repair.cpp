// The rebuild of a damaged table through the verify-and-rebuild library. The
// library takes the structure from the structure backup when that verifies,
// else from the damaged table itself; every library failure is logged as a
// library error record with the code the library gave.
#include <cstring>
#include <utility>
#include <vector>

#include "component/table_location.h"
#include "component/tutility_module.h"
#include "engines/table_descriptor.h"
#include "engines/tutility.h"
#include "paradox/errors.h"
#include "system/path.h"
#include "system/win/current_directory.h"
#include "toolkit/application.h"
#include "toolkit/exceptions.h"
#include "toolkit/table.h"

using namespace diduriza::component;

namespace {

const char kNoBackup[] = "NO_BACKUP";
const char kParadox[] = "PARADOX";
// Work tables: bare names, so they land in the current directory, the
// damaged table's.
const char kVerifyTable[] = "VERIFY.DB";
const char kRebuildErrorTable[] = "REBUILD.DB";
const char kKeepDamagedAs[] = "FIX_BAK.DB";
const char kKeyViolTable[] = "KEYVIOL.DB";
const char kProblemTable[] = "PROBLEM.DB";

std::string FullTableName(const DBDesc& database, const std::string& TableName) {
    return diduriza::sys::JoinPath(database.szPhyName, TableName);
}

DBDesc DatabaseDescOf(const TTable* table) {
    DBDesc desc;
    std::memset(&desc, 0, sizeof desc);
    const std::string name = table->DatabaseName();
    Check(DbiGetDatabaseDesc(name.c_str(), &desc));
    return desc;
}

void CopyName(const std::string& text, char* field, size_t capacity) {
    const size_t n = text.size() < capacity ? text.size() : capacity - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// The descriptor for the library, named for the rebuild of tableName.
void SizeDescriptor(const std::string& tableName, const uint16_t (&counts)[7],
                    TUTableDescriptor* descriptor) {
    descriptor->Size(counts);
    CRTblDesc& TblDesc = descriptor->desc;
    CopyName(tableName, TblDesc.szTblName, sizeof TblDesc.szTblName);
    CopyName(kParadox, TblDesc.szTblType, sizeof TblDesc.szTblType);
    CopyName(kRebuildErrorTable, TblDesc.szErrTblName, sizeof TblDesc.szErrTblName);
}

}  // namespace

bool DIdurizaor::TUtilRepair(TTable* aTable, TTable* aBackupTable,
                             const std::string& CallingProcName) {
    const std::string trail = CalledBy("TUtilRepair", CallingProcName);
    // The library writes its work tables beside the damaged table. The
    // directory stays current: a relative log name follows it from here on.
    // Without it the work tables (FIX_BAK.DB too) would land in, and replace
    // namesakes in, whatever directory is current: no rebuild then.
    if (!diduriza::win::SetCurrentDirectory(TableDirectory(aTable->DatabaseName()))) return false;
    Application.ProcessMessages();
    const DBDesc table_database = DatabaseDescOf(aTable);
    DBDesc backup_database;
    std::memset(&backup_database, 0, sizeof backup_database);
    if (aBackupTable != nullptr) backup_database = DatabaseDescOf(aBackupTable);
    const std::string tableName = FullTableName(table_database, aTable->TableName());
    const std::string backupTableName =
        aBackupTable == nullptr || aBackupTable->TableName().empty()
            ? std::string(kNoBackup)
            : FullTableName(backup_database, aBackupTable->TableName());
    const int rebuilt = TUtilRebuild(tableName, backupTableName, trail);
    Application.ProcessMessages();
    return rebuilt == 0;
}

int DIdurizaor::TUtilRebuild(const std::string& tableName, const std::string& backuptableName,
                             const std::string& CallingProcName) {
    const auto log = [&](uint16_t code, const std::string& OtherInfo) {
        LogTUError(TUtilDLL_handle, code, OtherInfo, CallingProcName);
    };
    const bool isBackupAvailable = backuptableName != kNoBackup;
    bool isUsingBackup = false;
    if (!TUtilityLoaded() || BDEUtil == nullptr) return -1;
    // The descriptor holds the name in 260 characters and a zero.
    if (tableName.size() > static_cast<size_t>(DBIMAXTBLNAMELEN)) {
        log(diduriza::px::DBIERR_INVALIDFILENAME, "Table name longer than " +
                                                      std::to_string(DBIMAXTBLNAMELEN) +
                                                      " characters on Table: " + tableName);
        return -1;
    }
    if (!BDEUtil->RestartSession()) return -1;

    // All four are needed before any of them runs: a verify without a
    // rebuild to follow would only leave work tables behind.
    const auto verify = TUtilityFunction<pfTUVerifyTable>(kTUVerifyTable);
    const auto count = TUtilityFunction<pfTUGetCRTblDescCount>(kTUGetCRTblDescCount);
    const auto fill = TUtilityFunction<pfTUFillCRTblDesc>(kTUFillCRTblDesc);
    const auto rebuild = TUtilityFunction<pfTURebuildTable>(kTURebuildTable);
    bool missing = false;
    const std::pair<bool, const char*> functions[] = {{verify != nullptr, kTUVerifyTable},
                                                      {count != nullptr, kTUGetCRTblDescCount},
                                                      {fill != nullptr, kTUFillCRTblDesc},
                                                      {rebuild != nullptr, kTURebuildTable}};
    for (const auto& [found, name] : functions) {
        if (found) continue;
        log(diduriza::px::DBIERR_NOTSUPPORTED,
            FunctionNotFoundText(name) + " on Table: " + tableName);
        missing = true;
    }
    if (missing) return -1;
    // A library without progress reports rebuilds all the same.
    const auto set_progress = TUtilityFunction<pfTUSetProgressCallback>(kTUSetProgressCallback);
    if (FOnRebuildProgress && set_progress != nullptr) {
        const pfTUProgress report = [](uint32_t done, uint32_t found, void* handler) {
            (*static_cast<const TRebuildProgress*>(handler))(done, found);
        };
        set_progress(BDEUtil->vhTSes, report, &FOnRebuildProgress);
    }

    // An empty password is no password: the library gets a null pointer.
    const std::string password = fPassword;
    const char* TblPassWord = password.empty() ? nullptr : password.c_str();
    uint16_t& session = BDEUtil->vhTSes;
    uint16_t counts[7] = {};
    const auto count_structure = [&](const std::string& name) {
        return count(session, name.c_str(), &counts[0], &counts[1], &counts[2], &counts[3],
                     &counts[4], &counts[5], &counts[6]);
    };
    int32_t ResultCode = 0;  // the verify's level; not looked at
    uint16_t rslt = 0;

    if (isBackupAvailable && verify(session, backuptableName.c_str(), kParadox, kVerifyTable,
                                    TblPassWord, 0, &ResultCode) == 0) {
        rslt = count_structure(backuptableName);
        if (rslt == 0) {
            isUsingBackup = true;
        } else {
            log(rslt, "TUGetCRTblDescCount failed on Table: " + backuptableName);
        }
    }
    if (!isUsingBackup) {
        rslt =
            verify(session, tableName.c_str(), kParadox, kVerifyTable, TblPassWord, 0, &ResultCode);
        if (rslt != 0) {
            log(rslt, "TUVerifyTable failed on Table: " + tableName);
        } else {
            rslt = count_structure(tableName);
            if (rslt != 0) log(rslt, "TUGetCRTblDescCount failed on Table: " + tableName);
        }
    }
    if (rslt != 0) return -1;

    TUTableDescriptor descriptor;
    SizeDescriptor(tableName, counts, &descriptor);
    const std::string& structure_source = isUsingBackup ? backuptableName : tableName;
    rslt = fill(session, &descriptor.desc, structure_source.c_str(), TblPassWord);
    if (rslt != 0) {
        log(rslt, "TUFillCRTblDesc failed on Table: " + tableName);
        return 2;
    }
    const uint16_t rslt2 = rebuild(session, tableName.c_str(), kParadox, kKeepDamagedAs,
                                   kKeyViolTable, kProblemTable, &descriptor.desc);
    log(rslt2, "TURebuildTable (TUtility DLL table rebuild) on Table: " + tableName);
    return rslt2 == 0 ? 0 : 1;
}
