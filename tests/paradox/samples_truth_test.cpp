// Every sample table read by the engine against independent ground truth:
// the XML exports of the radstudio tables, the R package's references, the
// values the driver's and the Python bindings' tests expect, and pxdump where
// pxlib reads a table right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "paradox/errors.h"
#include "paradox/field_type.h"
#include "paradox/table.h"
#include "tests/paradox/truth/json_reference.h"
#include "tests/paradox/truth/pxdump_compare.h"
#include "tests/paradox/truth/sample_catalog.h"
#include "tests/paradox/truth/table_reading.h"
#include "tests/paradox/truth/xml_export.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using testing::SamplePath;
using namespace testing::truth;

// Every suite that needs a password uses this one. OpensWithItsPasswordOnly picks its wrong
// passwords to be close to it, so a change here means choosing those again.
const char kPassword[] = "123";

// Plain tables are opened with this too, because the suites that run over AllSampleTables() do not
// sort out the encrypted ones. A table without encryption must therefore open with a password on
// offer.
OpenOptions WithPassword() {
    OpenOptions options;
    options.passwords = {kPassword};
    return options;
}

// Takes the bare table name, which TruthCases also uses to build the path of the .db file:
// "orders" gives exports/orders.xml here and orders.db there.
std::string ExportPath(const std::string& table) {
    return SamplePath("radstudio-10.4-dbdemos/exports/" + table + ".xml");
}
// The name keeps the case of the file, as in "TypSammlung", and need not match the table's path:
// two copies of one table can share a reference.
std::string ReferencePath(const std::string& table) {
    return SamplePath("rparadox-extdata/exports/derived/ref_" + table + ".json");
}

// A cell the ground truth has wrong, with what the table really holds.
struct Correction {
    // Counted from 0 in the order the cursor walks the table, the same count that indexes the rows
    // of the truth.
    size_t row;
    // Must equal the truth's own column name exactly, or the correction is never applied.
    std::string column;
    std::string expected;  // "" = the truth says nothing reliable here: not compared
    // For the reader only: no test prints or compares it.
    std::string why;
};

// One table paired with one source of truth. The cases are built by position in braces, so a new
// member belongs at the end, or every initializer has to change with it.
struct TruthCase {
    // Becomes the gtest name as it stands, so it must be unique in the list and hold only letters,
    // digits and underscores.
    std::string name;
    std::string table;  // relative to the samples
    enum class Source { kXml, kReference } source;
    std::string truth_path;
    // Goes to the reader of the truth, never to the engine; code_page below is the one the engine
    // is opened with.
    int memo_code_page;
    std::set<std::string> memo_columns;  // references only: character columns that are memos
    // Left empty, the engine gets no override.
    std::optional<int> code_page;        // open with this code page
    // The first entry that matches a row and column wins, so a second one for the same cell has no
    // effect.
    std::vector<Correction> corrections;
};

// gtest finds this by argument-dependent lookup and prints the case name in its messages; without
// it the struct would show up as a dump of raw bytes.
void PrintTo(const TruthCase& c, std::ostream* os) {
    *os << c.name;
}

// Only the XML case of biolife gets these exemptions. The two reference cases for biolife compare
// the same cells in full, so the values stay covered.
std::vector<Correction> BiolifeHandEdits() {
    std::vector<Correction> edits = {{0, "Category", "", "edited in the XML after export"}};
    // Rows 0 to 6 inclusive, so seven Notes cells are passed over and comparison resumes with row
    // 7.
    for (size_t row = 0; row <= 6; ++row)
        edits.push_back({row, "Notes", "", "CRLF added in the XML"});
    return edits;
}

