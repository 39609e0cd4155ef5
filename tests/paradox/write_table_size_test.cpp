// How large a new table may grow: without a block size of its own a table
// whose row count the writer knows gets the smallest block size that holds
// its rows; rows that cannot fit are refused as "table is full" before
// anything is written; and a write that fails late (the table grown full,
// a value refused after the sort spilled) takes its spill files with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "paradox/errors.h"
#include "paradox/lock/lock_key.h"
#include "paradox/table.h"
#include "paradox/write/batch_merge.h"
#include "paradox/write/table_description.h"
#include "paradox/write/table_writer.h"
#include "tests/paradox/write_fixture.h"

namespace diduriza::px {
namespace {

using testing::TempDir;
using namespace testing::writing;

// The names in dir that are no file of table T: spill files, temporary families.
std::vector<std::string> Strays(const std::string& dir) {
    std::vector<std::string> strays;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The folder's lock file is no file of a write.
        if (name.rfind("T.", 0) != 0 && name != kLockFileName) strays.push_back(name);
    }
    return strays;
}

// Records of 773 bytes at level 5 (a long key), 767 at level 4 (a short one).
TableDescription WideTable(bool level5, int block_size = 0) {
    TableDescription d;
    d.fields = {{"Id", level5 ? FieldType::kLong : FieldType::kShort},
                {"A", FieldType::kAlpha, 255},
                {"B", FieldType::kAlpha, 255},
                {"C", FieldType::kAlpha, 255}};
    d.key_fields = 1;
    d.block_size = block_size;
    return d;
}

TEST(TableSize, BlockSizeIsTheSmallestThatHoldsTheKnownRows) {
    struct Case {
        const char* what;
        TableDescription description;
        uint64_t records;
        std::optional<uint32_t> block;  // none: refused as full
        BlockSizeRule rule = BlockSizeRule::kExact;
    };
    const Case cases[] = {
        {"count not known", WideTable(true), 0, 2048},
        {"2 a block at 2 KB: 131070 fit", WideTable(true), 131070, 2048},
        {"one more: 3 a block at 3 KB", WideTable(true), 131071, 3072},
        {"4 KB holds 5 a block", WideTable(true), 196606, 4096},
        {"31 a block at 24 KB", WideTable(true), 2000000, 24576},
        {"46 a block would need more than 32 KB", WideTable(true), 3000000, std::nullopt},
        {"a given block size is kept", WideTable(true, 4096), 300000, 4096},
        {"a given block size that cannot hold them", WideTable(true, 2048), 131071, std::nullopt},
        {"a given block size that may grow", WideTable(true, 2048), 131071, 3072,
         BlockSizeRule::kAtLeast},
        {"one that may grow, and holds them", WideTable(true, 4096), 1000, 4096,
         BlockSizeRule::kAtLeast},
        {"level 4 stops at 4 KB: 5 a block", WideTable(false), 327675, 4096},
        {"level 4, more than 4 KB blocks hold", WideTable(false), 327676, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const FamilyLayout layout = LayoutFamily(c.description, "T", c.records, c.rule);
            ASSERT_TRUE(c.block.has_value()) << "laid out with blocks of " << layout.db.block_size;
            EXPECT_EQ(layout.db.block_size, *c.block);
            EXPECT_GE(layout.px.block_size, layout.db.block_size);
        } catch (const EngineError& e) {
            ASSERT_FALSE(c.block.has_value()) << e.what();
            EXPECT_EQ(e.code(), DBIERR_TABLEFULL);
            ASSERT_FALSE(e.context().empty());
            EXPECT_NE(e.context()[0].find("do not fit 65535 blocks"), std::string::npos)
                << e.context()[0];
        }
    }
}

// A secondary index whose entries are larger than the records bounds the
// block size too.
TEST(TableSize, AnIndexFileThatWouldOverflowRaisesTheBlockSize) {
    TableDescription d;
    d.fields = {{"Id", FieldType::kLong}, {"Name", FieldType::kAlpha, 200}};
    d.key_fields = 1;
    d.indexes = {{"", {"Name"}}};
    // Records of 204 bytes fit 10 to a 2 KB block, the index's 206 only 9.
    const FamilyLayout bare = LayoutFamily(d, "T");
    ASSERT_EQ(bare.db.RecordsPerBlock(), 10);
    ASSERT_EQ(bare.indexes[0].x.RecordsPerBlock(), 9);
    EXPECT_EQ(LayoutFamily(d, "T", 65535u * 9).db.block_size, 2048u);
    EXPECT_EQ(LayoutFamily(d, "T", 65535u * 9 + 1).db.block_size, 3072u);
}

TEST(TableSize, WriteTableLaysOutForTheRowsItIsTold) {
    const TableDescription d = WideTable(true);
    const auto rows = [](int count) {
        return [count, next = 0](std::vector<Value>* row) mutable {
            if (next == count) return false;
            *row = {Value::Integer(FieldType::kLong, next++), Value::Text("a"), Value::Text("b"),
                    Value::Text("c")};
            return true;
        };
    };
    {
        TempDir dir;
        CreateOptions options;
        options.expected_records = 131071;
        WriteTable(dir.path(), "T", d, rows(40), options);
        EXPECT_EQ(Table::Open(dir.file("T.DB"))->Info().block_size, 3072);
        EXPECT_EQ(Problems(dir.file("T.DB")), "");
    }
    {
        TempDir dir;
        CreateOptions options;
        options.expected_records = 3000000;
        try {
            WriteTable(dir.path(), "T", d, rows(40), options);
            FAIL() << "rows that cannot fit were written";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), DBIERR_TABLEFULL) << e.what();
        }
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// A merge into a table of 1 KB blocks (a record a block) with more rows than
// 65535 blocks hold: the new family takes 2 KB blocks instead of failing full.
TEST(TableSize, AMergeThatWouldOverflowTheBlocksGrowsThem) {
    TableDescription d = WideTable(true, 1024);
    d.fields.back().size = 249;  // records of 1018 bytes
    TempDir dir;
    WriteTable(dir.path(), "T", d, [](std::vector<Value>*) { return false; });
    int next = 0;
    const MoveResult moved =
        MergeRows(dir.path(), "T", MoveMode::kAppend, [&](std::vector<Value>* row) {
            if (next == 65536) return false;
            *row = {Value::Integer(FieldType::kLong, next++), Value::Text("a"), Value::Text("b"),
                    Value::Text("c")};
            return true;
        });
    EXPECT_EQ(moved.moved, 65536u);
    const auto table = Table::Open(dir.file("T.DB"));
    EXPECT_EQ(table->Info().block_size, 2048);
    EXPECT_EQ(table->Info().record_count, 65536u);
    EXPECT_EQ(Problems(dir.file("T.DB")), "");
}

// The table grows full only at its 65536th block (1 KB blocks, a record a
// block), while the sort of its index has spilled runs: the refusal says
// the table is full, and nothing is left beside the folder's old table.
TEST(SpillFiles, ATableGrownFullLeavesNoSpillFile) {
    TableDescription d;
    d.fields = {{"Id", FieldType::kShort},
                {"A", FieldType::kAlpha, 255},
                {"B", FieldType::kAlpha, 255},
                {"C", FieldType::kAlpha, 255},
                {"D", FieldType::kAlpha, 251}};
    d.block_size = 1024;
    d.indexes = {{"", {"Id"}, /*maintained=*/false}};
    TempDir dir;
    WriteTable(dir.path(), "T", d, [](std::vector<Value>*) { return false; });
    CreateOptions options;
    options.replace = true;
    options.memory_budget = 64 << 10;  // the index's sort spills runs
    int next = 0;
    try {
        WriteTable(
            dir.path(), "T", d,
            [&](std::vector<Value>* row) {
                *row = {Value::Integer(FieldType::kShort, next++ % 30000), Value::Text("a"),
                        Value::Text("b"), Value::Text("c"), Value::Text("d")};
                return true;
            },
            options);
        FAIL() << "a table of more than 65535 blocks was written";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_TABLEFULL) << e.what();
    }
    EXPECT_EQ(next, 65536);
    EXPECT_EQ(Strays(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(Table::Open(dir.file("T.DB"))->Info().record_count, 0u);
}

// A row refused after the primary sort spilled runs and blobs were written.
TEST(SpillFiles, ARowRefusedAfterTheSortSpilledLeavesNoSpillFile) {
    TableDescription d;
    d.fields = {
        {"Id", FieldType::kLong}, {"Name", FieldType::kAlpha, 8}, {"Notes", FieldType::kMemo, 12}};
    d.key_fields = 1;
    d.indexes = {{"", {"Name"}}};
    TempDir dir;
    CreateOptions options;
    options.memory_budget = 4096;
    int next = 0;
    try {
        WriteTable(
            dir.path(), "T", d,
            [&](std::vector<Value>* row) {
                // Row 3000's name is longer than its field.
                const std::string name = next == 3000 ? "far too long" : "n";
                *row = {Value::Integer(FieldType::kLong, 5000 - next++), Value::Text(name),
                        Value::Text(BlobOfSize(3000, next))};
                return true;
            },
            options);
        FAIL() << "a value longer than its field was written";
    } catch (const EngineError&) {
    }
    EXPECT_EQ(next, 3001);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace diduriza::px
