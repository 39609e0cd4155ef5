// The component's own repair of a damaged table: the readable rows are saved
// into FIX_BAK.DB beside it, its index files removed, a clean copy of the
// structure backup put in its place and the rows moved back.
#include <exception>
#include <string>
#include <vector>

#include "component/DIduriza.h"
#include "component/table_location.h"
#include "component/table_state.h"
#include "engines/idapi.h"
#include "system/win/file_ops.h"
#include "system/win/win_env.h"
#include "toolkit/application.h"
#include "toolkit/exceptions.h"
#include "toolkit/table.h"

using diduriza::component::CloseIfOpen;
using diduriza::component::OpenIfClosed;

namespace {

const char kRepairTempName[] = "FIX_BAK.DB";
const char kRepairTempBase[] = "FIX_BAK";

const char kNotMirroredTUtilFailed[] =
    "Protected table main .DB file is damaged. This data is not mirrored\n\r"
    "and the TUtility DLL failed to properly repair it .\n\r"
    "Data loss could result from internal repair procedure so repair has been terminated.";
const char kNotMirroredNoTUtil[] =
    "Protected table main .DB file is damaged. This data is not mirrored\n\r"
    "and either the DIdurizaor is not configured to use TUtility DLL for repair or TUtility DLL "
    "could not be loaded.\n\r"
    "Data loss could result from internal repair procedure so repair has been terminated.";

// Copies of the files the index removal deletes, taken before it: a rebuild
// that leaves the damaged table in place gives them back, so that a refused
// or failed repair loses no file of the family (its .VAL least of all). Once
// the structure backup's copy has taken the table's place, with index and
// validity files of its own, the copies go.
class HeldIndexFiles {
  public:
    HeldIndexFiles(const std::string& directory, const std::string& base)
        : directory_(directory) {
        using namespace diduriza::component;
        for (const std::string& name : FindTableFiles(directory, base)) {
            if (!IsIndexFileExtension(FoundFileExtension(name))) continue;
            names_.push_back(name);
            if (!diduriza::win::CopyFile(directory + name, HeldPath(name), diduriza::win::FALSE)) {
                // Nothing is removed that could not be given back.
                replaced_ = true;
                Release();
                throw EDBEngineError(diduriza::px::DBIERR_WRITEERR,
                                     {"File: " + HeldPath(name)});
            }
        }
    }
    HeldIndexFiles(const HeldIndexFiles&) = delete;
    HeldIndexFiles& operator=(const HeldIndexFiles&) = delete;
    ~HeldIndexFiles() { Release(); }

    void Replaced() { replaced_ = true; }

  private:
    std::string HeldPath(const std::string& name) const {
        return directory_ + kRepairTempBase + "_" + name;
    }
    void Release() noexcept {
        using namespace diduriza::win;
        for (const std::string& name : names_) {
            // A file the removal left stays as it is; a copy that cannot be
            // given back stays too, as the only one.
            const bool done = replaced_ || CopyFile(HeldPath(name), directory_ + name, TRUE) ||
                              GetLastError() == ERROR_FILE_EXISTS;
            if (done) (void)DeleteFile(HeldPath(name));
        }
        names_.clear();
    }

    std::string directory_;
    std::vector<std::string> names_;
    bool replaced_ = false;
};

}  // namespace

void DIdurizaor::KeepEarlierRepairRows(const std::string& trail) {
    using namespace diduriza::component;
    TTable* temp = FtblRepairTemp;
    CloseIfOpen(temp);
    temp->SetDatabaseName(FProtectedTable->DatabaseName());
    temp->SetTableName(kRepairTempName);
    const std::string directory = TableDirectory(temp->DatabaseName());
    if (FindTableFiles(directory, kRepairTempBase).empty()) return;
    bool holds_rows = true;
    try {
        temp->Open();
        holds_rows = temp->RecordCount() > 0;
    } catch (const EDBEngineError&) {
        // A FIX_BAK.DB that cannot be read may still hold the only copy of rows.
    }
    CloseIfOpen(temp);
    // The open finishes or undoes a making of FIX_BAK.DB cut short; what is
    // then left without a data file holds no rows.
    bool has_data_file = false;
    for (const std::string& name : FindTableFiles(directory, kRepairTempBase)) {
        has_data_file = has_data_file || FoundFileExtension(name) == "DB";
    }
    if (!holds_rows || !has_data_file) return;
    // An earlier repair cut short after the backup was copied over the table
    // left the only copy of its rows here: they move aside, not away.
    for (int n = 1;; ++n) {
        const std::string base = kRepairTempBase + std::to_string(n);
        if (!FindTableFiles(directory, base).empty()) continue;
        temp->RenameTable(base + ".DB");
        temp->SetTableName(kRepairTempName);
        LogRepair("Rows saved by an earlier repair in " + std::string(kRepairTempName) +
                      " kept as " + base + ".DB",
                  trail);
        return;
    }
}

