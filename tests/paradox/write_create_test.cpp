// Creating tables: refusal of an existing table unless replaced, the level a
// description ends up with, the names of index files, the header values
// other programs expect of a writer with the stamps between family files in
// step, where blobs go in the .MB, and the refusal of values that do not
// fit their field.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "paradox/bytes.h"
#include "paradox/field_codec.h"
#include "paradox/format/db_format.h"
#include "paradox/write/table_writer.h"
#include "tests/paradox/write_fixture.h"

namespace diduriza::px {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using namespace testing::writing;
namespace df = db_format;

// key_fields counts from the front, so 1 makes Id the key. Each call returns a fresh description
// that a test can change for its own case.
TableDescription Simple() {
    TableDescription d;
    d.fields = {{"Id", FieldType::kShort}, {"Name", FieldType::kAlpha, 20}};
    d.key_fields = 1;
    return d;
}

// DBIERR_NONE stands for a call that returned normally, so one comparison covers both success and
// refusal. An exception other than EngineError passes through and fails the test.
DBIResult CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EngineError& e) {
        return e.code();
    }
    return DBIERR_NONE;
}

TEST(WriteCreate, ExistingTableIsRefusedUnlessReplaced) {
    TempDir dir;
    CreateTable(dir.path(), "T", Simple());
    // No index in Simple() would account for T.X09, so writing the new files cannot simply
    // overwrite it: it goes away only if the old family is cleared as well.
    std::ofstream(dir.file("T.X09")) << "stale";  // an old index file of the family
    // The lower-case name has to clash with T.DB even where the file system tells case apart.
    EXPECT_EQ(CodeOf([&] { CreateTable(dir.path(), "t", Simple()); }), DBIERR_TABLEEXISTS);
    // A refusal leaves the existing family as it was, stray index file included.
    EXPECT_TRUE(std::filesystem::exists(dir.file("T.X09")));
    CreateOptions replace;
    replace.replace = true;
    TableDescription other = Simple();
    other.fields.push_back({"More", FieldType::kNumber});
    CreateTable(dir.path(), "T", other, replace);
    EXPECT_EQ(Table::Open(dir.file("T.DB"))->Info().fields.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("T.X09")))
        << "the old family's extra file stayed";
    // Each comparison adds 0 or 1, so this counts the names that begin with a tilde; a finished
    // replacement leaves none behind.
    int temporary = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        temporary += e.path().filename().string()[0] == '~';
    EXPECT_EQ(temporary, 0);
}

// The rules the reader holds a header to: what breaks them is never written.
TEST(WriteCreate, DescriptionsBreakingTheHeaderRulesAreRefused) {
    // Each case starts from a valid description and changes one aspect of it, so a refusal can be
    // put down to that change.
    const auto with = [](const std::function<void(TableDescription*)>& change) {
        TableDescription d = Simple();
        change(&d);
        return d;
    };
    // In order: an empty name, a name of 26 characters, a name that differs from Id only in case,
    // a memo as the key, and 17 key fields.
    const TableDescription cases[] = {
        with([](TableDescription* d) { d->fields[1].name = ""; }),
        with([](TableDescription* d) { d->fields[1].name = std::string(26, 'N'); }),
        with([](TableDescription* d) { d->fields[1].name = "ID"; }),
        with([](TableDescription* d) {
            // key_fields stays 1, so putting the memo in front makes it the key.
            d->fields.insert(d->fields.begin(), {"Notes", FieldType::kMemo, 20});
        }),
        with([](TableDescription* d) {
            for (int i = 0; i < 16; ++i)
                d->fields.push_back({"K" + std::to_string(i), FieldType::kShort});
            // Id, Name, K0 to K15 becomes Id, K0 to K15, Name. The 17 key fields are then all
            // shorts, and their number is what gets the table refused.
            std::rotate(d->fields.begin() + 1, d->fields.begin() + 2, d->fields.end());
            d->key_fields = 17;
        }),
    };
    for (const TableDescription& d : cases) {
        // A fresh directory per case keeps a table written by mistake from turning the later
        // refusals into DBIERR_TABLEEXISTS.
        TempDir dir;
        EXPECT_EQ(CodeOf([&] { CreateTable(dir.path(), "T", d); }), DBIERR_INVALIDPARAM);
        EXPECT_FALSE(std::filesystem::exists(dir.file("T.DB")));
    }
}

