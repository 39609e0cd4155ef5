// The table protection component: it opens a Paradox table and switches its
// index on the application's behalf, and when the engine refuses the table as
// damaged it logs the refusal, repairs the table and tries once more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/component.h"

class TTable;
class TDatabase;
class EDBEngineError;
class TBDEUtil;
class DIdurizaorTestAccess;

// The module handle of the verify-and-rebuild library, one per process:
// 0 until a session object loads the library, above 32 once it is loaded.
extern int32_t TUtilDLL_handle;

// The events. Each is raised only when a handler is assigned; the table is
// always the protected table.
using TStartTest = std::function<void(TTable* aProtectedTable)>;
using TEndTest = std::function<void(TTable* aProtectedTable)>;
// Continue comes in true; a handler that sets it false cancels the repair.
using TStartRebuild = std::function<void(TTable* aProtectedTable, bool& Continue)>;
using TEndRebuild = std::function<void(TTable* aProtectedTable, const bool Successful)>;
// Work done of work found while the table is rebuilt, for a progress
// display: the verify-and-rebuild library's blocks, or the internal
// rebuild's rows moved out of the table and back in; not part of the form
// text.
using TRebuildProgress = std::function<void(uint32_t Done, uint32_t Found)>;

class DIdurizaor : public TComponent {
  public:
    explicit DIdurizaor(TComponent* AOwner);
    ~DIdurizaor() override;

    // Registers the published properties with the form text, once per process.
    static void RegisterProperties();

    // Public operations: the outcome is left in Result.
    void ChangeIndex();
    void ProtectedOpen();

    bool Result() const { return Fresult; }
    void SetResult(bool Value) { Fresult = Value; }
    const std::string& Version() const { return sVersion; }
    const std::string& Password() const { return fPassword; }
    void SetPassword(const std::string& Value) { fPassword = Value; }

    // Published properties.
    const std::string& NewIndexName() const { return FNewIndexName; }
    void SetNewIndexName(const std::string& Value);
    const std::string& NewIndexFieldName() const { return FNewIndexFieldName; }
    void SetNewIndexFieldName(const std::string& Value);
    const std::string& ErrorLogFile() const { return FErrorLogFile; }
    void SetErrorLogFile(const std::string& Value) { FErrorLogFile = Value; }
    TTable* ProtectedTable() const { return FProtectedTable; }
    void SetProtectedTable(TTable* Value) { FProtectedTable = Value; }
    TTable* DataMirrorTable() const { return FDataMirrorTable; }
    void SetDataMirrorTable(TTable* Value) { FDataMirrorTable = Value; }
    TTable* StructureBackUp() const { return FStructure; }
    void SetStructureBackUp(TTable* Value) { FStructure = Value; }
    bool IsKillData() const { return FIsKillData; }
    void SetIsKillData(bool Value) { FIsKillData = Value; }
    bool TUtilDLLinstalled() const { return FTUtilDLLinstalled; }
    void SetTUtilDLLinstalled(bool Value) { FTUtilDLLinstalled = Value; }
    bool UseTUtilForTest() const { return FUseTUtilForTest; }
    void SetUseTUtilForTest(bool Value) { FUseTUtilForTest = Value; }
    bool UseTUtilForRepair() const { return FUseTUtilForRepair; }
    void SetUseTUtilForRepair(bool Value) { FUseTUtilForRepair = Value; }
    const std::string& Driver() const { return FDriver; }
    void SetDriverName(const std::string& Value);
    const TStartTest& OnStartTest() const { return FOnStartTest; }
    void SetOnStartTest(TStartTest Value) { FOnStartTest = std::move(Value); }
    const TEndTest& OnEndTest() const { return FOnEndTest; }
    void SetOnEndTest(TEndTest Value) { FOnEndTest = std::move(Value); }
    const TStartRebuild& OnStartRebuild() const { return FOnStartRebuild; }
    void SetOnStartRebuild(TStartRebuild Value) { FOnStartRebuild = std::move(Value); }
    const TEndRebuild& OnEndRebuild() const { return FOnEndRebuild; }
    void SetOnEndRebuild(TEndRebuild Value) { FOnEndRebuild = std::move(Value); }
    void SetOnRebuildProgress(TRebuildProgress Value) { FOnRebuildProgress = std::move(Value); }

