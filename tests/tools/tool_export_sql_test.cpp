// export --format sql for each database: its types, quoting, literals, and a
// table name that can never be more than a name.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

// A test that needs another sample copies it itself, since SetUp brings only these three.
class ExportSqlTest : public ToolTest {
  protected:
    void SetUp() override {
        // The base class makes the folder that CopyFamily copies into, so it has to run first;
        // without it the copies would have no destination.
        ToolTest::SetUp();
        CopyFamily("radstudio-10.4-dbdemos", "biolife");  // numbers, text, memo, graphic
        CopyFamily("radstudio-10.4-dbdemos", "orders");   // timestamps
        CopyFamily("radstudio-10.4-dbdemos", "vendors");  // logical
    }
    // The options go after the table and --format sql, so a test gives only what differs. A failed
    // export is recorded with its stderr, but whatever reached stdout is still returned and the
    // test goes on. An export meant to end with another exit code has to call RunTool directly.
    std::string Script(const std::string& name, const std::vector<std::string>& options) {
        std::vector<std::string> args{"export", table(name), "--format", "sql"};
        args.insert(args.end(), options.begin(), options.end());
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result.out;
    }
};

// The search is case-sensitive and says nothing of where or how often the part occurs; a test that
// cares about order puts the neighbouring text into the part.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(ExportSqlTest, EachDialectWritesItsOwnTypesQuotingAndLiterals) {
    struct Case {
        const char* dialect;
        std::vector<std::string> parts;  // each in the script
        // Forms that belong to another dialect. Finding one means that quoting, types or blob
        // literals were mixed.
        std::vector<std::string> absent;
    };
    // The first sqlite and mysql parts run over line ends on purpose: they pin that CREATE TABLE
    // directly follows the opening of the transaction. Blobs are X'..' in sqlite and mysql but
    // '\x..' in postgresql, so each form is expected in one list and forbidden in another.
    const Case cases[] = {
        {"sqlite",
         {"BEGIN;\nCREATE TABLE \"biolife\" (\"Species No\" DOUBLE PRECISION", "\"Notes\" TEXT",
          "VALUES (90020, 'Triggerfish'", ", X'", "COMMIT;\n"},
         {"`", "BYTEA", "'\\x"}},
        {"postgresql",
         {"SET standard_conforming_strings = on;", "\"Notes\" TEXT", "\"Graphic\" BYTEA",
          ", '\\x", "COMMIT;\n"},
         {"X'", "`", "LONGBLOB"}},
        {"mysql",
         {"SET NAMES utf8mb4;\nSTART TRANSACTION;\nCREATE TABLE `biolife` (`Species No` DOUBLE,",
          "`Notes` LONGTEXT", ", X'", "COMMIT;\n"},
         {"\"Species No\"", "BYTEA"}},
    };
    for (const Case& c : cases) {
        // One run for each dialect; both lists are looked up in the same script.
        const std::string script = Script("biolife.db", {"--dialect", c.dialect});
        for (const std::string& part : c.parts) EXPECT_TRUE(Has(script, part)) << c.dialect << ": " << part;
        for (const std::string& part : c.absent) EXPECT_FALSE(Has(script, part)) << c.dialect << ": " << part;
    }
    // The (3) keeps three decimals of the second, so milliseconds have a place in the column. The
    // type is spelled differently in the two databases, and the quote around the name differs with
    // it.
    EXPECT_TRUE(Has(Script("orders.db", {"--dialect", "postgresql"}), "\"SaleDate\" TIMESTAMP(3)"));
    EXPECT_TRUE(Has(Script("orders.db", {"--dialect", "mysql"}), "`SaleDate` DATETIME(3)"));
    for (const char* dialect : {"sqlite", "postgresql", "mysql"}) {
        const std::string logical = Script("vendors.db", {"--dialect", dialect});
        // The loop covers both ways of quoting, so either form of the column is accepted here.
        EXPECT_TRUE(Has(logical, "\"Preferred\" BOOLEAN") || Has(logical, "`Preferred` BOOLEAN"))
            << logical.substr(0, 600);
        // The leading comma and space tie the match to a value that follows another value in a
        // row, so 0 and 1 or quoted words would not pass for the boolean literals.
        EXPECT_TRUE(Has(logical, ", TRUE") || Has(logical, ", FALSE")) << dialect;
    }

    // COPY: one statement, the rows tab-separated, bytea and nulls as COPY reads them.
    const std::string copy = Script("biolife.db", {"--dialect", "postgresql", "--copy"});
    EXPECT_TRUE(Has(copy, "COPY \"biolife\" FROM stdin;\n90020\tTriggerfish\t")) << copy.substr(0, 600);
    // Unescaped, this is a tab, two backslashes and an x. COPY's text form reads a backslash as an
    // escape, so two are needed for one to reach the bytea column, which then sees \x and hex
    // digits.
    EXPECT_TRUE(Has(copy, "\t\\\\x"));
    // A line of only \. ends the rows. COMMIT must come after it, or it would be read as another
    // row.
    EXPECT_TRUE(Has(copy, "\n\\.\nCOMMIT;\n"));
    EXPECT_FALSE(Has(copy, "INSERT"));
}

