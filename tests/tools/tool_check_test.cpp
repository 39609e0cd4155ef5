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

}  // namespace
}  // namespace diduriza::testing
