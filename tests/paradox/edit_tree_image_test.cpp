// The in-memory tree builder: full blocks, one more level whenever a level
// needs more than one block, and counts that stay within their short by
// closing blocks early.
#include <gtest/gtest.h>

#include "paradox/bytes.h"
#include "paradox/edit/tree_image.h"
#include "paradox/errors.h"

namespace diduriza::px {
namespace {

constexpr int kKeyBytes = 4;
constexpr int kBlockSize = 6 + 4 * (kKeyBytes + 6);  // four entries a block

std::vector<TreeEntry> Leaves(size_t n, uint64_t count) {
    std::vector<TreeEntry> leaves;
    for (size_t i = 0; i < n; ++i) {
        leaves.push_back({EncodeDataInteger(static_cast<int64_t>(i), kKeyBytes),
                          static_cast<uint16_t>(i + 1), count});
    }
    return leaves;
}

// Entries of a block: (child, count).
std::vector<std::pair<int64_t, int64_t>> Entries(const std::string& block) {
    std::vector<std::pair<int64_t, int64_t>> out;
    const int n = GetS16LE(block, 4) / (kKeyBytes + 6) + 1;
    for (int i = 0; i < n; ++i) {
        const std::string_view e =
            std::string_view(block).substr(6 + static_cast<size_t>(i) * (kKeyBytes + 6));
        out.emplace_back(DecodeDataInteger(e.substr(kKeyBytes, 2)),
                         DecodeDataInteger(e.substr(kKeyBytes + 2, 2)));
    }
    return out;
}

TEST(EditTreeImage, LevelsGrowAsTheRootFillsUp) {
    struct Case {
        size_t leaves;
        int levels;
        size_t blocks;
    };
    for (const Case c :
         {Case{1, 1, 1}, Case{4, 1, 1}, Case{5, 2, 3}, Case{16, 2, 5}, Case{17, 3, 8}}) {
        SCOPED_TRACE(c.leaves);
        const TreeImage t = BuildTree(Leaves(c.leaves, 10), kKeyBytes, kBlockSize);
        EXPECT_EQ(t.levels, c.levels);
        EXPECT_EQ(t.blocks.size(), c.blocks);
        EXPECT_EQ(t.root, c.blocks);  // the root is made last
        int64_t total = 0;
        for (const auto& [child, count] : Entries(t.blocks[t.root - 1])) total += count;
        EXPECT_EQ(total, static_cast<int64_t>(c.leaves * 10));
    }
    EXPECT_EQ(BuildTree({}, kKeyBytes, kBlockSize).levels, 0);
}

TEST(EditTreeImage, ABlockClosesBeforeItsCountOutgrowsAShort) {
    // 10000 records a leaf: a fourth leaf would take a block's count past a short.
    const TreeImage t = BuildTree(Leaves(12, 10000), kKeyBytes, kBlockSize);
    ASSERT_EQ(t.levels, 2);
    ASSERT_EQ(t.blocks.size(), 5u);  // four blocks of three entries and the root
    for (const auto& [child, count] : Entries(t.blocks[t.root - 1])) EXPECT_EQ(count, 30000);
}

TEST(EditTreeImage, CountsNoShortCanHoldAreRefused) {
    // Every pair of leaves exceeds a short and more than a block of them is needed.
    EXPECT_THROW(BuildTree(Leaves(5, 30000), kKeyBytes, kBlockSize), EngineError);
}

}  // namespace
}  // namespace diduriza::px
