// Seeking through TTable: keys (whole and partial) on the primary and
// secondary indexes, missing keys, ranges that follow edits, Locate through
// an index or by a scan, and bookmarks that survive edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/dbi_errors.h"
#include "toolkit/exceptions.h"
#include "toolkit/table.h"
#include "tests/support/temp_dir.h"
#include "tests/toolkit/tablewrite_fixture.h"

namespace {

using diduriza::testing::CopySample;
using diduriza::testing::RowsOf;
using diduriza::testing::TempDir;
using Rows = std::vector<std::string>;
using Key = std::vector<TKeyValue>;

// A shop's people, keyed by Region and Id, with a case-insensitive index on
// Name and a composite one on City and Name.
class SeekTest : public ::testing::Test {
  protected:
    void SetUp() override {
        table_.SetTableName(dir_.path() + "/SHOP");
        table_.FieldDefs().Add("Region", ftString, 8);
        table_.FieldDefs().Add("Id", ftInteger);
        table_.FieldDefs().Add("Name", ftString, 20);
        table_.FieldDefs().Add("City", ftString, 16);
        table_.IndexDefs().Add("", "Region;Id", {ixPrimary});
        table_.IndexDefs().Add("ByName", "Name", {ixCaseInsensitive});
        table_.IndexDefs().Add("ByCityName", "City;Name", {});
        table_.CreateTable();
        table_.Open();
        for (const Row& r : std::vector<Row>{{"North", 3, "Cid", "Oslo"},
                                             {"North", 1, "Ann", "Bergen"},
                                             {"South", 2, "Bob", "Rome"},
                                             {"East", 7, "Dora", "Oslo"},
                                             {"South", 9, "ann", "Tromso"},
                                             {"North", 5, "Eve", "Oslo"},
                                             {"West", 4, "Fay", "Lima"}})
            Add(r);
    }

    struct Row {
        std::string region;
        int id;
        std::string name, city;
    };

    void Add(const Row& r) {
        table_.Append();
        table_.FieldByName("Region").SetAsString(r.region);
        table_.FieldByName("Id").SetAsInteger(r.id);
        table_.FieldByName("Name").SetAsString(r.name);
        table_.FieldByName("City").SetAsString(r.city);
        table_.Post();
    }

    // The current record as Region/Id, or "-" on none.
    std::string Here() {
        if (table_.FieldByName("Id").IsNull()) return "-";
        return table_.FieldByName("Region").AsString() + "/" + table_.FieldByName("Id").AsString();
    }

    // Every record of the order (or range), as Here() names it.
    Rows Walk() {
        Rows rows;
        for (table_.First(); !table_.Eof(); table_.Next()) rows.push_back(Here());
        return rows;
    }

    // The walk backwards from the last record, which must give the same rows.
    Rows WalkBack() {
        Rows rows;
        for (table_.Last(); !table_.Bof(); table_.Prior()) rows.insert(rows.begin(), Here());
        return rows;
    }

