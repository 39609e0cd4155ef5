// Tables whose index trees pass what a short holds: subtrees of more than
// 32 767 records, and data files of more than 32 767 blocks, whose block
// numbers fill the whole 16 bits of the shorts that name them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "paradox/bytes.h"
#include "paradox/edit/table_editor.h"
#include "paradox/format/db_format.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"
#include "tests/paradox/write_fixture.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

namespace df = db_format;
using testing::ReadBytes;
using testing::writing::Problems;

// Every entry count stored in an index file, read from its raw blocks.
std::vector<int64_t> StoredCounts(const std::string& index_path) {
    const std::string file = ReadBytes(index_path);
    const size_t record_size = GetU16LE(file, df::kRecordSize);
    const size_t header_size = GetU16LE(file, df::kHeaderSize);
    const size_t block_size = size_t{GetU8(file, df::kBlockSizeCode)} * 1024;
    const size_t blocks = GetU16LE(file, df::kFileBlocks);
    std::vector<int64_t> counts;
    for (size_t b = 0; b < blocks; ++b) {
        const std::string_view block = std::string_view(file).substr(header_size + b * block_size);
        const int last = GetS16LE(block, 4);
        const size_t n = last < 0 ? 0 : static_cast<size_t>(last) / record_size + 1;
        for (size_t i = 0; i < n; ++i) {
            const std::string_view entry = block.substr(6 + i * record_size, record_size);
            counts.push_back(DecodeDataInteger(entry.substr(record_size - 4, 2)));
        }
    }
    return counts;
}

Value Long(int64_t v) {
    return Value::Integer(FieldType::kLong, v);
}

// Ids 0, 2, 4, ... so that odd ids can be inserted between them.
RowSource EvenIds(int rows, std::vector<Value> rest = {}) {
    auto next = std::make_shared<int>(0);
    return [=](std::vector<Value>* row) {
        if (*next == rows) return false;
        *row = {Long(2 * (*next)++)};
        row->insert(row->end(), rest.begin(), rest.end());
        return true;
    };
}

void ExpectFound(Table& table, int64_t id) {
    auto cursor = table.OpenCursor();
    ASSERT_TRUE(cursor->SeekKey({Long(id)}, /*exact=*/true)) << id;
    EXPECT_EQ(cursor->Field(0).integer(), id);
}

TEST(WriteLargeTree, SubtreesOfMoreRecordsThanAShortHoldsAreSplitSoEveryCountIsExact) {
    // 4-byte records: 510 to a 2 KB block and 204 entries to an index block,
    // so a full leaf block of the .PX would stand for 104 040 records.
    testing::TempDir dir;
    TableDescription d;
    d.fields = {{"Id", FieldType::kLong}};
    d.key_fields = 1;
    constexpr int kRows = 120000;
    WriteTable(dir.path(), "NARROW", d, EvenIds(kRows));
    const std::string db = dir.file("NARROW.DB");
    const std::string px = dir.file("NARROW.PX");
    EXPECT_EQ(Problems(db), "");
    auto check_counts = [&] {
        const std::vector<int64_t> counts = StoredCounts(px);
        ASSERT_FALSE(counts.empty());
        for (int64_t c : counts) ASSERT_TRUE(c > 0 && c <= 32767) << c;
    };
    check_counts();
    {
        auto table = Table::Open(db);
        for (int64_t id : {0, 2 * 32767, 2 * 65536, 2 * (kRows - 1)}) ExpectFound(*table, id);
    }
    // The editor rebuilds the .PX by the same rule.
    {
        auto editor = TableEditor::Open(db);
        for (int64_t id : {1, 65535, 131071, 2 * kRows + 1}) editor->Insert({Long(id)});
        editor->Delete(*editor->Find({Long(40000)}));
    }
    EXPECT_EQ(Problems(db), "");
    check_counts();
    auto table = Table::Open(db);
    EXPECT_EQ(table->Info().record_count, static_cast<uint64_t>(kRows + 3));
    ExpectFound(*table, 131071);
}

TEST(WriteLargeTree, BlockNumbersAboveAShortsSignedRangeAreReadBack) {
    // One 514-byte record to a 1 KB block: 33 000 rows fill 33 000 blocks,
    // so the .PX and the secondary index name blocks above 32 767.
    testing::TempDir dir;
    TableDescription d;
    d.fields = {{"Id", FieldType::kLong}, {"A", FieldType::kAlpha, 255}, {"B", FieldType::kAlpha, 255}};
    d.key_fields = 1;
    d.block_size = 1024;
    d.indexes = {{"", {"A"}}};
    constexpr int kRows = 33000;
    auto next = std::make_shared<int>(0);
    WriteTable(dir.path(), "WIDE", d, [&](std::vector<Value>* row) {
        if (*next == kRows) return false;
        const int i = (*next)++;
        // A runs against the key, so the secondary order is the reverse.
        *row = {Long(i), Value::Text("a" + std::to_string(900000 - i)), Value::Text("b")};
        return true;
    });
    const std::string db = dir.file("WIDE.DB");
    EXPECT_EQ(Problems(db), "");
    ASSERT_GT(GetU16LE(ReadBytes(db), df::kFileBlocks), 32767u);
    auto table = Table::Open(db);
    for (int64_t id : {0, 32766, 32767, 32768, kRows - 1}) ExpectFound(*table, id);
    table->SelectIndex("A");
    auto cursor = table->OpenCursor();
    int64_t expected = kRows - 1;
    for (bool ok = cursor->First(); ok; ok = cursor->Next(), --expected) {
        ASSERT_EQ(cursor->Field(0).integer(), expected);
    }
    EXPECT_EQ(expected, -1);
}

}  // namespace
}  // namespace diduriza::px