bool DIdurizaor::InternalRebuild(std::string& Info, const std::string& trail,
                                 TTable* mirror_rows) {
    TTable* temp = FtblRepairTemp;
    TTable* table = FProtectedTable;

    Info = "Error creating a temporary table";
    KeepEarlierRepairRows(trail);
    temp->BatchMove(*FStructure, batCopy);
    Application.ProcessMessages();

    Info = "Error deleting indexes from damaged table";
    table->SetIndexName("");
    Application.ProcessMessages();
    CloseIfOpen(table);
    HeldIndexFiles held(diduriza::component::TableDirectory(table->DatabaseName()),
                        diduriza::component::TableBaseName(table->TableName()));
    DeleteIndexFiles(table, trail);
    Application.ProcessMessages();

    bool dbOK = true;
    try {
        OpenIfClosed(table);
        Application.ProcessMessages();
    } catch (const EDBEngineError& error) {
        Info = FTUtilDLLinstalled && FUseTUtilForRepair ? kNotMirroredTUtilFailed
                                                        : kNotMirroredNoTUtil;
        LogDBError(error, Info, trail);
        dbOK = false;
    }
    CloseIfOpen(table);
    Application.ProcessMessages();

    if (!dbOK) {
        // No row can be saved: only IsKillData lets the empty structure take its place.
        if (FIsKillData) {
            try {
                Application.ProcessMessages();
                Info = "Error copying backup structure over damaged table";
                held.Replaced();
                CopyTable(FStructure, table, trail);
                Application.ProcessMessages();
            } catch (const EDBEngineError& error) {
                LogDBError(error, Info, trail);
            }
        }
        return true;
    }

    Info = "Error moving data into temp table from damaged table:" + table->TableName();
    // Rows the move refused or did not reach are not in FIX_BAK.DB: then the
    // table may be overwritten only with IsKillData.
    bool all_saved = true;
    std::exception_ptr move_failure;
    try {
        all_saved = temp->BatchMove(*table, batAppend).key_violations == 0;
        if (mirror_rows != nullptr) {
            // The mirror's copy of a row takes the place of the table's.
            temp->BatchMove(*mirror_rows, batAppendUpdate);
            CloseIfOpen(mirror_rows);
        }
    } catch (const EDBEngineError&) {
        all_saved = false;
        move_failure = std::current_exception();
    }
    Application.ProcessMessages();
    OpenIfClosed(temp);
    OpenIfClosed(table);
    Application.ProcessMessages();

    const int saved = temp->RecordCount();
    const bool overwrite =
        FIsKillData || table->RecordCount() == 0 || (saved > 0 && all_saved);
    bool complete = true;
    if (overwrite) {
        complete = false;
        try {
            CloseIfOpen(table);
            Application.ProcessMessages();
            Info = "Error copying backup structure over damaged table";
            held.Replaced();
            CopyTable(FStructure, table, trail);
            Application.ProcessMessages();
            bool restored = true;
            if (saved > 0) {
                Info = "Error batch-moving data from temporary table to repaired table";
                const TBatchMoveResult back = table->BatchMove(*temp, batAppendUpdate);
                restored = back.key_violations == 0 && back.moved == saved;
                Application.ProcessMessages();
            }
            CloseIfOpen(temp);
            // FIX_BAK.DB goes only once every saved row is back in the table.
            complete = restored;
            if (restored) {
                try {
                    temp->DeleteTable();
                } catch (...) {
                    // A FIX_BAK.DB left behind is replaced by the next rebuild.
                }
            }
        } catch (const EDBEngineError& error) {
            LogDBError(error, Info, trail);
            if (FIsKillData) {
                CloseIfOpen(table);
                Application.ProcessMessages();
                CopyTable(FStructure, table, trail);
            }
            Application.ProcessMessages();
        }
    }
    if (move_failure != nullptr) std::rethrow_exception(move_failure);
    // Rows that could not all be saved (keys held twice in the damaged data
    // file) leave the table as it was, its indexes gone: that is no repair,
    // though the table may open without them.
    if (!overwrite) return false;
    // With IsKillData the rows left in FIX_BAK.DB are given up, as permitted.
    return complete || FIsKillData;
}