    TempDir dir_;
    TTable table_{nullptr};
};

TEST_F(SeekTest, FindKeyAndFindNearestOnEachIndex) {
    const struct {
        const char* index;
        Key key;
        bool found;
        const char* after_find;     // where FindKey leaves the table ("" = where it was)
        const char* after_nearest;  // where FindNearest does ("eof": past the last)
    } cases[] = {
        {"", {"North", 3}, true, "North/3", "North/3"},
        {"", {"North"}, true, "North/1", "North/1"},  // a partial key: its first record
        {"", {"North", 4}, false, "", "North/5"},
        {"", {"Mid"}, false, "", "North/1"},
        {"", {"Zulu"}, false, "", "eof"},
        {"", {"East", 7}, true, "East/7", "East/7"},
        {"ByName", {"ANN"}, true, "North/1", "North/1"},  // case-insensitive; equal names by key
        {"ByName", {"bz"}, false, "", "North/3"},
        {"ByName", {"Zed"}, false, "", "eof"},
        {"ByCityName", {"Oslo", "Eve"}, true, "North/5", "North/5"},
        {"ByCityName", {"Oslo"}, true, "North/3", "North/3"},
        {"ByCityName", {"Oslo", "Cia"}, false, "", "North/3"},
        {"ByCityName", {"Paris"}, false, "", "South/2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " " + std::to_string(c.key.size()) + " values");
        table_.SetIndexName(c.index);
        table_.Last();
        table_.Prior();
        const std::string before = Here();
        EXPECT_EQ(table_.FindKey(c.key), c.found);
        EXPECT_EQ(Here(), *c.after_find ? std::string(c.after_find) : before);
        EXPECT_FALSE(table_.Eof());
        table_.FindNearest(c.key);
        if (std::string(c.after_nearest) == "eof") {
            EXPECT_TRUE(table_.Eof());
        } else {
            EXPECT_FALSE(table_.Eof());
            EXPECT_EQ(Here(), c.after_nearest);
        }
    }
}

TEST_F(SeekTest, SetKeyFillsTheKeyThroughTheFields) {
    table_.SetIndexName("ByCityName");
    table_.SetKey();
    EXPECT_EQ(table_.State(), dsSetKey);
    table_.FieldByName("City").SetAsString("Oslo");
    table_.FieldByName("Name").SetAsString("Eve");
    EXPECT_EQ(table_.FieldByName("City").AsString(), "Oslo");  // the key shows while it is given
    EXPECT_TRUE(table_.GotoKey());
    EXPECT_EQ(table_.State(), dsBrowse);
    EXPECT_EQ(Here(), "North/5");

    // EditKey keeps the key; KeyFieldCount cuts it to its leading fields.
    table_.EditKey();
    EXPECT_EQ(table_.FieldByName("Name").AsString(), "Eve");
    table_.SetKeyFieldCount(1);
    EXPECT_TRUE(table_.GotoKey());
    EXPECT_EQ(Here(), "North/3");

    // Cancel drops what was given since SetKey; a missing key stays put.
    table_.SetKey();
    table_.FieldByName("City").SetAsString("Nowhere");
    table_.Cancel();
    table_.EditKey();
    EXPECT_EQ(table_.FieldByName("City").AsString(), "Oslo");
    table_.FieldByName("City").SetAsString("Lisbon");
    EXPECT_FALSE(table_.GotoKey());
    EXPECT_EQ(Here(), "North/3");
    table_.SetKey();
    table_.FieldByName("City").SetAsString("Bz");
    table_.GotoNearest();
    EXPECT_EQ(Here(), "West/4");  // Lima, the first city from Bz on
}

TEST_F(SeekTest, KeysTheIndexCannotTakeAreRefused) {
    try {
        (void)table_.FindKey({"North", 1, "extra"});
        FAIL();
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.Errors(0).ErrorCode(), DBIERR_INVALIDPARAM);
    }
    EXPECT_THROW((void)table_.FindKey({"North", "not a number"}), EDatabaseError);

    TTable plain(nullptr);
    diduriza::testing::CreatePeople(plain, dir_.path(), "PLAIN", false);
    plain.Open();
    diduriza::testing::AppendPeople(plain, {{1, "Ann"}});
    try {
        (void)plain.FindKey({1});
        FAIL();
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.Errors(0).ErrorCode(), 0x2A05);
    }
}

