// Batch moves large enough for the bulk path (and, for contrast, small ones
// that go row by row) against a model of each mode: the same rows, counts
// and refused rows either way; a large move rewrites the table whole, and a
// source row that fails part-way leaves what the row path leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "toolkit/exceptions.h"
#include "toolkit/table.h"
#include "tests/support/temp_dir.h"
#include "tests/toolkit/tablewrite_fixture.h"

namespace {

using diduriza::testing::AppendPeople;
using diduriza::testing::CreatePeople;
using diduriza::testing::RowsOf;
using diduriza::testing::TempDir;
using People = std::vector<std::pair<int, std::string>>;
using Rows = std::vector<std::string>;

struct Expected {
    Rows rows;
    int moved = 0;
    Rows refused;
};

// What each mode leaves, one source row after the other.
Expected Model(TBatchMode mode, const People& destination, const People& source) {
    std::map<int, std::string> table(destination.begin(), destination.end());
    Expected e;
    for (const auto& [id, name] : source) {
        const bool found = table.count(id) > 0;
        const std::string row = std::to_string(id) + "\t" + name;
        switch (mode) {
            case batAppend:
                if (found) {
                    e.refused.push_back(row);
                    continue;
                }
                table[id] = name;
                break;
            case batUpdate:
                if (!found) continue;
                table[id] = name;
                break;
            case batAppendUpdate:
                table[id] = name;
                break;
            case batDelete:
                if (!found) continue;
                table.erase(id);
                break;
            default:
                break;
        }
        ++e.moved;
    }
    for (const auto& [id, name] : table) e.rows.push_back(std::to_string(id) + "\t" + name);
    return e;
}

ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct BulkCase {
    const char* name;
    TBatchMode mode;
    int source_rows;  // from 256 on the bulk path
};

void PrintTo(const BulkCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchMoveSize : public ::testing::TestWithParam<BulkCase> {};

// Destination: even ids 0 .. 398; source (unkeyed, so ids repeat): ids
// scattered over 0 .. 299.
TEST_P(BatchMoveSize, GivesWhatTheModelGives) {
    const BulkCase& c = GetParam();
    People destination_people, source_people;
    for (int i = 0; i < 200; ++i) destination_people.push_back({2 * i, "d" + std::to_string(i)});
    for (int i = 0; i < c.source_rows; ++i)
        source_people.push_back({(i * 37) % 300, "s" + std::to_string(i)});
    TempDir dir;
    TTable source(nullptr), destination(nullptr);
    CreatePeople(source, dir.path(), "SOURCE", false);
    source.Open();
    AppendPeople(source, source_people);
    source.Close();
    CreatePeople(destination, dir.path(), "DEST");
    destination.Open();
    AppendPeople(destination, destination_people);
    const ino_t before = InodeOf(dir.file("DEST.DB"));
    std::vector<std::pair<uint64_t, uint64_t>> told;
    destination.SetOnBatchMoveProgress(
        [&](uint64_t done, uint64_t total) { told.emplace_back(done, total); });

    const TBatchMoveResult result = destination.BatchMove(source, c.mode);
    // Every source row read is told, the last with the whole count.
    const auto rows = static_cast<uint64_t>(c.source_rows);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), std::make_pair(rows, rows));
    const Expected expected = Model(c.mode, destination_people, source_people);
    EXPECT_EQ(result.moved, expected.moved);
    EXPECT_EQ(result.key_violations, static_cast<int>(expected.refused.size()));
    EXPECT_EQ(result.refused_rows, expected.refused);
    ASSERT_TRUE(destination.Active());
    EXPECT_EQ(RowsOf(destination), expected.rows);
    // The bulk path puts a new family in place; the row path writes into the old one.
    EXPECT_EQ(InodeOf(dir.file("DEST.DB")) != before, c.source_rows >= 256);
}

INSTANTIATE_TEST_SUITE_P(Modes, BatchMoveSize,
                         ::testing::Values(BulkCase{"AppendLarge", batAppend, 400},
                                           BulkCase{"AppendSmall", batAppend, 100},
                                           BulkCase{"UpdateLarge", batUpdate, 400},
                                           BulkCase{"UpdateSmall", batUpdate, 100},
                                           BulkCase{"AppendUpdateLarge", batAppendUpdate, 400},
                                           BulkCase{"AppendUpdateSmall", batAppendUpdate, 100},
                                           BulkCase{"DeleteLarge", batDelete, 400},
                                           BulkCase{"DeleteSmall", batDelete, 100},
                                           BulkCase{"AtTheThreshold", batAppend, 256}),
                         [](const ::testing::TestParamInfo<BulkCase>& p) { return p.param.name; });

// SOURCE in the folder, keyed, with the rows i, "s<i>" for i from 0 on.
void MakeNumberedSource(TTable& source, const std::string& folder, int rows) {
    People people;
    for (int i = 0; i < rows; ++i) people.push_back({i, "s" + std::to_string(i)});
    CreatePeople(source, folder, "SOURCE");
    source.Open();
    AppendPeople(source, people);
    source.Close();
}

