// The extension loaded into a program of our own, over tables made for the
// case: field names SQL must quote, and searches through a descending
// composite index of numbers (blanks, -0 and +0 among them) whose rows must
// be those of a native copy for a table of constraints.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "toolkit/table.h"

namespace {

using diduriza::testing::BinDir;
using diduriza::testing::TempDir;

// Each test gets a new fixture, so a fresh in-memory connection with the extension loaded. The
// Paradox tables themselves are files under dir_, written through TTable and then reached from SQL
// by a virtual table given the file's path.
class SqlModule : public ::testing::Test {
  protected:
    // A failed ASSERT here makes GoogleTest skip the test body, while TearDown still runs.
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        // SQLite keeps extension loading off by default, so the load below would be refused
        // without this call.
        sqlite3_enable_load_extension(db_, 1);
        char* error = nullptr;
        const std::string extension = BinDir() + "/diduriza_sqlite.so";
        ASSERT_EQ(sqlite3_load_extension(db_, extension.c_str(), nullptr, &error), SQLITE_OK)
            << (error != nullptr ? error : "");
    }
    void TearDown() override { sqlite3_close(db_); }

    // Every row as its columns' texts joined by '|', NULL as "NULL".
    std::vector<std::string> Rows(const std::string& sql) {
        // When the prepare fails, s stays null: the step then returns an error instead of a row,
        // finalize does nothing, and the caller gets an empty vector with both failures reported.
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(db_);
        std::vector<std::string> rows;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                // The pointer belongs to the statement and lasts only until the next step, so the
                // text is copied into row at once. A row of 1 and a blank becomes "1|NULL".
                const auto* text = sqlite3_column_text(s, i);
                row += (i > 0 ? "|" : "") +
                       std::string(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db_);
        sqlite3_finalize(s);
        return rows;
    }

    // A failed ASSERT returns from this helper only; the calling test goes on to its next
    // statement.
    void Exec(const std::string& sql) {
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error != nullptr ? error : "");
    }

    sqlite3* db_ = nullptr;
    TempDir dir_;
};

TEST_F(SqlModule, FieldNamesAreQuotedIntoColumns) {
    TTable table(nullptr);
    table.SetDatabaseName(dir_.path());
    table.SetTableName("ODD.DB");
    table.FieldDefs().Add("Id", ftInteger, 0, true);
    // The name holds both the apostrophe that ends an SQL string and the double quote that ends a
    // quoted identifier, so it can't go into a column declaration as it stands.
    table.FieldDefs().Add("it's \"odd\"", ftString, 10);
    table.FieldDefs().Add("select", ftString, 10);
    table.IndexDefs().Add("", "Id", {ixPrimary});
    table.CreateTable();
    table.Open();
    table.Append();
    table.FieldByName("Id").SetAsInteger(1);
    table.FieldByName("it's \"odd\"").SetAsString("quoted");
    table.FieldByName("select").SetAsString("keyword");
    table.Post();
    table.Close();

    Exec("CREATE VIRTUAL TABLE t USING paradox('" + dir_.file("ODD.DB") + "')");
    EXPECT_EQ(Rows("SELECT name FROM pragma_table_info('t')"),
              (std::vector<std::string>{"Id", "it's \"odd\"", "select"}));
    // Inside a quoted identifier a double quote is written twice. The stored value is compared
    // because SQLite may read an unknown double-quoted name as a string and return the name
    // itself.
    EXPECT_EQ(Rows("SELECT \"it's \"\"odd\"\"\", \"select\" FROM t WHERE Id = 1"),
              std::vector<std::string>{"quoted|keyword"});
}

