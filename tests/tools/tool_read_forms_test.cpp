// The forms values take in the dump and the exports: numbers in plain
// decimals, memo text as text, one code page rule, dates that name no day as
// NULL; and the options for tables whose header or primary index cannot be
// trusted (--codepage, --ignore-index).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "paradox/write/table_writer.h"
#include "tests/support/file_bytes.h"
#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

// The cells of SQLite's reading of a query, one string a row ("NULL" for null).
std::vector<std::string> SqliteRows(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    sqlite3_stmt* query = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::vector<std::string> rows;
    while (query != nullptr && sqlite3_step(query) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(query); ++c) {
            const auto* text = sqlite3_column_text(query, c);
            row += (c > 0 ? "|" : "") +
                   (text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(query);
    return rows;
}

class ReadFormsTest : public ToolTest {
  protected:
    // The text export of a table: each format's output, which must succeed
    // with the given exit code.
    std::string Export(const std::string& name, const std::string& format, int exit_code = 0,
                       const std::vector<std::string>& more = {}) {
        std::vector<std::string> args{"export", table(name), "--format", format};
        args.insert(args.end(), more.begin(), more.end());
        const auto result = RunTool(args);
        EXPECT_EQ(result.exit_code, exit_code) << format << ": " << result.err;
        return result.out;
    }
    std::string Sqlite(const std::string& name, int exit_code = 0) {
        const std::string file = dir_.file(name + ".sqlite");
        std::filesystem::remove(file);
        const auto result = RunTool({"export", table(name), "--format", "sqlite", "--out", file});
        EXPECT_EQ(result.exit_code, exit_code) << result.err;
        return file;
    }
};

TEST_F(ReadFormsTest, NumbersArePlainDecimalsInTheDumpAndEveryExport) {
    CopyFamily("radstudio-10.4-dbdemos", "parts");
    EXPECT_EQ(SplitLines(RunTool({"dump", "--rows", table("parts.db")}).out)[0],
              "900\t3820\tDive kayak\t24\t16\t1356.75\t3999.95");
    EXPECT_EQ(SplitLines(Export("parts.db", "csv"))[1], "900,3820,Dive kayak,24,16,1356.75,3999.95");
    EXPECT_EQ(SplitLines(Export("parts.db", "tsv"))[1],
              "900\t3820\tDive kayak\t24\t16\t1356.75\t3999.95");
    EXPECT_NE(Export("parts.db", "json").find("{\"PartNo\":900,\"VendorNo\":3820,"), std::string::npos);
    EXPECT_NE(Export("parts.db", "sql").find("VALUES (900, 3820, 'Dive kayak', 24, 16, 1356.75, 3999.95);"),
              std::string::npos);

    // Where plain decimals end: exponents from -4 up to 16.
    px::TableDescription d;
    d.fields = {{"N", px::FieldType::kNumber, 0}};
    const std::vector<std::pair<double, const char*>> cases = {
        {1e15, "1000000000000000"}, {1e16, "1e+16"}, {0.0001, "0.0001"}, {1e-05, "1e-05"},
        {-2.5e-7, "-2.5e-07"},      {123.25, "123.25"}, {1.7976931348623157e308, "1.7976931348623157e+308"}};
    size_t next = 0;
    px::WriteTable(folder_, "NUMBERS", d, [&](std::vector<px::Value>* row) {
        if (next == cases.size()) return false;
        *row = {px::Value::Double(px::FieldType::kNumber, cases[next++].first)};
        return true;
    });
    const std::vector<std::string> dumped =
        SplitLines(RunTool({"dump", "--rows", table("NUMBERS.DB")}).out);
    const std::vector<std::string> csv = SplitLines(Export("NUMBERS.DB", "csv"));
    ASSERT_EQ(dumped.size(), cases.size());
    ASSERT_EQ(csv.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(dumped[i], cases[i].second);
        EXPECT_EQ(csv[i + 1], cases[i].second);
    }
}

// Text that holds what a form quotes or escapes (anywhere in a short or a
// long value, beside text converted from the code page) is written so in
// each form, and text that holds none of it as it is.
TEST_F(ReadFormsTest, TextIsQuotedAndEscapedAsEachFormNeeds) {
    struct Case {
        const char* text;
        const char* csv;
        const char* tsv;
        const char* json;
        const char* sql;
    };
    const std::vector<Case> cases = {
        {"plain", "plain", "plain", "\"plain\"", "'plain'"},
        {"a,b", "\"a,b\"", "a,b", "\"a,b\"", "'a,b'"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\"", "\"say \\\"hi\\\"\"", "'say \"hi\"'"},
        {"O'Brien", "O'Brien", "O'Brien", "\"O'Brien\"", "'O''Brien'"},
        {"tab\there", "tab\there", "tab\\there", "\"tab\\there\"", "'tab\there'"},
        {"back\\slash", "back\\slash", "back\\\\slash", "\"back\\\\slash\"", "'back\\slash'"},
        {"0123456789abcdef,late", "\"0123456789abcdef,late\"", "0123456789abcdef,late",
         "\"0123456789abcdef,late\"", "'0123456789abcdef,late'"},
        {"caf\xc3\xa9, No\xc3\xabl's", "\"caf\xc3\xa9, No\xc3\xabl's\"", "caf\xc3\xa9, No\xc3\xabl's",
         "\"caf\xc3\xa9, No\xc3\xabl's\"", "'caf\xc3\xa9, No\xc3\xabl''s'"},
    };
    px::TableDescription d;
    d.fields = {{"T", px::FieldType::kAlpha, 40}};
    size_t next = 0;
    px::WriteTable(folder_, "QUOTED", d, [&](std::vector<px::Value>* row) {
        if (next == cases.size()) return false;
        *row = {px::Value::Text(cases[next++].text)};
        return true;
    });
    const std::vector<std::string> csv = SplitLines(Export("QUOTED.DB", "csv"));
    const std::vector<std::string> tsv = SplitLines(Export("QUOTED.DB", "tsv"));
    const std::string json = Export("QUOTED.DB", "json"), sql = Export("QUOTED.DB", "sql");
    ASSERT_EQ(csv.size(), cases.size() + 1);
    ASSERT_EQ(tsv.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(csv[i + 1], cases[i].csv);
        EXPECT_EQ(tsv[i + 1], cases[i].tsv);
        EXPECT_NE(json.find(std::string("{\"T\":") + cases[i].json + "}"), std::string::npos) << json;
        EXPECT_NE(sql.find(std::string("VALUES (") + cases[i].sql + ");"), std::string::npos) << sql;
    }
}

// A memo is text, converted from the table's code page like Alpha fields;
// a formatted memo gives its text without the formatting; graphic and
// binary blobs stay bytes.
TEST_F(ReadFormsTest, MemoTextIsTextInEveryExport) {
    CopyFamily("pxlib-testdata-2003", "TypSammlung");
    const std::string memo = "Dies ist eine Memo im 'Fünften Datensat'";
    EXPECT_NE(Export("TypSammlung.DB", "csv", 1).find(",Dies ist eine Memo im 'Fünften Datensat',"),
              std::string::npos);
    EXPECT_NE(Export("TypSammlung.DB", "json", 1).find("\"Memo\":\"" + memo + "\""), std::string::npos);
    EXPECT_NE(Export("TypSammlung.DB", "sql", 1).find("'Dies ist eine Memo im ''Fünften Datensat'''"),
              std::string::npos);
    EXPECT_EQ(SqliteRows(Sqlite("TypSammlung.DB", 1),
                         "SELECT typeof(Memo), Memo FROM TypSammlung WHERE Memo IS NOT NULL"),
              std::vector<std::string>{"text|" + memo});
    // The dump keeps length:hash, and gives the text with --memos.
    EXPECT_EQ(SplitTabs(SplitLines(RunTool({"dump", "--rows", table("TypSammlung.DB")}).out)[2])[9],
              "40:9257623ca09473b7ed01ccb06bbcb3b9621c7bfc08e7adce22e96f07b4c0d344");
    EXPECT_EQ(
        SplitTabs(SplitLines(RunTool({"dump", "--rows", "--memos", table("TypSammlung.DB")}).out)[2])[9],
        memo);

    CopyFamily("paradoxdriver-testdata/fields", "fmemo");
    const std::vector<std::string> fmemo = SplitLines(Export("fmemo.db", "csv"));
    ASSERT_GE(fmemo.size(), 3u);
    EXPECT_EQ(fmemo[1], "1,123");
    EXPECT_EQ(fmemo[2], "2,\"01234567890012345678900123456789001234567890012345678900123456789001"
                        "234567890012345678900123456789001234567890\r");
    EXPECT_EQ(SplitLines(RunTool({"dump", "--rows", "--memos", table("fmemo.db")}).out)[0], "1\t123");

    CopyFamily("radstudio-10.4-dbdemos", "biolife");
    EXPECT_EQ(SqliteRows(Sqlite("biolife.db"), "SELECT DISTINCT typeof(Notes), typeof(Graphic) FROM biolife"),
              std::vector<std::string>{"text|blob"});
}

// A table whose header names no code page reads the same in the dump and the
// exports, and says how it was read; --codepage reads it as another.
TEST_F(ReadFormsTest, TextOfATableWithoutACodePageReadsTheSameEverywhere) {
    CopyFamily("paradoxdriver-testdata/db", "ROMAN8");
    const std::string db = "ROMAN8.db";
    struct Case {
        std::vector<std::string> options;
        const char* text;
    };
    for (const Case& c : {Case{{}, "δ°╛⌠"}, Case{{"--codepage", "1252"}, "ëø¾ô"},
                          Case{{"--codepage", "850"}, "Ù°¥¶"}}) {
        std::vector<std::string> args{"dump", "--rows", table(db)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto dump = RunTool(args);
        EXPECT_EQ(dump.exit_code, 0) << dump.err;
        EXPECT_EQ(dump.out, std::string(c.text) + "\n");
        EXPECT_EQ(SplitLines(Export(db, "csv", 0, c.options))[1], c.text);
        EXPECT_NE(Export(db, "json", 0, c.options).find(std::string("\"A\":\"") + c.text + "\""),
                  std::string::npos);
        EXPECT_EQ(dump.err.find("names no code page") != std::string::npos, c.options.empty())
            << dump.err;
    }
    for (const char* wrong : {"0", "99999", "cp1252", ""}) {
        const auto refused = RunTool({"dump", table(db), "--codepage", wrong});
        EXPECT_EQ(refused.exit_code, 2) << wrong;
        EXPECT_NE(refused.err.find("--codepage"), std::string::npos) << refused.err;
    }
}

// Stored day -366 and a negative timestamp name no moment of the calendar:
// each export gives NULL in their place, names each as the check names a
// problem, and exits 1.
TEST_F(ReadFormsTest, DatesThatNameNoDayAreExportedAsNullAndReported) {
    CopyFamily("pxlib-testdata-2003", "TypSammlung");
    const std::string db = "TypSammlung.DB";
    for (const char* format : {"csv", "tsv", "json", "sql", "sqlite"}) {
        const std::string file = dir_.file(std::string("out.") + format);
        std::filesystem::remove(file);
        const auto result = RunTool({"export", table(db), "--format", format, "--out", file});
        EXPECT_EQ(result.exit_code, 1) << format;
        const std::vector<std::string> err = SplitLines(result.err);
        ASSERT_EQ(err.size(), 3u) << result.err;
        EXPECT_EQ(err[0], "diduriza: " + table(db) +
                              " block 1 record 2: Datum: #-366 is no date of the calendar; exported as NULL");
        EXPECT_EQ(err[1], "diduriza: " + table(db) +
                              " block 1 record 2: Datum/Zeit: #-31618800000 is no timestamp of the "
                              "calendar; exported as NULL");
        if (std::string(format) == "sqlite") {
            EXPECT_EQ(SqliteRows(file, "SELECT Datum, \"Datum/Zeit\" FROM TypSammlung WHERE Alpha LIKE 'F%'"),
                      std::vector<std::string>{"NULL|NULL"});
            continue;
        }
        const std::string text = ReadBytes(file);
        EXPECT_EQ(text.find('#'), std::string::npos) << format << "\n" << text;
        EXPECT_NE(text.find("1970-01-01 11:00:00.000"), std::string::npos) << format;
    }
}

// A keyed table whose .PX is wrecked: info, dump and export refuse it, and
// with --ignore-index read its data blocks in chain order, saying so.
TEST_F(ReadFormsTest, IgnoreIndexReadsTheRowsOfATableWhosePrimaryIndexIsDamaged) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    const std::string sound = RunTool({"dump", "--rows", table("customer.db")}).out;
    Damage("customer.px", 2, 3);
    const std::vector<std::vector<std::string>> commands = {
        {"info", table("customer.db")},
        {"dump", "--rows", table("customer.db")},
        {"export", table("customer.db"), "--format", "csv"}};
    for (const std::vector<std::string>& command : commands) {
        EXPECT_EQ(RunTool(command).exit_code, 2) << command[0];
        std::vector<std::string> ignoring = command;
        ignoring.push_back("--ignore-index");
        const auto result = RunTool(ignoring);
        EXPECT_EQ(result.exit_code, 0) << command[0] << ": " << result.err;
        EXPECT_EQ(result.err, "diduriza: " + table("customer.db") +
                                  ": the primary index is ignored: rows in the data blocks' chain order\n")
            << command[0];
        if (command[0] == "dump") {
            EXPECT_EQ(result.out, sound);
        }
        if (command[0] == "export") {
            EXPECT_EQ(SplitLines(result.out).size(), 56u);
        }
    }
}

}  // namespace
}  // namespace diduriza::testing
