// An X block's entries found together (the index cursor's way) name the
// records that finding them one by one names, whatever the spread of the
// primary keys and whether or not the entries' block hints are right.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "paradox/block_reader.h"
#include "paradox/format/db_format.h"
#include "paradox/secondary_index.h"
#include "paradox/table_impl.h"
#include "paradox/write/table_writer.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

// Writes a table of 1000 rows with a primary key and a secondary index, then checks that
// ResolveBlock, given a whole X block, yields the same block and slot for each entry as Resolve
// yields for that entry alone. A KeyCase supplies the key type and spacing. Each X block is
// resolved in two passes, first with its hints as written and then with many of them altered in a
// copy. The two ways are compared with each other, not with known addresses, and use separate
// BlockReaders so neither profits from the other's reads.
struct KeyCase {
    const char* name;
    FieldType key_type;
    std::function<int64_t(int64_t)> key;  // of row i, increasing in i
};

const std::vector<KeyCase>& KeyCases() {
    // Over rows 0 to 999 the keys must be distinct and fit their type: "short" runs from -1500 to
    // 1497, and "skewed" reaches 999 * 999 * 1000 = 998001000, still below 2^31.
    static const std::vector<KeyCase> cases = {
        {"dense", FieldType::kLong, [](int64_t i) { return i; }},
        {"negative_and_gaps", FieldType::kLong, [](int64_t i) { return i * 37 - 20000; }},
        // Most keys bunched at the start of their block, a few far above.
        {"skewed", FieldType::kLong, [](int64_t i) { return i % 50 < 45 ? i : i * i * 1000; }},
        {"short", FieldType::kShort, [](int64_t i) { return i * 3 - 1500; }},
        {"alpha", FieldType::kAlpha, [](int64_t i) { return i * 7; }},
    };
    return cases;
}

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class SecondaryResolve : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SecondaryResolve, AnXBlockFoundTogetherNamesWhatEachEntryNames) {
    const KeyCase& c = GetParam();
    constexpr int64_t kRows = 1000;
    testing::TempDir dir;
    TableDescription d;
    // Width 8 fits the text built below, "k" plus seven digits. The zero padding makes text order
    // follow numeric order: 7 gives k0000007, 14 gives k0000014.
    d.fields = {{"Id", c.key_type, c.key_type == FieldType::kAlpha ? 8 : 0},
                {"Name", FieldType::kAlpha, 12}};
    d.key_fields = 1;
    d.indexes = {{"", {"Name"}}};
    // Shared by pointer, so copies of the callback advance the same row counter.
    auto next = std::make_shared<int64_t>(0);
    // Returning false ends the table, here after 1000 rows. The names cycle through 101 values
    // (N0, N41, N82, N22, ...), so each occurs 9 or 10 times and its index entries point to
    // records spread over the table.
    WriteTable(dir.path(), "T", d, [&c, next](std::vector<Value>* row) {
        const int64_t i = (*next)++;
        if (i == kRows) return false;
        const int64_t key = c.key(i);
        char id[16];
        std::snprintf(id, sizeof id, "k%07lld", static_cast<long long>(key));
        *row = {c.key_type == FieldType::kAlpha ? Value::Text(id)
                                                : Value::Integer(c.key_type, key),
                Value::Text("N" + std::to_string(i * 7919 % 101))};
        return true;
    });
    Findings open;
    Table::Impl t(dir.path() + "/T.DB", {}, &open);
    ASSERT_FALSE(t.indexes.empty());
    const IndexInfo* index = nullptr;
    for (const IndexInfo& i : t.indexes) index = i.primary ? index : &i;
    ASSERT_NE(index, nullptr);
    Findings findings;
    const auto order =
        LoadSecondaryOrder(t.env, *index, *t.db, t.chain, t.PrimaryStamp(), &findings);
    ASSERT_NE(order, nullptr) << (findings.problems().empty() ? "" : findings.problems()[0].ToString());
    ASSERT_TRUE(order->keyed());
    ASSERT_GT(t.chain.blocks().size(), 3u);

    const size_t xrs = order->entry_size();
    int wrong_hints = 0;
    for (const bool damage_hints : {false, true}) {
        BlockReader together(t.db.get()), alone(t.db.get());
        uint64_t resolved = 0;
        for (const ChainBlock& b : order->entry_chain().blocks()) {
            // substr leaves an own copy without the block head, so altering hints below does not
            // touch the index.
            std::string entries =
                order->entries().ReadBlock(b.number).substr(db_format::kBlockHeadSize);
            if (damage_hints) {
                // Every third entry's hint names another block of the table,
                // every seventh a block past the file's end.
                for (uint32_t s = 0; s < b.records; ++s) {
                    // The hint is the entry's last two bytes, low byte first. The casts through
                    // uint8_t keep bytes above 0x7F from being sign-extended.
                    char* hint = entries.data() + s * xrs + xrs - 2;
                    const uint16_t was = static_cast<uint16_t>(
                        static_cast<uint8_t>(hint[0]) | static_cast<uint8_t>(hint[1]) << 8);
                    if (s % 3 == 0) {
                        const auto other = static_cast<uint16_t>(
                            t.chain.blocks()[(s + b.number) % t.chain.blocks().size()].number);
                        hint[0] = static_cast<char>(other & 0xFF);
                        hint[1] = static_cast<char>(other >> 8);
                        // The block picked may be the one already named, so only real changes are
                        // counted.
                        wrong_hints += other != was ? 1 : 0;
                    } else if (s % 7 == 0) {
                        hint[0] = hint[1] = static_cast<char>(0x7F);
                        ++wrong_hints;
                    }
                }
            }
            std::vector<RecordAddress> found;
            order->ResolveBlock(entries, b.records, &together, &found);
            ASSERT_EQ(found.size(), b.records);
            for (uint32_t s = 0; s < b.records; ++s) {
                RecordAddress one;
                ASSERT_TRUE(order->Resolve(std::string_view(entries).substr(s * xrs, xrs), &alone,
                                           &one));
                EXPECT_EQ(found[s].block, one.block) << "X block " << b.number << " entry " << s;
                EXPECT_EQ(found[s].slot, one.slot) << "X block " << b.number << " entry " << s;
                ++resolved;
            }
        }
        EXPECT_EQ(resolved, static_cast<uint64_t>(kRows));
    }
    // Proves the second pass really met wrong hints.
    EXPECT_GT(wrong_hints, 100);
}

INSTANTIATE_TEST_SUITE_P(Keys, SecondaryResolve, ::testing::ValuesIn(KeyCases()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace diduriza::px