  private:
    friend class DIdurizaorTestAccess;

    TTable* tblRepairTemp() const { return FtblRepairTemp; }
    void SettblRepairTemp(TTable* Value) { FtblRepairTemp = Value; }

    // Every operation that may log takes the calling-procedure trail and puts
    // its own name in front of it before it logs or calls further.
    bool OpenTable(const std::string& CallingProcName);
    bool SetIndex(const std::string& CallingProcName);
    // Opens the table and switches to each of its indexes; logs and raises an
    // engine failure again. Leaves the table closed on its primary index.
    bool TestTable(TTable* _Table, const std::string& CallingProcName);
    bool RepairTable(bool useTU, const std::string& CallingProcName);
    // The repair's short-lived connection on the protected table's database:
    // its alias, else the component's Driver on the table's directory.
    std::unique_ptr<TDatabase> OpenLockConnection();
    // Takes the exclusive lock, asking Retry or Ignore while another user
    // holds the table; false when the user chose Ignore.
    bool LockForRepair();
    // Gives the lock back through a second connection.
    void ReleaseRepairLock();
    // The mirror's rows over the table; true when the table then passed its
    // test. rows_lost: the table's own rows were replaced by the backup's
    // empty structure and the mirror's rows did not follow them.
    bool RestoreFromMirror(std::string& Info, const std::string& trail, bool& rows_lost);
    // How the internal rebuild ended.
    enum class RebuildOutcome {
        kDone,         // the structure took the table's place, every saved row is back
        kRowsNotBack,  // rows saved in FIX_BAK.DB did not all get back into the table
        kRefused,      // the rows could not all be saved: the table was left as it was
    };
    // Saves the readable rows into FIX_BAK.DB, puts the structure backup in
    // the table's place and moves the rows back. Info names the step under
    // way. mirror_rows, when given, are saved as well.
    RebuildOutcome InternalRebuild(std::string& Info, const std::string& trail,
                                   TTable* mirror_rows);
    // A work table beside the protected table (FIX_BAK, KEYVIOL, PROBLEM)
    // that holds rows, or cannot be read, moves aside under the first free
    // numbered name before a step would replace it; an empty one goes.
    // earlier: left by an earlier repair, else by this repair's library rebuild.
    void SetAsideSavedRows(const char* kind, bool earlier);
    // At the end of a repair: the rows of what was set aside that the
    // repaired table lacks go back where they can (FIX_BAK into a keyed
    // table); a family whose every row is in the table or in this repair's
    // work tables goes, one that still holds others stays and a note says
    // how many. After a failed repair the set-aside families take their
    // names back where they are free.
    void SettleSavedRows(bool repaired, const std::string& trail);
    // A note of the rows the library's rebuild moved to KEYVIOL.DB and
    // PROBLEM.DB; nothing when it moved none.
    void NoteRowsMovedAside(const std::string& trail);
    // Removes the table's index files and its .VAL file from disk.
    bool DeleteIndexFiles(TTable* SenderTTable, const std::string& CallingProcName);
    // Copies a whole table over another; true when the destination passed its test.
    bool CopyTable(TTable* SourceTable, TTable* DestTable, const std::string& CallingProcName);
    bool CopyTableBDE(TTable* SourceTable, TTable* DestTable, bool isTestSourceFirst,
                      const std::string& CallingProcName);
    bool CopyTableAPI(TTable* SourceTable, TTable* DestTable, const std::string& CallingProcName,
                      bool isTestSourceFirst, bool isLZcopyDLL);
    bool CopyFileLZ(const char* SourcePChar, const char* DestPChar);
    // Tests a copy's destination and closes it; logs a failure and gives false.
    bool TestCopyDestination(TTable* DestTable, const std::string& trail);
    // Rebuilds the table through the verify-and-rebuild library, with the
    // structure of the backup when that verifies; true when the library
    // reports the rebuild done. Leaves the table's directory current.
    bool TUtilRepair(TTable* aTable, TTable* aBackupTable, const std::string& CallingProcName);
    // The rebuild of two full table names (the backup's may be "NO_BACKUP"):
    // 0 rebuilt, 1 the rebuild failed, 2 the descriptor could not be filled,
    // -1 anything else.
    int TUtilRebuild(const std::string& tableName, const std::string& backuptableName,
                     const std::string& CallingProcName);