TEST_F(SeekTest, RangesAreInclusiveAndKeepTheWalkInside) {
    const struct {
        const char* index;
        Key start, end;
        Rows rows;
    } cases[] = {
        {"", {"North"}, {"North"}, {"North/1", "North/3", "North/5"}},
        {"", {"North", 2}, {"South", 2}, {"North/3", "North/5", "South/2"}},
        {"", {}, {"East"}, {"East/7"}},
        {"", {"South", 3}, {}, {"South/9", "West/4"}},
        {"", {"North", 6}, {"North", 9}, {}},
        {"ByName", {"ann"}, {"BOB"}, {"North/1", "South/9", "South/2"}},
        {"ByCityName", {"Oslo"}, {"Oslo"}, {"North/3", "East/7", "North/5"}},
        {"ByCityName", {"Oslo", "Eve"}, {"Rome", "Bob"}, {"North/5", "South/2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " " + (c.rows.empty() ? "empty" : c.rows.front()));
        table_.SetIndexName(c.index);
        table_.SetRange(c.start, c.end);
        EXPECT_EQ(table_.RecordCount(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(Walk(), c.rows);
        EXPECT_EQ(WalkBack(), c.rows);
        table_.First();
        EXPECT_TRUE(table_.Bof());
        EXPECT_EQ(table_.Eof(), c.rows.empty());
        if (!c.rows.empty()) {
            EXPECT_EQ(table_.RecNo(), 1);
            table_.Prior();
            EXPECT_TRUE(table_.Bof());
            EXPECT_EQ(Here(), c.rows.front());
        } else {
            EXPECT_EQ(Here(), "-");
        }
        table_.CancelRange();
        EXPECT_EQ(table_.RecordCount(), 7);
    }
}

TEST_F(SeekTest, RangeStartAndEndThroughTheFieldsAndSearchesWithinIt) {
    table_.SetRangeStart();
    table_.FieldByName("Region").SetAsString("North");
    table_.FieldByName("Id").SetAsInteger(2);
    table_.SetRangeEnd();
    table_.FieldByName("Region").SetAsString("South");
    table_.ApplyRange();
    EXPECT_EQ(Walk(), (Rows{"North/3", "North/5", "South/2", "South/9"}));
    // A key outside the range is not found; the nearest stays inside.
    table_.First();
    EXPECT_FALSE(table_.FindKey({"North", 1}));
    EXPECT_EQ(Here(), "North/3");
    table_.FindNearest({"East"});
    EXPECT_EQ(Here(), "North/3");
    table_.FindNearest({"West"});
    EXPECT_TRUE(table_.Eof());
    EXPECT_TRUE(table_.Locate("Name", {"ann"}, 0));
    EXPECT_EQ(Here(), "South/9");
    EXPECT_FALSE(table_.Locate("Name", {"Ann"}, 0));  // North/1 lies before the range
    // EditRangeEnd keeps the start and changes the end.
    table_.EditRangeEnd();
    table_.FieldByName("Id").SetAsInteger(2);
    table_.ApplyRange();
    EXPECT_EQ(Walk(), (Rows{"North/3", "North/5", "South/2"}));
}

TEST_F(SeekTest, ARangeFollowsTheTablesEdits) {
    table_.SetRange({"North"}, {"North"});
    Add({"North", 4, "Gus", "Oslo"});   // into the range
    Add({"South", 1, "Hal", "Rome"});   // beside it
    EXPECT_EQ(Walk(), (Rows{"North/1", "North/3", "North/4", "North/5"}));
    EXPECT_EQ(table_.RecordCount(), 4);
    ASSERT_TRUE(table_.FindKey({"North", 3}));
    table_.Delete();
    EXPECT_EQ(Here(), "North/4");
    ASSERT_TRUE(table_.FindKey({"North", 5}));
    table_.Edit();
    table_.FieldByName("Region").SetAsString("West");  // moves out of the range
    table_.Post();
    EXPECT_EQ(Walk(), (Rows{"North/1", "North/4"}));
    table_.Last();
    table_.Delete();
    table_.First();
    table_.Delete();
    EXPECT_EQ(Walk(), Rows{});
    EXPECT_EQ(table_.RecordCount(), 0);
    table_.CancelRange();
    EXPECT_EQ(Walk(), (Rows{"East/7", "South/1", "South/2", "South/9", "West/4", "West/5"}));
    // Closing the table ends its range.
    table_.SetRange({"South"}, {"South"});
    EXPECT_EQ(table_.RecordCount(), 3);
    table_.Close();
    table_.Open();
    EXPECT_EQ(table_.RecordCount(), 6);
}

TEST_F(SeekTest, LocateThroughAnIndexOrByAScan) {
    const struct {
        const char* fields;
        Key values;
        TLocateOptions options;
        const char* found;  // "" = not found
    } cases[] = {
        {"Region;Id", {"South", 9}, 0, "South/9"},            // the primary key
        {"Id;Region", {9, "South"}, 0, "South/9"},            // in any order
        {"Name", {"ann"}, loCaseInsensitive, "North/1"},      // the case-insensitive index
        {"Name", {"ann"}, 0, "South/9"},                      // a scan: the case matters
        {"Name", {"AN"}, loCaseInsensitive | loPartialKey, "North/1"},
        {"Name", {"an"}, loPartialKey, "South/9"},
        {"City;Name", {"Oslo", "Dora"}, 0, "East/7"},          // the composite index
        {"City", {"Oslo"}, 0, "East/7"},  // its leading field; the first in the current order
        {"Name;City", {"Eve", "Rome"}, 0, ""},
        {"Id", {4}, 0, "West/4"},                              // a field no index leads with
        {"Id", {8}, 0, ""},
        {"City", {"OSLO"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " " + c.found);
        table_.Last();
        const std::string before = Here();
        EXPECT_EQ(table_.Locate(c.fields, c.values, c.options), *c.found != '\0');
        EXPECT_EQ(Here(), *c.found ? std::string(c.found) : before);
    }
    // The same searches hold in a secondary order.
    table_.SetIndexName("ByCityName");
    EXPECT_TRUE(table_.Locate("Region;Id", {"North", 3}, 0));
    EXPECT_EQ(Here(), "North/3");
    table_.Next();
    EXPECT_EQ(Here(), "East/7");  // the cursor is in City order there
    EXPECT_THROW((void)table_.Locate("Name;Nope", {"a", "b"}, 0), EDatabaseError);
    EXPECT_THROW((void)table_.Locate("Name", {"a", "b"}, 0), EDatabaseError);
}

TEST_F(SeekTest, BookmarksFindTheirRecordAfterEditsInEveryOrder) {
    for (const char* index : {"", "ByName", "ByCityName"}) {
        SCOPED_TRACE(index);
        table_.SetIndexName(index);
        ASSERT_TRUE(table_.Locate("Region;Id", {"South", 2}, 0));
        const TBookmark mark = table_.GetBookmark();
        ASSERT_FALSE(mark.IsNull());
        ASSERT_TRUE(table_.Locate("Region;Id", {"East", 7}, 0));
        const TBookmark doomed = table_.GetBookmark();
        // Rows added before it and a row deleted move every position.
        Add({"Aaa", 1, "Aaron", "Aachen"});
        Add({"Aaa", 2, "Abe", "Aachen"});
        ASSERT_TRUE(table_.Locate("Region;Id", {"East", 7}, 0));
        table_.Delete();
        table_.First();
        EXPECT_TRUE(table_.BookmarkValid(mark));
        table_.GotoBookmark(mark);
        EXPECT_EQ(Here(), "South/2");
        EXPECT_FALSE(table_.BookmarkValid(doomed));
        try {
            table_.GotoBookmark(doomed);
            FAIL();
        } catch (const EDBEngineError& error) {
            EXPECT_EQ(error.Errors(0).ErrorCode(), DBIERR_KEYORRECDELETED);
        }
        EXPECT_EQ(Here(), "South/2");
        // Put back as it was for the next order.
        ASSERT_TRUE(table_.Locate("Region", {"Aaa"}, 0));
        table_.Delete();
        ASSERT_TRUE(table_.Locate("Region", {"Aaa"}, 0));
        table_.Delete();
        Add({"East", 7, "Dora", "Oslo"});
    }
    // A bookmark taken in one order is good in another.
    table_.SetIndexName("ByName");
    ASSERT_TRUE(table_.FindKey({"fay"}));
    const TBookmark fay = table_.GetBookmark();
    table_.SetIndexName("");
    table_.GotoBookmark(fay);
    EXPECT_EQ(Here(), "West/4");
    TBookmark freed = fay;
    table_.FreeBookmark(freed);
    EXPECT_TRUE(freed.IsNull());
    EXPECT_THROW(table_.GotoBookmark(freed), EDatabaseError);
}

TEST(SeekUnkeyed, BookmarksOfATableWithoutAKey) {
    TempDir dir;
    TTable table(nullptr);
    diduriza::testing::CreatePeople(table, dir.path(), "LOG", false);
    table.Open();
    diduriza::testing::AppendPeople(table, {{1, "Ann"}, {2, "Bob"}, {3, "Cy"}});
    ASSERT_TRUE(table.Locate("Name", {"Cy"}, 0));  // a scan
    const TBookmark cy = table.GetBookmark();
    table.First();
    table.GotoBookmark(cy);
    EXPECT_EQ(table.FieldByName("Id").AsInteger(), 3);
    table.Delete();
    EXPECT_THROW(table.GotoBookmark(cy), EDBEngineError);
}

// A real table with a real secondary index: the customers of the sample
// database, by company (case-insensitive).
TEST(SeekSample, CustomersByCompany) {
    TempDir dir;
    CopySample("radstudio-10.4-dbdemos", "customer", dir.path());
    TTable table(nullptr);
    table.SetTableName(dir.path() + "/customer");
    table.SetIndexName("ByCompany");
    table.Open();
    const Rows all = [&] {
        Rows names;
        for (table.First(); !table.Eof(); table.Next())
            names.push_back(table.FieldByName("Company").AsString());
        return names;
    }();
    ASSERT_GT(all.size(), 20u);
    // Every company is found by its name, in any case.
    for (const std::string& company : all) {
        std::string upper = company;
        for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        ASSERT_TRUE(table.FindKey({upper})) << company;
        EXPECT_EQ(table.FieldByName("Company").AsString(), company);
    }
    // A range of the names from "C" up to "Fzzz" holds what the walk says.
    table.SetRange({"C"}, {"Fzzz"});
    Rows inside;
    for (table.First(); !table.Eof(); table.Next())
        inside.push_back(table.FieldByName("Company").AsString());
    Rows expected;
    for (const std::string& c : all)
        if (toupper(static_cast<unsigned char>(c[0])) >= 'C' &&
            toupper(static_cast<unsigned char>(c[0])) <= 'F')
            expected.push_back(c);
    EXPECT_EQ(inside, expected);
    table.CancelRange();
    // By number through the primary index, the record kept across orders.
    ASSERT_TRUE(table.Locate("CustNo", {1510.0}, 0));
    const std::string company = table.FieldByName("Company").AsString();
    const TBookmark mark = table.GetBookmark();
    table.SetIndexName("");
    table.GotoBookmark(mark);
    EXPECT_EQ(table.FieldByName("Company").AsString(), company);
    EXPECT_EQ(table.FieldByName("CustNo").AsFloat(), 1510.0);
}

// A descending index, whose "nearest" and ranges run in its own order, and
// the index of a table without a key (not maintained: read from a fresh copy).
TEST(SeekOtherIndexes, DescendingAndOfATableWithoutAKey) {
    TempDir dir;
    TTable scores(nullptr);
    diduriza::testing::CreatePeople(scores, dir.path(), "SCORES");
    scores.FieldDefs().Add("Score", ftInteger);
    scores.IndexDefs().Add("ByScore", "Score", {ixDescending});
    scores.CreateTable();
    scores.Open();
    for (const auto& [id, score] : std::vector<std::pair<int, int>>{{1, 10}, {2, 30}, {3, 20}, {4, 30}}) {
        scores.Append();
        scores.FieldByName("Id").SetAsInteger(id);
        scores.FieldByName("Score").SetAsInteger(score);
        scores.Post();
    }
    scores.SetIndexName("ByScore");
    const auto id = [&] { return scores.FieldByName("Id").AsInteger(); };
    EXPECT_TRUE(scores.FindKey({30}));
    EXPECT_EQ(scores.FieldByName("Score").AsInteger(), 30);
    scores.FindNearest({25});
    EXPECT_EQ(id(), 3);  // 30, 30, then 20: the first not above 25
    scores.FindNearest({5});
    EXPECT_TRUE(scores.Eof());
    scores.SetRange({30}, {20});
    std::vector<int> ids;
    for (scores.First(); !scores.Eof(); scores.Next()) ids.push_back(id());
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.back(), 3);

    TTable log(nullptr);
    diduriza::testing::CreatePeople(log, dir.path(), "LOG", false);
    log.IndexDefs().Add("ByName", "Name", {ixNonMaintained});
    log.CreateTable();
    log.Open();
    diduriza::testing::AppendPeople(log, {{1, "Cy"}, {2, "Ann"}, {3, "Bob"}});
    // Locate leaves an index that may lag the edits alone.
    ASSERT_TRUE(log.Locate("Name", {"Bob"}));
    EXPECT_EQ(log.FieldByName("Id").AsInteger(), 3);
    log.Close();
    {
        // The copy builds the index anew; the table's own lags its edits.
        TTable rebuild(nullptr);
        rebuild.SetTableName(dir.path() + "/LOG2");
        rebuild.BatchMove(log, batCopy);
    }
    TTable copy(nullptr);
    copy.SetTableName(dir.path() + "/LOG2");
    copy.SetIndexName("ByName");
    copy.Open();
    ASSERT_TRUE(copy.FindKey({"Bob"}));
    EXPECT_EQ(copy.FieldByName("Id").AsInteger(), 3);
    const TBookmark bob = copy.GetBookmark();
    copy.First();
    copy.GotoBookmark(bob);
    EXPECT_EQ(copy.FieldByName("Id").AsInteger(), 3);
    EXPECT_FALSE(copy.FindKey({"Dan"}));
    EXPECT_EQ(copy.FieldByName("Id").AsInteger(), 3);
}

}  // namespace
