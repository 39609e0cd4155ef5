// Every sample family through the read API: it opens, its rows decode, its
// indexes select and walk in the order of their fields, and known values
// come out as the sources of the samples give them.
#include <gtest/gtest.h>

#include <filesystem>

#include "paradox/collation/sort_order.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "tests/paradox/engine_fixture.h"
#include "tests/paradox/missing_primary_index.h"
#include "tests/paradox/walk_budget.h"

namespace diduriza::px {
namespace {

using testing::SamplePath;

// Runs the sample tables through opening, walking, index selection and the integrity check, and
// compares what comes back with known values and with itself. The tests share no state: each opens
// its own tables and reads rows through cursors, which follow the index selected on their table.
// Sweeps over the whole sample tree take their paths from one sorted list and leave aside a fixed
// set of stale indexes. Passwords go in as a list whose first entry is wrong, so opening an
// encrypted sample also shows that a failed password does not end the attempt.
OpenOptions WithPassword() {
    OpenOptions o;
    o.passwords = {"wrong", "123"};
    return o;
}

// Indexes the samples ship out of date: their X stamp lags the .PX's
// (TypSammlung.X0C, events.xg0), or a non-maintained index holds fewer
// entries than the table has records (case.x01).
bool KnownStale(const std::string& x_file) {
    // The names are looked for anywhere in the string, so a full path matches too. The match is
    // case-sensitive: an entry has to be spelled as the file is on disk.
    for (const char* name : {"TypSammlung.X0C", "events.xg0", "case.x01"}) {
        if (x_file.find(name) != std::string::npos) return true;
    }
    return false;
}

// Collects regular files under the sample root whose extension is .db in any letter case, so both
// biolife.db and LAND.DB are taken.
std::vector<std::string> AllSampleTables() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(SamplePath(""))) {
        std::string ext = e.path().extension().string();
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char above 7f can be.
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (e.is_regular_file() && ext == ".DB") out.push_back(e.path().string());
    }
    // Directory iteration has no specified order; sorting keeps the order of the sweeps, and so of
    // their failures, the same between runs.
    std::sort(out.begin(), out.end());
    return out;
}

// Returns the canonical text of one field for each record, in the order a freshly opened table
// walks. It opens the table itself, so an index selected on another Table object has no effect
// here.
std::vector<std::string> Column(const std::string& relative, const std::string& field,
                                const OpenOptions& o = {}) {
    auto table = Table::Open(SamplePath(relative), o);
    auto cursor = table->OpenCursor();
    std::vector<std::string> values;
    // First returns false on an empty table, so the result is then an empty vector.
    for (bool ok = cursor->First(); ok; ok = cursor->Next())
        values.push_back(cursor->Field(field).CanonicalText());
    return values;
}

// Counts the rows of each table in two independent ways, by a cursor walk and by the integrity
// check, and holds both against the record count the table reports.
TEST(EngineSamples, EveryFamilyOpensDecodesAndChecksClean) {
    const auto tables = AllSampleTables();
    // Without a lower bound, an empty or misplaced sample directory would let the loop below pass
    // without checking a table.
    ASSERT_GT(tables.size(), 60u);
    for (const std::string& path : tables) {
        SCOPED_TRACE(path);
        std::unique_ptr<Table> table;
        // This has to be an ASSERT: after a failed open the pointer stays null and the next line
        // would dereference it.
        ASSERT_NO_THROW(table = Table::Open(path, WithPassword()));
        auto cursor = table->OpenCursor();
        uint32_t rows = 0;
        for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
            ++rows;
            // Only the decoding of the row is guarded, so a row that fails is reported with its
            // number and the walk goes on to the next.
            EXPECT_NO_THROW((void)cursor->CanonicalRow()) << "row " << rows;
        }
        EXPECT_EQ(rows, table->Info().record_count);
        const IntegrityReport report = CheckIntegrity(path, WithPassword());
        for (const Problem& p : report.problems) {
            // Both the code and the file must match, so any other problem in a file of the stale
            // list still fails the test.
            if (p.code == DBIERR_INDEXOUTOFDATE && KnownStale(p.file)) continue;
            // A missing primary index is excused only where the table says it is keyed; on an
            // unkeyed table the same report is a failure.
            if (testing::IsMissingPrimaryIndex(p) && table->Info().keyed) continue;
            ADD_FAILURE() << p.ToString();
        }
        // A check that stopped early could report no problems; comparing the counts shows that it
        // went through the records.
        EXPECT_EQ(report.records_checked, table->Info().record_count);
    }
}

