// Searching an order by key: through the primary index's tree, by binary
// search in a secondary order, with key prefixes, and the encoding of
// values into stored key bytes.
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "paradox/field_codec.h"
#include "paradox/table.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using testing::SamplePath;

// Every n-th record of the order is found again by its own key.
void ExpectEveryRecordFoundByItsKey(Table* table, const std::vector<int>& key_fields,
                                    uint32_t step) {
    // One cursor supplies the keys and the other searches, so a search cannot succeed merely
    // because its cursor already stands on the record.
    auto c = table->OpenCursor();
    auto probe = table->OpenCursor();
    const uint32_t count = c->RecordCount();
    ASSERT_GT(count, 0u);
    // Record numbers start at 1. With 43185 records and a step of 997 this probes 1, 998 and so on
    // up to 42872, which makes 44 searches.
    for (uint32_t n = 1; n <= count; n += step) {
        ASSERT_TRUE(c->SeekRecord(n));
        std::vector<Value> key;
        // The values must be in the order of the index fields, since SeekKey matches them by
        // position.
        for (int f : key_fields) key.push_back(c->Field(f));
        ASSERT_TRUE(probe->SeekKey(key, true)) << "record " << n;
        // With equal keys the first of them is found.
        EXPECT_LE(probe->RecordNumber(), n);
        // The record found may be an earlier one with an equal key, so the key fields are compared
        // and not the whole row.
        for (size_t i = 0; i < key_fields.size(); ++i) {
            EXPECT_EQ(probe->Field(key_fields[i]).CanonicalText(), key[i].CanonicalText());
        }
    }
}

TEST(EngineSeek, PrimaryKeyThroughAMultiLevelTree) {
    auto table = Table::Open(SamplePath("paradoxdriver-testdata/areas/ZIPCODES.DB"));
    ExpectEveryRecordFoundByItsKey(table.get(), {0}, 997);
    auto c = table->OpenCursor();
    // The last record is the edge case of the descent: a key equal to the highest one must still
    // be found, not passed over.
    ASSERT_TRUE(c->SeekRecord(43185));
    const std::string last = c->Field(0).text();
    EXPECT_TRUE(c->SeekKey({Value::Text(last)}, true));
    EXPECT_EQ(c->RecordNumber(), 43185u);
}

TEST(EngineSeek, KeyPrefixFindsTheFirstRecordWithIt) {
    auto table = Table::Open(SamplePath("radstudio-10.4-dbdemos/items.db"));
    ExpectEveryRecordFoundByItsKey(table.get(), {0, 1}, 37);
    auto c = table->OpenCursor();
    // One value for a key of two fields is a prefix, and the search has to stop at the first
    // record that begins with it.
    ASSERT_TRUE(c->SeekKey({Value::Double(FieldType::kNumber, 1005)}, true));
    const uint32_t first = c->RecordNumber();
    EXPECT_EQ(c->Field(0).CanonicalText(), "1005");
    // Stepping back proves that no earlier record has the prefix. It also requires that 1005 is
    // not the first key in the table.
    ASSERT_TRUE(c->Prior());
    EXPECT_NE(c->Field(0).CanonicalText(), "1005");
    EXPECT_EQ(c->RecordNumber(), first - 1);
}

TEST(EngineSeek, MissingKeyExactStaysNearestMoves) {
    auto table = Table::Open(SamplePath("radstudio-10.4-dbdemos/orders.db"));
    auto c = table->OpenCursor();
    ASSERT_TRUE(c->SeekRecord(3));
    const double third = c->Field(0).number();
    ASSERT_TRUE(c->SeekRecord(4));
    const double fourth = c->Field(0).number();
    // Makes sure that third + 0.5 falls strictly between two neighbouring keys and so is missing
    // from the table.
    ASSERT_LT(third + 0.5, fourth);
    // Starts from a record away from the gap, so that staying put and moving to the nearest can be
    // told apart.
    ASSERT_TRUE(c->SeekRecord(10));
    // An exact search that misses returns false and leaves the cursor on record 10.
    EXPECT_FALSE(c->SeekKey({Value::Double(FieldType::kNumber, third + 0.5)}, true));
    EXPECT_EQ(c->RecordNumber(), 10u);
    // A nearest search also returns false, as the key does not exist, but it moves to the first
    // record with a greater key, which is record 4.
    EXPECT_FALSE(c->SeekKey({Value::Double(FieldType::kNumber, third + 0.5)}, false));
    EXPECT_EQ(c->RecordNumber(), 4u);
    // No key is greater than this one, so there is no next record to move to; the end of the order
    // or its last record is accepted.
    EXPECT_FALSE(c->SeekKey({Value::Double(FieldType::kNumber, 1e12)}, false));
    EXPECT_TRUE(c->AtEnd() || c->RecordNumber() == c->RecordCount());
}

