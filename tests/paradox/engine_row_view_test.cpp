// The read path that builds no value per field: its views agree with the
// values on every sample in every order, an index order is checked entry by
// entry where its files disagree with the table, and a block that changed
// under an open table is refused, not read as rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paradox/block_reader.h"
#include "paradox/bytes.h"
#include "paradox/family_file.h"
#include "paradox/row_view.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"
#include "system/env.h"
#include "tests/paradox/engine_fixture.h"
#include "tests/paradox/walk_budget.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

// Every field of the current row, through the view and as a Value.
void ExpectViewsMatchValues(const Cursor& cursor) {
    const RowView row = cursor.Row();
    for (int i = 0; i < row.size(); ++i) {
        const FieldView view = row.Field(i);
        Value value;
        try {
            value = cursor.Field(i);
        } catch (const EngineError&) {
            EXPECT_ANY_THROW(view.ToValue());
            continue;
        }
        ASSERT_EQ(view.kind(), value.kind()) << "field " << i;
        std::string text;
        try {
            view.AppendCanonicalText(&text);
        } catch (const EngineError&) {
            continue;  // a blob the .MB cannot give; the value fails alike
        }
        EXPECT_EQ(text, value.CanonicalText()) << "field " << i;
        // Written in place where it can be, the same text.
        std::vector<char> room(text.size() + kCanonicalScalarChars + 256, '\x7f');
        if (const char* end = view.PutCanonicalText(room.data())) {
            EXPECT_EQ(std::string_view(room.data(), static_cast<size_t>(end - room.data())), text)
                << "field " << i;
        }
        switch (value.kind()) {
            case Value::Kind::kText:
                EXPECT_EQ(view.text(), value.text());
                EXPECT_EQ(view.raw(), value.raw());
                break;
            case Value::Kind::kBytes:
                EXPECT_EQ(view.text(), value.text());
                break;
            case Value::Kind::kDouble:
            case Value::Kind::kTimestamp:
                EXPECT_EQ(view.number(), value.number());
                break;
            case Value::Kind::kInteger:
            case Value::Kind::kDate:
            case Value::Kind::kTime:
            case Value::Kind::kBool:
                EXPECT_EQ(view.integer(), value.integer());
                break;
            default:
                break;
        }
    }
}

TEST(EngineRowView, AgreesWithTheValuesOnEverySampleInEveryOrder) {
    int rows = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(testing::SamplePath(""))) {
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!e.is_regular_file() || ext != ".DB") continue;
        SCOPED_TRACE(e.path().string());
        OpenOptions options;
        options.passwords = {"123"};
        std::unique_ptr<Table> table;
        try {
            table = Table::Open(e.path().string(), options);
        } catch (const EngineError&) {
            continue;  // damaged samples are refused, as other tests show
        }
        std::vector<std::string> orders = {""};
        for (const IndexInfo& index : table->Indexes()) {
            if (!index.primary) orders.push_back(index.name);
        }
        for (const std::string& order : orders) {
            try {
                table->SelectIndex(order);
            } catch (const EngineError&) {
                continue;  // stale indexes
            }
            auto cursor = table->OpenCursor();
            for (bool ok = cursor->First(); ok; ok = cursor->Next(), ++rows)
                ExpectViewsMatchValues(*cursor);
        }
    }
    EXPECT_GT(rows, 1000);
}