// A composite descending index over a short and a number, the values
// chosen to meet the edges: blanks, -0 and +0, negatives, repeats.
TEST_F(SqlModule, DescendingCompositeIndexGivesTheRowsOfAFullScan) {
    TTable table(nullptr);
    table.SetDatabaseName(dir_.path());
    table.SetTableName("NUMS.DB");
    table.FieldDefs().Add("Id", ftInteger, 0, true);
    table.FieldDefs().Add("Small", ftSmallint);
    table.FieldDefs().Add("Amount", ftFloat);
    table.IndexDefs().Add("", "Id", {ixPrimary});
    table.IndexDefs().Add("Down", "Small;Amount", {ixDescending});
    table.CreateTable();
    table.Open();
    const double amounts[] = {-0.0, 0.0, 1.5, -2.25, 7, 1e10, -1e-5};
    for (int id = 1; id <= 300; ++id) {
        table.Append();
        table.FieldByName("Id").SetAsInteger(id);
        // Small runs from -3 to 3 and stays blank on every 11th id.
        if (id % 11 != 0) table.FieldByName("Small").SetAsInteger(id % 7 - 3);
        // The amount moves on once every seven ids, so 49 ids in a row pair every Small with every
        // amount, apart from the blanks, and 300 rows repeat the keys. Ids 7 and 49 both have
        // Small -3, with Amount +0 and -0, and "Amount = 0" must find both. Ids 143 and 286 leave
        // both fields blank.
        if (id % 13 != 0) table.FieldByName("Amount").SetAsFloat(amounts[id / 7 % 7]);
        table.Post();
    }
    table.Close();

    Exec("CREATE VIRTUAL TABLE t USING paradox('" + dir_.file("NUMS.DB") + "')");
    // The copy is filled by a query without constraints and has no index, so SQLite itself
    // evaluates each condition on it.
    Exec("CREATE TEMP TABLE copy AS SELECT * FROM t");
    // The cases cover equality on the first field, alone or with a range on the second, and ranges
    // on the first alone. 2.5 and ±40000 are values a 16-bit integer can't hold, and quoted
    // numbers test conversion from text. A comparison with NULL is not true in SQL, so blanks must
    // stay out of the ranges.
    const std::vector<std::string> constraints = {
        "Small = 2",
        "Small = -3 AND Amount = 0",
        "Small = 0 AND Amount > -1 AND Amount <= 7",
        "Small = 1 AND Amount < 0",
        "Small > 0",
        "Small >= -1 AND Small < 2",
        "Small = 2.5",
        "Small < -40000",
        "Small > 40000",
        "Small = '3'",
        "Small = 1 AND Amount = '1.5'",
        "Small IS NULL",
        "Small = 3 ORDER BY Small DESC, Amount DESC",
        "Small > -2 ORDER BY Small DESC",
    };
    for (const std::string& where : constraints) {
        SCOPED_TRACE(where);
        const std::string plan =
            Rows("EXPLAIN QUERY PLAN SELECT * FROM t WHERE " + where).front();
        // Only the rows are checked for IS NULL, not the choice of index.
        if (where != "Small IS NULL") {
            EXPECT_NE(plan.find("index Down"), std::string::npos) << plan;
        }
        std::vector<std::string> got = Rows("SELECT * FROM t WHERE " + where);
        std::vector<std::string> want = Rows("SELECT * FROM copy WHERE " + where);
        // Sorting removes differences of order but keeps duplicates, so a row returned twice or
        // missed still shows.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        if (const size_t order = where.find(" ORDER BY "); order != std::string::npos) {
            // Given in the index's order, not sorted again; rows of one key
            // may come in any order, so only the keys' order is compared.
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
            // 10 is the length of " ORDER BY " and 5 that of " DESC": "Small DESC, Amount DESC"
            // becomes the select list "Small, Amount".
            std::string keys = where.substr(order + 10);
            for (size_t at; (at = keys.find(" DESC")) != std::string::npos;) keys.erase(at, 5);
            // These results are compared unsorted, so the order of the keys counts here.
            EXPECT_EQ(Rows("SELECT " + keys + " FROM t WHERE " + where),
                      Rows("SELECT " + keys + " FROM copy WHERE " + where));
        }
    }
}

}  // namespace