TEST(WriteCreate, LevelIsRaisedAsTheFieldsNeedOrRefusedWhenSetTooLow) {
    struct Case {
        std::vector<FieldSpec> fields;
        std::vector<IndexSpec> indexes;
        // 0 leaves the choice to the writer. Any other value is a whole level, while Info()
        // reports two digits: 3 reads back as 35 and 7 as 70.
        int level;
        int expected;  // 0 = refused
    };
    // With level 0 the same alpha field gives 40 alone and 70 once the index "Down" is added, so
    // indexes raise the level as well as field types. A level that was set is not raised: the memo
    // at level 3 is refused.
    const std::vector<Case> cases = {
        {{{"A", FieldType::kAlpha, 5}}, {}, 0, 40},
        {{{"A", FieldType::kAlpha, 5}}, {}, 3, 35},
        {{{"M", FieldType::kMemo, 11}}, {}, 3, 0},
        {{{"I", FieldType::kLong}}, {}, 0, 50},
        {{{"L", FieldType::kLogical}}, {}, 4, 0},
        {{{"Y", FieldType::kBytes, 3}}, {}, 7, 70},
        {{{"A", FieldType::kAlpha, 5}}, {{"Down", {"A"}, false, true}}, 0, 70},
        {{{"A", FieldType::kAlpha, 5}}, {{"Once", {"A"}, false, false, true}}, 5, 0},
        {{{"A", FieldType::kAlpha, 5}}, {{"", {"A"}, false}}, 0, 40},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        TableDescription d;
        d.fields = cases[i].fields;
        d.indexes = cases[i].indexes;
        d.level = cases[i].level;
        TempDir dir;
        const DBIResult code = CodeOf([&] { CreateTable(dir.path(), "T", d); });
        if (cases[i].expected == 0) {
            EXPECT_EQ(code, DBIERR_TABLELEVEL) << "case " << i;
            // A refused level leaves no file at all, not even a temporary one.
            EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "case " << i;
        } else {
            // ASSERT rather than EXPECT, because Open below needs the table to be there.
            ASSERT_EQ(code, DBIERR_NONE) << "case " << i;
            EXPECT_EQ(Table::Open(dir.file("T.DB"))->Info().level, cases[i].expected)
                << "case " << i;
        }
    }
}

TEST(WriteCreate, IndexFilesAreNamedByFieldNumberOrInOrder) {
    TableDescription d;
    // Twelve fields, so that one index can sit on F11, whose number shows that the extension is
    // hexadecimal: field 11 gives X0B, not X11.
    for (int i = 1; i <= 12; ++i) d.fields.push_back({"F" + std::to_string(i), FieldType::kShort});
    d.key_fields = 1;
    d.indexes = {{"", {"F2"}},
                 {"", {"F11"}},
                 {"Pair", {"F3", "F4"}},
                 {"F5", {"F5"}, true, false, false, true},
                 {"Named", {"F6"}}};
    TempDir dir;
    CreateTable(dir.path(), "T", d);
    // The two unnamed indexes take their field's number, X02 and X0B. The other three are numbered
    // from G0 in the order of the description, so Pair, F5 and Named get XG0, XG1 and XG2; F5 does
    // so although it has a single field and bears its name.
    for (const char* f : {"T.DB", "T.PX", "T.X02", "T.Y02", "T.X0B", "T.Y0B", "T.XG0", "T.YG0",
                          "T.XG1", "T.YG1", "T.XG2", "T.YG2"}) {
        EXPECT_TRUE(std::filesystem::exists(dir.file(f))) << f;
    }
    auto table = Table::Open(dir.file("T.DB"));
    std::vector<std::string> names;
    for (const IndexInfo& i : table->Indexes()) names.push_back(i.name);
    // The primary index comes first under an empty name, and an unnamed index reads back under the
    // name of its field.
    EXPECT_EQ(names, (std::vector<std::string>{"", "F2", "F11", "Pair", "F5", "Named"}));
    EXPECT_EQ(Problems(dir.file("T.DB")), "");
}