// Runs while gtest builds its list of tests, before any test body, so it only puts together names
// and paths and leaves opening the tables to the tests.
std::vector<TruthCase> TruthCases() {
    std::vector<TruthCase> cases;
    for (const char* table :
         {"biolife", "country", "custoly", "customer", "employee", "events", "items", "nextcust",
          "nextitem", "nextord", "orders", "parts", "reservat", "vendors", "venues"}) {
        // The last three empty braces are memo_columns, code_page and corrections. For "orders"
        // this gives the name xml_orders.
        TruthCase c{std::string("xml_") + table,
                    std::string("radstudio-10.4-dbdemos/") + table + ".db",
                    TruthCase::Source::kXml,
                    ExportPath(table),
                    437,
                    {},
                    {},
                    {}};
        // The exemptions are found through the name built just above, so a new prefix there needs
        // the same change here.
        if (c.name == "xml_biolife") c.corrections = BiolifeHandEdits();
        cases.push_back(c);
    }
    // These cells are still compared, against the text given here, which must be spelled as
    // CanonicalText prints it: \N for blank, # before a number out of range. The two dates agree
    // with each other: -366 days of 86400000 ms plus one hour of 3600000 ms is -31618800000.
    const std::vector<Correction> typsammlung = {
        {1, "BCD", "\\N", "blank BCD stored as 06 00..00 (no digits, sign bit clear)"},
        {2, "Datum", "#-366", "stored day -366: out of range, printed as the stored number"},
        {2, "Datum/Zeit", "#-31618800000", "stored negative ms: out of range"},
    };
    // Table and reference are separate arguments so that two copies of a table can be held against
    // one file. Code page and corrections start empty; a case that needs them sets them through
    // cases.back().
    auto reference = [](std::string name, std::string table, std::string ref, int cp,
                        std::set<std::string> memos) {
        return TruthCase{name, table, TruthCase::Source::kReference, ReferencePath(ref), cp, memos,
                         {},   {}};
    };
    cases.push_back(
        reference("ref_biolife", "rparadox-extdata/biolife.db", "biolife", 437, {"Notes"}));
    // The same bytes as above, read through its primary index.
    cases.push_back(reference("ref_biolife_keyed", "radstudio-10.4-dbdemos/biolife.db", "biolife",
                              437, {"Notes"}));
    cases.push_back(reference("ref_country", "rparadox-extdata/country.db", "country", 850, {}));
    cases.push_back(
        reference("ref_country_keyed", "radstudio-10.4-dbdemos/country.db", "country", 850, {}));
    cases.push_back(reference("ref_typsammlung", "rparadox-extdata/TypSammlung.DB", "TypSammlung",
                              1252, {"Memo"}));
    // Changes the case pushed last, so this line has to stay directly behind its push_back.
    cases.back().corrections = typsammlung;
    cases.push_back(reference("ref_typsammlung_keyed", "pxlib-testdata-2003/TypSammlung.DB",
                              "TypSammlung", 1252, {"Memo"}));
    cases.back().corrections = typsammlung;
    cases.push_back(reference("ref_empty", "rparadox-extdata/empty.db", "empty", 1252, {"Notes"}));
    cases.push_back(
        reference("ref_mushrooms", "rparadox-extdata/mushrooms.db", "mushrooms", 1252, {"Notes"}));
    cases.push_back(reference("ref_of_cp866", "rparadox-extdata/of_cp866.db", "of", 866, {}));
    // The level 3.5 copy keeps code page 0; the reference was decoded as 866.
    cases.push_back(reference("ref_of", "rparadox-extdata/of.db", "of", 866, {}));
    cases.back().code_page = 866;
    return cases;
}

// The fixture holds no state: it only names the parameter type, and each test opens its own table.
// The other fixtures here work the same way.
class SampleTruthTest : public ::testing::TestWithParam<TruthCase> {};

// The engine's text for a cell as this source states it. A graphic's bytes
// keep their 8-byte prefix, as the exports do; the references and the dump
// form name the picture alone.
std::string EngineCell(const Cursor& cursor, int field, const TruthCase& c) {
    Value value = cursor.Field(field);
    // Only a graphic that is not blank needs the special form; all other cells, blanks included,
    // are compared by their canonical text.
    if (value.type() != FieldType::kGraphic || value.is_null()) return value.CanonicalText();
    std::string bytes = value.blob_bytes();
    // The size check is needed because substr(8) throws on fewer than 8 bytes. A graphic of 8
    // bytes or less counts as an empty picture.
    std::string picture = CanonicalBlob(bytes.size() > 8 ? bytes.substr(8) : std::string());
    // A check made in passing: even where the XML form with its prefix is returned, the engine's
    // own text must describe the picture alone.
    EXPECT_EQ(value.CanonicalText(), picture);
    return c.source == TruthCase::Source::kXml ? CanonicalBlob(bytes) : picture;
}

