#include <gtest/gtest.h>

#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

TEST_F(ToolTest, CheckOfASoundTableIsSilent) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    const auto result = RunTool({"check", "--aliases", aliases_, "Demo:customer.db"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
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

}  // namespace
}  // namespace diduriza::testing
