// Index trees of more than one level: with a long key few entries fit an
// index block, so a few hundred rows make the root split (a level more)
// and deletes make the tree shrink again; the integrity check proves the
// .PX and the secondary index's Y tree right at each stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <set>

#include "paradox/bytes.h"
#include "paradox/format/db_format.h"
#include "tests/paradox/edit_fixture.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::editing;

uint8_t Levels(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string head(std::istreambuf_iterator<char>(in), {});
    return GetU8(head, db_format::kIndexLevels);
}

TableEditor::Row CodeRow(int n) {
    std::string code = "K" + std::to_string(n);
    code.insert(1, 6 - code.size() + 1, '0');
    return {Value::Text(code + std::string(80, 'x'), "", 0),
            Value::Integer(FieldType::kLong, n % 50)};
}

TEST(EditTree, TheRootSplitsIntoNewLevelsAndTheTreeShrinksAgain) {
    testing::TempDir dir;
    TableDescription d;
    d.fields = {{"Code", FieldType::kAlpha, 100}, {"N", FieldType::kLong}};
    d.key_fields = 1;
    d.block_size = 1024;
    d.indexes = {{"ByN", {"N", "Code"}, true}};
    CreateTable(dir.path(), "CODES", d);
    const std::string db = dir.file("CODES.DB");

    std::vector<int> order(900);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::set<uint8_t> px_levels, y_levels;
    auto editor = TableEditor::Open(db);
    for (size_t i = 0; i < order.size(); ++i) {
        editor->Insert(CodeRow(order[i]));
        if (i % 150 == 149) {
            editor.reset();
            ASSERT_EQ(ProblemsOf(db), "") << "after " << i + 1 << " inserts";
            px_levels.insert(Levels(dir.file("CODES.PX")));
            y_levels.insert(Levels(dir.file("CODES.YG0")));
            editor = TableEditor::Open(db);
        }
    }
    EXPECT_GE(*px_levels.rbegin(), 3) << "the primary index never grew past two levels";
    EXPECT_GE(*y_levels.rbegin(), 3) << "the secondary tree never grew past two levels";
    EXPECT_GT(px_levels.size(), 1u);

    std::shuffle(order.begin(), order.end(), std::mt19937(8));
    for (size_t i = 0; i + 5 < order.size(); ++i) {
        editor->Delete(*editor->Find({CodeRow(order[i])[0]}));
    }
    editor.reset();
    EXPECT_EQ(ProblemsOf(db), "");
    EXPECT_EQ(Levels(dir.file("CODES.PX")), 1);
    EXPECT_EQ(Table::Open(db)->Info().record_count, 5u);
}


// An index entry counts the records below it in a short; the writer groups
// its levels so that no entry outgrows it. Inserts into a table of that size
// with a composite secondary index must split a block rather than let an
// entry outgrow its count (they used to stop with "table is full").
TEST(EditTree, InsertsIntoALargeIndexedTableKeepEveryCountInItsShort) {
    testing::TempDir dir;
    TableDescription d;
    d.fields = {{"Id", FieldType::kLong},       {"Name", FieldType::kAlpha, 20},
                {"City", FieldType::kAlpha, 12}, {"Amount", FieldType::kMoney},
                {"Born", FieldType::kDate},      {"Qty", FieldType::kShort},
                {"Rate", FieldType::kNumber},    {"Code", FieldType::kAlpha, 2}};
    d.key_fields = 1;
    d.block_size = 2048;
    d.indexes = {{"", {"City"}}, {"CityName", {"City", "Name"}}};
    const auto row = [](uint64_t id) {
        const uint64_t h = (id + 1) * 0x9E3779B97F4A7C15ull;
        const std::string name = "Name " + std::to_string(h % 100000000);
        const std::string city = "City " + std::to_string((h >> 27) % 1000);
        return std::vector<Value>{Value::Integer(FieldType::kLong, static_cast<int64_t>(id)),
                                  Value::Text(name, "", 0),
                                  Value::Text(city, "", 0),
                                  Value::Double(FieldType::kMoney, static_cast<double>(h % 1000)),
                                  Value::Date(static_cast<int32_t>(700000 + (h >> 20) % 30000)),
                                  Value::Integer(FieldType::kShort, static_cast<int64_t>(h % 300)),
                                  Value::Double(FieldType::kNumber, 1.5),
                                  Value::Text("AB", "", 0)};
    };
    constexpr uint64_t kRows = 100000;
    uint64_t next = 0;
    WriteTable(dir.path(), "BIG", d, [&](std::vector<Value>* out) {
        if (next == kRows) return false;
        *out = row(next++);
        return true;
    });
    const std::string db = dir.file("BIG.DB");
    {
        auto editor = TableEditor::Open(db);
        for (uint64_t id = kRows; id < kRows + 300; ++id) editor->Insert(row(id));
        EXPECT_EQ(editor->RecordCount(), kRows + 300);
    }
    EXPECT_EQ(ProblemsOf(db), "");
}

}  // namespace
}  // namespace diduriza::px