TEST(EngineRowView, NonAsciiTextIsConvertedPlainTextIsTheStoredBytes) {
    diduriza::testing::TempDir dir;
    TableDescription d;
    d.fields = {{"Id", FieldType::kLong}, {"Name", FieldType::kAlpha, 20}};
    d.key_fields = 1;
    d.code_page = 1252;
    const std::vector<std::string> names = {"plain", "Zürich", "\\tab\t"};
    size_t next = 0;
    WriteTable(dir.path(), "T", d, [&](std::vector<Value>* row) {
        if (next == names.size()) return false;
        *row = {Value::Integer(FieldType::kLong, static_cast<int64_t>(next)),
                Value::Text(names[next++])};
        return true;
    });
    auto table = Table::Open(dir.file("T.DB"));
    auto cursor = table->OpenCursor();
    ASSERT_TRUE(cursor->First());
    const std::string_view plain = cursor->Row().Field(1).text();
    EXPECT_EQ(plain, "plain");
    // Plain ASCII is handed out where it is stored: inside the record.
    const std::string_view record = cursor->Row().bytes();
    EXPECT_GE(plain.data(), record.data());
    EXPECT_LE(plain.data() + plain.size(), record.data() + record.size());
    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ(cursor->Row().Field(1).text(), "Zürich");
    EXPECT_EQ(cursor->Row().Field(1).raw(), "Z\xfcrich");
    ASSERT_TRUE(cursor->Next());
    std::string canonical;
    cursor->Row().Field(1).AppendCanonicalText(&canonical);
    EXPECT_EQ(canonical, "\\\\tab\\t");
}

// Every field width to past two steps of the scan, the text ending at every
// place, with and without a byte above 0x7F before or after its end; the
// field lies at the end of its buffer, so that a read past it shows in ASan.
TEST(EngineRowView, AlphaTextEndsAtItsFirstNulWhateverTheWidth) {
    for (size_t width = 1; width <= 40; ++width) {
        for (size_t length = 0; length <= width; ++length) {
            for (int high_at : {-1, 0, static_cast<int>(length)}) {
                std::vector<char> field(width, '\0');
                for (size_t i = 0; i < length; ++i) field[i] = static_cast<char>('a' + i % 26);
                // Bytes after the NUL are left by some writers: never text.
                if (length + 1 < width) field[width - 1] = 'z';
                if (high_at >= 0 && static_cast<size_t>(high_at) < width)
                    field[static_cast<size_t>(high_at)] = '\xe9';
                const std::string_view bytes(field.data(), width);
                const size_t end = std::min(bytes.find('\0'), width);
                const bool ascii = bytes.substr(0, end).find('\xe9') == std::string_view::npos;
                bool got_ascii = !ascii;
                const std::string_view text = StoredAlphaText(bytes, &got_ascii);
                EXPECT_EQ(text.data(), field.data());
                EXPECT_EQ(text.size(), end) << width << " " << length << " " << high_at;
                EXPECT_EQ(got_ascii, ascii) << width << " " << length << " " << high_at;
            }
        }
    }
}

TEST(EngineRowView, BlankIsAllZeroBytesForNumbersAndANulLeadForText) {
    struct Case {
        FieldType type;
        uint8_t size;
        std::string bytes;
        bool blank;
    };
    const std::vector<Case> cases = {
        {FieldType::kShort, 2, std::string(2, '\0'), true},
        {FieldType::kShort, 2, std::string("\0\x01", 2), false},
        {FieldType::kLong, 4, std::string(4, '\0'), true},
        {FieldType::kLong, 4, std::string("\0\0\0\x01", 4), false},
        {FieldType::kNumber, 8, std::string(8, '\0'), true},
        {FieldType::kNumber, 8, std::string("\0\0\0\0\0\0\0\x01", 8), false},
        {FieldType::kLogical, 1, std::string(1, '\0'), true},
        {FieldType::kLogical, 1, "\x80", false},
        {FieldType::kBytes, 3, std::string(3, '\0'), true},
        {FieldType::kBytes, 3, std::string("\0\0\x01", 3), false},
        {FieldType::kAlpha, 4, std::string("\0abc", 4), true},
        {FieldType::kAlpha, 4, std::string("a\0\0\0", 4), false},
    };
    const DecodeContext context;
    for (const Case& c : cases) {
        FieldDesc f;
        f.type = c.type;
        f.size = c.size;
        f.bytes = static_cast<int>(c.bytes.size());
        EXPECT_EQ(FieldView(f, c.bytes, context, nullptr).is_null(), c.blank)
            << FieldTypeLetter(c.type) << " " << c.bytes.size();
        // In a record, among bytes that are not zero: at its start, at its
        // end, and alone in a record too short for a word's load.
        for (const size_t size : {c.bytes.size(), c.bytes.size() + 9}) {
            for (const size_t offset : {size_t{0}, size - c.bytes.size()}) {
                std::string record(size, '\xff');
                record.replace(offset, c.bytes.size(), c.bytes);
                f.offset = static_cast<int>(offset);
                const std::vector<FieldDesc> fields = {f};
                const RowLayout layout(fields, size);
                std::string buffer;
                const RowView row(layout, record, context, &buffer);
                EXPECT_EQ(row.Field(0).is_null(), c.blank)
                    << FieldTypeLetter(c.type) << " " << c.bytes.size() << " at " << offset
                    << " of " << size;
                EXPECT_EQ(row.Field(0).bytes(), c.bytes);
            }
        }
    }
}

