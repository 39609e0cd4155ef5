// The repair procedure: consent, an exclusive engine lock on the table, the
// checks of the structure backup and the data mirror, up to three ways of
// repair, the final test, the log, the release of the lock and the report.
#include <memory>

#include "component/DIduriza.h"
#include "component/saved_rows.h"
#include "component/table_location.h"
#include "component/table_state.h"
#include "engines/idapi.h"
#include "toolkit/application.h"
#include "toolkit/database.h"
#include "toolkit/dialogs.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "toolkit/table.h"

using diduriza::component::CloseIfOpen;

namespace {

const char kParadoxDriver[] = "PARADOX";
// The name of the short-lived connections that take and release the lock.
const char kLockDatabaseName[] = "on8zbb25";

// Ends a repair whose rows did not all get back; already logged.
struct RepairIncomplete {};

// A null pointer and an empty name both count as "not set". RepairTable relies on this: it blanks
// the name of a backup or mirror that fails its test, and every later check here then skips that
// table.
bool HasTableName(const TTable* table) {
    return table != nullptr && !table->TableName().empty();
}

// The text speaks of the retry and ignore buttons, so it has to stay in step with the
// mbRetryIgnore set that LockForRepair shows it with.
std::string LockRefusalText(const std::string& table_name) {
    return "Error: Cannot lock the table :" + table_name + " for repair" +
           "\n\rThis repair function requires exclusive access to this file." +
           "\n\rIf you want the repair function to continue, " +
           "\n\ryou should ask all other users of this program to temporarily shut down" +
           "\n\rand then press the retry button." +
           "\n\rOtherwise press the ignore button to skip repair and continue.";
}

}  // namespace

// Returns a connection that is already open; the caller closes it. The database name is first
// tried as an alias, and any failure of that leads to the second attempt through the driver. When
// the second attempt fails too, its exception goes to the caller, who then has no connection to
// clean up.
std::unique_ptr<TDatabase> DIdurizaor::OpenLockConnection() {
    auto database = std::make_unique<TDatabase>(this);
    database->SetLoginPrompt(false);
    database->SetDatabaseName(kLockDatabaseName);
    const std::string& database_name = FProtectedTable->DatabaseName();
    try {
        database->SetAliasName(database_name);
        database->Open();
    } catch (...) {
        // No alias of that name: the driver, on the table's own directory, so
        // that the lock names the protected table and no namesake elsewhere.
        const std::string directory = Session.DatabaseDirectory(database_name);
        database->SetDriverName(FDriver);
        database->SetDatabaseName(kLockDatabaseName);
        // Whatever the alias attempt left in the parameters is dropped, so that PATH is the only
        // setting the driver gets. With an empty directory it gets none.
        database->Params().Clear();
        if (!directory.empty()) database->Params().Add("PATH=" + directory);
        database->Open();
    }
    return database;
}

// Returns true with the lock held, false when the user gives up. The connection is closed in both
// cases: the lock is a persistent one that has to outlast it, and ReleaseRepairLock gives it back
// later through a connection of its own. A true result therefore obliges the caller to call
// ReleaseRepairLock.
bool DIdurizaor::LockForRepair() {
    std::unique_ptr<TDatabase> database = OpenLockConnection();
    Application.ProcessMessages();
    const auto leave = [&] {
        database->Close();
        Application.ProcessMessages();
        CloseIfOpen(FProtectedTable);
    };
    try {
        const std::string aTableName = FProtectedTable->TableName();
        Application.ProcessMessages();
        // There is no limit on the attempts. Any result but DBIERR_NONE brings up the dialog, and
        // any answer but mrIgnore asks the engine again, so the loop ends only by the lock, by
        // ignore or by an exception.
        for (;;) {
            const DBIResult LockResult =
                DbiAcqPersistTableLock(database->Handle(), aTableName.c_str(), kParadoxDriver);
            Application.ProcessMessages();
            if (LockResult == DBIERR_NONE) break;
            if (MessageDlg(LockRefusalText(aTableName), mtConfirmation, mbRetryIgnore) ==
                mrIgnore) {
                leave();
                return false;
            }
        }
    } catch (...) {
        leave();
        throw;
    }
    leave();
    return true;
}

// Opens a fresh connection, since the one that took the lock is long closed. The engine's answer
// to the release is dropped, but a connection that cannot be opened still raises, and
// RepairTable's finish allows for that.
void DIdurizaor::ReleaseRepairLock() {
    std::unique_ptr<TDatabase> database = OpenLockConnection();
    const auto leave = [&] {
        database->Close();
        Application.ProcessMessages();
        CloseIfOpen(FProtectedTable);
    };
    try {
        Application.ProcessMessages();
        const std::string aTableName = FProtectedTable->TableName();
        Application.ProcessMessages();
        // A lock already given back leaves nothing to do.
        (void)DbiRelPersistTableLock(database->Handle(), aTableName.c_str(), kParadoxDriver);
        Application.ProcessMessages();
    } catch (...) {
        leave();
        throw;
    }
    leave();
}

