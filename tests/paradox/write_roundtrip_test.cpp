// Tables we write, of every field type, level, key kind, blob size class and
// with a password, read back by our reader with the values written, clean
// under the integrity check, and read by pxdump (pxlib) with the same rows
// outside pxlib's known faults.
#include <gtest/gtest.h>

#include <algorithm>

#include "paradox/write/table_writer.h"
#include "tests/paradox/truth/pxdump_compare.h"
#include "tests/paradox/write_fixture.h"

namespace diduriza::px {
namespace {

using testing::TempDir;
using namespace testing::writing;

// One table to write, with what the reader must report about it. The name becomes the suffix of
// the generated test's name, so it has to be unique in the list and hold only letters, digits or
// underscores.
struct RoundTripCase {
    const char* name;
    TableDescription description;
    int rows;
    // Level in tens, so 35 is level 3.5. Only one case sets description.level itself; in the
    // others this pins the level the writer arrives at when none is given.
    int expected_level;
};

FieldSpec F(const char* name, FieldType type, int size = 0) {
    return {name, type, size};
}

// Each block builds its own description and copies it into the list, so no setting leaks from one
// case into the next.
std::vector<RoundTripCase> Cases() {
    std::vector<RoundTripCase> cases;
    {
        TableDescription d;  // level 4 types, keyed on Alpha
        d.fields = {F("Code", FieldType::kAlpha, 10), F("Name", FieldType::kAlpha, 40),
                    F("Born", FieldType::kDate),      F("Count", FieldType::kShort),
                    F("Price", FieldType::kMoney),    F("Ratio", FieldType::kNumber)};
        d.key_fields = 1;
        cases.push_back({"Level4KeyedAlpha", d, 300, 40});
    }
    {
        TableDescription d;  // every level 5 type, keyed on two fields
        d.fields = {F("Id", FieldType::kLong),         F("Sub", FieldType::kShort),
                    F("Auto", FieldType::kAutoInc),    F("At", FieldType::kTime),
                    F("Stamp", FieldType::kTimestamp), F("Ok", FieldType::kLogical),
                    F("Amount", FieldType::kBcd, 2),   F("Whole", FieldType::kBcd, 0),
                    F("Raw", FieldType::kBytes, 12),   F("Label", FieldType::kAlpha, 20)};
        // The key is the first key_fields fields in order, here Id then Sub.
        d.key_fields = 2;
        cases.push_back({"Level5AllTypes", d, 500, 50});
    }
    {
        TableDescription d;  // blobs of every type and size class, unkeyed
        d.fields = {F("N", FieldType::kLong),       F("Memo", FieldType::kMemo, 20),
                    F("Bin", FieldType::kBlob, 10), F("Fmt", FieldType::kFmtMemo, 30),
                    F("Ole", FieldType::kOle, 15),  F("Pic", FieldType::kGraphic, 12)};
        cases.push_back({"BlobsUnkeyed", d, 150, 50});
    }
    {
        TableDescription d;  // level 7 with secondary indexes of every kind, keyed, many blocks
        d.fields = {F("Id", FieldType::kLong), F("City", FieldType::kAlpha, 20),
                    F("Zip", FieldType::kShort), F("When", FieldType::kDate),
                    F("Memo", FieldType::kMemo, 11)};
        d.key_fields = 1;
        // IdUnique begins with the key field Id, so no two rows can share its value and the test
        // may expect no violations.
        d.indexes = {{"", {"City"}},
                     {"ByZipCity", {"Zip", "City"}},
                     {"CityNoCase", {"City"}, true, false, false, true},
                     {"WhenDown", {"When"}, true, true, false, false},
                     {"IdUnique", {"Id", "Zip"}, true, false, true, false},
                     {"Loose", {"Zip"}, false}};
        cases.push_back({"Level7Indexes", d, 2500, 70});
    }
    {
        TableDescription d;  // unkeyed with non-maintained indexes
        d.fields = {F("Name", FieldType::kAlpha, 12), F("Value", FieldType::kNumber)};
        // Both pass false for the maintained flag, since Paradox maintains secondary indexes only
        // on keyed tables.
        d.indexes = {{"", {"Name"}, false}, {"ByValue", {"Value", "Name"}, false}};
        cases.push_back({"UnkeyedIndexes", d, 400, 40});
    }
    {
        TableDescription d;  // encrypted, with blobs and an index
        d.fields = {F("Id", FieldType::kLong), F("Secret", FieldType::kAlpha, 30),
                    F("Notes", FieldType::kMemo, 15)};
        d.key_fields = 1;
        d.password = "s3cret";
        d.indexes = {{"", {"Secret"}}};
        cases.push_back({"Encrypted", d, 200, 50});
    }
    {
        TableDescription d;  // level 3.5: no blobs, no level 5 types
        d.fields = {F("Code", FieldType::kShort), F("Name", FieldType::kAlpha, 25),
                    F("Money", FieldType::kMoney)};
        d.key_fields = 1;
        d.level = 35;
        d.code_page = 437;
        d.sort_order = "ascii";
        cases.push_back({"Level35", d, 120, 35});
    }
    {
        TableDescription d;  // an empty table of each file kind
        d.fields = {F("Id", FieldType::kLong), F("Name", FieldType::kAlpha, 8),
                    F("M", FieldType::kMemo, 11)};
        d.key_fields = 1;
        d.indexes = {{"", {"Name"}}, {"Both", {"Name", "Id"}}};
        // With 0 rows the read loop never runs and row stays 0, while the index counts and the
        // integrity check still apply. The walk through the .PX is left out for this case.
        cases.push_back({"Empty", d, 0, 50});
    }
    {
        TableDescription d;  // large blocks
        d.fields = {F("Id", FieldType::kAlpha, 200), F("Rest", FieldType::kAlpha, 255)};
        d.key_fields = 1;
        d.block_size = 16384;
        // A record takes 200 + 255 = 455 bytes. After the 6-byte block header, 16378 bytes hold at
        // most 35 of them, so 700 rows need at least 20 blocks.
        cases.push_back({"BigBlocks", d, 700, 40});
    }
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTripCase. Failure messages then show the case name instead of raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(WriteRoundTrip, ReadBackEqualCleanAndPxlibAgrees) {
    const RoundTripCase& c = GetParam();
    TempDir dir;
    // Rows go in out of key order: the writer sorts keyed tables.
    std::vector<int> order(static_cast<size_t>(c.rows));
    for (int i = 0; i < c.rows; ++i) order[static_cast<size_t>(i)] = i;
    // With 300 keyed rows, number 299 goes in first and number 0 last. An unkeyed table keeps the
    // order of insertion, so its rows must go in ascending for the read loop to meet row 0 first.
    if (c.description.key_fields > 0) std::reverse(order.begin(), order.end());
    size_t next = 0;
    const WriteResult result =
        WriteTable(dir.path(), "T", c.description, [&](std::vector<Value>* row) {
            // Returning false ends the input. The counter is captured by reference, so each call
            // hands over the next row.
            if (next == order.size()) return false;
            *row = MakeRow(c.description, order[next++]);
            return true;
        });
    EXPECT_EQ(result.records, static_cast<uint64_t>(c.rows));
    EXPECT_TRUE(result.key_violations.empty());

    OpenOptions options;
    if (!c.description.password.empty()) options.passwords = {c.description.password};
    const std::string db = dir.file("T.DB");
    auto table = Table::Open(db, options);
    EXPECT_EQ(table->Info().level, c.expected_level);
    ASSERT_EQ(table->Info().record_count, static_cast<uint32_t>(c.rows));
    auto cursor = table->OpenCursor();
    int row = 0;
    for (bool ok = cursor->First(); ok; ok = cursor->Next(), ++row) {
        // The expected row is made again from its number instead of being kept, so MakeRow must
        // give the same values for the same description and number. Its keys must also ascend with
        // the number, or the sorted table would not match.
        const std::vector<Value> want = MakeRow(c.description, row);
        for (size_t f = 0; f < want.size(); ++f) {
            const std::string m =
                Mismatch(c.description.fields[f], want[f], cursor->Field(static_cast<int>(f)));
            ASSERT_EQ(m, "") << "row " << row;
        }
    }
    EXPECT_EQ(row, c.rows);
    // A keyed table lists its primary index as well: Level7Indexes gives 6 + 1 = 7, UnkeyedIndexes
    // 2 + 0 = 2.
    EXPECT_EQ(table->Indexes().size(),
              c.description.indexes.size() + (c.description.key_fields > 0 ? 1 : 0));
    for (const IndexInfo& index : table->Indexes()) {
        if (index.primary) continue;
        // The index is selected before the cursor is opened, so the count is asked of a cursor in
        // that index's order. The table stays on the last index afterwards; below, only its Info()
        // is used.
        table->SelectIndex(index.name);
        EXPECT_EQ(table->OpenCursor()->RecordCount(), static_cast<uint32_t>(c.rows)) << index.name;
    }
    EXPECT_EQ(Problems(db, options), "");

    // The skip stands after the checks of our own reader, so those still run and can fail where
    // pxlib's tool is absent.
    if (!HaveTool("pxdump")) GTEST_SKIP() << "pxdump not built";
    const ToolOutput dump = RunTool("pxdump", {"--rows-only", "--no-blobs", db});
    // Without the .MB pxdump cannot give blobs beyond the leader (exit 4);
    // every other column is compared.
    ASSERT_TRUE(dump.exit_code == 0 || (dump.exit_code == 4 && table->Info().has_blob_fields))
        << dump.exit_code;
    // The rows are read afresh from the path, not through the table above, whose selected index
    // may by now be a secondary one.
    const std::vector<std::string> ours = OurRows(db, options);
    // Equal counts are asserted, not just expected, because the loop indexes dump.lines by our row
    // number; the cell counts below guard theirs[f] in the same way.
    ASSERT_EQ(dump.lines.size(), ours.size());
    const TableInfo& info = table->Info();
    for (size_t r = 0; r < ours.size(); ++r) {
        const std::vector<std::string> theirs = SplitTabs(dump.lines[r]);
        const std::vector<std::string> mine = SplitTabs(ours[r]);
        ASSERT_EQ(theirs.size(), mine.size());
        for (size_t f = 0; f < mine.size(); ++f) {
            const FieldType t = info.fields[f].type;
            // pxlib's faults: blobs (it cannot open a .MB), BCD digits.
            if (IsBlobType(t) || t == FieldType::kBcd) continue;
            // Only pxdump's cell is converted before the comparison; our text is compared as it
            // stands.
            EXPECT_EQ(testing::truth::PxdumpCellAsRead(theirs[f], info.fields[f], info), mine[f])
                << "row " << r << " field " << info.fields[f].name;
        }
    }
    // An unkeyed table has no .PX to walk, and an empty one has no rows to compare.
    if (c.description.key_fields > 0 && c.rows > 0) {
        // pxlib walks our primary index to the same rows.
        const ToolOutput via_px =
            RunTool("pxdump", {"--rows-only", "--no-blobs", "--px", dir.file("T.PX"), db});
        EXPECT_EQ(via_px.exit_code, dump.exit_code);
        // Whole lines are compared here, blob and BCD columns included: both sides come from
        // pxdump, so its faults show up alike in each.
        EXPECT_EQ(via_px.lines, dump.lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, WriteRoundTrip, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& i) {
                             return i.param.name;
                         });

}  // namespace
}  // namespace diduriza::px