// The writes that put a new family in the table's place (a bulk move, a
// copy onto the table) keep the modes of the files they replace: a table
// only its owner may read stays so.
TEST(BatchMoveLarge, ReplacedFilesKeepTheirModes) {
    for (const TBatchMode mode : {batAppend, batCopy}) {
        SCOPED_TRACE(mode == batCopy ? "batCopy" : "batAppend");
        TempDir dir;
        TTable source(nullptr), destination(nullptr);
        MakeNumberedSource(source, dir.path(), 400);
        CreatePeople(destination, dir.path(), "DEST");
        for (const char* name : {"DEST.DB", "DEST.PX"}) ::chmod(dir.file(name).c_str(), 0600);
        const ino_t before = InodeOf(dir.file("DEST.DB"));
        destination.BatchMove(source, mode);
        destination.Close();
        EXPECT_NE(InodeOf(dir.file("DEST.DB")), before);
        for (const char* name : {"DEST.DB", "DEST.PX"}) {
            struct stat st {};
            ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
    }
}

// A copy tells of its source rows as it reads them: every few thousand and
// the last, in order.
TEST(BatchMoveLarge, ACopyTellsOfTheRowsItReads) {
    TempDir dir;
    TTable source(nullptr), destination(nullptr);
    MakeNumberedSource(source, dir.path(), 9000);
    destination.SetTableName(dir.file("DEST"));
    std::vector<std::pair<uint64_t, uint64_t>> told;
    destination.SetOnBatchMoveProgress(
        [&](uint64_t done, uint64_t total) { told.emplace_back(done, total); });
    EXPECT_EQ(destination.BatchMove(source, batCopy).moved, 9000);
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {4096, 9000}, {8192, 9000}, {9000, 9000}};
    EXPECT_EQ(told, expected);
}

// While another TTable of this process has the destination open, a whole
// rewrite could not be put in place: the large move goes row by row.
TEST(BatchMoveLarge, ADestinationOpenElsewhereHereGoesRowByRow) {
    People source_people;
    for (int i = 0; i < 300; ++i) source_people.push_back({i, "s" + std::to_string(i)});
    TempDir dir;
    TTable source(nullptr), destination(nullptr), reader(nullptr);
    CreatePeople(source, dir.path(), "SOURCE");
    source.Open();
    AppendPeople(source, source_people);
    source.Close();
    CreatePeople(destination, dir.path(), "DEST");
    reader.SetTableName(dir.file("DEST"));
    reader.Open();
    const ino_t before = InodeOf(dir.file("DEST.DB"));
    EXPECT_EQ(destination.BatchMove(source, batAppend).moved, 300);
    EXPECT_EQ(InodeOf(dir.file("DEST.DB")), before);
    destination.Open();
    EXPECT_EQ(RowsOf(destination), Model(batAppend, {}, source_people).rows);
}

// A large move whose 300th source row does not convert: the rows before it
// are moved and the failure is raised, as row by row.
TEST(BatchMoveLarge, ARowThatFailsPartWayKeepsTheRowsBeforeIt) {
    TempDir dir;
    TTable source(nullptr), destination(nullptr);
    source.SetTableName(dir.file("TEXTS"));
    source.FieldDefs().Add("Number", ftString, 10);
    source.FieldDefs().Add("Label", ftString, 10);
    source.CreateTable();
    source.Open();
    for (int i = 0; i < 400; ++i) {
        source.Append();
        source.Fields(0).SetAsString(i == 299 ? "twelve" : std::to_string(i));
        source.Fields(1).SetAsString("t" + std::to_string(i));
        source.Post();
    }
    source.Close();
    CreatePeople(destination, dir.path(), "DEST");
    EXPECT_THROW(destination.BatchMove(source, batAppend), EDatabaseError);
    destination.Open();
    EXPECT_EQ(destination.RecordCount(), 299);
}

// Between tables of one layout most rows move as their bytes; rows whose
// text is beyond ASCII go through their values. Both arrive as they were.
TEST(BatchMoveLarge, RowsOfOneLayoutArriveAsTheyWere) {
    People people;
    for (int i = 0; i < 300; ++i)
        people.push_back({(i * 37) % 300, i % 3 == 0 ? "M\u00fcller " + std::to_string(i)
                                                     : "s" + std::to_string(i)});
    TempDir dir;
    TTable source(nullptr), destination(nullptr);
    CreatePeople(source, dir.path(), "SOURCE");
    source.Open();
    AppendPeople(source, people);
    const Rows rows = RowsOf(source);
    source.Close();
    CreatePeople(destination, dir.path(), "DEST");
    EXPECT_EQ(destination.BatchMove(source, batAppend).moved, 300);
    destination.Open();
    EXPECT_EQ(RowsOf(destination), rows);
}

}  // namespace
