/*
 * Checks the text the dump command writes for sample tables: a header line, which --rows leaves
 * out, then one line per record with values separated by tabs. Each test first copies a sample's
 * files with CopyFamily, then runs the tool on the copy by path or by alias. Special marks stand
 * in for values that cannot be printed, \N for a blank and \E for one that could not be read, and
 * the latter also changes the exit code to 1.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

TEST_F(ToolTest, DumpWritesAHeaderThenOneLinePerRecordInPrimaryOrder) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    const auto result = RunTool({"dump", table("customer.db")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto lines = SplitLines(result.out);
    // The header and 55 records.
    ASSERT_EQ(lines.size(), 56u);
    EXPECT_EQ(lines[0].rfind("CustNo\tCompany\tAddr1\tAddr2\tCity\t", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("1221\tKauai Dive Shoppe\t4-976 Sugarloaf Hwy\tSuite 103\t", 0), 0u)
        << lines[1];
    EXPECT_NE(lines[1].find("\t1995-02-02 01:05:03.000"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("1231\tUnisco\tPO Box Z-547\t\\N\t", 0), 0u) << lines[2];
    EXPECT_EQ(lines[55].rfind("9841\t", 0), 0u) << lines[55];

    const auto rows = RunTool({"dump", "--rows", table("customer.db")});
    ASSERT_EQ(rows.exit_code, 0) << rows.err;
    // The + 1 skips the newline after the header, so --rows must give the rest byte for byte.
    EXPECT_EQ(rows.out, result.out.substr(lines[0].size() + 1));
}

TEST_F(ToolTest, DumpFollowsTheNamedIndex) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    // Opens the table through the fixture's alias file and puts options after the operand. The
    // first and last company show that the order is that of the index and not of CustNo.
    const auto result =
        RunTool({"dump", "--aliases", aliases_, "Demo:customer", "--index", "ByCompany", "--rows"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto lines = SplitLines(result.out);
    ASSERT_EQ(lines.size(), 55u);
    EXPECT_NE(lines.front().find("\tAction Club\t"), std::string::npos) << lines.front();
    EXPECT_NE(lines.back().find("\tWaterspout SCUBA Center\t"), std::string::npos) << lines.back();

    const auto missing = RunTool({"dump", table("customer.db"), "--index", "NoSuchIndex"});
    EXPECT_EQ(missing.exit_code, 2);
    // Not even the header may come out when the index does not exist.
    EXPECT_EQ(missing.out, "");
}

TEST_F(ToolTest, DumpOfAnEncryptedTableWithThePassword) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    const auto result =
        RunTool({"dump", "--rows", table("encrypted.db")}, {{"DIDURIZA_PASSWORD", "123"}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "1\tValue 1\n2\tValue 2\n3\tValue 3\n4\tLast one\n");
}

TEST_F(ToolTest, DumpMarksUnreadableValuesAndSaysSo) {
    CopyFamily("radstudio-10.4-dbdemos", "biolife");
    std::filesystem::resize_file(table("biolife.mb"), 4096);  // the blobs are gone
    const auto result = RunTool({"dump", "--rows", table("biolife.db")});
    // Code 1 and not 2: the dump did run, but has something to report.
    EXPECT_EQ(result.exit_code, 1);
    const auto lines = SplitLines(result.out);
    ASSERT_EQ(lines.size(), 28u);  // every record is still written
    // Species No 90020 in plain decimals.
    EXPECT_EQ(lines[0].rfind("90020\tTriggerfish\t", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("\\E"), std::string::npos) << lines[0];
    EXPECT_NE(result.err.find("could not be read"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace diduriza::testing
