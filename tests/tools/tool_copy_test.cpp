// diduriza copy of every sample family: the copy dumps the same rows, checks
// clean, and reads the same in pxlib (where pxlib reads the source right).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "paradox/table.h"
#include "toolkit/table.h"
#include "tests/paradox/truth/damage.h"
#include "tests/paradox/truth/pxdump_compare.h"
#include "tests/paradox/truth/sample_catalog.h"
#include "tests/paradox/truth/table_reading.h"
#include "tests/support/temp_dir.h"

namespace diduriza::tool {
namespace {

using namespace testing::truth;

// Tests that run the tool skip themselves when no program exists at this path.
std::string ToolPath() {
    return testing::BinDir() + "/diduriza";
}

CommandOutput Tool(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"--password", "123"};
    words.insert(words.end(), args.begin(), args.end());
    return RunProgram(ToolPath(), words);
}

// pxdump's rows with the columns pxlib reads wrong in this sample, and the
// blobs, blanked out.
std::vector<std::string> PxdumpRows(const std::string& relative, const std::string& db_path,
                                    const px::TableInfo& info) {
    CommandOutput dump = RunProgram(PxdumpPath(), {"--rows-only", db_path});
    EXPECT_EQ(dump.exit_code, 0) << db_path;
    std::set<std::string> skipped;
    // The known faults are listed by table and column, and those for other samples are passed
    // over.
    for (const PxlibFault& fault : PxlibFaults()) {
        if (fault.table == relative) skipped.insert(fault.column);
    }
    std::vector<std::string> rows;
    for (const std::string& line : dump.lines) {
        std::vector<std::string> values = SplitTabs(line);
        std::string row;
        // Values and fields are paired by position, and the shorter of the two lists ends the row,
        // so a line with too many or too few values reads past neither.
        for (size_t f = 0; f < values.size() && f < info.fields.size(); ++f) {
            const px::FieldInfo& field = info.fields[f];
            // A blanked value becomes "-" and keeps its place, so the other columns still line up.
            // A row of 7, Fish and a blob comes out as 7, Fish and -, each followed by a tab.
            const bool blank = px::IsBlobType(field.type) || skipped.count(field.name) > 0;
            row += (blank ? std::string("-") : values[f]) + "\t";
        }
        rows.push_back(row);
    }
    return rows;
}

// The parameter is a sample table's path relative to the sample folder.
class CopyCommandTest : public ::testing::TestWithParam<std::string> {};

// Works on a copy of the sample's files. The source's dump is the measure for the copy's dump, and
// then pxdump, a reader independent of the tool, compares the two again.
TEST_P(CopyCommandTest, CopyDumpsTheSameRowsAndChecksClean) {
    if (!ProgramExists(ToolPath())) GTEST_SKIP() << "tool not built";
    const std::string& relative = GetParam();
    testing::TempDir dir;
    FamilyCopy family(testing::SamplePath(relative), dir.path());
    const std::string copy = dir.file("COPY.DB");

    const CommandOutput copied = Tool({"copy", family.db_path(), copy});
    ASSERT_EQ(copied.exit_code, 0) << relative;
    const CommandOutput source_rows = Tool({"dump", family.db_path(), "--rows"});
    const CommandOutput copy_rows = Tool({"dump", copy, "--rows"});
    // The source's own exit code is the measure here and not 0, so a sample whose dump reports
    // trouble still fits, provided its copy reports the same.
    EXPECT_EQ(copy_rows.exit_code, source_rows.exit_code);
    EXPECT_EQ(copy_rows.lines, source_rows.lines);
    const CommandOutput check = Tool({"check", copy});
    EXPECT_EQ(check.exit_code, 0) << relative;
    // Turns up to ten lines of the check into failures of their own, which shows the findings in
    // the log. A check that prints something therefore fails the test even with exit code 0.
    for (size_t i = 0; i < check.lines.size() && i < 10; ++i) ADD_FAILURE() << check.lines[i];

    // The comparison with pxlib is an extra: it is left out where pxdump is not there or the
    // catalog gives a reason why pxlib cannot serve for this sample.
    if (!ProgramExists(PxdumpPath()) || !PxlibUnfitFor(relative).empty()) return;
    px::OpenOptions options;
    options.passwords = {"123"};
    // The fields are read once, from the source, and used for both dumps, so the same columns are
    // blanked on either side.
    const px::TableInfo info = px::Table::Open(family.db_path(), options)->Info();
    EXPECT_EQ(PxdumpRows(relative, copy, info), PxdumpRows(relative, family.db_path(), info));
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so the paths go
// through TestNameOf.
INSTANTIATE_TEST_SUITE_P(Samples, CopyCommandTest, ::testing::ValuesIn(AllSampleTables()),
                         [](const auto& p) { return TestNameOf(p.param); });

TEST(CopyCommand, CannotRunWithoutTwoTablesOrASource) {
    if (!ProgramExists(ToolPath())) GTEST_SKIP() << "tool not built";
    testing::TempDir dir;
    EXPECT_EQ(Tool({"copy", dir.file("A.DB")}).exit_code, 2);
    EXPECT_EQ(Tool({"copy", dir.file("MISSING.DB"), dir.file("B.DB")}).exit_code, 2);
    // A copy that fails for want of a source must not leave a destination behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("B.DB")));
}

TEST(CopyCommand, ReplacesAnExistingDestination) {
    if (!ProgramExists(ToolPath())) GTEST_SKIP() << "tool not built";
    testing::TempDir dir;
    FamilyCopy country(testing::SamplePath("radstudio-10.4-dbdemos/country.db"), dir.path());
    FamilyCopy customer(testing::SamplePath("radstudio-10.4-dbdemos/customer.db"), dir.path());
    // The destination is itself a table with other fields, in the same folder as the source.
    // Afterwards it has to read as country and check clean under customer's name.
    ASSERT_EQ(Tool({"copy", country.db_path(), customer.db_path()}).exit_code, 0);
    EXPECT_EQ(Tool({"dump", customer.db_path()}).lines, Tool({"dump", country.db_path()}).lines);
    EXPECT_EQ(Tool({"check", customer.db_path()}).exit_code, 0);
}

// A keyed source whose .DB holds one key twice (patched in): the copy keeps
// the first, reports the refused row and exits 1.
TEST(CopyCommand, KeyViolationsAreReportedWithExitOne) {
    if (!ProgramExists(ToolPath())) GTEST_SKIP() << "tool not built";
    testing::TempDir dir;
    TTable people(nullptr);
    people.SetTableName(dir.file("PEOPLE"));
    people.FieldDefs().Add("Id", ftInteger);
    people.FieldDefs().Add("Name", ftString, 10);
    // The primary index makes Id the key, without which two equal values would break no rule.
    people.IndexDefs().Add("", "Id", {ixPrimary});
    people.CreateTable();
    people.Open();
    for (const auto& [id, name] : {std::pair{1, "Ann"}, std::pair{2, "Bob"}}) {
        people.Append();
        people.FieldByName("Id").SetAsInteger(id);
        people.FieldByName("Name").SetAsString(name);
        people.Post();
    }
    // Closed before the file is read and patched, so that the table is not open while its bytes
    // change underneath it.
    people.Close();
    std::string bytes = ReadFileBytes(dir.file("PEOPLE.DB"));
    // The key 2 is stored high byte first with the sign bit flipped, then the name follows. The
    // length is given because the zero bytes would end a plain C string, and the literal is split
    // because the B of Bob would be read as another hex digit of \x02.
    const std::string second(
        "\x80\x00\x00\x02"
        "Bob",
        7);
    const size_t at = bytes.find(second);
    ASSERT_NE(at, std::string::npos);
    // Offset 3 is the key's last byte, so Bob's 2 becomes 1, the key Ann already has.
    bytes[at + 3] = '\x01';
    WriteFileBytes(dir.file("PEOPLE.DB"), bytes);

    const CommandOutput copied = Tool({"copy", dir.file("PEOPLE.DB"), dir.file("COPY.DB")});
    EXPECT_EQ(copied.exit_code, 1);
    EXPECT_EQ(Tool({"dump", dir.file("COPY.DB"), "--rows"}).lines,
              std::vector<std::string>{"1\tAnn"});
}

// A logical byte of 133 in the source's second row (fields/logical.db keeps
// its four values from offset 2054): the copy leaves that row out, says so
// and exits 1, and what it wrote checks clean.
TEST(CopyCommand, RowsWithInvalidValuesAreRefusedWithExitOne) {
    if (!ProgramExists(ToolPath())) GTEST_SKIP() << "tool not built";
    testing::TempDir dir;
    FamilyCopy family(testing::SamplePath("paradoxdriver-testdata/fields/logical.db"), dir.path());
    std::string bytes = family.Original(".db");
    // Pins the offset: should the sample change, the test stops here and does not patch some other
    // byte.
    ASSERT_EQ(bytes.substr(2054, 4), "\x81\x80\x81\x81");
    bytes[2055] = '\x85';
    family.WriteToDisk(".db", bytes);
    // Shows that the damage is one the check sees in the source, which gives the clean check of
    // the copy at the end its meaning.
    ASSERT_EQ(Tool({"check", family.db_path()}).exit_code, 1);

    const std::string copy = dir.file("COPY.DB");
    const CommandOutput copied = Tool({"copy", family.db_path(), copy});
    EXPECT_EQ(copied.exit_code, 1);
    // Of the four rows the second is refused, which leaves three. It held the one 0x80 among 0x81
    // bytes, so the rows left all read true.
    EXPECT_EQ(copied.lines, std::vector<std::string>{"copied\t3"});
    EXPECT_EQ(Tool({"dump", copy, "--rows"}).lines,
              (std::vector<std::string>{"true", "true", "true"}));
    EXPECT_EQ(Tool({"check", copy}).exit_code, 0);
}

struct StaleIndex {
    const char* table;
    const char* index;
    // Decides what dumping the source by this index must give: exit code 2 when true, 0 when
    // false.
    bool maintained;
};

class CopyStaleIndexTest : public ::testing::TestWithParam<StaleIndex> {};

// The three samples whose index ships out of date: the source refuses a
// maintained one (and brings one the engine does not maintain up to date in
// memory), the copy has it rebuilt from the rows and walks every row in it.
TEST_P(CopyStaleIndexTest, CopyRebuildsTheIndex) {
    if (!ProgramExists(ToolPath())) GTEST_SKIP() << "tool not built";
    testing::TempDir dir;
    FamilyCopy family(testing::SamplePath(GetParam().table), dir.path());
    const std::string copy = dir.file("COPY.DB");
    const CommandOutput copied = Tool({"copy", family.db_path(), copy});
    ASSERT_EQ(copied.exit_code, 0);
    const CommandOutput source =
        Tool({"dump", family.db_path(), "--index", GetParam().index, "--rows"});
    EXPECT_EQ(source.exit_code, GetParam().maintained ? 2 : 0);
    CommandOutput by_index = Tool({"dump", copy, "--index", GetParam().index, "--rows"});
    ASSERT_EQ(by_index.exit_code, 0);
    // A maintained index gives no rows from the source to compare with. For the others both dumps
    // must agree in order too, as the lines are compared as lists.
    if (!GetParam().maintained) {
        EXPECT_EQ(source.lines, by_index.lines);
    }
    CommandOutput rows = Tool({"dump", copy, "--rows"});
    // The index has its own order, so the rows are compared without regard to order. A multiset
    // still counts equal rows, where a set would hide the loss of one of two.
    std::multiset<std::string> indexed(by_index.lines.begin(), by_index.lines.end());
    EXPECT_EQ(indexed, std::multiset<std::string>(rows.lines.begin(), rows.lines.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, CopyStaleIndexTest,
    ::testing::Values(StaleIndex{"pxlib-testdata-2003/TypSammlung.DB", "Zähler", false},
                      StaleIndex{"radstudio-10.4-dbdemos/events.db", "Date_Time", true},
                      StaleIndex{"paradoxdriver-testdata/joins/case.db", "C", false}));

}  // namespace
}  // namespace diduriza::tool
