// repair, damage and aliases as a user runs them, on copies of a real family:
// the demonstration's damage, then the repair through the component.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>

#include "paradox/errors.h"
#include "tests/paradox/lock_peer.h"
#include "tests/support/file_bytes.h"
#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test a sound customer table together with what a repair can draw on: a structure
// backup and a mirror, both made before any damage is done. The rows dumped at that point are the
// reference for a repaired table.
class RepairTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        CopyFamily("radstudio-10.4-dbdemos", "customer");
        sound_rows_ = RunTool({"dump", "--rows", table("customer.db")}).out;
        // An empty reference would also equal the output of a later dump that fails and prints
        // nothing.
        ASSERT_FALSE(sound_rows_.empty());
        fs::create_directory(dir_.file("backup"));
        // Backup and mirror lie beside folder_, not in it, because FreshTable deletes that folder
        // with everything inside.
        backup_ = dir_.file("backup/custbak.db");
        ASSERT_EQ(RunTool({"backup-structure", table("customer.db"), backup_}).exit_code, 0);
        // The data mirror: a copy of the sound table kept elsewhere.
        mirror_ = dir_.file("mirror");
        fs::create_directory(mirror_);
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::copy_file(entry.path(), fs::path(mirror_) / entry.path().filename());
    }

    // Puts the sound sample back between cases. The folder is emptied first because CopyFamily
    // cannot copy over existing files, and so that nothing an earlier repair left there remains.
    void FreshTable() {
        fs::remove_all(folder_);
        fs::create_directory(folder_);
        CopyFamily("radstudio-10.4-dbdemos", "customer");
    }

    std::string log() const { return dir_.file("repair.log"); }

    std::string sound_rows_;
    std::string backup_;
    std::string mirror_;
};

