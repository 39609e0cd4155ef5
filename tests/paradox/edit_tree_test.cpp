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

}  // namespace
}  // namespace diduriza::px