struct Known {
    const char* table;
    uint32_t records;
    int level;
    bool keyed;
    const char* field;
    // Only a prefix of the column is given. An empty list compares no values, but the column is
    // still read and decoded for every record.
    std::vector<std::string> first_values;
};

class EngineKnownValues : public ::testing::TestWithParam<Known> {};

TEST_P(EngineKnownValues, Match) {
    const Known& k = GetParam();
    auto table = Table::Open(SamplePath(k.table), WithPassword());
    EXPECT_EQ(table->Info().record_count, k.records);
    EXPECT_EQ(table->Info().level, k.level);
    EXPECT_EQ(table->Info().keyed, k.keyed);
    // Column opens the file a second time, so these values do not depend on the state of the table
    // above.
    const auto values = Column(k.table, k.field, WithPassword());
    // Guards the indexing below: with fewer rows than expected values, values[i] would run past
    // the end.
    ASSERT_GE(values.size(), k.first_values.size());
    for (size_t i = 0; i < k.first_values.size(); ++i)
        EXPECT_EQ(values[i], k.first_values[i]) << "row " << i;
}

// A null is written as \\N, the canonical text for it, which keeps it apart from a zero: the third
// row of bcd.db has 0.00 in A and a null in B. A table is listed twice to check two of its
// columns.
INSTANTIATE_TEST_SUITE_P(
    Samples, EngineKnownValues,
    ::testing::Values(
        Known{"paradoxdriver-testdata/encrypt/encrypted.db",
              4,
              50,
              false,
              "Text",
              {"Value 1", "Value 2", "Value 3", "Last one"}},
        Known{"paradoxdriver-testdata/encrypt/encrypted.db",
              4,
              50,
              false,
              "Id",
              {"1", "2", "3", "4"}},
        Known{"paradoxdriver-testdata/encrypt/encrypted35.db",
              2,
              35,
              false,
              "B",
              {"Test 1", "Test2"}},
        Known{"paradoxdriver-testdata/encrypt/encrypted35.db", 2, 35, false, "A", {"1", "2"}},
        Known{"paradoxdriver-testdata/fields/bcd.db", 3, 50, false, "A", {"1.23", "-1.23", "0.00"}},
        Known{"paradoxdriver-testdata/fields/bcd.db", 3, 50, false, "B", {"1", "-1", "\\N"}},
        Known{"paradoxdriver-testdata/fields/date7.db",
              5,
              50,
              false,
              "DATE",
              {"2018-01-01", "2018-02-01", "2018-01-02", "\\N", "2018-01-01"}},
        Known{"paradoxdriver-testdata/fields/long.db", 3, 50, true, "Id", {"1", "2", "3"}},
        Known{"paradoxdriver-testdata/fields/logical.db",
              4,
              50,
              false,
              "BOOL",
              {"true", "false", "true", "true"}},
        Known{"paradoxdriver-testdata/db/AREACODES.DB", 370, 70, true, "AC", {}},
        Known{"paradoxdriver-testdata/areas/ZIPCODES.DB", 43185, 40, true, "Zip", {}},
        Known{"paradoxdriver-testdata/areas/STATES.DB", 53, 30, true, "Abv", {}},
        Known{"python-pxlib-fixtures/KOMMENT.DB", 59, 40, true, "Org_kode", {"BAPTI"}},
        Known{"python-pxlib-fixtures/LAND.DB", 216, 40, true, "Land_navn", {"Afghanistan"}},
        Known{"radstudio-10.4-dbdemos/biolife.db", 28, 40, true, "Category", {"Triggerfish"}}));

