#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

TEST_F(ToolTest, CheckOfASoundTableSaysOk) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    const auto result = RunTool({"check", "--aliases", aliases_, "Demo:customer.db"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "ok\n");
}

// One damaged block header upsets the chain, the index entries and the free
// list: its problems are told per cause, each with the places it was found.
TEST_F(ToolTest, CheckGroupsTheProblemsOfOneCause) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    Damage("customer.db", 2048 + 2048, 6);  // block 2's links and count
    const auto grouped = RunTool({"check", table("customer.db")});
    const auto all = RunTool({"check", "--all", table("customer.db")});
    EXPECT_EQ(grouped.exit_code, 1);
    EXPECT_EQ(all.exit_code, 1);
    const std::vector<std::string> lines = SplitLines(grouped.out);
    EXPECT_LT(lines.size(), 10u) << grouped.out;
    EXPECT_GT(SplitLines(all.out).size(), 40u) << all.out;
    EXPECT_TRUE(HasLine(grouped.out, table("customer.db") +
                                         " blocks 3-7: block is on neither the used chain nor "
                                         "the free list (5 problems)"))
        << grouped.out;
    EXPECT_TRUE(HasLine(grouped.out, table("customer.px") +
                                         " block 1 records 3-7: entry for data block 3 beyond "
                                         "the data chain (5 problems like it)"))
        << grouped.out;
    // Every problem --all lists is counted in a line of the grouped report.
    size_t counted = 0;
    for (const std::string& line : lines) {
        const size_t open = line.rfind(" (");
        counted += open != std::string::npos && line.find(" problems", open) != std::string::npos
                       ? std::stoul(line.substr(open + 2))
                       : 1;
    }
    EXPECT_EQ(counted, SplitLines(all.out).size()) << grouped.out;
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
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        CopyFamily("radstudio-10.4-dbdemos", "customer");
        Damage(c.file, c.offset, c.count);
        const auto result = RunTool({"check", table("customer.db")});
        EXPECT_EQ(result.exit_code, 1) << c.file << "\n" << result.out << result.err;
        EXPECT_FALSE(result.out.empty()) << c.file;
        for (const std::string& line : SplitLines(result.out)) {
            EXPECT_NE(line.find("customer."), std::string::npos) << c.file << ": " << line;
        }
    }
}

TEST_F(ToolTest, CheckThatCannotRunSaysWhy) {
    const auto missing = RunTool({"check", table("customer.db")});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("diduriza: "), std::string::npos);

    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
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
        const auto indexes = [&](const std::string& path) {
            const auto info = RunTool({"info", path});
            EXPECT_EQ(info.exit_code, 0) << info.err;
            int n = 0;
            for (const std::string& line : SplitLines(info.out)) n += line.rfind("index\t", 0) == 0;
            return n;
        };
        EXPECT_EQ(indexes(db), indexes(SamplePath(std::string(c.sample_dir) + "/" + c.db)));
        const auto copy = RunTool({"copy", db, table("COPY.DB")});
        EXPECT_EQ(copy.exit_code, c.copy_exit) << copy.out << copy.err;
        EXPECT_EQ(copy.err.find("was not copied") != std::string::npos, c.copy_exit != 0) << copy.err;
    }
}

// A folder of one sound and one damaged table (and one in a sub-folder).
class CheckFolderTest : public ToolTest {
  protected:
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
    std::string sub_;
};

TEST_F(CheckFolderTest, AFolderIsCheckedWithASummary) {
    struct Case {
        std::vector<std::string> options;
        const char* summary;
    };
    for (const Case& c : {Case{{}, "checked 2 tables: 1 clean, 1 damaged, 0 could not be checked"},
                          Case{{"-j", "4"}, "checked 2 tables: 1 clean, 1 damaged, 0 could not be checked"},
                          Case{{"-r", "--jobs=3"},
                               "checked 3 tables: 2 clean, 1 damaged, 0 could not be checked"}}) {
        std::vector<std::string> args{"check", folder_};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto result = RunTool(args);
        EXPECT_EQ(result.exit_code, 1) << c.summary << "\n" << result.out << result.err;
        const std::vector<std::string> lines = SplitLines(result.out);
        ASSERT_GE(lines.size(), 2u) << result.out;
        EXPECT_EQ(lines.back(), c.summary);
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_NE(lines[i].find("customer.px"), std::string::npos) << lines[i];
    }
    // Sound tables alone: clean, with the summary.
    const auto sound = RunTool({"check", sub_, table("country.db")});
    EXPECT_EQ(sound.exit_code, 0) << sound.out << sound.err;
    EXPECT_EQ(sound.out, "checked 2 tables: 2 clean, 0 damaged, 0 could not be checked\n");
}

TEST_F(CheckFolderTest, ATableThatCannotBeCheckedMakesItExitTwo) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    const auto result = RunTool({"check", "-j", "2", folder_});
    EXPECT_EQ(result.exit_code, 2) << result.out << result.err;
    EXPECT_TRUE(HasLine(result.out, "checked 3 tables: 1 clean, 1 damaged, 1 could not be checked"))
        << result.out;
    ASSERT_EQ(SplitLines(result.err).size(), 1u) << result.err;
    EXPECT_EQ(result.err.rfind("diduriza: " + table("encrypted.db") + ": ", 0), 0u) << result.err;
}

TEST_F(CheckFolderTest, JsonGivesEachTableItsStatusAndProblems) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    const auto result = RunTool({"check", "--json", "-r", folder_});
    EXPECT_EQ(result.exit_code, 2) << result.err;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    sqlite3_stmt* query = nullptr;
    // SQLite's JSON reader: one row per table, its status and problem count.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT json_extract(value, '$.status'), "
                                 "json_array_length(value, '$.problems'), "
                                 "json_extract(value, '$.problems[0].file') || "
                                 "' ' || json_extract(value, '$.problems[0].code') "
                                 "FROM json_each(?1, '$.tables')",
                                 -1, &query, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(query, 1, result.out.c_str(), -1, SQLITE_STATIC);
    std::vector<std::string> rows;
    while (sqlite3_step(query) == SQLITE_ROW) {
        const auto* file = sqlite3_column_text(query, 2);
        rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))) +
                       " " + std::to_string(sqlite3_column_int(query, 1)) + " " +
                       (file != nullptr ? reinterpret_cast<const char*>(file) : "-"));
    }
    sqlite3_finalize(query);
    EXPECT_EQ(rows, (std::vector<std::string>{"clean 0 -", "damaged 1 " + table("customer.px") + " 0x2301",
                                              "error 0 -", "clean 0 -"}))
        << result.out;
}

}  // namespace
}  // namespace diduriza::testing