// A keyed table of 300 rows with a maintained index on City.
struct IndexedTable {
    diduriza::testing::TempDir dir;
    // id: the key of the i-th row (in key order); by default i itself.
    explicit IndexedTable(int64_t (*id)(int) = [](int i) { return int64_t{i}; }) {
        TableDescription d;
        d.fields = {{"Id", FieldType::kLong}, {"City", FieldType::kAlpha, 12}};
        d.key_fields = 1;
        d.indexes = {{"", {"City"}}};
        int i = 0;
        WriteTable(dir.path(), "T", d, [&](std::vector<Value>* row) {
            if (i == 300) return false;
            *row = {Value::Integer(FieldType::kLong, id(i)),
                    Value::Text("City " + std::to_string(i % 7))};
            ++i;
            return true;
        });
    }
    std::string Db() const { return dir.file("T.DB"); }
    std::string X() const { return dir.file("T.X02"); }

    // Overwrites bytes of entry `slot` of the X file's first block.
    void PatchEntry(uint32_t slot, size_t offset, const std::string& bytes) const {
        auto x = FamilyFile::Open(sys::InstalledEnv(), X(), FileKind::kSecondaryData,
                                  DBIERR_NOSUCHINDEX);
        const FileHeader& h = x->header();
        const uint64_t at = h.header_size + 6 + uint64_t{slot} * h.record_size + offset;
        x.reset();
        std::fstream f(X(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST(EngineIndexOrder, WalksTheIndexInKeyOrderAndFindsEveryRecordOnce) {
    IndexedTable t;
    auto table = Table::Open(t.Db());
    table->SelectIndex("City");
    auto cursor = table->OpenCursor();
    std::string previous;
    std::vector<bool> seen(300, false);
    int n = 0;
    for (bool ok = cursor->First(); ok; ok = cursor->Next(), ++n) {
        const std::string city(cursor->Row().Field(1).text());
        EXPECT_LE(previous, city);
        previous = city;
        const int64_t id = cursor->Row().Field(0).integer();
        ASSERT_FALSE(seen[static_cast<size_t>(id)]) << id;
        seen[static_cast<size_t>(id)] = true;
    }
    EXPECT_EQ(n, 300);
    // Random positions find the same records as the walk.
    ASSERT_TRUE(cursor->SeekRecord(150));
    const int64_t middle = cursor->Row().Field(0).integer();
    ASSERT_TRUE(cursor->Last());
    ASSERT_TRUE(cursor->SeekRecord(150));
    EXPECT_EQ(cursor->Row().Field(0).integer(), middle);
}

// Damage of single entries: each refused when the index is chosen, with
// the finding that names it. Entry layout: City (12), Id (4), block hint (2).
TEST(EngineIndexOrder, AnEntryThatDisagreesWithTheTableIsRefused) {
    const struct {
        const char* what;
        size_t offset;
        std::string bytes;
        const char* finding;
    } cases[] = {
        {"its copy of the field differs", 0, "City 9", "differs from the record's"},
        {"it names another entry's record", 12, EncodeDataInteger(1, 4), "another entry names"},
        {"it names no record", 12, EncodeDataInteger(100000, 4), "names no record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IndexedTable t;
        // Entry 1 of the first block: City 0, whose Id is not 1.
        t.PatchEntry(1, c.offset, c.bytes);
        auto table = Table::Open(t.Db());
        try {
            table->SelectIndex("City");
            FAIL() << "chosen";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), DBIERR_INDEXCORRUPT);
            std::string lines;
            for (const std::string& l : e.context()) lines += l + "\n";
            EXPECT_NE(lines.find(c.finding), std::string::npos) << lines;
        }
    }
}

TEST(EngineRowView, ABlockChangedUnderAnOpenTableIsRefused) {
    IndexedTable t;
    for (const std::string order : {"", "City"}) {
        SCOPED_TRACE(order);
        auto table = Table::Open(t.Db());
        table->SelectIndex(order);
        auto cursor = table->OpenCursor();
        ASSERT_TRUE(cursor->First());
        // The first block's record count, as another writer could leave it.
        auto db = FamilyFile::Open(sys::InstalledEnv(), t.Db(), FileKind::kTable,
                                   DBIERR_NOSUCHTABLE);
        const uint64_t head = db->header().header_size;
        const std::string saved = db->ReadRaw(head + 4, 2);
        {
            std::fstream f(t.Db(), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(head + 4));
            f.write("\0\0", 2);
        }
        auto fresh = table->OpenCursor();
        try {
            for (bool ok = fresh->First(); ok; ok = fresh->Next()) {
            }
            ADD_FAILURE() << "read as rows";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), DBIERR_FILECORRUPT);
        }
        std::fstream f(t.Db(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(head + 4));
        f.write(saved.data(), 2);
    }
}

}  // namespace
}  // namespace diduriza::px

