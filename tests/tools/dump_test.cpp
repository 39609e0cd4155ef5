// The tool's dump against pxlib's reading (pxdump) of every sample where
// pxlib reads right, and the exit codes of dump and check on a damaged copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paradox/table.h"
#include "tests/paradox/truth/damage.h"
#include "tests/paradox/truth/pxdump_compare.h"
#include "tests/paradox/truth/sample_catalog.h"
#include "tests/paradox/truth/table_reading.h"
#include "tests/support/temp_dir.h"

namespace diduriza::tool {
namespace {

using namespace testing::truth;

std::string ToolPath() {
    return testing::BinDir() + "/diduriza";
}

class DumpAgreementTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DumpAgreementTest, RowsEqualPxdumpWherePxlibIsRight) {
    if (!ProgramExists(ToolPath()) || !ProgramExists(PxdumpPath()))
        GTEST_SKIP() << "tools not built";
    const std::string& relative = GetParam();
    // The returned text is the reason why pxlib cannot serve as the yardstick for this sample;
    // empty means that it can.
    std::string unfit = PxlibUnfitFor(relative);
    if (!unfit.empty()) GTEST_SKIP() << unfit;
    // The password goes along for every sample, encrypted or not, so one command line serves them
    // all. The table is opened below with the same password to get the column information for the
    // comparison.
    CommandOutput dump = RunProgram(
        ToolPath(), {"--password", "123", "dump", testing::SamplePath(relative), "--rows"});
    ASSERT_EQ(dump.exit_code, 0);
    px::OpenOptions options;
    options.passwords = {"123"};
    auto table = px::Table::Open(testing::SamplePath(relative), options);
    std::vector<std::string> differences =
        DifferencesFromPxdump(relative, dump.lines, table->Info());
    // Prints at most 20 differences to keep the log readable; the check on the size below still
    // gives the full count.
    for (size_t i = 0; i < differences.size() && i < 20; ++i)
        ADD_FAILURE() << relative << " " << differences[i];
    EXPECT_EQ(differences.size(), 0u);
}

// googletest takes only letters, digits and underscores in a parameter's name, so the sample paths
// cannot be used as they are.
INSTANTIATE_TEST_SUITE_P(Samples, DumpAgreementTest, ::testing::ValuesIn(AllSampleTables()),
                         [](const auto& p) { return TestNameOf(p.param); });

TEST(DumpExitCodes, DamagedCopyIsReportedByDumpAndCheck) {
    if (!ProgramExists(ToolPath())) GTEST_SKIP() << "tool not built";
    testing::TempDir dir;
    FamilyCopy family(testing::SamplePath("radstudio-10.4-dbdemos/customer.db"), dir.path());
    // Both commands must first succeed on the untouched copy, so that the failures below can only
    // come from the changed byte.
    EXPECT_EQ(RunProgram(ToolPath(), {"check", family.db_path()}).exit_code, 0);
    EXPECT_EQ(RunProgram(ToolPath(), {"dump", family.db_path(), "--rows"}).exit_code, 0);

    std::string damaged = family.Original(".db");
    // Overwrites the eighth byte of the .db file. Only the copy in the temporary folder is
    // written, never the sample.
    damaged[7] = '!';
    family.WriteToDisk(".db", damaged);
    // For dump any failing code will do, while check must return exactly 1, its code for problems
    // found, and print at least one line.
    EXPECT_NE(RunProgram(ToolPath(), {"dump", family.db_path(), "--rows"}).exit_code, 0);
    CommandOutput check = RunProgram(ToolPath(), {"check", family.db_path()});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_FALSE(check.lines.empty()) << "check names no problem";
}

}  // namespace
}  // namespace diduriza::tool