TEST(EngineSamples, LastRowAndMemosFromTheBlobFile) {
    auto land = Table::Open(SamplePath("python-pxlib-fixtures/LAND.DB"));
    auto c = land->OpenCursor();
    // Last is called on a fresh cursor on purpose: it has to work without a walk before it, and
    // First then has to come back from the end.
    ASSERT_TRUE(c->Last());
    EXPECT_EQ(c->Field("Land_kode").text(), "ZZZ");
    ASSERT_TRUE(c->First());
    EXPECT_EQ(c->Field("Land_kode").text(), "AFG");

    auto komment = Table::Open(SamplePath("python-pxlib-fixtures/KOMMENT.DB"));
    auto k = komment->OpenCursor();
    ASSERT_TRUE(k->First());
    EXPECT_EQ(k->Field("Aar").CanonicalText(), "2006");
    const std::string memo = k->Field("Kommentar").blob_bytes();
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(memo.rfind("Statistikken inkluderer", 0), 0u) << memo.substr(0, 40);

    auto memo_table =
        Table::Open(SamplePath("paradoxdriver-testdata/encrypt/encryptedmemo.db"), WithPassword());
    auto m = memo_table->OpenCursor();
    int non_null = 0;
    for (bool ok = m->First(); ok; ok = m->Next()) {
        const Value v = m->Field(0);
        // A memo counts only if as many bytes were read as its length declares; a short read would
        // lower the total below two.
        if (!v.is_null() && v.blob_bytes().size() == v.blob_length()) ++non_null;
    }
    EXPECT_EQ(non_null, 2);
}

TEST(EngineSamples, GraphicsKeepTheirPrefixAndTheDumpFormHashesThePicture) {
    auto table = Table::Open(SamplePath("radstudio-10.4-dbdemos/biolife.db"));
    auto c = table->OpenCursor();
    ASSERT_TRUE(c->First());
    const Value g = c->Field("Graphic");
    const std::string bytes = g.blob_bytes();
    ASSERT_EQ(bytes.size(), g.blob_length());
    // The explicit length is needed because the literal holds zero bytes; built from the bare
    // pointer, the string would end after its first byte.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x00\x00\x01", 4));
    // The picture itself begins after an eight-byte prefix; BM is the signature of a Windows
    // bitmap.
    EXPECT_EQ(bytes.substr(8, 2), "BM");
    // The canonical text starts with a length and a colon, and that length leaves out the prefix:
    // a blob of 1008 bytes would give 1000.
    EXPECT_EQ(g.CanonicalText().substr(0, g.CanonicalText().find(':')),
              std::to_string(bytes.size() - 8));
}

TEST(EngineSamples, EncryptedTablesNeedThePassword) {
    for (const char* t : {"encrypted.db", "encrypted35.db", "encryptedmemo.db"}) {
        const std::string path = SamplePath(std::string("paradoxdriver-testdata/encrypt/") + t);
        try {
            (void)Table::Open(path);
            // ADD_FAILURE records the failure without leaving the test, so the remaining tables
            // are still tried.
            ADD_FAILURE() << t << " opened without a password";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), DBIERR_NOTSUFFTABLERIGHTS) << t;
        }
        OpenOptions wrong;
        // A list holding only wrong passwords must fail as well. Here just the exception type is
        // checked, not its code.
        wrong.passwords = {"124", "Test"};
        EXPECT_THROW((void)Table::Open(path, wrong), EngineError) << t;
        // The flag describes the file, so it stays true after the right password has opened it.
        EXPECT_TRUE(Table::Open(path, WithPassword())->Info().encrypted);
    }
}