namespace diduriza::px {
namespace {

// Next steps over a block it already holds; every move that reads other
// blocks in between (a key search, a step back, a jump) must leave it on the
// record its number names, across the blocks' bounds too.
TEST(EngineRowView, NextAfterSearchesAndStepsBackIsTheFollowingRecord) {
    IndexedTable t;
    auto table = Table::Open(t.Db());
    auto cursor = table->OpenCursor();
    const auto id = [&] { return cursor->Row().Field(0).integer(); };
    const auto expect_at = [&](int64_t want) {
        ASSERT_EQ(cursor->RecordNumber(), static_cast<uint32_t>(want + 1));
        EXPECT_EQ(id(), want);
    };
    ASSERT_TRUE(cursor->First());
    for (int64_t i = 1; i < 300; ++i) {
        ASSERT_TRUE(cursor->Next());
        expect_at(i);
    }
    EXPECT_FALSE(cursor->Next());
    ASSERT_TRUE(cursor->SeekRecord(120));
    ASSERT_TRUE(cursor->SeekKey({Value::Integer(FieldType::kLong, 250)}, true));
    ASSERT_TRUE(cursor->Next());
    expect_at(251);
    // A search that finds nothing keeps the record it started from.
    ASSERT_FALSE(cursor->SeekKey({Value::Integer(FieldType::kLong, 1000)}, true));
    ASSERT_TRUE(cursor->Next());
    expect_at(252);
    ASSERT_TRUE(cursor->SeekRecord(3));
    ASSERT_TRUE(cursor->Prior());
    ASSERT_TRUE(cursor->Next());
    expect_at(2);
    for (int64_t i = 3; i < 300; ++i) {
        ASSERT_TRUE(cursor->Next());
        expect_at(i);
        if (i % 97 == 0) {
            ASSERT_TRUE(cursor->SeekKey({Value::Integer(FieldType::kLong, 299 - i)}, true));
            ASSERT_TRUE(cursor->SeekRecord(static_cast<uint32_t>(i + 1)));
        }
    }
}

}  // namespace
}  // namespace diduriza::px

