/*
 * Drives the component's table rebuild against scripted builds of the TUtility library, which
 * record their calls and fail on request. A test installs a module, gives the component a session
 * object, runs the repair and compares the recorded calls, the log and the message boxes. The
 * order matters: the session object loads the library in its constructor, so the module must be
 * installed first. The library handle, the module folder and the current directory are shared by
 * the whole process, so the fixture sets the first two and restores the directory at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/win/library_loader.h"
#include "tests/component/component_fixture.h"
#include "toolkit/dbi_errors.h"
#include "toolkit/exceptions.h"
#include "toolkit/scripted_message_service.h"
#include "toolkit/table.h"

namespace diduriza::testing {
namespace {

constexpr char kTrail[] = "RepairTable called by OpenTable called by ProtectedOpen";
// TUtilRepair adds its own name to the trail. A test that calls TUtilRebuild directly must pass
// this longer form to get the same log text.
constexpr char kLoggedTrail[] =
    "TUtilRepair called by RepairTable called by OpenTable called by ProtectedOpen";
// What the scripted library answers when a test makes a call fail.
constexpr uint16_t kFailure = 0x2C05;
const char kLibraryMissing[] = "TUtility DLL not found or cannot be loaded !";
const char kNoInit[] = "TUInit function not found in the TUtility.DLL";
const char kNoExit[] = "TUExit function not found in the TUtility.DLL";
// The counts the scripted library gives for a table it was told nothing of.
const char kDefaultCounts[] = "2* 1* 0- 0- 0- 0- -";

// The scripted library of a test, reached through its test exports.
class ScriptedLibrary {
  public:
    // Holds only the handle and does not unload the module, so copies of this object are cheap and
    // reach the same script and call list.
    explicit ScriptedLibrary(int32_t handle) : handle_(handle) {}
    int32_t handle() const { return handle_; }

    // The result is set for one function and one table together, so the same function can fail for
    // the backup and succeed for the damaged table. TUInit names no table and is scripted with an
    // empty one.
    void SetResult(const std::string& function, const std::string& table, uint16_t code) const {
        // The type given to Export must match the exported function exactly, since the cast behind
        // it checks nothing.
        Export<void (*)(const char*, const char*, uint16_t)>("TestSetResult")(function.c_str(),
                                                                              table.c_str(), code);
    }
    void SetCounts(const std::string& table, const std::array<uint16_t, 7>& counts) const {
        Export<void (*)(const char*, const uint16_t*)>("TestSetCounts")(table.c_str(),
                                                                        counts.data());
    }
    int OpenSessions() const { return Export<int (*)()>("TestOpenSessions")(); }
    // Every call with all its arguments.
    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        // The stream copies the text at once, so the lines stay valid whatever the library does
        // with its buffer later.
        std::istringstream in(Export<const char* (*)()>("TestCalls")());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Every call as its function and the table it names, if any.
    std::vector<std::string> CallsInShort() const {
        std::vector<std::string> shorts;
        for (const std::string& line : Calls()) {
            // Calls without a bar, such as "TUExit 1" or "TUInit -> 2", name no table and are kept
            // whole, session number included.
            const size_t bar = line.find('|');
            if (bar == std::string::npos) {
                shorts.push_back(line);
                continue;
            }
            // The table lies between the first and second bar: "TUVerifyTable 2|/t/A.DB|PARADOX"
            // becomes "TUVerifyTable /t/A.DB". In a call that ends with the table, such as
            // TUGetCRTblDescCount, there is no second bar; end is then npos and the length passed
            // to substr is cut to what remains.
            const size_t end = line.find('|', bar + 1);
            shorts.push_back(line.substr(0, line.find(' ')) + " " +
                             line.substr(bar + 1, end - bar - 1));
        }
        return shorts;
    }
    // The arguments of a call, session first.
    static std::vector<std::string> Arguments(const std::string& call) {
        std::vector<std::string> fields;
        // Skips the function name up to the first space and splits only at bars, so the
        // descriptor's counts, which contain spaces, stay one field. "TUVerifyTable
        // 2|A|PARADOX|VERIFY.DB|(null)|0|/t" gives seven fields, with the session at 0 and the
        // password at 4.
        std::istringstream in(call.substr(call.find(' ') + 1));
        for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
        return fields;
    }

  private:
    template <typename F>
    F Export(const char* name) const {
        auto function = reinterpret_cast<F>(diduriza::win::GetProcAddress(handle_, name));
        // A module without the export ends the test with a named error instead of a call through a
        // null pointer.
        if (function == nullptr) throw std::logic_error(std::string("no export ") + name);
        return function;
    }
    int32_t handle_;
};

// The two parts of a log record that vary between the tests; ExpectRecords derives the error
// string from the code and takes the trail from kLoggedTrail.
struct ExpectedRecord {
    uint16_t code;
    std::string other_info;
};

class TUtilityBridgeTest : public ComponentFixture {
  protected:
    // The current directory is saved because a rebuild makes the table's directory current and
    // leaves it so.
    TUtilityBridgeTest() : previous_directory_(std::filesystem::current_path()) {
        // The handle is global and may still refer to the module of an earlier test; with 0 the
        // next session object has to load again.
        TUtilDLL_handle = 0;
        // Nothing has been put in this folder yet, so a session object made before Install finds
        // no library.
        diduriza::win::SetModuleFolder(modules_.path());
        std::filesystem::create_directory(BackupDir());
        damaged_ = MakeTable(dir_.path(), "CUSTOMER.DB");
        backup_ = MakeTable(BackupDir(), "CUSTOMER.DB");
    }
    ~TUtilityBridgeTest() override {
        // The component ends its session while the scripted boxes still answer.
        delete component_;
        diduriza::win::SetModuleFolder("");
        TUtilDLL_handle = 0;
        // Runs before the temp directory members are destroyed, so the process no longer stands
        // inside one of them.
        std::filesystem::current_path(previous_directory_);
    }

    std::string BackupDir() const { return dir_.file("backup"); }
    std::string DamagedName() const { return dir_.file("CUSTOMER.DB"); }
    std::string BackupName() const { return BackupDir() + "/CUSTOMER.DB"; }
    // Resolves symbolic links, so the result equals what current_path() reports after the rebuild
    // even when the temp path itself is a link.
    std::string TableDirectory() const { return std::filesystem::canonical(dir_.path()).string(); }

    // Offers a stand-in as the library's own module, and loads it to script it
    // (the session object's load finds the same module).
    // Each in a folder of its own: the loader keeps a module of a path loaded.
    ScriptedLibrary Install(const std::string& module) {
        // Numbered from 1 within a test. A new path gives a module with fresh state, so its call
        // list starts empty and its sessions count from 1 again.
        const std::string folder = modules_.file(std::to_string(++installs_));
        std::filesystem::create_directory(folder);
        // The file takes the name the component looks for, whichever scripted build it really is.
        std::filesystem::copy_file(BinDir() + "/lib" + module + ".so", folder + "/libtutil32.so");
        diduriza::win::SetModuleFolder(folder);
        const int32_t handle = diduriza::win::LoadLibrary(folder + "/libtutil32.so");
        // Handles up to 32 mean a failed load, as in the old Windows convention. The check cannot
        // be a fatal one, because those work only in functions that return void.
        EXPECT_GT(handle, 32) << diduriza::win::LastLoadError();
        return ScriptedLibrary(handle);
    }
    // As in a new process: no library loaded, the component without a session object.
    ScriptedLibrary StartOver(const std::string& module) {
        TUtilDLL_handle = 0;
        // Null in the first round of a loop, where delete does nothing. The pointer is cleared
        // right after, so the component never holds the deleted object.
        delete access_.BDEUtil();
        access_.SetBDEUtil(nullptr);
        return Install(module);
    }
    // A session object handed to the component, as the repair procedure keeps it.
    TBDEUtil* GiveSession(DIdurizaorTestAccess& access) {
        // The constructor loads the library if needed and opens a session. If it throws, the
        // component keeps its former pointer. Otherwise that pointer is simply replaced, so a test
        // that gives a second object deletes the first one before.
        auto* util = new TBDEUtil();
        access.SetBDEUtil(util);
        return util;
    }
    bool Repair(TTable* backup) { return access_.TUtilRepair(damaged_, backup, kTrail); }

    // The log holds exactly these library error records, each complete.
    void ExpectRecords(const std::vector<ExpectedRecord>& expected) const {
        const std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), 7 * expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            const std::string code = std::to_string(expected[i].code);
            const std::vector<std::string> record(lines.begin() + 7 * i,
                                                  lines.begin() + 7 * (i + 1));
            EXPECT_EQ(record[0], std::string(42, '*'));
            EXPECT_EQ(record[1], "Error integer value: " + code);
            EXPECT_EQ(record[2], "Error String: text of code " + code);
            EXPECT_EQ(record[3], "Other Info: " + expected[i].other_info);
            EXPECT_EQ(record[4], std::string("Calling procedure: ") + kLoggedTrail);
            // Only the label is checked, since the time differs from run to run; rfind with
            // position 0 tests for a prefix.
            EXPECT_EQ(record[5].rfind("Log Date and time: ", 0), 0u) << record[5];
            EXPECT_EQ(record[6], std::string(42, '*'));
        }
    }
    // Every box shown was an error box with an OK button; their texts.
    std::vector<std::string> ErrorBoxes() const {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : boxes_.Shown()) {
            EXPECT_EQ(box.type, mtError) << box.text;
            EXPECT_TRUE(box.buttons == TMsgDlgButtons{mbOK}) << box.text;
            texts.push_back(box.text);
        }
        return texts;
    }
    std::string RebuildInfo() const {
        return "TURebuildTable (TUtility DLL table rebuild) on Table: " + DamagedName();
    }

    // Holds the numbered folders that Install creates, one for each module.
    TempDir modules_;
    ScriptedMessageService boxes_;
    TTable* damaged_ = nullptr;
    TTable* backup_ = nullptr;

  private:
    int installs_ = 0;
    // Declared after boxes_ and therefore destroyed before it, so the scope never points to a
    // service that is already gone.
    ScopedMessageService box_scope_{&boxes_};
    std::filesystem::path previous_directory_;
};

// Follows the session numbers through two components: they open 1 and 2, the first repair replaces
// 1 with 3 and the second replaces 2 with 4. Each repair must leave the other component's session
// alone.
TEST_F(TUtilityBridgeTest, TwoComponentsShareOneLoadedLibraryWithASessionEach) {
    const ScriptedLibrary library = Install("component_tu_scripted");
    TBDEUtil* first = GiveSession(access_);
    EXPECT_EQ(TUtilDLL_handle, library.handle());
    // The second object must not load again: nothing is offered any more.
    TempDir empty;
    // With an empty folder a second load would fail and show a box, so success proves that the
    // handle already loaded is used again.
    diduriza::win::SetModuleFolder(empty.path());
    auto* other = new DIdurizaor(&form_);
    other->SetErrorLogFile(LogPath());
    DIdurizaorTestAccess other_access(*other);
    TBDEUtil* second = GiveSession(other_access);
    EXPECT_TRUE(first->TUtilDLLinstalled());
    EXPECT_TRUE(second->TUtilDLLinstalled());
    EXPECT_EQ(TUtilDLL_handle, library.handle());
    EXPECT_EQ(first->vhTSes, 1);
    EXPECT_EQ(second->vhTSes, 2);
    EXPECT_EQ(library.OpenSessions(), 2);

    // Each rebuild restarts its own component's session.
    EXPECT_TRUE(access_.TUtilRepair(damaged_, nullptr, kTrail));
    EXPECT_TRUE(other_access.TUtilRepair(damaged_, nullptr, kTrail));
    const std::vector<std::string> calls = library.CallsInShort();
    // Two openings, then six calls for each repair: TUExit, TUInit, verify, count, fill and
    // rebuild. The first repair takes positions 2 to 7 and the second 8 to 13.
    ASSERT_EQ(calls.size(), 14u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"TUInit -> 1", "TUInit -> 2", "TUExit 1", "TUInit -> 3"}));
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 8, calls.begin() + 10),
              (std::vector<std::string>{"TUExit 2", "TUInit -> 4"}));
    // Position 13 is the last rebuild, which must run in the session opened by its own restart and
    // not in the closed session 2.
    EXPECT_EQ(ScriptedLibrary::Arguments(library.Calls()[13])[0], "4");

    // Destroying a component ends its session and leaves the library loaded.
    delete other;
    EXPECT_EQ(library.Calls().back(), "TUExit 4");
    // Session 3 of the first component is the one still open.
    EXPECT_EQ(library.OpenSessions(), 1);
    EXPECT_EQ(TUtilDLL_handle, library.handle());
    EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(TUtilityBridgeTest, MissingLibraryShowsTheBoxOncePerSessionObject) {
    // One answer for each of the two boxes expected; the later counts of 2 show that neither the
    // repair, nor the destructor, nor the third object asks again.
    boxes_.Answer(mrOk).Answer(mrOk);
    TBDEUtil* util = GiveSession(access_);
    auto second = std::make_unique<TBDEUtil>();
    EXPECT_FALSE(util->TUtilDLLinstalled());
    EXPECT_FALSE(second->TUtilDLLinstalled());
    EXPECT_EQ(util->vhTSes, 0);
    // A failed load leaves the handle at 0, which is why the third object below tries again.
    EXPECT_EQ(TUtilDLL_handle, 0);
    EXPECT_EQ(ErrorBoxes(), (std::vector<std::string>{kLibraryMissing, kLibraryMissing}));

    // The rebuild then says nothing and logs nothing.
    EXPECT_FALSE(Repair(backup_));
    EXPECT_EQ(boxes_.Shown().size(), 2u);
    EXPECT_TRUE(LogLines().empty());
    second.reset();
    EXPECT_EQ(boxes_.Shown().size(), 2u);

    // A failed load is tried again by the next object.
    const ScriptedLibrary library = Install("component_tu_scripted");
    TBDEUtil third;
    EXPECT_TRUE(third.TUtilDLLinstalled());
    EXPECT_EQ(TUtilDLL_handle, library.handle());
    EXPECT_EQ(boxes_.Shown().size(), 2u);
}

// The two exports fail in different ways. Without TUInit no session number exists, so there is
// nothing to end. Without TUExit a session is open, but it can be neither restarted nor ended, and
// each attempt shows a box.
TEST_F(TUtilityBridgeTest, SessionObjectWithoutInitOrExit) {
    {
        SCOPED_TRACE("without TUInit");
        const ScriptedLibrary library = Install("component_tu_no_init");
        // One box comes from the constructor and one from the restart in the repair.
        boxes_.Answer(mrOk).Answer(mrOk);
        TBDEUtil* util = GiveSession(access_);
        EXPECT_TRUE(util->TUtilDLLinstalled());
        EXPECT_EQ(util->vhTSes, 0);
        // No session was opened, so none is ended before the missing TUInit.
        EXPECT_FALSE(Repair(backup_));
        EXPECT_EQ(ErrorBoxes(), (std::vector<std::string>{kNoInit, kNoInit}));
        EXPECT_TRUE(library.Calls().empty());
        EXPECT_TRUE(LogLines().empty());
        delete util;
        access_.SetBDEUtil(nullptr);
        EXPECT_TRUE(library.Calls().empty());
    }
    // Forces the next session object to load the second module; with the old handle it would go on
    // using the first.
    TUtilDLL_handle = 0;
    {
        SCOPED_TRACE("without TUExit");
        const ScriptedLibrary library = Install("component_tu_no_exit");
        boxes_.Answer(mrOk).Answer(mrOk);
        TBDEUtil* util = GiveSession(access_);
        EXPECT_EQ(util->vhTSes, 1);
        EXPECT_FALSE(Repair(backup_));
        delete util;
        access_.SetBDEUtil(nullptr);
        // The first two texts are left from the part above. The other two come from the restart in
        // the repair and from the destructor, which still finds session 1 open.
        EXPECT_EQ(ErrorBoxes(), (std::vector<std::string>{kNoInit, kNoInit, kNoExit, kNoExit}));
        // The restart stops at the missing TUExit, so no second session is opened beside the
        // first.
        EXPECT_EQ(library.Calls(), std::vector<std::string>{"TUInit -> 1"});
        EXPECT_TRUE(LogLines().empty());
    }
}

TEST_F(TUtilityBridgeTest, RefusedSessionRaisesTheLibrarysCode) {
    const ScriptedLibrary failing = Install("component_tu_init_fails");
    try {
        // The constructor throws, so no object exists and no destructor runs; the call list below
        // shows no TUExit for it.
        TBDEUtil util;
        ADD_FAILURE() << "no exception";
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.Errors(0).ErrorCode(), kFailure);
    }
    // A refused session does not undo the load, so the next object uses the same module.
    EXPECT_EQ(TUtilDLL_handle, failing.handle());

    // At the restart before a rebuild: the old session ends, the new one is refused.
    failing.SetResult("TUInit", "", 0);
    TBDEUtil* util = GiveSession(access_);
    failing.SetResult("TUInit", "", kFailure);
    EXPECT_THROW(Repair(backup_), EDBEngineError);
    // A refused session takes no number, so the first one that opens is 1.
    EXPECT_EQ(failing.Calls(), (std::vector<std::string>{"TUInit failed", "TUInit -> 1", "TUExit 1",
                                                         "TUInit failed"}));
    EXPECT_TRUE(LogLines().empty());
    // No session is left to end.
    delete util;
    access_.SetBDEUtil(nullptr);
    // Still the four calls listed above, so the destructor did not end session 1 a second time.
    EXPECT_EQ(failing.Calls().size(), 4u);
}

TEST_F(TUtilityBridgeTest, BackupThatVerifiesGivesTheStructure) {
    const ScriptedLibrary library = Install("component_tu_scripted");
    // Seven counts that differ from the library's defaults. The first six return as the numbers in
    // the descriptor below, which shows that they were taken from the backup.
    library.SetCounts(BackupName(), {3, 2, 1, 1, 1, 1, 2});
    // A damaged table's verify would fail: it must not be asked.
    library.SetResult("TUVerifyTable", DamagedName(), kFailure);
    GiveSession(access_);
    EXPECT_TRUE(Repair(backup_));

    const std::string where = TableDirectory();
    // The structure comes from the backup, but the descriptor carries the damaged table's name,
    // because that is the table to be rebuilt.
    const std::string descriptor = DamagedName() + "|PARADOX|REBUILD.DB|3* 2* 1* 1* 1* 1* *";
    // The whole course of a rebuild: restart the session, verify, count and fill from the backup,
    // then rebuild the damaged table. The damaged table is not touched before the last call.
    EXPECT_EQ(library.Calls(),
              (std::vector<std::string>{
                  "TUInit -> 1", "TUExit 1", "TUInit -> 2",
                  "TUVerifyTable 2|" + BackupName() + "|PARADOX|VERIFY.DB|(null)|0|" + where,
                  "TUGetCRTblDescCount 2|" + BackupName(),
                  "TUFillCRTblDesc 2|" + BackupName() + "|(null)|" + descriptor,
                  "TURebuildTable 2|" + DamagedName() +
                      "|PARADOX|FIX_BAK.DB|KEYVIOL.DB|PROBLEM.DB|" + descriptor + "|" + where}));
    // A successful rebuild is logged too, with code 0.
    ExpectRecords({{0, RebuildInfo()}});
    // The table's directory stays current.
    EXPECT_EQ(std::filesystem::current_path().string(), where);
    EXPECT_EQ(pumps_, 2);
}

// Runs each step into failure and checks the result, the log and the calls made. A backup that
// fails its verify or its count does not end the rebuild; the structure is then taken from the
// damaged table. Failures of the damaged table, of the fill and of the rebuild itself do end it.
TEST_F(TUtilityBridgeTest, EachFailingStepIsLoggedAndEndsTheRebuild) {
    struct Case {
        const char* name;
        const char* module;
        bool with_backup;
        // Function and table ('D' damaged, 'B' backup) to fail with kFailure.
        std::vector<std::pair<std::string, char>> failing;
        // 0 after a rebuild, -1 when the damaged table fails its verify or count, 2 when the fill
        // fails and 1 when the rebuild call fails.
        int result;
        // The backup's failed verify leaves no record, while its failed count does.
        std::vector<std::pair<uint16_t, std::string>> records;  // code, text and 'D'/'B' name
        std::vector<std::string> calls;  // after the restart, 'D'/'B' for the names
    };
    const Case cases[] = {
        {"backup failing its verify: no record, the damaged table is used",
         "component_tu_scripted",
         true,
         {{"TUVerifyTable", 'B'}},
         0,
         {{0, "TURebuildTable (TUtility DLL table rebuild) on Table: D"}},
         {"TUVerifyTable B", "TUVerifyTable D", "TUGetCRTblDescCount D", "TUFillCRTblDesc D",
          "TURebuildTable D"}},
        {"backup failing its count",
         "component_tu_scripted",
         true,
         {{"TUGetCRTblDescCount", 'B'}},
         0,
         {{kFailure, "TUGetCRTblDescCount failed on Table: B"},
          {0, "TURebuildTable (TUtility DLL table rebuild) on Table: D"}},
         {"TUVerifyTable B", "TUGetCRTblDescCount B", "TUVerifyTable D", "TUGetCRTblDescCount D",
          "TUFillCRTblDesc D", "TURebuildTable D"}},
        {"damaged table failing its verify",
         "component_tu_scripted",
         true,
         {{"TUVerifyTable", 'B'}, {"TUVerifyTable", 'D'}},
         -1,
         {{kFailure, "TUVerifyTable failed on Table: D"}},
         {"TUVerifyTable B", "TUVerifyTable D"}},
        {"damaged table failing its count",
         "component_tu_scripted",
         false,
         {{"TUGetCRTblDescCount", 'D'}},
         -1,
         {{kFailure, "TUGetCRTblDescCount failed on Table: D"}},
         {"TUVerifyTable D", "TUGetCRTblDescCount D"}},
        {"fill failing names the damaged table also from the backup",
         "component_tu_scripted",
         true,
         {{"TUFillCRTblDesc", 'B'}},
         2,
         {{kFailure, "TUFillCRTblDesc failed on Table: D"}},
         {"TUVerifyTable B", "TUGetCRTblDescCount B", "TUFillCRTblDesc B"}},
        {"rebuild failing",
         "component_tu_rebuild_fails",
         false,
         {},
         1,
         {{kFailure, "TURebuildTable (TUtility DLL table rebuild) on Table: D"}},
         {"TUVerifyTable D", "TUGetCRTblDescCount D", "TUFillCRTblDesc D", "TURebuildTable D"}},
    };
    // Replaces a final D or B with the full table name, so "TUVerifyTable B" ends with the
    // backup's path. Only the last letter is looked at, so a text in the cases must end with its
    // letter, and it must not be empty.
    const auto named = [&](std::string text) {
        const char letter = text.back();
        if (letter == 'D' || letter == 'B') {
            text.pop_back();
            text += letter == 'D' ? DamagedName() : BackupName();
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is added to from case to case, so it is removed for ExpectRecords to see this
        // case alone.
        std::filesystem::remove(LogPath());
        const ScriptedLibrary library = StartOver(c.module);
        for (const auto& [function, table] : c.failing) {
            // Results are scripted anew for each case, because StartOver brings a fresh module.
            library.SetResult(function, table == 'D' ? DamagedName() : BackupName(), kFailure);
        }
        GiveSession(access_);
        // Calls the rebuild directly to see its number, which TUtilRepair reduces to a bool.
        // NO_BACKUP is the name that stands for having no backup.
        EXPECT_EQ(access_.TUtilRebuild(DamagedName(), c.with_backup ? BackupName() : "NO_BACKUP",
                                       kLoggedTrail),
                  c.result);
        std::vector<ExpectedRecord> records;
        for (const auto& [code, text] : c.records) records.push_back({code, named(text)});
        ExpectRecords(records);
        std::vector<std::string> calls = library.CallsInShort();
        // Fatal, because the erase below needs three elements to be there.
        ASSERT_GE(calls.size(), 3u);
        calls.erase(calls.begin(), calls.begin() + 3);  // the session's opening and restart
        std::vector<std::string> expected_calls;
        for (const std::string& call : c.calls) expected_calls.push_back(named(call));
        EXPECT_EQ(calls, expected_calls);
        // The damaged table's own counts size the descriptor when it gives the structure.
        for (const std::string& call : library.Calls()) {
            // Looks at fill calls only, and skips the case whose last call names the backup, since
            // the structure comes from there.
            if (call.rfind("TUFillCRTblDesc", 0) != 0 || !c.calls.back().ends_with('D')) continue;
            EXPECT_EQ(ScriptedLibrary::Arguments(call).back(), kDefaultCounts);
        }
    }
    EXPECT_TRUE(boxes_.Shown().empty());
}

// A null backup and a backup table without a name must lead to the same four calls on the damaged
// table.
TEST_F(TUtilityBridgeTest, WithoutABackupOnlyTheDamagedTableIsUsed) {
    const ScriptedLibrary library = Install("component_tu_scripted");
    GiveSession(access_);
    TTable* unnamed = MakeTable(BackupDir(), "");
    for (TTable* backup : {static_cast<TTable*>(nullptr), unnamed}) {
        SCOPED_TRACE(backup == nullptr ? "no backup table" : "backup without a name");
        const size_t before = library.Calls().size();
        EXPECT_TRUE(Repair(backup));
        std::vector<std::string> calls = library.CallsInShort();
        // Drops the calls already there and the two of the restart. In the first round before is
        // 1, so three go; that round ends with 7 calls, so the second drops nine.
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before) + 2);
        EXPECT_EQ(calls,
                  (std::vector<std::string>{
                      "TUVerifyTable " + DamagedName(), "TUGetCRTblDescCount " + DamagedName(),
                      "TUFillCRTblDesc " + DamagedName(), "TURebuildTable " + DamagedName()}));
    }
    // The backup's database is still described: one that does not exist stops the rebuild.
    const size_t before = library.Calls().size();
    EXPECT_THROW(Repair(MakeTable(dir_.file("no-such-folder"), "")), EDBEngineError);
    // The refusal comes before the restart, so the list has not grown and the open session is
    // kept.
    EXPECT_EQ(library.Calls().size(), before);
}

TEST_F(TUtilityBridgeTest, PasswordGoesToEveryVerifyAndFill) {
    for (const std::string password : {"", "secret"}) {
        SCOPED_TRACE("password '" + password + "'");
        const ScriptedLibrary library = StartOver("component_tu_scripted");
        // The backup fails its verify, so both tables are verified.
        library.SetResult("TUVerifyTable", BackupName(), kFailure);
        GiveSession(access_);
        component_->SetPassword(password);
        EXPECT_TRUE(Repair(backup_));
        const std::string expected = password.empty() ? "(null)" : password;
        // Counts the calls inspected, so the test cannot pass by finding none.
        int seen = 0;
        for (const std::string& call : library.Calls()) {
            const std::vector<std::string> args = ScriptedLibrary::Arguments(call);
            if (call.rfind("TUVerifyTable", 0) == 0) {
                ASSERT_EQ(args.size(), 7u);
                // The password is the fifth field of a verify but the third of a fill.
                EXPECT_EQ(args[4], expected) << call;
                ++seen;
            } else if (call.rfind("TUFillCRTblDesc", 0) == 0) {
                ASSERT_GE(args.size(), 3u);
                EXPECT_EQ(args[2], expected) << call;
                ++seen;
            }
        }
        // The verify of the backup, the verify of the damaged table and its fill.
        EXPECT_EQ(seen, 3);
    }
}

TEST_F(TUtilityBridgeTest, FullNameLongerThanTheDescriptorHoldsIsRefused) {
    const ScriptedLibrary library = Install("component_tu_scripted");
    GiveSession(access_);
    // The directory's length plus one for the separator.
    const size_t directory_part = dir_.path().size() + 1;
    for (size_t length : {size_t{260}, size_t{261}}) {
        SCOPED_TRACE(length);
        std::filesystem::remove(LogPath());
        const size_t before = library.Calls().size();
        // Pads the name to the wanted length. With a directory path of 20 characters the part is
        // 21, so 260 needs 236 letters, and 20 + 1 + 236 + 3 for .DB gives 260.
        damaged_->SetTableName(std::string(length - directory_part - 3, 'T') + ".DB");
        const std::string full_name = dir_.path() + "/" + damaged_->TableName();
        ASSERT_EQ(full_name.size(), length);
        const bool rebuilt = Repair(nullptr);
        const std::vector<std::string> calls = library.Calls();
        if (length == 260) {
            EXPECT_TRUE(rebuilt);
            ASSERT_FALSE(calls.empty());
            // The whole name reaches the descriptor.
            const std::vector<std::string> args = ScriptedLibrary::Arguments(calls.back());
            ASSERT_GE(args.size(), 7u);
            // Field 1 is the table argument itself; field 6 is the name inside the descriptor, the
            // one that has to fit.
            EXPECT_EQ(args[6], full_name);
            ExpectRecords(
                {{0, "TURebuildTable (TUtility DLL table rebuild) on Table: " + full_name}});
        } else {
            EXPECT_FALSE(rebuilt);
            // The length is checked before the session restart, so not even a TUExit is recorded.
            EXPECT_EQ(calls.size(), before);
            ExpectRecords({{DBIERR_INVALIDFILENAME,
                            "Table name longer than 260 characters on Table: " + full_name}});
        }
    }
}

// Each module lacks one of the four rebuild functions. The repair must notice this after the
// restart but before the first verify, whichever function is missing, and log it under that
// function's name.
TEST_F(TUtilityBridgeTest, MissingRebuildFunctionIsNeverCalled) {
    struct Case {
        const char* module;
        const char* function;
    };
    const Case cases[] = {{"component_tu_no_verify", "TUVerifyTable"},
                          {"component_tu_no_count", "TUGetCRTblDescCount"},
                          {"component_tu_no_fill", "TUFillCRTblDesc"},
                          {"component_tu_no_rebuild", "TURebuildTable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // Each round expects exactly one record, so the record of the round before has to go.
        std::filesystem::remove(LogPath());
        const ScriptedLibrary library = StartOver(c.module);
        GiveSession(access_);
        EXPECT_FALSE(Repair(backup_));
        // Nothing after the restart: no verify is left behind without a rebuild.
        EXPECT_EQ(library.Calls(),
                  (std::vector<std::string>{"TUInit -> 1", "TUExit 1", "TUInit -> 2"}));
        ExpectRecords({{DBIERR_NOTSUPPORTED, std::string(c.function) +
                                                 " function not found in the TUtility.DLL on "
                                                 "Table: " +
                                                 DamagedName()}});
    }
    EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(TUtilityBridgeTest, RelativeLogFollowsTheTableDirectory) {
    Install("component_tu_scripted");
    GiveSession(access_);
    // A relative name is resolved when the log is written. By then the rebuild has made the
    // table's directory current, so the file appears beside the table and not where the test was
    // started.
    component_->SetErrorLogFile("relative.log");
    EXPECT_TRUE(Repair(backup_));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("relative.log")));
}

}  // namespace
}  // namespace diduriza::testing