TEST(EngineSeek, SecondaryOrderCaseInsensitive) {
    auto table = Table::Open(SamplePath("radstudio-10.4-dbdemos/customer.db"));
    // The index is selected before the cursors are opened, so both the helper's cursors and the
    // one below follow it.
    table->SelectIndex("ByCompany");
    ExpectEveryRecordFoundByItsKey(table.get(), {1}, 5);
    auto c = table->OpenCursor();
    EXPECT_TRUE(c->SeekKey({Value::Text("unisco")}, true));
    // Case is ignored only for the comparison; the field still comes back as it is stored.
    EXPECT_EQ(c->Field(1).text(), "Unisco");
}

TEST(EngineSeek, RefusedWithoutAKeyOrWithValuesThatDoNotFit) {
    auto unkeyed = Table::Open(SamplePath("paradoxdriver-testdata/db/CONTACTS.DB"));
    auto c = unkeyed->OpenCursor();
    try {
        (void)c->SeekKey({Value::Text("x")});
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_NOTINDEXED);
    }
    auto keyed = Table::Open(SamplePath("radstudio-10.4-dbdemos/orders.db"));
    auto k = keyed->OpenCursor();
    // Three keys that do not fit: no values at all, text for a numeric field, which is refused and
    // not converted, and more values than the key takes.
    for (const std::vector<Value>& bad :
         {std::vector<Value>{}, std::vector<Value>{Value::Text("1003")},
          std::vector<Value>{Value::Double(FieldType::kNumber, 1),
                             Value::Double(FieldType::kNumber, 2)}}) {
        try {
            (void)k->SeekKey(bad);
            ADD_FAILURE() << "accepted a key of " << bad.size() << " values";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), DBIERR_INVALIDPARAM);
        }
    }
}

// In every order of these tables, each n-th record lies between the bounds
// of its own key, and its bookmark finds it again from another cursor; the
// searches leave the cursor where it was.
TEST(EngineSeek, KeyBoundsAndBookmarksInEveryOrder) {
    // An empty index name stands for the order a table has without a secondary index. The step
    // sets how many records are tried, from each one up to every 1999th.
    const struct {
        const char* table;
        const char* index;
        uint32_t step;
    } cases[] = {
        {"paradoxdriver-testdata/areas/ZIPCODES.DB", "", 1999},
        {"radstudio-10.4-dbdemos/items.db", "", 13},
        {"radstudio-10.4-dbdemos/items.db", "PartNo", 11},
        {"radstudio-10.4-dbdemos/customer.db", "ByCompany", 3},
        {"radstudio-10.4-dbdemos/orders.db", "CustNo", 17},
        {"paradoxdriver-testdata/db/CONTACTS.DB", "", 1},  // unkeyed: bookmarks only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.index);
        auto table = Table::Open(SamplePath(c.table));
        table->SelectIndex(c.index);
        std::vector<int> fields;
        // Finds the fields of the chosen order. An unkeyed table has no primary index, so the list
        // stays empty and the key bounds are skipped.
        for (const IndexInfo& index : table->Indexes())
            if (std::string(c.index).empty() ? index.primary : index.name == c.index)
                fields = index.fields;
        auto cursor = table->OpenCursor();
        auto probe = table->OpenCursor();
        for (uint32_t n = 1; n <= cursor->RecordCount(); n += c.step) {
            ASSERT_TRUE(cursor->SeekRecord(n));
            const std::string row = cursor->CanonicalRow();
            if (!fields.empty()) {
                std::vector<Value> key;
                for (int f : fields) key.push_back(cursor->Field(f));
                // The two positions enclose the records with this key, the second lying just past
                // them: if records 5, 6 and 7 share a key, they are 5 and 8, and n is 5, 6 or 7.
                const uint32_t first = cursor->KeyPosition(key, false);
                const uint32_t past = cursor->KeyPosition(key, true);
                EXPECT_LE(first, n);
                EXPECT_GT(past, n);
                EXPECT_EQ(cursor->RecordNumber(), n);
                // Checking the row as well as the number shows that the search did not disturb the
                // record the cursor holds.
                EXPECT_EQ(cursor->CanonicalRow(), row);
            }
            const std::string mark = cursor->Bookmark();
            // The bookmark is used on a cursor that did not make it, so it has to carry the whole
            // position by itself.
            ASSERT_TRUE(probe->SeekBookmark(mark)) << "record " << n;
            EXPECT_EQ(probe->RecordNumber(), n);
            EXPECT_EQ(probe->CanonicalRow(), row);
        }
        // Another kind of bookmark, or one cut short, names nothing.
        ASSERT_TRUE(cursor->SeekRecord(1));
        const std::string mark = cursor->Bookmark();
        EXPECT_FALSE(probe->SeekBookmark(mark.substr(0, mark.size() - 1)));
        // The first byte is exchanged and the length kept, so a length check alone would not
        // refuse it.
        EXPECT_FALSE(probe->SeekBookmark(std::string("Z") + mark.substr(1)));
        // An empty bookmark must give false too, not an exception.
        EXPECT_FALSE(probe->SeekBookmark(""));
    }
}