namespace diduriza::px {
namespace {

using testing::WalkBudget;

// Half the table's blocks: windows of about twenty entries, ending inside
// X blocks.
size_t SmallBudget(const std::string& db_path) {
    auto db = FamilyFile::Open(sys::InstalledEnv(), db_path, FileKind::kTable, DBIERR_NOSUCHTABLE);
    return size_t{db->PhysicalBlocks()} * db->header().block_size / 2;
}

// Each row's text and address in index order, up to the error that ends
// the walk (its code, 0 for none).
struct Walk {
    std::vector<std::string> rows;
    DBIResult error = 0;
};

Walk WalkCity(Table* table) {
    Walk w;
    auto cursor = table->OpenCursor();
    try {
        for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
            const RecordAddress at = cursor->Address();
            w.rows.push_back(cursor->CanonicalRow() + "@" + std::to_string(at.block) + "." +
                             std::to_string(at.slot));
        }
    } catch (const EngineError& e) {
        w.error = e.code();
    }
    return w;
}

TEST(EngineIndexOrder, AWalkLargerThanItsBudgetGivesTheRowsOfOneThatFits) {
    IndexedTable t;
    auto table = Table::Open(t.Db());
    table->SelectIndex("City");
    const Walk whole = WalkCity(table.get());
    ASSERT_EQ(whole.rows.size(), 300u);
    ASSERT_EQ(whole.error, 0);
    for (const size_t budget : {SmallBudget(t.Db()), size_t{1}}) {
        SCOPED_TRACE(budget);
        const WalkBudget small(budget);
        const Walk windows = WalkCity(table.get());
        EXPECT_EQ(windows.error, 0);
        EXPECT_EQ(windows.rows, whole.rows);
        // Steps back and jumps from inside a window land where they should.
        auto cursor = table->OpenCursor();
        ASSERT_TRUE(cursor->SeekRecord(40));
        ASSERT_TRUE(cursor->Next());
        ASSERT_TRUE(cursor->Prior());
        EXPECT_EQ(cursor->RecordNumber(), 40u);
        EXPECT_EQ(cursor->CanonicalRow() + "@", whole.rows[39].substr(0, whole.rows[39].find('@') + 1));
    }
}

// Records are found in their blocks by where their keys would lie were the
// keys spread evenly; keys bunched, sparse or below zero must be found too.
TEST(EngineIndexOrder, AWalkInWindowsFindsKeysHoweverTheyAreSpread) {
    int64_t (*const spreads[])(int) = {
        [](int i) { return int64_t{i} * i * i - 4000000; },
        [](int i) { return i < 290 ? int64_t{i} : int64_t{2000000000} + i; },
        [](int i) { return int64_t{i} * 7 + (i % 3); },
    };
    for (size_t k = 0; k < std::size(spreads); ++k) {
        SCOPED_TRACE(k);
        IndexedTable t(spreads[k]);
        auto table = Table::Open(t.Db());
        table->SelectIndex("City");
        const Walk whole = WalkCity(table.get());
        EXPECT_EQ(whole.error, 0);
        EXPECT_EQ(whole.rows.size(), 300u);
        const WalkBudget small(SmallBudget(t.Db()));
        const Walk windows = WalkCity(table.get());
        EXPECT_EQ(windows.error, 0);
        EXPECT_EQ(windows.rows, whole.rows);
    }
}

// Damage after the index was chosen: the walk in windows stops where the
// walk that fits stops, with the same error, never reading the damage as rows.
TEST(EngineIndexOrder, AWalkInWindowsRefusesWhatTheWholeWalkRefuses) {
    const struct {
        const char* what;
        void (*damage)(const IndexedTable&);
        DBIResult error;
    } cases[] = {
        {"a block's count changed",
         [](const IndexedTable& t) {
             auto db = FamilyFile::Open(sys::InstalledEnv(), t.Db(), FileKind::kTable,
                                        DBIERR_NOSUCHTABLE);
             const uint64_t head = db->header().header_size;
             db.reset();
             std::fstream f(t.Db(), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(head + 4));
             f.write("\0\0", 2);
         },
         DBIERR_FILECORRUPT},
        {"an entry names no record",
         [](const IndexedTable& t) { t.PatchEntry(5, 12, EncodeDataInteger(100000, 4)); },
         DBIERR_INDEXCORRUPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IndexedTable t;
        auto table = Table::Open(t.Db());
        table->SelectIndex("City");
        const size_t small = SmallBudget(t.Db());
        c.damage(t);
        const Walk whole = WalkCity(table.get());
        EXPECT_EQ(whole.error, c.error);
        EXPECT_LT(whole.rows.size(), 300u);
        const WalkBudget budget(small);
        const Walk windows = WalkCity(table.get());
        EXPECT_EQ(windows.error, c.error);
        EXPECT_EQ(windows.rows, whole.rows);
    }
}

}  // namespace
}  // namespace diduriza::px
