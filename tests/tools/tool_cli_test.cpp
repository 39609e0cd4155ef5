#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_process.h"

namespace {

using diduriza::testing::RunTool;
using diduriza::testing::TempDir;

TEST(ToolCliTest, HelpGoesToStandardOutput) {
    const auto result = RunTool({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("usage: diduriza"), std::string::npos);
    EXPECT_EQ(result.err, "");
}

TEST(ToolCliTest, UsageMistakesCannotRunAndSayWhy) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate", "x.db"}, "unknown command frobnicate"},
        {{"info", "--colour", "x.db"}, "unknown option --colour"},
        {{"dump", "x.db", "--index"}, "option --index needs a value"},
        {{"dump", "x.db", "--rows=yes"}, "option --rows takes no value"},
        {{"info"}, "info takes one TABLE"},
        {{"check", "a.db", "b.db"}, "check takes one TABLE"},
    };
    for (const Case& c : cases) {
        const auto result = RunTool(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << c.message;
    }
}

TEST(ToolCliTest, AMissingTableOrAliasCannotRun) {
    TempDir dir;
    for (const std::string command : {"info", "dump", "check"}) {
        const auto missing = RunTool({command, dir.file("NOPE.DB")});
        EXPECT_EQ(missing.exit_code, 2) << command;
        EXPECT_NE(missing.err.find("diduriza: "), std::string::npos) << missing.err;

        const auto alias =
            RunTool({command, "--aliases", dir.file("none.ini"), "NoAlias:CUSTOMER"});
        EXPECT_EQ(alias.exit_code, 2) << command;
        EXPECT_NE(alias.err.find("Alias: NoAlias"), std::string::npos) << alias.err;
    }
}

TEST(ToolCliTest, PasswordIsNeverEchoed) {
    TempDir dir;
    const std::string password = "Sesame-4711";
    const auto by_option = RunTool({"dump", "--password", password, dir.file("NOPE.DB")});
    const auto by_environment =
        RunTool({"info", dir.file("NOPE.DB")}, {{"DIDURIZA_PASSWORD", password}});
    for (const auto& result : {by_option, by_environment}) {
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out.find(password), std::string::npos);
        EXPECT_EQ(result.err.find(password), std::string::npos);
    }
}

}  // namespace
