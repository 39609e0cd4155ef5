/*
 * Runs the command-line tool on copies of sample tables and compares its exit code, standard
 * output and error output with what is expected. For check, exit 0 means no damage (notices
 * allowed), 1 means damage was found, and 2 means something could not be checked, which outranks
 * damage. Samples are copied into folder_ and damaged there, so the originals stay intact. The
 * dump, info and copy commands are run on some of the same files to show what remains usable when
 * an index is stale or half gone. A second fixture builds a folder with a known mix of tables,
 * from which the expected summary counts follow.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/file_bytes.h"
#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

TEST_F(ToolTest, CheckOfASoundTableIsSilent) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    // The table is named through the Demo alias from the aliases file rather than by path. A
    // single sound table prints nothing at all, not even the summary line that a folder gets.
    const auto result = RunTool({"check", "--aliases", aliases_, "Demo:customer.db"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
}

// Indexes the engine does not maintain, left behind their tables by the
// original engine: a notice in the check (exit 0), and the dump in their order
// brings them up to date without changing a file. A maintained index left
// behind stays damage.
TEST_F(ToolTest, IndexesTheEngineDoesNotMaintainAreNoticesAndDumpInTheirOrder) {
    // x is the index file whose bytes must not change, index is the name given to dump, and
    // first_fields is the first column of the dumped rows in that index's order.
    struct Case {
        const char* folder;
        const char* base;
        const char* db;
        const char* x;
        const char* index;
        std::vector<std::string> first_fields;
    };
    const std::vector<Case> cases = {
        {"pxlib-testdata-2003", "TypSammlung", "TypSammlung.DB", "TypSammlung.X0C", "Zähler",
         {"AAA Irgendein Text", "Zweite Zeile", "Erste Zeile", "Null-Werte", "Fünfter Datensatz"}},
        {"paradoxdriver-testdata/joins", "case", "case.db", "case.x01", "C", {"case"}},
    };
    for (const Case& c : cases) {
        CopyFamily(c.folder, c.base);
        // Taken before either command runs, so the comparison at the end of the loop covers both
        // check and dump.
        const std::string index_bytes = ReadBytes(table(c.x));
        const auto check = RunTool({"check", table(c.db)});
        EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
        const std::vector<std::string> lines = SplitLines(check.out);
        ASSERT_EQ(lines.size(), 1u) << check.out;
        // Calling rfind with position 0 tests for a prefix: the single output line must begin with
        // the index file's path and the notice.
        EXPECT_EQ(lines[0].rfind(table(c.x) + ": notice: out of date (", 0), 0u) << lines[0];
        const auto dump = RunTool({"dump", "--rows", "--index", c.index, table(c.db)});
        ASSERT_EQ(dump.exit_code, 0) << dump.err;
        std::vector<std::string> first;
        for (const std::string& line : SplitLines(dump.out)) first.push_back(SplitTabs(line)[0]);
        EXPECT_EQ(first, c.first_fields) << c.base;
        EXPECT_EQ(ReadBytes(table(c.x)), index_bytes) << "the index file is left as it was";
    }
    // The events sample is used as it is, without added damage. Its Date_Time index is one that
    // dump refuses with exit 2 instead of printing rows in a stale order.
    CopyFamily("radstudio-10.4-dbdemos", "events");
    EXPECT_EQ(RunTool({"check", table("events.db")}).exit_code, 1);
    EXPECT_EQ(RunTool({"dump", "--index", "Date_Time", table("events.db")}).exit_code, 2);
}

TEST_F(ToolTest, CheckListsProblemsOfEachDamagedFile) {
    struct Case {
        const char* file;
        std::streamoff offset;
        int count;
    };
    // The three damage commands of the demonstration.
    for (const Case& c :
         {Case{"customer.db", 7, 1}, Case{"customer.px", 2, 3}, Case{"customer.xg0", 1, 7}}) {
        // Starting from an empty folder keeps the damage of the previous case out of this one's
        // result.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        CopyFamily("radstudio-10.4-dbdemos", "customer");
        Damage(c.file, c.offset, c.count);
        const auto result = RunTool({"check", table("customer.db")});
        EXPECT_EQ(result.exit_code, 1) << c.file << "\n" << result.out << result.err;
        // Without this check, the loop below would pass on empty output, having no lines to look
        // at.
        EXPECT_FALSE(result.out.empty()) << c.file;
        for (const std::string& line : SplitLines(result.out)) {
            // The pattern stops at the dot, so a problem may be reported against any file of the
            // family, such as customer.db, customer.px or customer.xg0.
            EXPECT_NE(line.find("customer."), std::string::npos) << c.file << ": " << line;
        }
    }
}

TEST_F(ToolTest, CheckThatCannotRunSaysWhy) {
    // Nothing has been copied yet, so the table does not exist. The reason goes to the error
    // output and standard output stays empty, so a failure to run can't be taken for a list of
    // problems.
    const auto missing = RunTool({"check", table("customer.db")});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("diduriza: "), std::string::npos);

    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    // The same file gives exit 2 without a password and 0 with it, which shows that the first
    // result is a refusal to open and not a finding of damage.
    const auto locked = RunTool({"check", table("encrypted.db")});
    EXPECT_EQ(locked.exit_code, 2) << locked.out;
    const auto opened = RunTool({"check", "--password", "123", table("encrypted.db")});
    EXPECT_EQ(opened.exit_code, 0) << opened.out << opened.err;
}

// Half of a secondary index gone: the other half is damage that check
// reports and info still lists; copy rebuilds the index from a data file
// left without its tree, and says so (exit 1) when only the tree is left.
TEST_F(ToolTest, ASecondaryIndexFileWithoutItsPartnerIsDamage) {
    struct Case {
        const char* sample_dir;
        const char* db;
        const char* removed;
        int copy_exit;
    };
    // Each sample is tried with either half removed. Without the X file the copy loses the index
    // and exits 1; without the Y file the index can be rebuilt and copy exits 0. Check reports
    // damage with exit 1 in all four cases.
    for (const Case& c : {Case{"paradoxdriver-testdata/db", "CUSTOMER.DB", "CUSTOMER.X06", 1},
                          Case{"paradoxdriver-testdata/db", "CUSTOMER.DB", "CUSTOMER.Y06", 0},
                          Case{"radstudio-10.4-dbdemos", "customer.db", "customer.xg0", 1},
                          Case{"radstudio-10.4-dbdemos", "customer.db", "customer.yg0", 0}}) {
        SCOPED_TRACE(c.removed);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        const std::string base = std::filesystem::path(c.db).stem().string();
        CopyFamily(c.sample_dir, base);
        std::filesystem::remove(table(c.removed));
        const std::string db = table(c.db);
        const auto check = RunTool({"check", db});
        EXPECT_EQ(check.exit_code, 1) << check.out << check.err;
        EXPECT_FALSE(check.out.empty());
        // Counts the indexes that info lists: each line starting with "index" and a tab adds 1,
        // since the comparison yields a bool, and other lines add 0.
        const auto indexes = [&](const std::string& path) {
            const auto info = RunTool({"info", path});
            EXPECT_EQ(info.exit_code, 0) << info.err;
            int n = 0;
            for (const std::string& line : SplitLines(info.out)) n += line.rfind("index\t", 0) == 0;
            return n;
        };
        // The intact sample gives the expected count, so an index with a missing half must still
        // be listed.
        EXPECT_EQ(indexes(db), indexes(SamplePath(std::string(c.sample_dir) + "/" + c.db)));
        const auto copy = RunTool({"copy", db, table("COPY.DB")});
        EXPECT_EQ(copy.exit_code, c.copy_exit) << copy.out << copy.err;
        // Checks both directions: the message must appear when copy exits non-zero and must be
        // absent when it exits 0.
        EXPECT_EQ(copy.err.find("was not copied") != std::string::npos, c.copy_exit != 0) << copy.err;
    }
}

// A folder of one sound and one damaged table (and one in a sub-folder).
class CheckFolderTest : public ToolTest {
  protected:
    // Leaves customer damaged and country sound in folder_, with a sound orders table one level
    // down. The base SetUp runs first because the copies need folder_. Tests below rely on these
    // numbers, so a table added here changes their expected summaries.
    void SetUp() override {
        ToolTest::SetUp();
        CopyFamily("radstudio-10.4-dbdemos", "customer");
        CopyFamily("radstudio-10.4-dbdemos", "country");
        Damage("customer.px", 2, 3);
        sub_ = folder_ + "/sub";
        std::filesystem::create_directory(sub_);
        for (const char* ext : {".db", ".px"}) {
            std::filesystem::copy_file(SamplePath("radstudio-10.4-dbdemos") + "/orders" + ext,
                                       sub_ + "/orders" + ext);
        }
    }
    // Its table is counted only when the check is recursive or names this folder itself.
    std::string sub_;
};

TEST_F(CheckFolderTest, AFolderIsCheckedWithASummary) {
    struct Case {
        std::vector<std::string> options;
        const char* summary;
    };
    // Customer and country make 2 tables, 1 clean and 1 damaged; -r adds orders, giving 3 with 2
    // clean. The job count must not change the result, and both spellings of that option are
    // tried.
    for (const Case& c : {Case{{}, "checked 2 tables: 1 clean, 1 damaged, 0 could not be checked"},
                          Case{{"-j", "4"}, "checked 2 tables: 1 clean, 1 damaged, 0 could not be checked"},
                          Case{{"-r", "--jobs=3"},
                               "checked 3 tables: 2 clean, 1 damaged, 0 could not be checked"}}) {
        std::vector<std::string> args{"check", folder_};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = RunTool(args);
        EXPECT_EQ(result.exit_code, 1) << c.summary << "\n" << result.out << result.err;
        const std::vector<std::string> lines = SplitLines(result.out);
        // Fatal, because back() on an empty vector is undefined. Requiring two lines also ensures
        // that at least one problem line stands before the summary.
        ASSERT_GE(lines.size(), 2u) << result.out;
        EXPECT_EQ(lines.back(), c.summary);
        // Every line except the summary must name the damaged file, so sound tables may not add
        // lines of their own.
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_NE(lines[i].find("customer.px"), std::string::npos) << lines[i];
    }
    // Sound tables alone: clean, with the summary.
    const auto sound = RunTool({"check", sub_, table("country.db")});
    // Orders from the sub-folder and country named as a file make the 2 tables, so folders and
    // single tables can be mixed in one call.
    EXPECT_EQ(sound.exit_code, 0) << sound.out << sound.err;
    EXPECT_EQ(sound.out, "checked 2 tables: 2 clean, 0 damaged, 0 could not be checked\n");
}

TEST_F(CheckFolderTest, ATableThatCannotBeCheckedMakesItExitTwo) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    const auto result = RunTool({"check", "-j", "2", folder_});
    // Customer is still damaged here, which alone would give 1; the encrypted table, checked
    // without a password, raises the exit code to 2. The other tables are still checked and
    // counted.
    EXPECT_EQ(result.exit_code, 2) << result.out << result.err;
    EXPECT_TRUE(HasLine(result.out, "checked 3 tables: 1 clean, 1 damaged, 1 could not be checked"))
        << result.out;
    // Only the table that could not be opened writes to the error output; the damage in customer
    // is reported on standard output.
    ASSERT_EQ(SplitLines(result.err).size(), 1u) << result.err;
    EXPECT_EQ(result.err.rfind("diduriza: " + table("encrypted.db") + ": ", 0), 0u) << result.err;
}

TEST_F(CheckFolderTest, JsonGivesEachTableItsStatusAndProblems) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    const auto result = RunTool({"check", "--json", "-r", folder_});
    EXPECT_EQ(result.exit_code, 2) << result.err;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Closes the database on every way out, including a failed ASSERT. The statement has to be
    // finalized first, because sqlite3_close refuses to close a connection that still has one.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    sqlite3_stmt* query = nullptr;
    // SQLite's JSON reader: one row per table, its status and problem count.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT json_extract(value, '$.status'), "
                                 "json_array_length(value, '$.problems'), "
                                 "json_extract(value, '$.problems[0].file') "
                                 "FROM json_each(?1, '$.tables')",
                                 -1, &query, nullptr),
              SQLITE_OK);
    // SQLITE_STATIC makes SQLite use the text in place without copying it, so result.out must stay
    // alive and unchanged until the statement is finalized.
    sqlite3_bind_text(query, 1, result.out.c_str(), -1, SQLITE_STATIC);
    std::vector<std::string> rows;
    while (sqlite3_step(query) == SQLITE_ROW) {
        // A table with no problems has no first element, so the column is NULL and is shown as
        // "-". The text belongs to SQLite only until the next step, hence the copy into a string.
        const auto* file = sqlite3_column_text(query, 2);
        rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))) +
                       " " + std::to_string(sqlite3_column_int(query, 1)) + " " +
                       (file != nullptr ? reinterpret_cast<const char*>(file) : "-"));
    }
    sqlite3_finalize(query);
    // The rows are compared in order, so the tool's output order is part of the test. The error
    // row is the encrypted table: it has a status of its own and an empty problem list. The two
    // clean rows are country and, through -r, orders.
    EXPECT_EQ(rows, (std::vector<std::string>{"clean 0 -", "damaged 1 " + table("customer.px"),
                                              "error 0 -", "clean 0 -"}))
        << result.out;
}

// Files of other programs named *.db are listed as what they are and count as
// no damage; a Paradox table whose header is wrecked still does; a repair's
// work tables are checked and named.
TEST_F(CheckFolderTest, FilesThatAreNoTablesAreNamedAndWorkTablesToo) {
    // Undoes the damage from SetUp, so that the zeroed table made below is the only one that can
    // cause exit 1. Without overwrite_existing, copy_file would fail on the file already there.
    std::filesystem::copy_file(SamplePath("radstudio-10.4-dbdemos") + "/customer.px",
                               table("customer.px"),
                               std::filesystem::copy_options::overwrite_existing);  // sound again
    sqlite3* app = nullptr;
    ASSERT_EQ(sqlite3_open(table("app.db").c_str(), &app), SQLITE_OK);
    // SQLite writes nothing to a new database file until the first change, so a table has to be
    // created for the file to be recognisable.
    ASSERT_EQ(sqlite3_exec(app, "CREATE TABLE t(a); INSERT INTO t VALUES (1);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(app);
    std::string thumbs("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    thumbs += std::string(4096, '\x7f');
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // tool runs.
    std::ofstream(table("Thumbs.db"), std::ios::binary) << thumbs;
    // This content matches no known kind of file, so it must get the general message instead of a
    // named format.
    std::ofstream(table("notes.db"), std::ios::binary) << std::string(600, '\xff');
    // Work tables as whole families (a keyed table without its .PX is damaged).
    for (const auto& [db, px] : {std::pair{"KEYVIOL.DB", "KEYVIOL.PX"},
                                  std::pair{"FIX_BAK1.db", "FIX_BAK1.px"}}) {
        // Both are copies of the sound country table, so they must be named as work tables and
        // still count as clean.
        std::filesystem::copy_file(table("country.db"), table(db));
        std::filesystem::copy_file(table("country.px"), table(px));
    }
    // A table whose first bytes were zeroed keeps a file type and header size
    // that fit: it is a damaged table, not someone else's file.
    std::filesystem::copy_file(table("country.db"), table("zeroed.db"));
    {
        // Opening with both in and out keeps the rest of the file, where out alone would empty it.
        // The enclosing block closes the stream, and so flushes it, before the check.
        std::fstream zeroed(table("zeroed.db"), std::ios::in | std::ios::out | std::ios::binary);
        zeroed.seekp(0);
        zeroed << std::string(2, '\0');
    }

    const auto result = RunTool({"check", folder_});
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;  // the zeroed table
    // Customer, country, KEYVIOL and FIX_BAK1 are the 4 clean tables and zeroed the damaged one, 5
    // in all. The 3 foreign files are counted apart, and orders is left out because the check is
    // not recursive.
    for (const std::string& line :
         {table("app.db") + ": not a Paradox table: an SQLite database",
          table("Thumbs.db") + ": not a Paradox table: an OLE compound file, as Thumbs.db is",
          table("notes.db") + ": not a Paradox table: a file without a Paradox file type and header size",
          table("KEYVIOL.DB") + ": a repair's work table: rows a repair set aside because their key was taken",
          table("FIX_BAK1.db") + ": a repair's work table: the damaged table as a repair found it",
          std::string("checked 5 tables: 4 clean, 1 damaged, 0 could not be checked; 3 file(s) not Paradox tables")}) {
        EXPECT_TRUE(HasLine(result.out, line)) << line << "\n" << result.out;
    }
    EXPECT_NE(result.out.find(table("zeroed.db")), std::string::npos) << result.out;

    // With the only damaged table gone, exit 0 shows that neither foreign files nor work tables
    // affect the exit code.
    std::filesystem::remove(table("zeroed.db"));
    const auto clean = RunTool({"check", "--json", folder_});
    EXPECT_EQ(clean.exit_code, 0) << clean.out << clean.err;
    // Matched as raw text, so the order of the keys and the lack of spaces between them are fixed
    // by this test too.
    EXPECT_NE(clean.out.find("{\"table\":" + std::string("\"") + table("app.db") +
                             "\",\"status\":\"not-a-table\",\"what\":\"an SQLite database\""),
              std::string::npos)
        << clean.out;
    // A work table keeps its ordinary status and gets work_table as an extra key, unlike a foreign
    // file, whose status itself is different.
    EXPECT_NE(clean.out.find("\"status\":\"clean\",\"work_table\":\"KEYVIOL\""), std::string::npos)
        << clean.out;
    EXPECT_NE(clean.out.find("\"not_tables\":3"), std::string::npos) << clean.out;
}

}  // namespace
}  // namespace diduriza::testing