uint16_t U16(const std::string& b, size_t off) {
    return GetU16LE(b, off);
}

TEST(WriteCreate, HeadersCarryTheValuesOtherProgramsExpectAndStampsInStep) {
    TableDescription d;
    d.fields = {
        {"Id", FieldType::kLong}, {"Name", FieldType::kAlpha, 20}, {"Notes", FieldType::kMemo, 20}};
    d.key_fields = 1;
    d.indexes = {{"", {"Name"}}};
    d.block_size = 1024;  // small blocks, so that the tree needs two levels
    TempDir dir;
    size_t next = 0;
    // The writer calls the row source until it returns false; here that happens after rows 0 to
    // 3999.
    WriteTable(dir.path(), "T", d, [&](std::vector<Value>* row) {
        if (next == 4000) return false;
        *row = MakeRow(d, static_cast<int>(next++));
        return true;
    });
    const std::string db = ReadBytes(dir.file("T.DB"));
    const std::string px = ReadBytes(dir.file("T.PX"));
    const std::string x = ReadBytes(dir.file("T.X02"));
    const std::string y = ReadBytes(dir.file("T.Y02"));
    const std::string mb = ReadBytes(dir.file("T.MB"));
    // The X file of a secondary index is laid out as a table of its own, so it has to carry the
    // same data file markers as the .DB.
    for (const std::string* file : {&db, &x}) {
        const std::string& b = *file;
        EXPECT_EQ(GetU32LE(b, df::kEncryption1), df::kLevel4Encrypted);
        EXPECT_EQ(U16(b, df::kDataFileMarker), df::kDataFileMarkerValue);
        EXPECT_EQ(GetU8(b, df::kLevel4Marker), df::kLevel4MarkerValue);
        EXPECT_EQ(U16(b, df::kVersionWord), U16(b, df::kVersionWord2));
        // The word is the version byte with 1 in its high byte: a byte of 0x0B would give 0x010B.
        EXPECT_EQ(U16(b, df::kVersionWord), 0x0100 | GetU8(b, df::kVersion));
        EXPECT_EQ(GetU8(b, df::kExtensionMarker1), 1);
        EXPECT_EQ(GetU8(b, df::kExtensionMarker2), 1);
        // The field numbers and the sort order name where 0x66 and 0x6E point.
        const size_t sort_name = df::kExtensionBase + U16(b, df::kSortOrderNameOffset);
        EXPECT_EQ(b.substr(sort_name, 9), std::string("ANSIINTL\0", 9));
        // The first field number: the table's first field, the X file's indexed field.
        EXPECT_EQ(U16(b, df::kExtensionBase + U16(b, df::kFieldNumbersOffset)),
                  file == &db ? 1u : 2u);
    }
    // The block bookkeeping is common to data files and index trees. In a newly written file every
    // block is in use, and the chain runs from block 1 to the last one.
    for (const std::string* file : {&db, &px, &x, &y}) {
        const std::string& b = *file;
        EXPECT_EQ(U16(b, df::kHeaderSize) % 2048, 0);
        EXPECT_EQ(U16(b, df::kBlocksInUse), U16(b, df::kFileBlocks));
        EXPECT_EQ(U16(b, df::kMaxBlocksCopy), U16(b, df::kFileBlocks));
        EXPECT_EQ(U16(b, df::kFirstBlock), 1);
        EXPECT_EQ(U16(b, df::kLastBlock), U16(b, df::kFileBlocks));
        // The block size code counts kilobytes. A header of 2048 bytes and 100 blocks of code 1
        // would make 2048 + 102400 = 104448 bytes, with nothing after the last block.
        EXPECT_EQ(b.size(), U16(b, df::kHeaderSize) +
                                U16(b, df::kFileBlocks) * (GetU8(b, df::kBlockSizeCode) * 1024u));
    }
    // One more than the number of fields, which is three here.
    EXPECT_EQ(U16(db, df::kHighFieldId), 4u);
    EXPECT_GE(GetU8(db, df::kChangeCount1), 2);
    EXPECT_GT(GetU8(px, df::kIndexLevels), 1)
        << "4000 rows in 1 KB blocks need a tree of two levels";
    // The stamps link the family: .PX repeats a change count of .DB, and .Y02 does the same for
    // .X02. The X file also copies the other change count of .DB and the stamp of .PX, and holds
    // 0xFF as its own index stamp. A writer that changes one of these has to change its partner
    // too.
    EXPECT_EQ(GetU8(px, df::kIndexStamp), GetU8(db, df::kChangeCount1));
    EXPECT_EQ(GetU8(x, df::kChangeCount2), GetU8(db, df::kChangeCount2));
    EXPECT_EQ(GetU8(x, df::kPrimaryStampCopy), GetU8(px, df::kIndexStamp));
    EXPECT_EQ(GetU8(x, df::kIndexStamp), 0xFF);
    EXPECT_EQ(GetU8(y, df::kIndexStamp), GetU8(x, df::kChangeCount1));
    ASSERT_GE(mb.size(), 4096u);
    EXPECT_EQ(mb.size() % 4096, 0u);
    // The length is given because the bytes include zeros; without it the string would end at the
    // first one.
    EXPECT_EQ(mb.substr(0, 11), std::string("\x00\x01\x00\x01\x00\x82\x73\x02\x00\x29\x00", 11));
    EXPECT_EQ(U16(mb, 0x13), 0x0800);
}