TEST(EngineSamples, CodePageOverrideReadsOldTablesAsTheirWriterMeant) {
    OpenOptions cyrillic;
    cyrillic.code_page = 866;
    auto old_table = Table::Open(SamplePath("rparadox-extdata/of.db"), cyrillic);
    auto new_table = Table::Open(SamplePath("rparadox-extdata/of_cp866.db"));
    // The override does not replace the stored code page, which still reads 0; it shows only in
    // the effective one.
    EXPECT_EQ(old_table->Info().code_page, 0);
    EXPECT_EQ(old_table->Info().effective_code_page, 866);
    ASSERT_EQ(old_table->Info().fields.size(), new_table->Info().fields.size());
    // The override has to reach field names as well as row text, so both are compared with the
    // table that is opened without one.
    EXPECT_EQ(old_table->Info().fields[0].name, new_table->Info().fields[0].name);
    auto a = old_table->OpenCursor();
    auto b = new_table->OpenCursor();
    ASSERT_TRUE(a->First());
    ASSERT_TRUE(b->First());
    EXPECT_EQ(a->CanonicalRow(), b->CanonicalRow());
}

// Field-by-field order of two records under an index.
int CompareUnder(const Table& table, const IndexInfo& index, const std::string& a,
                 const std::string& b) {
    const auto& fields = table.Info().fields;
    const auto& order =
        collation::FindSortOrder(table.Info().sort_order_name, table.Info().sort_order,
                                 static_cast<uint16_t>(table.Info().code_page));
    for (size_t k = 0; k < index.fields.size(); ++k) {
        // An index field is a zero-based position in the table's field list, not an offset in
        // bytes.
        const size_t f = static_cast<size_t>(index.fields[k]);
        size_t off = 0;
        // Fields lie in the record without gaps, so the offset is the sum of the widths before it:
        // after fields of 8 and 30 bytes the third starts at 38.
        for (size_t i = 0; i < f; ++i) off += static_cast<size_t>(fields[i].bytes);
        const std::string x = a.substr(off, static_cast<size_t>(fields[f].bytes));
        const std::string y = b.substr(off, static_cast<size_t>(fields[f].bytes));
        // Text goes through the table's sort order. Other types compare as stored bytes, which
        // std::string takes as unsigned, so 80 sorts after 7f.
        int c = fields[f].type == FieldType::kAlpha
                    ? collation::Compare(order, x, y, index.case_insensitive)
                    : x.compare(y);
        // Reduced to a sign before the negation below, since negating the smallest int would
        // overflow.
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
        if (index.descending_fields[k]) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

// A walk over a table larger than its budget goes in windows; with windows
// of one entry, every index of every sample gives the same rows at the same
// addresses as the walk that holds the whole table, or the same error.
TEST(EngineSamples, EveryIndexWalksTheSameInWindows) {
    const auto walk = [](Table* table) {
        std::vector<std::string> rows;
        auto c = table->OpenCursor();
        try {
            for (bool ok = c->First(); ok; ok = c->Next()) {
                const RecordAddress at = c->Address();
                rows.push_back(c->RecordBytes() + "@" + std::to_string(at.block) + "." +
                               std::to_string(at.slot));
            }
        } catch (const EngineError& e) {
            // An error becomes the last entry, so two walks match only if they fail with the same
            // code after the same rows.
            rows.push_back("error " + std::to_string(e.code()));
        }
        return rows;
    };
    int walked = 0;
    for (const std::string& path : AllSampleTables()) {
        auto table = Table::Open(path, WithPassword());
        for (const IndexInfo& index : table->Indexes()) {
            if (index.primary || KnownStale(index.x_file)) continue;
            SCOPED_TRACE(path + " index '" + index.name + "'");
            table->SelectIndex(index.name);
            // The full walk has to come first: the budget below lives until the end of the loop
            // body and would affect this walk too.
            const std::vector<std::string> whole = walk(table.get());
            const testing::WalkBudget one_entry(1);
            EXPECT_EQ(walk(table.get()), whole);
            ++walked;
        }
    }
    EXPECT_GT(walked, 10);
}

TEST(EngineSamples, EveryIndexSelectsAndWalksInTheOrderOfItsFields) {
    int checked = 0;
    for (const std::string& path : AllSampleTables()) {
        auto table = Table::Open(path, WithPassword());
        // Where no exact sort order is known, the order of the rows is not judged; selection,
        // numbering and counts still are.
        const bool exact =
            collation::FindSortOrder(table->Info().sort_order_name, table->Info().sort_order,
                                     static_cast<uint16_t>(table->Info().code_page))
                .exact;
        for (const IndexInfo& index : table->Indexes()) {
            SCOPED_TRACE(path + " index '" + index.name + "'");
            if (KnownStale(index.x_file)) {
                try {
                    // A stale index has to be refused at selection, before any cursor could walk
                    // it in a wrong order.
                    table->SelectIndex(index.name);
                    ADD_FAILURE() << "stale index selected";
                } catch (const EngineError& e) {
                    EXPECT_EQ(e.code(), DBIERR_INDEXOUTOFDATE);
                }
                continue;
            }
            // The primary order is selected by the empty name, and SelectedIndex reports it the
            // same way.
            ASSERT_NO_THROW(table->SelectIndex(index.primary ? "" : index.name));
            EXPECT_EQ(table->SelectedIndex(), index.primary ? "" : index.name);
            auto c = table->OpenCursor();
            std::string previous;
            uint32_t n = 0;
            for (bool ok = c->First(); ok; ok = c->Next()) {
                ++n;
                // Record numbers are positions in the selected order, counted from 1, not places
                // in the file.
                EXPECT_EQ(c->RecordNumber(), n);
                // On the first row previous is still empty, and cutting a field out of it at a
                // nonzero offset would throw.
                if (n > 1 && exact) {
                    // Zero is allowed because an index may hold equal keys.
                    EXPECT_LE(CompareUnder(*table, index, previous, c->RecordBytes()), 0)
                        << "record " << n;
                }
                previous = c->RecordBytes();
            }
            EXPECT_EQ(n, c->RecordCount());
            ++checked;
        }
    }
    EXPECT_GT(checked, 40);
}

TEST(EngineSamples, IndexDefinitions) {
    auto table = Table::Open(SamplePath("radstudio-10.4-dbdemos/custoly.db"));
    const auto& ix = table->Indexes();
    // The entries are read by position below, the primary index first, so a wrong count must stop
    // the test here.
    ASSERT_EQ(ix.size(), 3u);
    EXPECT_TRUE(ix[0].primary);
    EXPECT_EQ(ix[0].field_names, std::vector<std::string>{"CustNo"});
    EXPECT_EQ(ix[1].name, "City");
    EXPECT_EQ(ix[1].field_names, std::vector<std::string>{"City"});
    EXPECT_TRUE(ix[1].maintained);
    EXPECT_EQ(ix[2].name, "Names");
    // The extra parentheses keep the macro from taking the comma inside the braces as a separator
    // of its arguments.
    EXPECT_EQ(ix[2].field_names, (std::vector<std::string>{"Last_Name", "First_Name"}));
    EXPECT_NE(ix[2].y_file.find("custoly.yg0"), std::string::npos);

    auto indexed = Table::Open(SamplePath("paradoxdriver-testdata/joins/indexed.db"));
    ASSERT_EQ(indexed->Indexes().size(), 1u);
    const IndexInfo& d = indexed->Indexes()[0];
    EXPECT_EQ(d.name, "Descending");
    EXPECT_TRUE(d.descending);
    EXPECT_FALSE(d.maintained);
    EXPECT_EQ(d.descending_fields, std::vector<bool>{true});
}

TEST(EngineSamples, UnknownIndexIsRefused) {
    auto table = Table::Open(SamplePath("radstudio-10.4-dbdemos/custoly.db"));
    try {
        table->SelectIndex("NoSuchIndex");
        // FAIL returns from the test and by default throws nothing, so the handler below does not
        // see it.
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_NOSUCHINDEX);
    }
}

}  // namespace
}  // namespace diduriza::px