TEST(EngineEncode, StoredBytesRoundTripForEveryKeyType) {
    const struct {
        FieldType type;
        // This is the declared size, which is not always the stored width: a BCD field of size 2
        // takes 17 bytes. FieldBytes works out the width below.
        uint8_t size;
        // The values are built with explicit lengths because many contain zero bytes that would
        // otherwise end them early.
        std::string bytes;
    } cases[] = {
        {FieldType::kAlpha, 6, std::string("Zoe\xe9\0\0", 6)},
        {FieldType::kShort, 2, std::string("\x7f\xfb", 2)},
        {FieldType::kLong, 4, std::string("\x80\x00\x00\x07", 4)},
        {FieldType::kAutoInc, 4, std::string("\x80\x00\x01\x00", 4)},
        {FieldType::kDate, 4, std::string("\x80\x0b\x1e\xcf", 4)},
        {FieldType::kTime, 4, std::string("\x80\x36\xf2\x68", 4)},
        {FieldType::kNumber, 8, std::string("\x40\x0f\xff\xff\xff\xff\xff\xff", 8)},
        {FieldType::kTimestamp, 8, std::string("\xc1\x94\x99\x70\x00\x00\x00\x00", 8)},
        {FieldType::kLogical, 1, std::string("\x81", 1)},
        {FieldType::kBytes, 3, std::string("\x01\x00\x02", 3)},
        {FieldType::kBcd, 2,
         std::string("\xc2", 1) + std::string(14, '\0') + std::string("\x01\x23", 2)},
        {FieldType::kBcd, 2,
         std::string("\x42", 1) + std::string(14, '\xff') + std::string("\xfe\xdc", 2)},
        {FieldType::kAlpha, 6, std::string(6, '\0')},
    };
    DecodeContext ctx;
    // Decoding and encoding must use the same code page, or the byte e9 in the first case would
    // not come back unchanged.
    ctx.text_code_page = 1252;
    for (const auto& c : cases) {
        const FieldDesc f{c.type, c.size, FieldBytes(c.type, c.size), 0};
        const Value v = DecodeField(f, c.bytes, ctx);
        // Comparing stored bytes and not values catches an encoding that decodes to the same value
        // but would not match the bytes of a key.
        EXPECT_EQ(EncodeField(f, v, 1252, "F"), c.bytes)
            << FieldTypeName(c.type) << " " << v.CanonicalText();
    }
    const FieldDesc alpha{FieldType::kAlpha, 3, 3, 0};
    // Four characters do not fit a width of three; the value is refused, not cut off.
    EXPECT_THROW((void)EncodeField(alpha, Value::Text("long"), 1252, "F"), EngineError);
    // In UTF-8 this character is three bytes and would fit the width, so the refusal comes from
    // code page 1252 having no such character.
    EXPECT_THROW((void)EncodeField(alpha, Value::Text("東"), 1252, "F"), EngineError);
    const FieldDesc bcd{FieldType::kBcd, 1, 17, 0};
    // The value has two decimals and the field's size is 1; it is refused, not rounded.
    EXPECT_THROW((void)EncodeField(bcd, Value::Bcd("1.25"), 1252, "F"), EngineError);
    // The check calls a stored NaN or infinity damage, so no writer stores one
    // (a repair moving such a row would otherwise leave a table that fails it).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each pair names its types alike, FieldType and Value, because the braced list can only be
    // deduced from elements of one type.
    for (const auto& [type, value] :
         {std::pair{FieldType::kNumber, Value::Double(FieldType::kNumber, nan)},
          std::pair{FieldType::kMoney, Value::Double(FieldType::kMoney, -inf)},
          std::pair{FieldType::kTimestamp, Value::Timestamp(nan)},
          std::pair{FieldType::kTimestamp, Value::Timestamp(inf)}}) {
        const FieldDesc f{type, 8, 8, 0};
        EXPECT_THROW((void)EncodeField(f, value, 1252, "F"), EngineError) << FieldTypeName(type);
    }
}

}  // namespace
}  // namespace diduriza::px
