/*
 * Checks the info command's report on structure, indexes and encryption, and the ways a table can
 * be named or unlocked. The tests run the tool on copied samples and look for whole tab-separated
 * lines in its output. Tables are reached by path, by an alias file given as an option or in the
 * environment, and with a password.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

TEST_F(ToolTest, InfoDescribesStructureAndIndexes) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    const auto result = RunTool({"info", table("customer.db")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (const char* line : {
             "level\t5.0",
             "keyed\tyes",
             "blocksize\t2048",
             "codepage\t437",
             "records\t55",
             "encrypted\tno",
             "fields\t13",
             "field\t1\tCustNo\tnumber\t8",
             "field\t2\tCompany\talpha\t30",
             "field\t13\tLastInvoiceDate\ttimestamp\t8",
             "primarykey\tCustNo",
             "index\t(primary)\tCustNo\tprimary,unique",
         }) {
        EXPECT_TRUE(HasLine(result.out, line)) << "missing line: " << line << "\n" << result.out;
    }
    // The leading newline ties the match to the start of a line; the rest of the index line is
    // left open.
    EXPECT_NE(result.out.find("\nindex\tByCompany\tCompany\t"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nsortorder\t0x00"), std::string::npos) << result.out;
}

TEST_F(ToolTest, InfoFindsTablesThroughAnAliasFromOptionOrEnvironment) {
    CopyFamily("radstudio-10.4-dbdemos", "orders");
    const auto by_option = RunTool({"info", "--aliases", aliases_, "Demo:orders"});
    ASSERT_EQ(by_option.exit_code, 0) << by_option.err;
    EXPECT_TRUE(HasLine(by_option.out, "records\t205"));
    EXPECT_NE(by_option.out.find("\nindex\tCustNo\tCustNo\t"), std::string::npos) << by_option.out;

    // Alias and table name are in the other case and carry the extension, yet the report has to be
    // the same to the byte.
    const auto by_environment =
        RunTool({"info", "demo:ORDERS.DB"}, {{"DIDURIZA_ALIASES", aliases_}});
    ASSERT_EQ(by_environment.exit_code, 0) << by_environment.err;
    EXPECT_EQ(by_environment.out, by_option.out);
}

TEST_F(ToolTest, APathIsNeverTakenForAnAlias) {
    CopyFamily("radstudio-10.4-dbdemos", "orders");
    std::filesystem::create_directory(dir_.file("Demo"));  // a folder named like the alias
    CopyFamily("radstudio-10.4-dbdemos", "country");
    // Another table takes the name orders.db, so the record count tells which one was opened: 18
    // through the path, 205 through the alias.
    std::filesystem::rename(table("country.db"), dir_.file("Demo/orders.db"));
    // The path is relative, so the tool is started in the folder that holds Demo.
    const auto result = RunTool({"info", "--aliases", aliases_, "Demo/orders.db"}, {}, dir_.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(HasLine(result.out, "records\t18"));  // the folder's table, not the alias's
}

TEST_F(ToolTest, InfoOfAnEncryptedTableNeedsItsPassword) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    // RunTool drops the caller's DIDURIZA_ variables, so a password set in the developer's shell
    // cannot open the table here.
    const auto refused = RunTool({"info", table("encrypted.db")});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("Password required"), std::string::npos) << refused.err;

    const auto opened = RunTool({"info", "--password", "123", table("encrypted.db")});
    ASSERT_EQ(opened.exit_code, 0) << opened.err;
    EXPECT_TRUE(HasLine(opened.out, "encrypted\tyes"));
    EXPECT_TRUE(HasLine(opened.out, "records\t4"));
}

}  // namespace
}  // namespace diduriza::testing