    // The three log records. They never raise: a record that cannot be
    // written is given up quietly so that the caller's recovery goes on.
    void LogDBError(const EDBEngineError& AExc, const std::string& OtherInfo,
                    const std::string& CallingProcName);
    void LogTUError(int32_t hTUtilDLL, uint16_t rslt, const std::string& OtherInfo,
                    const std::string& CallingProcName);
    void LogRepair(const std::string& Info, const std::string& CallingProcName);

    TStartTest FOnStartTest;
    TEndTest FOnEndTest;
    TStartRebuild FOnStartRebuild;
    TEndRebuild FOnEndRebuild;
    TRebuildProgress FOnRebuildProgress;
    std::string fPassword;
    std::string sVersion;
    std::string FDriver;
    std::string FMessageError;
    std::string FErrorLogFile;
    std::string FNewIndexName;
    std::string FNewIndexFieldName;
    bool fIsTryRepair = false;
    // The last repair left saved rows in FIX_BAK.DB that are not in the table.
    bool fRowsLeftInFixBak = false;
    // The work tables this repair moved aside: their kind ("FIX_BAK"), the
    // name they have now ("FIX_BAK1"), and whether an earlier repair left them.
    struct SetAsideFamily {
        std::string kind;
        std::string base;
        bool earlier;
        // The rows an internal rebuild of this table cut short had saved.
        bool interrupted = false;
    };
    std::vector<SetAsideFamily> FSetAside;
    bool Fresult = false;
    bool FIsKillData = false;
    bool FTUtilDLLinstalled = false;
    bool FUseTUtilForTest = false;
    bool FUseTUtilForRepair = false;
    TTable* FProtectedTable = nullptr;
    TTable* FDataMirrorTable = nullptr;
    TTable* FStructure = nullptr;
    TTable* FtblRepairTemp = nullptr;
    TBDEUtil* BDEUtil = nullptr;
};

// The session with the verify-and-rebuild library. The first object that
// finds the library unloaded loads it for the whole process; each object
// opens a session of its own. Not a component: its owner deletes it.
class TBDEUtil {
  public:
    // Shows an error box, and leaves the object without a session, when the
    // library or its "TUInit" is missing; raises EDBEngineError when the
    // library refuses the session.
    TBDEUtil();
    // Ends the session when there is one.
    ~TBDEUtil();
    TBDEUtil(const TBDEUtil&) = delete;
    TBDEUtil& operator=(const TBDEUtil&) = delete;

    bool TUtilDLLinstalled() const { return FTUtilDLLinstalled; }
    // Ends the session and opens a new one in vhTSes; false, after an error
    // box, when "TUExit" or "TUInit" is missing. A refusal of the library
    // raises EDBEngineError.
    bool RestartSession();

    uint16_t vhTSes = 0;  // the library's session handle (hTUses); 0 until opened

  private:
    bool FTUtilDLLinstalled = false;
    bool FSessionOpen = false;
};

// Puts an operation's name in front of the trail it was handed: "Name called by " + trail.
inline std::string CalledBy(const char* OperationName, const std::string& CallingProcName) {
    return std::string(OperationName) + " called by " + CallingProcName;
}