TEST(WriteCreate, ValuesThatDoNotFitAreRefusedAndNothingIsLeft) {
    struct Case {
        FieldSpec field;
        Value value;
        DBIResult code;
    };
    // The BCD cases fail on opposite sides of the point: 1.234 has three decimals for a field of
    // two, and 123.5 with 30 decimals would need 33 digits where 32 fit. -32768 is refused
    // although it fits in 16 bits.
    const std::vector<Case> cases = {
        {{"A", FieldType::kAlpha, 3}, Value::Text("abcd", "", 0), DBIERR_INVALIDPARAM},
        {{"A", FieldType::kAlpha, 10},
         Value::Text("\xe6\xbc\xa2", "", 0),
         DBIERR_INVALIDPARAM},  // not in cp 1252
        {{"S", FieldType::kShort}, Value::Integer(FieldType::kShort, 40000), DBIERR_OUTOFRANGE},
        {{"S", FieldType::kShort}, Value::Integer(FieldType::kShort, -32768), DBIERR_OUTOFRANGE},
        {{"I", FieldType::kLong}, Value::Text("1", "", 0), DBIERR_INVALIDPARAM},
        {{"N", FieldType::kBcd, 2}, Value::Bcd("1.234"), DBIERR_OUTOFRANGE},
        {{"N", FieldType::kBcd, 30}, Value::Bcd("123.5"), DBIERR_OUTOFRANGE},
        {{"Y", FieldType::kBytes, 2}, Value::Bytes("abc"), DBIERR_INVALIDPARAM},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        TableDescription d;
        d.fields = {cases[i].field};
        TempDir dir;
        bool given = false;
        const DBIResult code = CodeOf([&] {
            // The source hands over one row and then ends, so the refusal can come only from that
            // value.
            WriteTable(dir.path(), "T", d, [&](std::vector<Value>* row) {
                if (given) return false;
                given = true;
                *row = {cases[i].value};
                return true;
            });
        });
        EXPECT_EQ(code, cases[i].code) << "case " << i;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "case " << i;
    }
}

TEST(WriteCreate, BcdEncodingIsTheDecodersInverse) {
    // Each text has exactly as many decimals as its field, since the decoder writes them all out:
    // zero with two decimals comes back as "0.00".
    const std::vector<std::pair<std::string, int>> cases = {
        {"0", 0},
        {"1", 0},
        {"-1", 0},
        {"123.45", 2},
        {"-123.45", 2},
        {"0.01", 2},
        {"99999999999999999999999999999999", 0},
        {"-0.00000000000000000000000000000001", 32},
        {"0.00", 2}};
    for (const auto& [text, decimals] : cases) {
        const std::string bytes = EncodeBcd(text, decimals, "N");
        // The encoding takes 17 bytes whatever the number of decimals; the FieldDesc below states
        // the same size.
        ASSERT_EQ(bytes.size(), 17u);
        EXPECT_EQ(DecodeBcd(bytes, decimals), text) << text;
        const FieldDesc field{FieldType::kBcd, static_cast<uint8_t>(decimals), 17, 0};
        EXPECT_EQ(CheckFieldBytes(field, bytes), "") << text;
    }
    EXPECT_EQ(DecodeBcd(EncodeBcd("-0", 0, "N"), 0), "0") << "no negative zero";
}

