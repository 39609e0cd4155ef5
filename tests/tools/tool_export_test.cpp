/*
 * Runs the export command as a separate process and compares each format with what dump prints for
 * the same table, so the two commands check each other. SQLite output is read back through
 * Database and Statement, and DumpForm and Comparable bring its values and the dump's to one form.
 * CSV, TSV and JSON are taken apart by small readers or by SQLite, and an SQL script is run in
 * memory and compared with the sqlite export. The other tests cover refusals and the progress bar.
 * Rows are matched by position, so exports and dump must keep the same order.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "paradox/blob_prefix.h"
#include "paradox/sha256.h"
#include "paradox/table.h"
#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

// Read-only opening keeps a missing file an error; a plain open would create an empty database.
// The constructor uses EXPECT because ASSERT returns from its function, which a constructor does
// not allow.
struct Database {
    sqlite3* db = nullptr;
    explicit Database(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~Database() { sqlite3_close(db); }
};

// Declare it after the Database it uses: locals are destroyed in reverse order, and the statement
// has to be finalized before sqlite3_close can succeed. If the SQL does not prepare, the pointer
// stays null, Step gives false and finalizing does nothing.
struct Statement {
    sqlite3_stmt* statement = nullptr;
    Statement(sqlite3* db, const std::string& sql) {
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db) << ": " << sql;
    }
    ~Statement() { sqlite3_finalize(statement); }
    // An error ends the rows just as their end does, so a caller has to check how many rows it
    // got.
    bool Step() { return statement != nullptr && sqlite3_step(statement) == SQLITE_ROW; }
};

// Column c of the current SQLite row, in the dump's value form for the field.
std::string DumpForm(sqlite3_stmt* s, int c, px::FieldType type) {
    const auto text = [&] {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                           static_cast<size_t>(sqlite3_column_bytes(s, c)));
    };
    // This is the storage class of the value itself, not the column's declared type, so one column
    // may take different branches in different rows.
    switch (sqlite3_column_type(s, c)) {
        case SQLITE_NULL:
            return "\\N";
        case SQLITE_INTEGER:
            // SQLite has no boolean storage, so a logical arrives as 0 or 1 and only the field's
            // type tells it from a number.
            if (type == px::FieldType::kLogical) return sqlite3_column_int(s, c) ? "true" : "false";
            return std::to_string(sqlite3_column_int64(s, c));
        case SQLITE_FLOAT:
            // The prefix tells Comparable to compare numbers; to_string gives both sides six
            // decimals.
            return "float:" + std::to_string(sqlite3_column_double(s, c));
        case SQLITE_BLOB: {
            const std::string bytes(static_cast<const char*>(sqlite3_column_blob(s, c)),
                                    static_cast<size_t>(sqlite3_column_bytes(s, c)));
            // The bytes are brought to their canonical form before they are measured and hashed,
            // so the size and the hash both describe that form, as the dump's length:hash does.
            const std::string canonical = px::CanonicalBlobBytes(type, bytes);
            return std::to_string(canonical.size()) + ":" + px::Sha256Hex(canonical);
        }
        default:
            return text();
    }
}

// A dump value in the form DumpForm gives: doubles compared as numbers,
// text with escapes (bytes outside ASCII) left out of the comparison.
std::string Comparable(const std::string& dumped, const std::string& exported) {
    // For example, a dumped 90020 against float:90020.000000 is parsed and printed again as
    // float:90020.000000, so the spelling of the number in the dump does not matter.
    if (exported.rfind("float:", 0) == 0)
        return "float:" + std::to_string(std::strtod(dumped.c_str(), nullptr));
    // Giving back the exported text makes the comparison succeed, which is how an escaped value is
    // skipped. The null marker \N also has a backslash but is kept out of this, so nulls are still
    // compared.
    if (dumped != "\\N" && dumped.find('\\') != std::string::npos) return exported;
    return dumped;
}

// Each character adds six bits, and a byte is taken whenever eight are waiting. For "TWFu", T is
// 19 and W is 22: 19 * 64 + 22 = 1238 in 12 bits, and 1238 >> 4 = 77 gives 'M', with four bits
// left for the next byte.
std::string FromBase64(const std::string& text) {
    const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        const size_t digit = digits.find(c);
        if (digit == std::string::npos) break;  // '=' ends it
        // The group is never cleared: old bits move out at the top of the unsigned value, and the
        // mask below takes only the eight that are due.
        group = group << 6 | static_cast<uint32_t>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

class ExportTest : public ToolTest {
  protected:
    // The fields come from the library, not from the tool, and tests index them by column number,
    // so they must be in the order of the exported columns.
    std::vector<px::FieldInfo> Fields(const std::string& name) {
        return px::Table::Open(table(name))->Info().fields;
    }
    // Memos as text, as the exports give them; other blobs as length:hash.
    std::vector<std::string> DumpRows(const std::string& name) {
        const auto dump = RunTool({"dump", "--rows", "--memos", table(name)});
        EXPECT_EQ(dump.exit_code, 0) << dump.err;
        return SplitLines(dump.out);
    }
};

struct Sample {
    const char* folder;
    const char* base;
    const char* sql_name;
};
// Numbers, text, timestamps; graphic and memo blobs; dates, money, logical and
// bytes.
const Sample kSamples[] = {
    {"radstudio-10.4-dbdemos", "customer", "customer"},
    {"radstudio-10.4-dbdemos", "biolife", "biolife"},
    {"radstudio-10.4-dbdemos", "orders", "orders"},
};

TEST_F(ExportTest, SqliteHoldsEveryRowAndValueOfTheDump) {
    for (const Sample& sample : kSamples) {
        CopyFamily(sample.folder, sample.base);
        const std::string name = std::string(sample.base) + ".db";
        const std::string file = dir_.file(std::string(sample.base) + ".sqlite");
        const auto result = RunTool({"export", table(name), "--format", "sqlite", "--out", file});
        ASSERT_EQ(result.exit_code, 0) << sample.base << ": " << result.err;
        const std::vector<std::string> rows = DumpRows(name);
        const std::vector<px::FieldInfo> fields = Fields(name);
        Database database(file);
        Statement select(database.db, std::string("SELECT * FROM \"") + sample.sql_name + "\"");
        // Declared outside the loop because the count is needed after it: the check inside catches
        // an export with too many rows, the one after it an export with too few.
        size_t row = 0;
        for (; select.Step(); ++row) {
            ASSERT_LT(row, rows.size()) << sample.base;
            const std::vector<std::string> dumped = SplitTabs(rows[row]);
            // The widths must agree before the loop reads columns by the dump's cell numbers.
            ASSERT_EQ(sqlite3_column_count(select.statement), static_cast<int>(dumped.size()));
            for (size_t c = 0; c < dumped.size(); ++c) {
                const std::string exported =
                    DumpForm(select.statement, static_cast<int>(c), fields[c].type);
                EXPECT_EQ(Comparable(dumped[c], exported), exported)
                    << sample.base << " row " << row << " field " << fields[c].name;
            }
        }
        EXPECT_EQ(row, rows.size()) << sample.base;
    }
}

TEST_F(ExportTest, SqliteTableHasTheDeclaredTypesAndPrimaryKey) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    const std::string file = dir_.file("c.sqlite");
    ASSERT_EQ(RunTool({"export", table("customer.db"), "--format=sqlite", "--out", file}).exit_code, 0);
    Database database(file);
    // pk is the column's place in the primary key counted from 1, and 0 for a column outside it.
    Statement columns(database.db, "SELECT name, type, pk FROM pragma_table_info('customer')");
    std::vector<std::string> seen;
    while (columns.Step()) {
        // The field type matters to DumpForm only for logicals and blobs, so kAlpha serves for the
        // two texts and for the integer pk.
        seen.push_back(DumpForm(columns.statement, 0, px::FieldType::kAlpha) + " " +
                       DumpForm(columns.statement, 1, px::FieldType::kAlpha) + " " +
                       DumpForm(columns.statement, 2, px::FieldType::kAlpha));
    }
    // The checks below index up to 12, so a wrong count has to stop the test here.
    ASSERT_EQ(seen.size(), 13u);
    EXPECT_EQ(seen[0], "CustNo DOUBLE PRECISION 1");
    EXPECT_EQ(seen[1], "Company VARCHAR(30) 0");
    EXPECT_EQ(seen[12], "LastInvoiceDate TIMESTAMP 0");
    // An existing file is another database: it is never written into.
    const auto again = RunTool({"export", table("customer.db"), "--format", "sqlite", "--out", file});
    EXPECT_EQ(again.exit_code, 2);
    EXPECT_EQ(SplitLines(again.err).size(), 1u) << again.err;
}

// The parts of one CSV line (quoted cells with doubled quotes).
std::vector<std::string> CsvCells(const std::string& line) {
    // There is one cell from the start, so an empty line gives one empty cell and a trailing comma
    // an empty last one.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // This has to be tried before the single quote below. In "a""b" the first quote opens the
        // cell, the pair in the middle adds one quote and the last closes it, which gives a"b;
        // otherwise the pair would close and reopen the cell and the quote would be lost.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

TEST_F(ExportTest, TextFormsCarryTheDumpsValues) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    const std::vector<std::string> rows = DumpRows("customer.db");
    const auto csv = RunTool({"export", table("customer.db"), "--format", "csv"});
    const auto tsv = RunTool({"export", table("customer.db"), "--format", "tsv"});
    ASSERT_EQ(csv.exit_code, 0) << csv.err;
    ASSERT_EQ(tsv.exit_code, 0) << tsv.err;
    const std::vector<std::string> csv_lines = SplitLines(csv.out), tsv_lines = SplitLines(tsv.out);
    // One more line than rows, for the header. The lines are split without regard to quotes, so a
    // line break inside a cell would show up here as a wrong count.
    ASSERT_EQ(csv_lines.size(), rows.size() + 1);
    ASSERT_EQ(tsv_lines.size(), rows.size() + 1);
    EXPECT_EQ(csv_lines[0].rfind("CustNo,Company,", 0), 0u) << csv_lines[0];
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::string> dumped = SplitTabs(rows[r]);
        // CSV and TSV write a null as an empty cell, so the dump's \N is emptied before the
        // comparison.
        for (std::string& cell : dumped) {
            if (cell == "\\N") cell.clear();
        }
        EXPECT_EQ(CsvCells(csv_lines[r + 1]), dumped) << "row " << r;
        EXPECT_EQ(SplitTabs(tsv_lines[r + 1]), dumped) << "row " << r;
    }
}

TEST_F(ExportTest, JsonParsesWithEveryRowAndBlobsInBase64) {
    CopyFamily("radstudio-10.4-dbdemos", "biolife");
    const std::vector<std::string> rows = DumpRows("biolife.db");
    const std::string file = dir_.file("b.json");
    ASSERT_EQ(RunTool({"export", table("biolife.db"), "--format", "json", "--out", file}).exit_code, 0);
    const std::string json = ReadBytes(file);
    // The database holds no table; it is there only to run the JSON functions.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    // SQLite's own JSON reader: the document is valid, has every row, numbers
    // as numbers and the blobs as text.
    Statement parsed(db, "SELECT json_valid(?1), json_array_length(?1), "
                         "json_extract(?1, '$[0].\"Species No\"'), json_extract(?1, '$[0].Graphic')");
    sqlite3_bind_text(parsed.statement, 1, json.data(), static_cast<int>(json.size()), SQLITE_STATIC);
    ASSERT_TRUE(parsed.Step());
    EXPECT_EQ(sqlite3_column_int(parsed.statement, 0), 1);
    EXPECT_EQ(sqlite3_column_int64(parsed.statement, 1), static_cast<int64_t>(rows.size()));
    const std::vector<std::string> first = SplitTabs(rows[0]);
    // A JSON number: 90020 in plain decimals reads as an integer.
    EXPECT_EQ(sqlite3_column_type(parsed.statement, 2), SQLITE_INTEGER);
    EXPECT_EQ(sqlite3_column_double(parsed.statement, 2), std::strtod(first[0].c_str(), nullptr));
    ASSERT_EQ(sqlite3_column_type(parsed.statement, 3), SQLITE_TEXT);
    const std::vector<px::FieldInfo> fields = Fields("biolife.db");
    // Both the type used for the blob and the dump's last cell are taken with back(), which is
    // right only while Graphic is the last field.
    ASSERT_EQ(fields.back().name, "Graphic");
    const std::string graphic = px::CanonicalBlobBytes(
        fields.back().type,
        FromBase64(reinterpret_cast<const char*>(sqlite3_column_text(parsed.statement, 3))));
    EXPECT_EQ(std::to_string(graphic.size()) + ":" + px::Sha256Hex(graphic), first.back());
}

TEST_F(ExportTest, SqlCreatesTheTableWithItsKeyAndInsertsEveryRow) {
    CopyFamily("radstudio-10.4-dbdemos", "biolife");
    const auto sql = RunTool({"export", table("biolife.db"), "--format", "sql"});
    ASSERT_EQ(sql.exit_code, 0) << sql.err;
    // The script runs in SQLite and gives the rows the sqlite export gives.
    sqlite3* db = nullptr;
    // Any statement that SQLite cannot parse makes this test fail, so the script without --dialect
    // has to be in a form SQLite accepts.
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.out.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    const std::string file = dir_.file("b.sqlite");
    ASSERT_EQ(RunTool({"export", table("biolife.db"), "--format", "sqlite", "--out", file}).exit_code, 0);
    const std::string attach = "ATTACH '" + file + "' AS other";
    ASSERT_EQ(sqlite3_exec(db, attach.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // An unqualified biolife is the one the script made, since main is searched before attached
    // databases. EXCEPT leaves the script's rows that the other table does not have. The first
    // count must be above 0, because an empty table would also leave none.
    Statement differ(db,
                     "SELECT (SELECT count(*) FROM biolife), (SELECT count(*) FROM ("
                     "SELECT * FROM biolife EXCEPT SELECT * FROM other.biolife)), "
                     "(SELECT pk FROM pragma_table_info('biolife') WHERE name = 'Species No')");
    ASSERT_TRUE(differ.Step());
    EXPECT_GT(sqlite3_column_int(differ.statement, 0), 0);
    EXPECT_EQ(sqlite3_column_int(differ.statement, 1), 0);
    EXPECT_EQ(sqlite3_column_int(differ.statement, 2), 1);
}

TEST_F(ExportTest, ExportThatCannotRunSaysWhyInOneLine) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    struct Case {
        std::vector<std::string> args;
    };
    // In turn: a table that does not exist, an unknown format, sqlite without the --out it needs,
    // and an unknown option.
    for (const Case& c : {Case{{"export", table("missing.db"), "--format", "csv"}},
                          Case{{"export", table("customer.db"), "--format", "xml"}},
                          Case{{"export", table("customer.db"), "--format", "sqlite"}},
                          Case{{"export", table("customer.db"), "--format", "csv", "--bogus"}}}) {
        const auto result = RunTool(c.args);
        EXPECT_EQ(result.exit_code, 2) << c.args[1];
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("diduriza: ", 0), 0u) << result.err;
    }
}

TEST_F(ExportTest, AProgressBarOnATerminalOnly) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    // Both runs use the same arguments and so the same output file. The second succeeds over the
    // first one's result, unlike the sqlite format, which refuses an existing file.
    const std::vector<std::string> args{"export", table("customer.db"), "--format", "csv", "--out",
                                        dir_.file("c.csv")};
    ToolResult terminal;
    // Stderr goes to the pseudo-terminal here, so it is returned as text and terminal.err stays
    // empty.
    const std::string shown = OnTerminal(args, &terminal);
    EXPECT_EQ(terminal.exit_code, 0);
    EXPECT_NE(shown.find("export: rows ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("100% (55 of 55)"), std::string::npos) << shown;
    const auto piped = RunTool(args);
    EXPECT_EQ(piped.exit_code, 0);
    // RunTool sends stderr to a plain file, where not even a finished bar may appear.
    EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace diduriza::testing