// Whatever the name, it is one quoted name: the script makes that table and
// nothing else, read back by SQLite.
TEST_F(ExportSqlTest, ATableNameCannotChangeTheStatements) {
    // The second name would end a quoted name early if its quote were not doubled: x"; DROP TABLE
    // victim; -- has to be written as "x""; DROP TABLE victim; --". The third has an apostrophe
    // and backticks, which are ordinary characters inside double quotes.
    for (const std::string name : {"plain", "x\"; DROP TABLE victim; --", "it's `odd`", "Ünïcode name"}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        // An ASSERT that fails leaves the test at once, and the database is still closed then.
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
        // The table with one row is the bait: a statement hidden in a name would drop or change
        // it.
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE victim (x); INSERT INTO victim VALUES (1)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        const std::string script = Script("biolife.db", {"--dialect", "sqlite", "--table", name});
        char* error = nullptr;
        // sqlite3_exec runs every statement of the script and stops at the first error, so a name
        // that broke the syntax fails here.
        ASSERT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
        sqlite3_stmt* count = nullptr;
        // Both counts come back in one row. If victim were gone, preparing this query would
        // already fail. The name is bound as a value, so it is compared unquoted with what SQLite
        // stored.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT (SELECT count(*) FROM sqlite_master WHERE name = ?1), "
                                     "(SELECT count(*) FROM victim)",
                                     -1, &count, nullptr),
                  SQLITE_OK);
        // SQLITE_STATIC makes no copy of the text; name stays alive until the statement is
        // finalized below.
        sqlite3_bind_text(count, 1, name.c_str(), -1, SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(count, 0), 1) << name;
        EXPECT_EQ(sqlite3_column_int(count, 1), 1) << name;
        // This has to come before closer runs: sqlite3_close refuses a database that still has an
        // open statement.
        sqlite3_finalize(count);
    }
    // The MySQL and PostgreSQL quotes are doubled likewise.
    EXPECT_TRUE(Has(Script("biolife.db", {"--dialect", "mysql", "--table", "a`b"}), "CREATE TABLE `a``b` ("));
    EXPECT_TRUE(Has(Script("biolife.db", {"--dialect", "postgresql", "--table", "a\"b"}),
                    "CREATE TABLE \"a\"\"b\" ("));
}

TEST_F(ExportSqlTest, SqlOptionsOutOfPlaceCannotRun) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Leaving out --dialect does not count as postgresql, so --copy alone is refused. An empty
    // --table is refused as well, not taken as if the option were absent.
    const Case cases[] = {
        {{"--format", "csv", "--dialect", "mysql"}, "--dialect and --copy are for --format sql"},
        {{"--format", "sql", "--dialect", "oracle"}, "--dialect takes sqlite, postgresql or mysql"},
        {{"--format", "sql", "--copy"}, "--copy is for --dialect postgresql"},
        {{"--format", "json", "--table", "t"}, "--table is for --format sql or sqlite"},
        {{"--format", "sql", "--table", ""}, "--table takes a name"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"export", table("biolife.db")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exit_code, 2) << c.message;
        // The whole of stderr is compared, so the message must be the only line, with nothing
        // before or after it.
        EXPECT_EQ(result.err, std::string("diduriza: ") + c.message + "\n");
        EXPECT_EQ(result.out, "");
    }
    // The sqlite database takes --table too.
    const std::string file = dir_.file("named.sqlite");
    ASSERT_EQ(RunTool({"export", table("biolife.db"), "--format", "sqlite", "--table", "fish", "--out", file})
                  .exit_code,
              0);
    sqlite3* db = nullptr;
    // sqlite3_open makes a missing file instead of failing, so it is the query on fish that shows
    // the table exists.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM fish", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// A date outside the calendar has no value a DATE column of any database
// holds: NULL is written in every dialect, each value is named as the check
// names a problem, and the export exits 1.
TEST_F(ExportSqlTest, DatesOutsideTheCalendarAreNamed) {
    CopyFamily("rparadox-extdata", "TypSammlung");
    for (const char* dialect : {"sqlite", "postgresql", "mysql"}) {
        // Script expects exit code 0, so the tool is run directly here. The export ends with 1
        // although the script has been written.
        const ToolResult result = RunTool({"export", table("TypSammlung.DB"), "--format", "sql",
                                           "--dialect", dialect});
        EXPECT_EQ(result.exit_code, 1) << result.err;
        EXPECT_TRUE(Has(result.err, "Datum: #-366 is no date of the calendar; exported as NULL"))
            << result.err;
        EXPECT_TRUE(Has(result.err, "2 value(s) named no date or time and went out as NULL"))
            << result.err;
        // The raw form, such as #-366, belongs in the message only; in the script it would be a
        // quoted text in a date column.
        EXPECT_FALSE(Has(result.out, "'#")) << dialect;
    }
}

}  // namespace
}  // namespace diduriza::testing