TEST(WriteCreate, BlobsGoToSlotsFromTheTopOrToBlocksOfTheirOwn) {
    TableDescription d;
    // Of the 11 bytes of this memo field one holds blob data, so a blob of one byte fits in the
    // record and a longer one goes to the .MB.
    d.fields = {{"N", FieldType::kShort}, {"M", FieldType::kMemo, 11}};
    // The long blob comes between two small ones, to show that the third still joins the block
    // begun for the first.
    const std::vector<std::string> blobs = {BlobOfSize(100, 1), BlobOfSize(5000, 2),
                                            BlobOfSize(30, 3), "x"};
    TempDir dir;
    size_t next = 0;
    WriteTable(dir.path(), "T", d, [&](std::vector<Value>* row) {
        if (next == blobs.size()) return false;
        *row = {Value::Integer(FieldType::kShort, static_cast<int64_t>(next)),
                Value::Text(blobs[next], "", 0)};
        ++next;
        return true;
    });
    const std::string mb = ReadBytes(dir.file("T.MB"));
    // Unit 1: the suballocated block of the small blobs; units 2-3: the long one.
    ASSERT_EQ(mb.size(), 4u * 4096);
    const std::string sub = mb.substr(4096, 4096);
    EXPECT_EQ(GetU8(sub, 0), 3);
    EXPECT_EQ(GetU16LE(sub, 1), 1);
    // Slots are 5 bytes each from byte 12 and are handed out from number 63 downwards. The 64
    // slots end at 12 + 320 = 332, and the data begins at the next multiple of 16, 336 or 0x150.
    const size_t slot63 = 12 + 63 * 5, slot62 = 12 + 62 * 5;
    EXPECT_EQ(GetU8(sub, slot63), 0x150 / 16);        // start / 16
    EXPECT_EQ(GetU8(sub, slot63 + 1), 7);             // 100 bytes in 7 chunks
    EXPECT_EQ(GetU8(sub, slot63 + 4), 100 - 6 * 16);  // bytes in the last chunk
    EXPECT_EQ(sub.substr(0x150, 100), blobs[0]);
    // The first blob takes chunks 21 to 27, so the second starts at chunk 28, byte 448.
    EXPECT_EQ(GetU8(sub, slot62), 0x150 / 16 + 7);
    EXPECT_EQ(sub.substr(0x150 + 7 * 16, 30), blobs[2]);
    // The long blob's block starts at unit 2, byte 8192. Its own header is 9 bytes, and the data
    // follows in one piece across the unit boundary.
    const std::string single = mb.substr(2 * 4096);
    EXPECT_EQ(GetU8(single, 0), 2);
    EXPECT_EQ(GetU16LE(single, 1), 2);  // (9 + 5000) bytes take 2 units
    EXPECT_EQ(GetU32LE(single, 3), 5000u);
    EXPECT_EQ(single.substr(9, 5000), blobs[1]);
    // The one-byte blob stays in its leader.
    auto table = Table::Open(dir.file("T.DB"));
    auto cursor = table->OpenCursor();
    // The one-byte blob belongs to the last row written.
    ASSERT_TRUE(cursor->Last());
    const std::string& record = cursor->RecordBytes();
    // The short takes bytes 0 and 1. The leader follows with its one data byte at 2, the offset at
    // 3 and the length at 7.
    EXPECT_EQ(record.substr(2, 1), "x");
    EXPECT_EQ(GetU32LE(record, 3), 0u) << "no offset for a blob the leader holds";
    EXPECT_EQ(GetU32LE(record, 7), 1u);
}

}  // namespace
}  // namespace diduriza::px
