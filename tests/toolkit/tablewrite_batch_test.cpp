/*
 * Moves rows between two tables with BatchMove and checks the outcome in each mode, then tests
 * emptying and renaming a table. The tables live in a TempDir of their test and are either built
 * by CreatePeople or copied from a sample family. The usual path is create, open, append and move,
 * after which the tables are read back through RowsOf and compared with literal rows or with each
 * other. RowsOf needs an open table, which is why closed ones are opened after the move.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/dbi_errors.h"
#include "toolkit/exceptions.h"
#include "toolkit/table.h"
#include "tests/support/temp_dir.h"
#include "tests/toolkit/tablewrite_fixture.h"

namespace {

using diduriza::testing::AppendPeople;
using diduriza::testing::CopySample;
using diduriza::testing::CreatePeople;
using diduriza::testing::RowsOf;
using diduriza::testing::TempDir;
using Rows = std::vector<std::string>;

// expected lists the destination in RowsOf order, which is key order when keyed_destination is
// true and append order when it is not. moved counts the source rows that took effect, and
// key_violations those refused because their key was taken; a row skipped for lack of a match is
// in neither.
struct BatchCase {
    const char* name;
    TBatchMode mode;
    bool keyed_destination;
    Rows expected;
    int moved;
    int key_violations;
};

class BatchMoveMode : public ::testing::TestWithParam<BatchCase> {};

// Destination 1 a, 2 b; source 2 B, 3 C.
TEST_P(BatchMoveMode, GivesTheExpectedDestination) {
    const BatchCase& c = GetParam();
    TempDir dir;
    TTable source(nullptr), destination(nullptr);
    CreatePeople(source, dir.path(), "SOURCE");
    source.Open();
    AppendPeople(source, {{2, "B"}, {3, "C"}});
    CreatePeople(destination, dir.path(), "DEST", c.keyed_destination);
    destination.Open();
    AppendPeople(destination, {{1, "a"}, {2, "b"}});
    const TBatchMoveResult result = destination.BatchMove(source, c.mode);
    EXPECT_EQ(result.moved, c.moved);
    EXPECT_EQ(result.key_violations, c.key_violations);
    EXPECT_EQ(static_cast<int>(result.refused_rows.size()), c.key_violations);
    ASSERT_TRUE(destination.Active());  // reopened as it was
    EXPECT_EQ(RowsOf(destination), c.expected);
    EXPECT_EQ(RowsOf(source), (Rows{"2\tB", "3\tC"}));
}

// With a keyed destination batAppend refuses 2 B because 2 b holds the key, and adds 3 C, giving
// moved 1 and one violation. batUpdate overwrites 2 and passes over 3, batAppendUpdate does both,
// and batDelete removes 2 and leaves 1. batCopy discards the old rows, so 1 a is gone. Without a
// key nothing collides, hence two rows with Id 2.
INSTANTIATE_TEST_SUITE_P(
    Modes, BatchMoveMode,
    ::testing::Values(
        BatchCase{"Append", batAppend, true, {"1\ta", "2\tb", "3\tC"}, 1, 1},
        BatchCase{"AppendUnkeyed", batAppend, false, {"1\ta", "2\tb", "2\tB", "3\tC"}, 2, 0},
        BatchCase{"Update", batUpdate, true, {"1\ta", "2\tB"}, 1, 0},
        BatchCase{"AppendUpdate", batAppendUpdate, true, {"1\ta", "2\tB", "3\tC"}, 2, 0},
        BatchCase{"Delete", batDelete, true, {"1\ta"}, 1, 0},
        BatchCase{"Copy", batCopy, true, {"2\tB", "3\tC"}, 2, 0},
        BatchCase{"CopyOverUnkeyed", batCopy, false, {"2\tB", "3\tC"}, 2, 0}),
    [](const ::testing::TestParamInfo<BatchCase>& param) { return param.param.name; });

TEST(BatchMove, KeyedModesRefuseAnUnkeyedDestination) {
    TempDir dir;
    TTable source(nullptr), destination(nullptr);
    CreatePeople(source, dir.path(), "SOURCE");
    CreatePeople(destination, dir.path(), "DEST", false);
    for (TBatchMode mode : {batUpdate, batAppendUpdate, batDelete}) {
        try {
            destination.BatchMove(source, mode);
            // ADD_FAILURE records the failure without leaving the test, so the remaining modes are
            // still tried.
            ADD_FAILURE() << "mode " << mode << " ran on an unkeyed destination";
        } catch (const EDBEngineError& error) {
            EXPECT_EQ(error.Errors(0).ErrorCode(), DBIERR_NOTINDEXED);
        }
    }
    // batAppend accepts an unkeyed destination, as the AppendUnkeyed case shows, so the refusal
    // here comes from using one table as both sides.
    EXPECT_THROW(destination.BatchMove(destination, batAppend), EDatabaseError);
}

TEST(BatchMove, FieldsMatchByPositionAndConvert) {
    TempDir dir;
    TTable source(nullptr), destination(nullptr);
    source.SetTableName(dir.file("TEXTS"));
    // The names differ from Id and Name, so only position can pair the fields: Number goes to Id
    // as the integer 42, Label goes to Name, and Extra has no third field to land in.
    source.FieldDefs().Add("Number", ftString, 10);
    source.FieldDefs().Add("Label", ftString, 10);
    source.FieldDefs().Add("Extra", ftString, 10);
    source.CreateTable();
    source.Open();
    source.Append();
    source.Fields(0).SetAsString("42");
    source.Fields(1).SetAsString("x");
    source.Fields(2).SetAsString("dropped");
    source.Post();
    CreatePeople(destination, dir.path(), "DEST");
    EXPECT_EQ(destination.BatchMove(source, batAppend).moved, 1);
    destination.Open();
    EXPECT_EQ(RowsOf(destination), Rows{"42\tx"});
}

TEST(BatchMove, CopyOfASampleEqualsTheSource) {
    TempDir dir;
    CopySample("radstudio-10.4-dbdemos", "customer", dir.path());
    TTable source(nullptr), copy(nullptr);
    source.SetTableName(dir.file("customer.db"));
    copy.SetTableName(dir.file("COPY"));
    const TBatchMoveResult result = copy.BatchMove(source, batCopy);
    EXPECT_FALSE(source.Active());
    EXPECT_TRUE(result.skipped_indexes.empty());
    source.Open();
    copy.Open();
    EXPECT_EQ(result.moved, source.RecordCount());
    EXPECT_EQ(RowsOf(copy), RowsOf(source));
    ASSERT_EQ(copy.IndexDefs().Count(), source.IndexDefs().Count());
    for (int i = 0; i < source.IndexDefs().Count(); ++i) {
        EXPECT_EQ(copy.IndexDefs().Items(i).Name(), source.IndexDefs().Items(i).Name());
        EXPECT_EQ(copy.IndexDefs().Items(i).Fields(), source.IndexDefs().Items(i).Fields());
    }
}

// events.xg0 ships with a stamp behind the .PX: the source refuses it, the
// copy has it rebuilt from the rows.
TEST(BatchMove, CopyRebuildsAStaleIndex) {
    TempDir dir;
    CopySample("radstudio-10.4-dbdemos", "events", dir.path());
    TTable source(nullptr), copy(nullptr);
    source.SetTableName(dir.file("events.db"));
    copy.SetTableName(dir.file("COPY"));
    const TBatchMoveResult result = copy.BatchMove(source, batCopy);
    EXPECT_TRUE(result.skipped_indexes.empty());
    source.Open();
    copy.Open();
    EXPECT_EQ(RowsOf(copy), RowsOf(source));
    ASSERT_EQ(source.IndexDefs().Count(), 2);
    const std::string stale = source.IndexDefs().Items(1).Name();
    // Opening the source succeeded in spite of the stale index; the error comes when that index is
    // selected.
    EXPECT_THROW(source.SetIndexName(stale), EDBEngineError);
    copy.SetIndexName(stale);
    // RowsOf now walks the copy through the rebuilt index, so the count shows that the index
    // reaches all rows.
    EXPECT_EQ(static_cast<int>(RowsOf(copy).size()), source.RecordCount());
}

// A source whose later blobs cannot be read: the move raises, and the rows
// moved before the failure stay in the destination.
TEST(BatchMove, AFailedReadKeepsTheRowsMovedBeforeIt) {
    TempDir dir;
    CopySample("radstudio-10.4-dbdemos", "biolife", dir.path());
    TTable source(nullptr), destination(nullptr);
    source.SetTableName(dir.file("biolife.db"));
    destination.SetTableName(dir.file("SAVED"));
    // The copy creates SAVED with the sample's structure while the blobs are still whole, and
    // EmptyTable then makes it ready for the append. The truncation has to come after this step.
    destination.BatchMove(source, batCopy);
    destination.EmptyTable();
    const std::string blobs = dir.file("biolife.mb");
    std::filesystem::resize_file(blobs, std::filesystem::file_size(blobs) / 2);
    EXPECT_THROW(destination.BatchMove(source, batAppend), EDBEngineError);
    EXPECT_FALSE(source.Active());
    destination.Open();
    source.Open();
    const int saved = destination.RecordCount();
    EXPECT_GT(saved, 0);
    EXPECT_LT(saved, source.RecordCount());
    source.First();
    // Rows are moved in source order, so the saved ones must match the first rows of the source.
    // Only field 0 is compared, and the loop ends with the shorter destination.
    for (destination.First(); !destination.Eof(); destination.Next(), source.Next()) {
        EXPECT_EQ(destination.Fields(0).AsString(), source.Fields(0).AsString());
    }
}

TEST(EmptyTable, RemovesEveryRecordAndKeepsStructureAndIndexes) {
    TempDir dir;
    TTable table(nullptr);
    CreatePeople(table, dir.path(), "PEOPLE");
    // CreatePeople has already created the table with just the primary index; the second
    // CreateTable replaces it with one that also has ByName.
    table.IndexDefs().Add("ByName", "Name", {ixCaseInsensitive});
    table.CreateTable();
    table.Open();
    AppendPeople(table, {{1, "a"}, {2, "b"}});
    table.EmptyTable();
    ASSERT_TRUE(table.Active());
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.FieldCount(), 2);
    EXPECT_EQ(table.EngineInfo().key_field_count, 1);
    EXPECT_NE(table.IndexDefs().Find("ByName"), nullptr);
    AppendPeople(table, {{3, "c"}});
    EXPECT_EQ(RowsOf(table), Rows{"3\tc"});
}

TEST(RenameTable, TheFamilyMovesToTheNewName) {
    TempDir dir;
    TTable table(nullptr), other(nullptr);
    CreatePeople(table, dir.path(), "OLD");
    table.Open();
    AppendPeople(table, {{1, "a"}});
    EXPECT_THROW(table.RenameTable("NEW"), EDatabaseError);  // open
    table.Close();
    table.RenameTable("NEW");
    // RenameTable takes a bare name and keeps the folder, and TableName follows to the new path.
    EXPECT_EQ(table.TableName(), dir.file("NEW"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("OLD.DB")));
    table.Open();
    EXPECT_EQ(RowsOf(table), Rows{"1\ta"});
    table.Close();
    CreatePeople(other, dir.path(), "TAKEN");
    // The refused rename must leave TableName as it was, or the Open below would find TAKEN, which
    // has no rows.
    EXPECT_THROW(table.RenameTable("TAKEN"), EDBEngineError);
    table.Open();
    EXPECT_EQ(RowsOf(table), Rows{"1\ta"});
}

}  // namespace
