// The block rules of record changes, on blocks of ten records: where a new
// record goes, when a block splits or a new one is added, what an emptied
// block becomes, and block 1, which is never freed.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "paradox/edit/record_blocks.h"
#include "paradox/format/db_format.h"

namespace diduriza::px {
namespace {

constexpr int kRecordSize = 100;
constexpr int kBlockSize = 6 + 10 * kRecordSize;

std::string Rec(int n) {
    return std::string(kRecordSize, static_cast<char>(n));
}

// Block numbers and record counts in chain order, e.g. "1:10 2:1".
std::string Shape(const RecordBlocks& b) {
    std::string out;
    for (size_t k = 0; k < b.block_count(); ++k) {
        out += (out.empty() ? "" : " ") + std::to_string(b.block_number(k)) + ":" +
               std::to_string(b.block_records(k));
    }
    return out;
}

RecordBlocks Filled(int n) {
    RecordBlocks b(kRecordSize, kBlockSize);
    for (int i = 0; i < n; ++i) b.Insert(b.record_count(), Rec(i));
    return b;
}

TEST(EditBlocks, AFullLastBlockGetsANewBlockAfterIt) {
    RecordBlocks b = Filled(10);
    b.Insert(10, Rec(10));
    EXPECT_EQ(Shape(b), "1:10 2:1");
    // In the middle of the full last block: what follows moves to the new block.
    RecordBlocks c = Filled(10);
    c.Insert(4, Rec(99));
    EXPECT_EQ(Shape(c), "1:5 2:6");
    EXPECT_EQ(c.At(4), Rec(99));
    EXPECT_EQ(c.At(5), Rec(4));
}

TEST(EditBlocks, AFullBlockBeforeTheLastSplitsHalfAndHalf) {
    RecordBlocks b = Filled(11);  // 1:10 2:1
    b.Insert(3, Rec(50));
    EXPECT_EQ(Shape(b), "1:6 3:5 2:1");
    for (uint64_t i = 0; i < b.record_count(); ++i) {
        const int expected = i < 3 ? static_cast<int>(i) : i == 3 ? 50 : static_cast<int>(i) - 1;
        EXPECT_EQ(b.At(i), Rec(expected)) << "position " << i;
    }
    EXPECT_EQ(b.last_block(), 2);
}

TEST(EditBlocks, AnEmptiedBlockIsFreedAndReusedFirst) {
    RecordBlocks b = Filled(21);  // 1:10 2:10 3:1
    b.ClearDirty();
    b.Erase(20);
    EXPECT_EQ(Shape(b), "1:10 2:10");
    EXPECT_EQ(b.first_free(), 3);
    EXPECT_EQ(b.file_blocks(), 3);
    EXPECT_EQ(b.dirty(), (std::set<uint16_t>{2, 3}));  // the freed block and its neighbour's link
    b.Insert(20, Rec(7));
    EXPECT_EQ(Shape(b), "1:10 2:10 3:1");
    EXPECT_EQ(b.first_free(), 0);
    EXPECT_EQ(b.file_blocks(), 3);
}

TEST(EditBlocks, BlockOneTakesTheNextBlocksRecordsInsteadOfBeingFreed) {
    RecordBlocks b = Filled(13);  // 1:10 2:3
    for (int i = 0; i < 10; ++i) b.Erase(0);
    EXPECT_EQ(Shape(b), "1:3");
    EXPECT_EQ(b.At(0), Rec(10));
    EXPECT_EQ(b.first_free(), 2);
}

TEST(EditBlocks, AnEmptiedTableGivesUpEveryBlock) {
    RecordBlocks b = Filled(25);
    while (b.record_count() > 0) b.Erase(b.record_count() / 2);
    EXPECT_EQ(Shape(b), "");
    EXPECT_EQ(b.first_block(), 0);
    EXPECT_EQ(b.first_free(), 0);
    EXPECT_EQ(b.file_blocks(), 0);
    b.Insert(0, Rec(1));
    EXPECT_EQ(Shape(b), "1:1");
    EXPECT_EQ(b.file_blocks(), 1);
}

TEST(EditBlocks, PositionsOutOfRangeAreRefused) {
    RecordBlocks b = Filled(2);
    EXPECT_THROW(b.Insert(3, Rec(0)), EngineError);
    EXPECT_THROW(b.Erase(2), EngineError);
    EXPECT_THROW((void)b.At(2), EngineError);
}

// With a cache of two blocks, every block is read back from the "file"
// (what the last commit wrote) again and again: random changes committed
// now and then must read as a plain list of the same changes.
TEST(EditBlocks, ACacheOfTwoBlocksReadsBackWhatWasWritten) {
    std::map<uint16_t, std::string> disk;
    RecordBlocks b(kRecordSize, kBlockSize, 0, 2 * kBlockSize);
    for (int i = 0; i < 25; ++i) b.Insert(b.record_count(), Rec(i));
    const auto commit = [&] {
        for (uint16_t n : b.dirty()) disk[n] = b.BlockBytes(n);
        b.ClearDirty();
    };
    commit();
    b.SetReader([&](uint16_t n) { return disk.at(n); });
    std::vector<std::string> model;
    for (int i = 0; i < 25; ++i) model.push_back(Rec(i));
    std::mt19937 random(3);
    for (int step = 0; step < 2000; ++step) {
        const uint64_t n = model.size();
        const int what = static_cast<int>(random() % 3);
        if (what == 0 || n == 0) {
            const uint64_t at = random() % (n + 1);
            b.Insert(at, Rec(step % 251));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), Rec(step % 251));
        } else if (what == 1) {
            const uint64_t at = random() % n;
            b.Replace(at, Rec(step % 199));
            model[at] = Rec(step % 199);
        } else {
            const uint64_t at = random() % n;
            b.Erase(at);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        if (step % 7 == 0) commit();
        ASSERT_EQ(b.record_count(), model.size());
        if (step % 50 == 0) {
            for (uint64_t i = 0; i < model.size(); ++i)
                ASSERT_EQ(b.At(i), model[i]) << "step " << step << " position " << i;
        }
    }
}

}  // namespace
}  // namespace diduriza::px