TEST_F(RepairTest, EachDamageIsRepairedWithAndWithoutTheRebuildLibrary) {
    struct Case {
        const char* kind;
        const char* file;
        bool tutil;  // else the data mirror gives the rows back
    };
    const Case cases[] = {
        {"--data", "customer.db", false},       {"--data", "customer.db", true},
        {"--primary", "customer.px", false},    {"--primary", "customer.px", true},
        {"--secondary", "customer.xg0", false}, {"--secondary", "customer.xg0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.tutil ? " --tutil" : " --mirror"));
        FreshTable();
        fs::remove(log());
        const std::string before = ReadBytes(table(c.file));
        const auto damaged = RunTool({"damage", table("customer.db"), c.kind, "--yes"});
        ASSERT_EQ(damaged.exit_code, 0) << damaged.err;
        EXPECT_NE(ReadBytes(table(c.file)), before);
        ASSERT_EQ(RunTool({"check", table("customer.db")}).exit_code, 1);

        std::vector<std::string> args{"repair",  table("customer.db"), "--backup", backup_,
                                      "--log",   log(),                "--yes",    "--verbose"};
        if (c.tutil) {
            args.push_back("--tutil");
        } else {
            args.insert(args.end(), {"--mirror", mirror_ + "/customer.db"});
        }
        const auto repaired = RunTool(args);
        // Records the library's rebuild put into PROBLEM.DB are named, and
        // the repair then exits 1.
        const bool moved_aside = repaired.out.find("moved aside\t") != std::string::npos;
        EXPECT_EQ(repaired.exit_code, moved_aside ? 1 : 0) << repaired.out << repaired.err;
        EXPECT_TRUE(HasLine(repaired.out, "result\trepaired")) << repaired.out;
        EXPECT_TRUE(HasLine(repaired.out, "rowsafter\t55")) << repaired.out;
        EXPECT_TRUE(HasLine(repaired.out, "log\t" + log())) << repaired.out;
        // --verbose shows the log's records as written: the report holds the whole log.
        std::string logged = ReadBytes(log());
        logged.erase(std::remove(logged.begin(), logged.end(), '\r'), logged.end());
        EXPECT_NE(logged.find("successully repaired"), std::string::npos) << logged;
        EXPECT_NE(repaired.out.find(logged), std::string::npos) << repaired.out;

        EXPECT_EQ(RunTool({"check", table("customer.db")}).exit_code, 0);
        EXPECT_EQ(RunTool({"dump", "--rows", table("customer.db")}).out, sound_rows_);
    }
}

// The summary names what was found, the way taken, the rows before and after
// and where the work tables and the log are; the records stay in the log.
TEST_F(RepairTest, TheRepairIsSummedUpAndItsRecordsGoToTheLog) {
    struct Case {
        const char* kind;
        std::vector<std::string> options;
        const char* way;
        const char* rows_before;
    };
    const Case cases[] = {
        {"--data", {"--tutil"}, "the verify-and-rebuild library", "0"},
        {"--primary", {"--mirror", "MIRROR"}, "the data mirror", "55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        FreshTable();
        fs::remove(log());
        ASSERT_EQ(RunTool({"damage", table("customer.db"), c.kind, "--yes"}).exit_code, 0);
        std::vector<std::string> args{"repair", table("customer.db"), "--backup", backup_,
                                      "--yes",  "--log",              log()};
        for (const std::string& option : c.options)
            args.push_back(option == "MIRROR" ? mirror_ + "/customer.db" : option);
        const auto summary = RunTool(args);
        EXPECT_EQ(summary.exit_code, 0) << summary.err;
        EXPECT_LT(SplitLines(summary.out).size(), 15u) << summary.out;
        EXPECT_EQ(summary.out.find("Other Info"), std::string::npos) << summary.out;
        EXPECT_NE(ReadBytes(log()).find("Other Info"), std::string::npos);
        for (const std::string& line :
             {"table\t" + table("customer.db"), std::string("result\trepaired"),
              std::string("way\t") + c.way, std::string("rowsbefore\t") + c.rows_before,
              std::string("rowsafter\t55"), "log\t" + log()})
            EXPECT_TRUE(HasLine(summary.out, line)) << line << "\n" << summary.out;
        EXPECT_NE(summary.out.find("\nfound\t" + table("customer")), std::string::npos)
            << summary.out;
    }

    // --json: the same as one object; --quiet: nothing, the exit status tells.
    FreshTable();
    ASSERT_EQ(RunTool({"damage", table("customer.db"), "--primary"}).exit_code, 0);
    const auto json =
        RunTool({"repair", table("customer.db"), "--backup", backup_, "--yes", "--tutil", "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out.rfind("{\"table\":", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("\"result\":\"repaired\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"way\":[\"the verify-and-rebuild library\"]"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"log\":null"), std::string::npos) << json.out;
    ASSERT_EQ(RunTool({"damage", table("customer.db"), "--primary"}).exit_code, 0);
    const auto quiet =
        RunTool({"repair", table("customer.db"), "--backup", backup_, "--yes", "--tutil", "-q"});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");

    // A repair that gives up says why in the component's words.
    FreshTable();
    ASSERT_EQ(RunTool({"damage", table("customer.db"), "--data", "--yes"}).exit_code, 0);
    const auto refused = RunTool({"repair", table("customer.db"), "--backup", backup_, "--yes"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_TRUE(HasLine(refused.out, "way\tthe rebuild after the structure backup (failed)"))
        << refused.out;
    EXPECT_NE(refused.err.find("repair has been terminated"), std::string::npos) << refused.err;
}

TEST_F(RepairTest, ASoundTableIsOnlyOpened) {
    const std::string before = ReadBytes(table("customer.db"));
    const auto result =
        RunTool({"repair", table("customer.db"), "--backup", backup_, "--log", log()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "table\t" + table("customer.db") +
                              "\nresult\tsound\nway\t-\nrowsbefore\t55\nrowsafter\t55\n"
                              "worktables\t-\nlog\t-\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(table("customer.db")), before);
    EXPECT_FALSE(fs::exists(log()) && fs::file_size(log()) > 0);
}

// No terminal and no --yes: the consent question takes No, nothing is repaired.
TEST_F(RepairTest, WithoutATerminalTheCautiousAnswerIsGiven) {
    ASSERT_EQ(RunTool({"damage", table("customer.db"), "--primary"}).exit_code, 0);
    const std::string damaged = ReadBytes(table("customer.px"));
    const auto result =
        RunTool({"repair", table("customer.db"), "--backup", backup_, "--tutil", "--log", log()});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_TRUE(HasLine(result.out, "result\tnot repaired")) << result.out;
    EXPECT_NE(result.err.find("declined"), std::string::npos) << result.err;
    EXPECT_NE(ReadBytes(log()).find("Calling program terminated repair"), std::string::npos);
    EXPECT_EQ(ReadBytes(table("customer.px")), damaged);

    // The data file's damage asks first, and without a terminal is not done.
    const std::string data = ReadBytes(table("customer.db"));
    const auto refused = RunTool({"damage", table("customer.db"), "--data"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(ReadBytes(table("customer.db")), data);
}

// Another user holds the table: --yes consents, but the lock box is answered
// Ignore unasked, so the repair is skipped rather than waited for.
TEST_F(RepairTest, ATableHeldByAnotherUserIsLeftAlone) {
    LockPeer peer;
    ASSERT_EQ(RunTool({"damage", table("customer.db"), "--primary"}).exit_code, 0);
    const std::string damaged = ReadBytes(table("customer.px"));
    ASSERT_EQ(peer.Persist(folder_, "customer.db"), px::DBIERR_NONE);
    const auto result =
        RunTool({"repair", table("customer.db"), "--backup", backup_, "--tutil", "--yes"});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_TRUE(HasLine(result.out, "result\tnot repaired")) << result.out;
    EXPECT_NE(result.err.find("Cannot lock the table"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Retry / Ignore: Ignore"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("another user holds the table"), std::string::npos) << result.err;
    EXPECT_EQ(ReadBytes(table("customer.px")), damaged);
}

TEST_F(RepairTest, WhatCannotRunSaysSoInOneLine) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    // A password file whose first line does not open the encrypted table. Its first word is what
    // the loop below searches for in the output.
    const std::string secret = dir_.file("secret");
    std::ofstream(secret) << "Sesame-4711\nsecond line\n";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The cases cover missing tables, missing or unknown options, passwords that are wrong or
    // cannot be read, and bad alias commands. Each message is only a part of the line expected on
    // stderr.
    const Case cases[] = {
        {{"repair", table("nope.db"), "--backup", backup_}, "Table does not exist"},
        {{"repair", table("customer.db"), "--backup", dir_.file("nope.db")},
         "Table does not exist"},
        {{"repair", table("customer.db")}, "repair needs --backup"},
        {{"repair", table("customer.db"), "--backup", backup_, "--frob"}, "unknown option --frob"},
        {{"repair", table("encrypted.db"), "--backup", backup_, "--password-file", secret},
         "wrong password"},
        {{"repair", table("encrypted.db"), "--backup", backup_, "--password-file",
          dir_.file("none")},
         "no password could be read"},
        {{"damage", table("customer.db")}, "damage takes one of"},
        {{"damage", table("customer.db"), "--primary", "--secondary"}, "damage takes one of"},
        {{"aliases", "add", "bad name", folder_}, "an alias name is"},
        {{"aliases", "add", "Other", dir_.file("nope")}, "is no folder"},
        {{"aliases", "rename", "Demo"}, "aliases takes"},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(c.args);
        // Status 2 sets a command that could not run apart from status 1, where it ran but left
        // the table unrepaired.
        EXPECT_EQ(result.exit_code, 2) << c.message;
        EXPECT_EQ(SplitLines(result.err).size(), 1u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The password must not show up in either stream, even in the case that fails because of
        // it.
        EXPECT_EQ(result.err.find("Sesame"), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("Sesame"), std::string::npos) << result.out;
    }
}

TEST_F(RepairTest, ThePasswordComesFromAFileOrTheEnvironmentAndIsNeverShown) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    const std::string rows =
        RunTool({"dump", "--rows", table("encrypted.db")}, {{"DIDURIZA_PASSWORD", "123"}}).out;
    ASSERT_FALSE(rows.empty());
    const std::string secret = dir_.file("secret");
    std::ofstream(secret) << "123\r\n";
    EXPECT_EQ(RunTool({"dump", "--rows", "--password-file", secret, table("encrypted.db")}).out,
              rows);
    // The structure backup of an encrypted table keeps its password.
    const std::string encrypted_backup = dir_.file("backup/encbak.db");
    ASSERT_EQ(RunTool({"backup-structure", "--password-file", secret, table("encrypted.db"),
                       encrypted_backup})
                  .exit_code,
              0);
    ASSERT_EQ(RunTool({"damage", table("encrypted.db"), "--data", "--yes"}).exit_code, 0);
    const auto result = RunTool({"repair", table("encrypted.db"), "--backup", encrypted_backup,
                                 "--tutil", "--yes", "--log", log()},
                                {{"DIDURIZA_PASSWORD", "123"}});
    EXPECT_EQ(result.exit_code,
              result.out.find("\nmoved aside\t") != std::string::npos ? 1 : 0)
        << result.out << result.err;
    EXPECT_EQ(RunTool({"dump", "--rows", "--password-file", secret, table("encrypted.db")}).out,
              rows);
    // "123" is short: the log's lines are looked at whole for it.
    for (const std::string& text : {result.out, result.err, ReadBytes(log())}) {
        for (const std::string& line : SplitLines(text))
            EXPECT_EQ(line.find("Password: 123"), std::string::npos) << line;
    }
}

TEST_F(RepairTest, AliasesAreListedAddedAndRemoved) {
    const std::string other = dir_.file("other");
    fs::create_directory(other);
    // The new alias goes into the file that SetUp wrote, so Demo is already there and is listed
    // first.
    const auto added = RunTool({"aliases", "--aliases", aliases_, "add", "Other", other});
    EXPECT_EQ(added.exit_code, 0) << added.err;
    const auto listed = RunTool({"aliases", "--aliases", aliases_});
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.out, "Demo\t" + folder_ + "\nOther\t" + other + "\n");
    // ALIAS:NAME reaches the table through the added alias.
    fs::copy_file(table("customer.db"), other + "/customer.db");
    EXPECT_EQ(RunTool({"info", "Other:customer"}, {{"DIDURIZA_ALIASES", aliases_}}).exit_code, 0);
    EXPECT_EQ(RunTool({"aliases", "--aliases", aliases_, "remove", "Other"}).exit_code, 0);
    EXPECT_EQ(RunTool({"aliases", "--aliases", aliases_}).out, "Demo\t" + folder_ + "\n");
    // Removing an alias that is no longer there is an error, not a silent success.
    const auto missing = RunTool({"aliases", "--aliases", aliases_, "remove", "Other"});
    EXPECT_EQ(missing.exit_code, 2);
}

TEST_F(RepairTest, TheProgressBarShowsOnATerminalOnly) {
    struct Case {
        std::vector<std::string> args;
        const char* bar;
    };
    // The repair's bar is the rebuild library's; the table it repairs is sound
    // for the commands after it.
    ASSERT_EQ(RunTool({"damage", table("customer.db"), "--data", "--yes"}).exit_code, 0);
    const Case cases[] = {
        {{"repair", table("customer.db"), "--backup", backup_, "--tutil", "--yes"},
         "repair ["},
        {{"check", table("customer.db")}, "check: tables ["},
        {{"copy", table("customer.db"), dir_.file("copied.db")}, "copy: rows read ["},
        {{"dump", table("customer.db")}, "dump: rows ["},
        {{"salvage", table("customer.db"), "--out", dir_.file("salvaged")}, "salvage: blocks ["},
    };
    for (const Case& c : cases) {
        ToolResult terminal;
        const std::string shown = OnTerminal(c.args, &terminal);
        // A repair whose rebuild moved records aside exits 1 (and names them).
        const int moved_aside =
            c.args[0] == "repair" && terminal.out.find("moved aside\t") != std::string::npos;
        EXPECT_EQ(terminal.exit_code, moved_aside) << c.bar;
        EXPECT_NE(shown.find(c.bar), std::string::npos) << shown;
        EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
        fs::remove_all(dir_.file("salvaged"));
        const auto piped = RunTool(c.args);
        EXPECT_EQ(piped.exit_code, piped.out.find("moved aside\t") != std::string::npos ? 1 : 0)
            << c.bar;
        EXPECT_EQ(piped.err, "") << c.bar;
    }
}

}  // namespace
}  // namespace diduriza::testing

namespace diduriza::testing {
namespace {

namespace fs = std::filesystem;

class RepairAsideTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        CopyFamily("radstudio-10.4-dbdemos", "customer");
        fs::create_directory(dir_.file("backup"));
        ASSERT_EQ(RunTool({"backup-structure", table("customer.db"), dir_.file("backup/custbak.db")})
                      .exit_code,
                  0);
    }
    // The second record's key made the first's: a key held twice.
    void DuplicateFirstKey() {
        std::fstream file(table("customer.db"), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file.is_open());
        unsigned char head[4];
        file.read(reinterpret_cast<char*>(head), 4);
        const int record_size = head[0] | head[1] << 8;
        const int header_size = head[2] | head[3] << 8;
        std::string key(8, '\0');  // CustNo, the key, is the first field: 8 bytes
        file.seekg(header_size + 6);
        file.read(key.data(), 8);
        file.seekp(header_size + 6 + record_size);
        file.write(key.data(), 8);
    }
};

// Relative paths as a user types them, from the table's folder's parent:
// the library's rebuild makes the table's folder current, and the backup
// and the log are still found. Rows the rebuild moved to KEYVIOL.DB are
// named, and the repair does not end as a plain success.
TEST_F(RepairAsideTest, RelativePathsAndRowsMovedAsideAreNamed) {
    DuplicateFirstKey();
    ASSERT_EQ(RunTool({"damage", table("customer.db"), "--primary", "--yes"}).exit_code, 0);
    const auto repaired =
        RunTool({"repair", "demo/customer.db", "--yes", "--tutil", "--backup", "backup/custbak.db",
                 "--log", "repair.log"},
                {}, dir_.path());
    EXPECT_EQ(repaired.exit_code, 1) << repaired.out << repaired.err;
    const std::vector<std::string> lines = SplitLines(repaired.out);
    ASSERT_GE(lines.size(), 2u) << repaired.out;
    EXPECT_TRUE(HasLine(repaired.out, "table\t" + table("customer.db"))) << repaired.out;
    EXPECT_TRUE(HasLine(repaired.out, "result\trepaired")) << repaired.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "moved aside\t1\t" + table("KEYVIOL.DB")),
              lines.end())
        << repaired.out;
    // One log, where it was named, with the note of the rows moved.
    const std::string log = ReadBytes(dir_.file("repair.log"));
    EXPECT_NE(log.find("The TUtility rebuild of customer.db moved 1 row to KEYVIOL.DB"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(table("repair.log")));
    EXPECT_EQ(RunTool({"dump", "--rows", table("KEYVIOL.DB")}).exit_code, 0);
}

}  // namespace
}  // namespace diduriza::testing

namespace diduriza::testing {
namespace {

namespace fs = std::filesystem;

void WriteAt(const std::string& path, long offset, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open()) << path;
    file.seekp(offset);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The first data block's bytes written over the header.
void PasteFirstBlockOverHeader(const std::string& db) {
    std::ifstream in(db, std::ios::binary);
    unsigned char size[2] = {};
    in.seekg(2);
    in.read(reinterpret_cast<char*>(size), 2);
    const size_t header = size[0] | static_cast<size_t>(size[1]) << 8;
    std::string block(header, '\0');
    in.seekg(static_cast<std::streamoff>(header));
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    in.close();
    WriteAt(db, 0, block);
}

// --kill-data lets the empty structure replace a table whose rows could not
// be saved; it never lets the rows go: every row is still in the repaired
// table (saved first, or read by the salvage), and a table whose data file
// had to be rebuilt leaves its damaged files beside it. Lower-case and
// upper-case families alike.
TEST_F(ToolTest, KillDataRepairsKeepEveryRow) {
    struct Case {
        const char* sample;
        const char* base;
        const char* table;
        std::function<void(const std::string& folder)> damage;
        bool damaged_files_kept;
    };
    const Case cases[] = {
        {"radstudio-10.4-dbdemos", "orders", "orders.db",  // the next-block link of block 3
         [](const std::string& f) { WriteAt(f + "/orders.db", 6144, "\xff\xff"); }, true},
        {"paradoxdriver-testdata/fields", "logical", "logical.db",
         [](const std::string& f) { fs::resize_file(f + "/logical.val", 167); }, false},
        {"paradoxdriver-testdata/fields", "fmemo", "fmemo.db",
         [](const std::string& f) { WriteAt(f + "/fmemo.px", 1615, std::string(1025, '\0')); },
         false},
        {"radstudio-10.4-dbdemos", "customer", "customer.db",
         [](const std::string& f) { WriteAt(f + "/customer.px", 2, "!!!"); }, false},
        {"paradoxdriver-testdata/db", "CUSTOMER", "CUSTOMER.DB",
         [](const std::string& f) { WriteAt(f + "/CUSTOMER.PX", 2, "!!!"); }, false},
        // The first data block's bytes over the header: the backup, not the
        // header's bytes, says how the blocks lie and that there is no password.
        {"radstudio-10.4-dbdemos", "orders", "orders.db",
         [](const std::string& f) { PasteFirstBlockOverHeader(f + "/orders.db"); }, true},
        {"paradoxdriver-testdata/areas", "AREACODE", "AREACODE.DB",
         [](const std::string& f) { PasteFirstBlockOverHeader(f + "/AREACODE.DB"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string folder =
            dir_.file("kill-" + std::to_string(&c - cases) + "-" + c.base);
        fs::create_directories(folder + "/bk");
        for (const auto& entry : fs::directory_iterator(SamplePath(c.sample))) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(std::string(c.base) + ".", 0) == 0) fs::copy_file(entry.path(), folder + "/" + name);
        }
        const std::string table = folder + "/" + c.table;
        const std::string rows = RunTool({"dump", "--rows", table}).out;
        ASSERT_FALSE(rows.empty());
        ASSERT_EQ(RunTool({"backup-structure", table, folder + "/bk/" + c.table}).exit_code, 0);
        c.damage(folder);
        const auto repaired = RunTool(
            {"repair", table, "--yes", "--kill-data", "--backup", folder + "/bk/" + c.table});
        // Every row is back: a note in the problem table about the damaged
        // header is no row set aside.
        EXPECT_EQ(repaired.exit_code, 0) << repaired.out << repaired.err;
        EXPECT_EQ(RunTool({"dump", "--rows", table}).out, rows);
        EXPECT_EQ(RunTool({"check", table}).exit_code, 0);
        bool kept = false;
        for (const auto& entry : fs::directory_iterator(folder))
            kept = kept || entry.path().filename().string().rfind("FIX_DMG1.", 0) == 0;
        EXPECT_EQ(kept, c.damaged_files_kept);
    }
}

}  // namespace
}  // namespace diduriza::testing