// Walks the table in its default order, with no index selected, and holds row n of the cursor
// against row n of the truth. The order of records is thus tested along with their values.
TEST_P(SampleTruthTest, EveryValueEqualsTheGroundTruth) {
    const TruthCase& c = GetParam();
    TruthTable truth = c.source == TruthCase::Source::kXml
                           ? XmlTruth(c.truth_path, c.memo_code_page)
                           : ReferenceTruth(c.truth_path, c.memo_columns, c.memo_code_page);
    OpenOptions options;
    // An empty optional, as in every case but ref_of, leaves the choice of code page to the
    // engine.
    options.code_page = c.code_page;
    auto table = Table::Open(SamplePath(c.table), options);
    const TableInfo& info = table->Info();
    // Compares the count the table states about itself; the walk below then checks that the cursor
    // really delivers that many.
    ASSERT_EQ(info.record_count, truth.rows.size());
    // A truth without column names cannot say how many fields to expect, and the column loop below
    // then compares nothing, leaving only the record counts.
    if (!truth.columns.empty()) {
        ASSERT_EQ(info.fields.size(), truth.columns.size());
    }

    auto cursor = table->OpenCursor();
    size_t row = 0;
    int mismatches = 0;
    for (bool ok = cursor->First(); ok; ok = cursor->Next(), ++row) {
        // Must come before truth.rows is indexed: a cursor that runs past the stated count would
        // otherwise read beyond the end of the vector.
        ASSERT_LT(row, truth.rows.size()) << "more records than the truth has";
        // The same number indexes the truth's cell and the engine's field, so the truth must list
        // its columns in the table's field order.
        for (size_t col = 0; col < truth.columns.size(); ++col) {
            std::string expected = truth.rows[row][col];
            auto correction =
                std::find_if(c.corrections.begin(), c.corrections.end(), [&](const Correction& k) {
                    return k.row == row && k.column == truth.columns[col];
                });
            if (correction != c.corrections.end()) {
                // Empty means "do not compare", so a correction has no way to ask for an empty
                // value.
                if (correction->expected.empty()) continue;
                expected = correction->expected;
            }
            std::string actual = EngineCell(*cursor, static_cast<int>(col), c);
            // The count goes up for every mismatch, but only the first 20 are printed: 25 wrong
            // cells give 20 messages, and the check after the loop reports 25.
            if (!TruthMatches(expected, actual) && ++mismatches <= 20) {
                ADD_FAILURE() << c.table << " record " << row << " field " << truth.columns[col]
                              << ": expected " << Printable(expected) << ", got " << actual;
            }
        }
    }
    // Catches a cursor that stops early, which the guard inside the loop cannot see.
    EXPECT_EQ(row, truth.rows.size());
    EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleTruthTest, ::testing::ValuesIn(TruthCases()),
                         [](const auto& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// Values the driver's and the Python bindings' tests expect.

struct ExpectedCell {
    // 0 is the first record and -1 the last.
    int row;  // negative: from the end
    std::string column;
    // Spelled as CanonicalText prints it, with \N for a blank.
    std::string expected;
};

struct ExpectedCase {
    std::string name;
    std::string table;
    // Checked against both the table's stated count and the cursor's, and also the base for
    // negative rows.
    uint32_t records;
    // May be empty, as for areacodes; then only the record counts are checked.
    std::vector<ExpectedCell> cells;
};

void PrintTo(const ExpectedCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives values[i] to row i, starting at the first record. There must be no more values than
// records, or the seek for the surplus one fails. A list shorter than the table leaves the later
// records unchecked.
std::vector<ExpectedCell> Column(const std::string& column,
                                 const std::vector<std::string>& values) {
    std::vector<ExpectedCell> cells;
    for (size_t i = 0; i < values.size(); ++i)
        cells.push_back({static_cast<int>(i), column, values[i]});
    return cells;
}

// Takes the first list by value and appends to that copy. The order of the cells does not matter,
// since the test seeks anew for each one.
std::vector<ExpectedCell> Join(std::vector<ExpectedCell> a, const std::vector<ExpectedCell>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<ExpectedCase> ExpectedCases() {
    const std::string d = "paradoxdriver-testdata/";
    return {
        {"encrypted", d + "encrypt/encrypted.db", 4,
         Join(Column("Id", {"1", "2", "3", "4"}),
              Column("Text", {"Value 1", "Value 2", "Value 3", "Last one"}))},
        {"encrypted35", d + "encrypt/encrypted35.db", 2,
         Join(Column("A", {"1", "2"}), Column("B", {"Test 1", "Test2"}))},
        {"bcd", d + "fields/bcd.db", 3,
         Join(Column("A", {"1.23", "-1.23", "0.00"}), Column("B", {"1", "-1", "\\N"}))},
        {"date7", d + "fields/date7.db", 5,
         Column("DATE", {"2018-01-01", "2018-02-01", "2018-01-02", "\\N", "2018-01-01"})},
        {"date5", d + "fields/date5.db", 3,
         Column("DATE", {"2018-01-01", "2018-02-01", "2018-01-02"})},
        {"areacodes", d + "db/AREACODES.DB", 370, {}},
        {"long", d + "fields/long.db", 3, Column("Id", {"1", "2", "3"})},
        {"komment",
         "python-pxlib-fixtures/KOMMENT.DB",
         59,
         {{0, "Aar", "2006"}, {0, "Org_kode", "BAPTI"}}},
        {"land",
         "python-pxlib-fixtures/LAND.DB",
         216,
         {{0, "Land_kode", "AFG"},
          {0, "Land_navn", "Afghanistan"},
          {1, "Land_kode", "AGO"},
          {-1, "Land_kode", "ZZZ"}}},
    };
}

class SampleExpectedValuesTest : public ::testing::TestWithParam<ExpectedCase> {};

// Reaches each cell by record number instead of walking the table, so it exercises SeekRecord and
// lookup by column name as well as the values.
TEST_P(SampleExpectedValuesTest, HoldsTheValuesItsTestsExpect) {
    const ExpectedCase& c = GetParam();
    auto table = Table::Open(SamplePath(c.table), WithPassword());
    ASSERT_EQ(table->Info().record_count, c.records);
    auto cursor = table->OpenCursor();
    ASSERT_EQ(cursor->RecordCount(), c.records);
    for (const ExpectedCell& cell : c.cells) {
        // Record numbers start at 1, so row 0 becomes 1. With 216 records, row -1 becomes 216 + 1
        // - 1 = 216, the last one. The negative row is converted to unsigned and wraps, which
        // still gives the right sum.
        uint32_t n = cell.row >= 0 ? static_cast<uint32_t>(cell.row) + 1 : c.records + 1 + cell.row;
        // Fatal on failure, because the field read next depends on the cursor standing on this
        // record.
        ASSERT_TRUE(cursor->SeekRecord(n)) << "record " << n;
        EXPECT_EQ(cursor->Field(cell.column).CanonicalText(), cell.expected)
            << c.table << " record " << n << " " << cell.column;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleExpectedValuesTest, ::testing::ValuesIn(ExpectedCases()),
                         [](const auto& p) { return p.param.name; });

// Column C has 32 decimals, and the engine that wrote it left nibbles above 9
// in the last digits; the driver reads it as the nearest double.
TEST(SampleExpectedValues, BcdWithThirtyTwoDecimalsReadsAsItsNumber) {
    auto table = Table::Open(SamplePath("paradoxdriver-testdata/fields/bcd.db"));
    auto cursor = table->OpenCursor();
    const double expected[] = {0.123, -0.123, 0.9999};
    int row = 0;
    for (bool ok = cursor->First(); ok; ok = cursor->Next(), ++row) {
        // Keeps a fourth record from reading past the end of expected.
        ASSERT_LT(row, 3);
        std::string text = cursor->Field("C").CanonicalText();
        // The tolerance absorbs what the odd last digits can add. A blank would not slip through:
        // strtod turns \N into 0, far from each of the three values.
        EXPECT_NEAR(std::strtod(text.c_str(), nullptr), expected[row], 1e-15) << text;
    }
    EXPECT_EQ(row, 3);
}

TEST(SampleExpectedValues, MemosOfTheMbReadInFull) {
    auto komment = Table::Open(SamplePath("python-pxlib-fixtures/KOMMENT.DB"));
    auto cursor = komment->OpenCursor();
    ASSERT_TRUE(cursor->First());
    Value memo = cursor->Field("Kommentar");
    std::string bytes = memo.blob_bytes();
    // The length the value states and the bytes actually read come from separate calls, so a memo
    // cut short shows up here.
    EXPECT_EQ(bytes.size(), memo.blob_length());
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix. The message shows at most the first 40 bytes of the memo.
    EXPECT_EQ(bytes.rfind("Statistikken inkluderer", 0), 0u) << bytes.substr(0, 40);

    // The same length check on an encrypted table, where the memo has to come out whole as well.
    auto encrypted =
        Table::Open(SamplePath("paradoxdriver-testdata/encrypt/encryptedmemo.db"), WithPassword());
    auto rows = encrypted->OpenCursor();
    int count = 0;
    for (bool ok = rows->First(); ok; ok = rows->Next(), ++count) {
        Value text = rows->Field(0);
        ASSERT_FALSE(text.is_null());
        EXPECT_EQ(text.blob_bytes().size(), text.blob_length());
    }
    // Without this count, a cursor that found no records would pass the loop above unnoticed.
    EXPECT_EQ(count, 2);
}

// ---------------------------------------------------------------------------
// Passwords.

class EncryptedSampleTest : public ::testing::TestWithParam<std::string> {};

TEST_P(EncryptedSampleTest, OpensWithItsPasswordOnly) {
    std::string path = SamplePath("paradoxdriver-testdata/encrypt/" + GetParam());
    auto table = Table::Open(path, WithPassword());
    EXPECT_TRUE(table->Info().encrypted);
    // Opening alone does not show that the records can be read, so all rows are fetched too.
    EXPECT_NO_THROW(EngineRows(*table));

    // No password at all, one that differs in the last digit, and a list whose last entry begins
    // with the right password but runs on, which a comparison of prefixes would accept.
    for (std::vector<std::string> passwords : {std::vector<std::string>{}, {"124"}, {"", "1234"}}) {
        OpenOptions options;
        options.passwords = passwords;
        try {
            Table::Open(path, options);
            // Reached only when Open did not throw. ADD_FAILURE records the failure without
            // throwing, so the handler below does not swallow it.
            ADD_FAILURE() << GetParam() << " opened without its password";
        } catch (const EngineError& e) {
            // The code matters: an open that failed for another reason, such as a missing file,
            // must not count as a refused password.
            EXPECT_EQ(e.code(), DBIERR_NOTSUFFTABLERIGHTS) << e.what();
        }
    }
}

// The name is cut at the dot, which gtest does not allow in a test name: encrypted35.db becomes
// encrypted35.
INSTANTIATE_TEST_SUITE_P(Samples, EncryptedSampleTest,
                         ::testing::Values("encrypted.db", "encrypted35.db", "encryptedmemo.db"),
                         [](const auto& p) { return p.param.substr(0, p.param.find('.')); });

// ---------------------------------------------------------------------------
// Every table of the samples opens and reads whole; pxdump agrees where pxlib
// reads right.

class EverySampleTest : public ::testing::TestWithParam<std::string> {};

TEST_P(EverySampleTest, OpensAndReadsEveryValue) {
    auto table = Table::Open(SamplePath(GetParam()), WithPassword());
    const TableInfo& info = table->Info();
    Rows rows = EngineRows(*table);
    // The rows actually read must match the stated count.
    EXPECT_EQ(rows.size(), info.record_count);
    // Every blob reads whole, not just its length.
    auto cursor = table->OpenCursor();
    for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
        for (size_t i = 0; i < info.fields.size(); ++i) {
            Value value = cursor->Field(static_cast<int>(i));
            // Blank blobs are passed over; the rest must deliver as many bytes as they state.
            if (value.kind() == Value::Kind::kBlob && !value.is_null()) {
                EXPECT_EQ(value.blob_bytes().size(), value.blob_length());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, EverySampleTest, ::testing::ValuesIn(AllSampleTables()),
                         [](const auto& p) { return TestNameOf(p.param); });

class PxdumpAgreementTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PxdumpAgreementTest, NonBlobValuesEqualPxdump) {
    if (!ProgramExists(PxdumpPath())) GTEST_SKIP() << "pxdump not built";
    const std::string& relative = GetParam();
    // The text is the reason pxlib is no fair judge of this table, and it is shown as the reason
    // for the skip; empty means the comparison goes ahead.
    std::string unfit = PxlibUnfitFor(relative);
    if (!unfit.empty()) GTEST_SKIP() << unfit;
    auto table = Table::Open(SamplePath(relative), WithPassword());
    std::vector<std::string> lines;
    auto cursor = table->OpenCursor();
    for (bool ok = cursor->First(); ok; ok = cursor->Next())
        lines.push_back(cursor->CanonicalRow());
    // Called without the last argument, which the blob test further down sets to true.
    std::vector<std::string> differences = DifferencesFromPxdump(relative, lines, table->Info());
    // Prints at most 20 differences; the check after it still reports the full number.
    for (size_t i = 0; i < differences.size() && i < 20; ++i)
        ADD_FAILURE() << relative << " " << differences[i];
    EXPECT_EQ(differences.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Samples, PxdumpAgreementTest, ::testing::ValuesIn(AllSampleTables()),
                         [](const auto& p) { return TestNameOf(p.param); });

// The table's description against pxdump's reading of the header.
class PxdumpHeaderAgreementTest : public ::testing::TestWithParam<std::string> {};

// Sorts pxdump's lines into two groups: "field" lines are kept whole and in order, one per field,
// and every other line becomes a key with its value. Both are then compared as text with what the
// engine says.
TEST_P(PxdumpHeaderAgreementTest, InfoEqualsPxdumpHeader) {
    if (!ProgramExists(PxdumpPath())) GTEST_SKIP() << "pxdump not built";
    CommandOutput dump = RunProgram(PxdumpPath(), {"--header-only", SamplePath(GetParam())});
    ASSERT_EQ(dump.exit_code, 0);
    std::map<std::string, std::string> header;
    std::vector<std::vector<std::string>> fields;
    for (const std::string& line : dump.lines) {
        std::vector<std::string> cells = SplitTabs(line);
        // A line with a single cell carries no value, and reading cells[1] from it would run past
        // the end.
        if (cells.size() < 2) continue;
        if (cells[0] == "field") {
            fields.push_back(cells);
        } else {
            header[cells[0]] = cells[1];
        }
    }
    auto table = Table::Open(SamplePath(GetParam()), WithPassword());
    const TableInfo& info = table->Info();
    char sort_order[8];
    // Formatted to match pxdump's text, two lowercase hex digits at least: 11 becomes 0x0b.
    std::snprintf(sort_order, sizeof sort_order, "0x%02x", info.sort_order);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"filetype", std::to_string(info.file_type)},
        {"fileversion", std::to_string(info.level)},
        {"recordsize", std::to_string(info.record_size)},
        {"headersize", std::to_string(info.header_size)},
        {"blocksize", std::to_string(info.block_size)},
        {"numrecords", std::to_string(info.record_count)},
        {"numfields", std::to_string(info.fields.size())},
        {"keyfields", std::to_string(info.key_field_count)},
        {"codepage", std::to_string(info.code_page)},
        {"autoinc", std::to_string(info.auto_increment)},
        {"sortorder", sort_order},
        {"encrypted", info.encrypted ? "yes" : "no"},
    };
    // The [] operator yields an empty string for a key pxdump did not print. Since none of our
    // values is empty, a missing line fails the comparison here instead of passing.
    for (const auto& [key, ours] : expected) EXPECT_EQ(ours, header[key]) << key;
    // Names pxdump could not decode (code page 0, or none it knows) print escaped.
    if (header["tablename"].find('\\') == std::string::npos) {
        EXPECT_EQ(info.stored_name, header["tablename"]);
    }
    // Fatal, because the loop below indexes both lists with one counter.
    ASSERT_EQ(fields.size(), info.fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo& field = info.fields[i];
        // Cells 2, 3 and 4 hold name, type and size and are read for every field.
        ASSERT_GE(fields[i].size(), 5u);
        if (fields[i][2].find('\\') == std::string::npos) {
            EXPECT_EQ(field.name, fields[i][2]);
        }
        EXPECT_EQ(std::string(FieldTypeName(field.type)), fields[i][3]) << field.name;
        EXPECT_EQ(std::to_string(field.bytes), fields[i][4]) << field.name;
        // Only a BCD line has a sixth cell, the number of decimals.
        if (field.type == FieldType::kBcd) {
            ASSERT_EQ(fields[i].size(), 6u);
            EXPECT_EQ(std::to_string(field.decimals), fields[i][5]) << field.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, PxdumpHeaderAgreementTest, ::testing::ValuesIn(AllSampleTables()),
                         [](const auto& p) { return TestNameOf(p.param); });

// The blobs of the tables no export covers, against pxdump's reading of them.
class PxdumpBlobAgreementTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PxdumpBlobAgreementTest, BlobValuesEqualPxdump) {
    if (!ProgramExists(PxdumpPath())) GTEST_SKIP() << "pxdump not built";
    auto table = Table::Open(SamplePath(GetParam()), WithPassword());
    // Keeps the list below honest: a table without blob fields would agree with pxdump without
    // testing a single blob.
    ASSERT_TRUE(table->Info().has_blob_fields);
    std::vector<std::string> lines;
    auto cursor = table->OpenCursor();
    for (bool ok = cursor->First(); ok; ok = cursor->Next())
        lines.push_back(cursor->CanonicalRow());
    // The final true brings the blobs into the comparison, which NonBlobValuesEqualPxdump leaves
    // out.
    std::vector<std::string> differences =
        DifferencesFromPxdump(GetParam(), lines, table->Info(), true);
    for (size_t i = 0; i < differences.size() && i < 20; ++i)
        ADD_FAILURE() << GetParam() << " " << differences[i];
    EXPECT_EQ(differences.size(), 0u);
}

// Picked by hand, unlike the suites over all samples. A table added here must have blob fields, or
// the test fails at its first assertion on the table.
INSTANTIATE_TEST_SUITE_P(Samples, PxdumpBlobAgreementTest,
                         ::testing::Values("paradoxdriver-testdata/db/CUSTOMER.DB",
                                           "paradoxdriver-testdata/db/HERCULES.DB",
                                           "paradoxdriver-testdata/encrypt/encryptedmemo.db",
                                           "paradoxdriver-testdata/fields/fmemo.db",
                                           "paradoxdriver-testdata/fields/graphic.db",
                                           "paradoxdriver-testdata/fields/graphic240.db",
                                           "paradoxdriver-testdata/fields/memo.db",
                                           "paradoxdriver-testdata/fields/ole.db",
                                           "python-pxlib-fixtures/KOMMENT.DB"),
                         [](const auto& p) { return TestNameOf(p.param); });

}  // namespace
}  // namespace diduriza::px