// Returns true only after the final test of the table has passed. A declined repair, a refused
// lock, an engine error and rows not all back give false; any other exception passes through once
// finish has run. OpenTable and SetIndex ignore the return value: they read fRowsLeftInFixBak and
// then try the table themselves.
bool DIdurizaor::RepairTable(bool useTU, const std::string& CallingProcName) {
    const std::string trail = CalledBy("RepairTable", CallingProcName);
    // Cleared before the first way out, so that the callers never read the flag of an earlier
    // repair. After a declined repair or a refused lock it stays false, and they go on to their
    // second attempt.
    fRowsLeftInFixBak = false;
    // Text for the log, set ahead of a step because the handler at the end logs whatever it holds
    // beside the engine error that arrives there.
    std::string Info;
    bool Result = false;

    // Starts as true, so a component without an OnStartRebuild handler counts as consenting.
    bool IsOKtoContinue = true;
    if (FOnStartRebuild) FOnStartRebuild(FProtectedTable, IsOKtoContinue);
    if (!IsOKtoContinue) {
        Info = "Calling program terminated repair of " + FProtectedTable->TableName() +
               " in event handler OnStartRebuild";
        LogRepair(Info, trail);
        return false;
    }

    // The lock asks for exclusive access, and the component's own open tables would stand in its
    // way.
    CloseIfOpen(FProtectedTable);
    if (HasTableName(FStructure)) CloseIfOpen(FStructure);
    Application.ProcessMessages();

    // Leaves without finish, as there is no lock to give back; OnEndRebuild is not raised on this
    // path.
    if (!LockForRepair()) return false;

    // The lock is given back and the outcome reported on every way out, also
    // when an exception other than the engine's passes.
    const auto finish = [&] {
        try {
            // Runs while the lock is still held. Result is captured by reference, so it is the
            // value at the moment finish is called: still false when an exception cut the repair
            // short.
            SettleSavedRows(Result, trail);
        } catch (const EDBEngineError& error) {
            LogDBError(error, "Settling the rows of earlier repairs", trail);
        } catch (...) {
            // The lock is given back and the outcome told whatever happens here.
        }
        try {
            ReleaseRepairLock();
        } catch (...) {
            // The application hears the outcome before the failed release is passed on; otherwise
            // the exception would skip the event.
            if (FOnEndRebuild) FOnEndRebuild(FProtectedTable, Result);
            throw;
        }
        if (FOnEndRebuild) FOnEndRebuild(FProtectedTable, Result);
    };
    // The inner try turns engine errors and RepairIncomplete into a false Result. The outer one
    // only makes sure that finish runs before any other exception leaves.
    try {
        try {
            // The library replaces its work tables, and the internal rebuild
            // its FIX_BAK.DB: rows earlier repairs left in them move aside.
            Info = "Error keeping the rows of an earlier repair aside";
            diduriza::component::SettleInterruptedChanges(
                diduriza::component::TableDirectory(FProtectedTable->DatabaseName()),
                diduriza::component::TableBaseName(FProtectedTable->TableName()));
            FSetAside.clear();
            for (const char* kind : diduriza::component::kSavedRowsTables) {
                SetAsideSavedRows(kind, true);
            }
            Info = "Corrupted Structure BackUp";
            bool done = false;
            bool TryInternalRepair = false;
            // The internal ways rebuild from the structure backup, so they are allowed only once
            // it has passed its test. Without a usable backup, and with useTU false, no repair is
            // attempted and the final test alone decides.
            if (HasTableName(FStructure)) {
                try {
                    TestTable(FStructure, trail);
                    TryInternalRepair = true;
                } catch (...) {
                    // Later repairs run without it until the application sets it again.
                    FStructure->SetTableName("");
                }
            }
            if (HasTableName(FDataMirrorTable)) {
                try {
                    TestTable(FDataMirrorTable, trail);
                } catch (...) {
                    FDataMirrorTable->SetTableName("");
                }
            }
            CloseIfOpen(FProtectedTable);
            if (HasTableName(FStructure)) CloseIfOpen(FStructure);

            if (useTU) {
                // The library object is made on first need and kept for later repairs. Making it
                // can show that the DLL is absent, which is why the same flag is asked again just
                // below.
                if (FTUtilDLLinstalled && FUseTUtilForRepair && BDEUtil == nullptr) {
                    BDEUtil = new TBDEUtil();
                    Application.ProcessMessages();
                    if (!BDEUtil->TUtilDLLinstalled()) FTUtilDLLinstalled = false;
                }
                if (FTUtilDLLinstalled && FUseTUtilForRepair) {
                    if (TUtilRepair(FProtectedTable, FStructure, trail)) {
                        NoteRowsMovedAside(trail);
                    } else {
                        Info = "TUtility repair procedure failed";
                    }
                    Application.ProcessMessages();
                    // The test decides, not the library's own answer: a table that passes needs no
                    // internal repair even if TUtilRepair returned false. After an engine error
                    // the backup's name tells whether the internal way is open, since a bad backup
                    // has lost its name by now.
                    try {
                        TestTable(FProtectedTable, trail);
                        TryInternalRepair = false;
                    } catch (const EDBEngineError& error) {
                        TryInternalRepair = HasTableName(FStructure);
                        if (TryInternalRepair) Info += " - will now try internal repair procedures";
                        LogDBError(error, Info, trail);
                    }
                }
            }

            if (TryInternalRepair) {
                bool mirror_rows_lost = false;
                if (HasTableName(FDataMirrorTable)) {
                    // Three cases follow. A restored and tested table gives done, and the rebuild
                    // is skipped. A failed structure copy sets mirror_rows_lost, and
                    // InternalRebuild is handed the mirror. Otherwise InternalRebuild runs with a
                    // null mirror.
                    done = RestoreFromMirror(Info, trail, mirror_rows_lost);
                }
                const RebuildOutcome outcome =
                    done ? RebuildOutcome::kDone
                         : InternalRebuild(Info, trail,
                                           mirror_rows_lost ? FDataMirrorTable : nullptr);
                // A table that opens without all its rows is no repair.
                if (outcome == RebuildOutcome::kRowsNotBack) {
                    LogRepair("Rows saved in FIX_BAK.DB are not all back in " +
                                  FProtectedTable->TableName() + ": FIX_BAK.DB is kept",
                              trail);
                    // Thrown rather than returned, to jump over the final test: a table with rows
                    // missing could pass it and be reported as repaired.
                    throw RepairIncomplete();
                }
                if (outcome == RebuildOutcome::kRefused) {
                    LogRepair("Not every row of " + FProtectedTable->TableName() +
                                  " could be saved, so it was not overwritten: it is left as "
                                  "it was, without its index files" +
                                  (FtblRepairTemp->Active() ? "; the rows saved are in FIX_BAK.DB"
                                                            : ""),
                              trail);
                    throw RepairIncomplete();
                }
            }

            Application.ProcessMessages();
            TestTable(FProtectedTable, trail);
            LogRepair("Testing confirmed that the table " + FProtectedTable->TableName() +
                          " was successully repaired",
                      trail);
            Result = true;
        } catch (const EDBEngineError& error) {
            LogDBError(error, Info, trail);
            Result = false;
        } catch (const RepairIncomplete&) {
            // Set for a refused rebuild too, even when nothing was saved to FIX_BAK.DB, so that
            // OpenTable and SetIndex report no success for such a table.
            fRowsLeftInFixBak = true;
            Result = false;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return Result;
}

// Tries the mirror as a whole first, then the structure backup filled with the mirror's rows.
// rows_lost is written only when the first copy fails, so the caller must pass it in as false.
// Engine errors from opening the mirror or moving its rows are not caught here; they end the
// repair in RepairTable, logged with Info.
bool DIdurizaor::RestoreFromMirror(std::string& Info, const std::string& trail,
                                   bool& rows_lost) {
    const bool wasMirrorOpen = FDataMirrorTable->Active();
    // Opened before anything is copied: a mirror that will not open raises while the protected
    // table is still untouched.
    if (!wasMirrorOpen) FDataMirrorTable->Open();
    Info = "Unable to copy StructureBackUp to ProtectedTable";
    if (!CopyTable(FDataMirrorTable, FProtectedTable, trail)) {
        // The table's rows are gone once the structure copy has begun; when
        // the mirror's rows cannot follow now, the internal rebuild takes them.
        rows_lost = !CopyTable(FStructure, FProtectedTable, trail);
        if (!rows_lost) {
            Info =
                "Failed to bachmove data from DataMirror to ProtectedTable after rebuilding of the "
                "structure. Possible reason: DataMirror and StructureBackUp has different field "
                "structure. Table " +
                FProtectedTable->TableName();
            Application.ProcessMessages();
            // The copy left the mirror closed; its rows are counted open.
            diduriza::component::OpenIfClosed(FDataMirrorTable);
            // With an empty mirror the copied structure is already the whole result. Otherwise
            // batAppendUpdate adds the rows and updates those whose key is already present.
            if (FDataMirrorTable->RecordCount() > 0) {
                FProtectedTable->BatchMove(*FDataMirrorTable, batAppendUpdate);
            }
            Application.ProcessMessages();
        }
        if (wasMirrorOpen) {
            diduriza::component::OpenIfClosed(FDataMirrorTable);
        } else {
            CloseIfOpen(FDataMirrorTable);
        }
    }
    // A failed test is not an error at this point: false sends RepairTable on to InternalRebuild.
    try {
        TestTable(FProtectedTable, trail);
        LogRepair("Table " + FProtectedTable->TableName() +
                      " successfully repaired (using data mirrored copy)",
                  trail);
        return true;
    } catch (...) {
        return false;
    }
}
