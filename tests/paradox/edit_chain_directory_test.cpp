// The chain directory against a plain list of blocks: random joins, leaves
// and count changes over thousands of blocks, so that runs split and empty,
// and every answer (position to block, block to start, k-th block, links,
// the search by halves) agrees with the list's.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "paradox/edit/chain_directory.h"
#include "paradox/errors.h"

namespace diduriza::px {
namespace {

struct Model {
    std::vector<uint16_t> blocks;  // chain order
    std::vector<uint16_t> count = std::vector<uint16_t>(65536, 0);
};

void ExpectSame(const ChainDirectory& d, const Model& m) {
    ASSERT_EQ(d.size(), m.blocks.size());
    uint64_t start = 0;
    for (size_t k = 0; k < m.blocks.size(); ++k) {
        const uint16_t n = m.blocks[k];
        ASSERT_TRUE(d.Contains(n));
        ASSERT_EQ(d.At(k), n);
        ASSERT_EQ(d.count(n), m.count[n]);
        ASSERT_EQ(d.StartOf(n), start);
        ASSERT_EQ(d.prev(n), k == 0 ? 0 : m.blocks[k - 1]);
        ASSERT_EQ(d.next(n), k + 1 == m.blocks.size() ? 0 : m.blocks[k + 1]);
        for (uint16_t slot = 0; slot < m.count[n]; ++slot) {
            const auto [block, at] = d.Locate(start + slot);
            ASSERT_EQ(block, n);
            ASSERT_EQ(at, slot);
        }
        start += m.count[n];
    }
    ASSERT_EQ(d.records(), start);
    ASSERT_EQ(d.first(), m.blocks.empty() ? 0 : m.blocks.front());
    ASSERT_EQ(d.last(), m.blocks.empty() ? 0 : m.blocks.back());
    // The search by halves for every cut of the chain.
    for (size_t cut = 0; cut <= m.blocks.size(); cut += 1 + m.blocks.size() / 97) {
        std::vector<bool> below(65536, false);
        for (size_t k = 0; k < cut; ++k) below[m.blocks[k]] = true;
        ASSERT_EQ(d.LastBelow([&](uint16_t n) { return below[n]; }),
                  cut == 0 ? 0 : m.blocks[cut - 1]);
    }
}

TEST(EditChainDirectory, AgreesWithAListThroughRandomChanges) {
    std::mt19937 random(7);
    ChainDirectory d;
    Model m;
    std::vector<uint16_t> unused;
    for (uint16_t n = 4000; n >= 1; --n) unused.push_back(n);
    const auto join = [&](size_t at) {
        const uint16_t n = unused.back();
        unused.pop_back();
        const auto records = static_cast<uint16_t>(1 + random() % 40);
        d.InsertAfter(at == 0 ? 0 : m.blocks[at - 1], n, records);
        m.blocks.insert(m.blocks.begin() + static_cast<std::ptrdiff_t>(at), n);
        m.count[n] = records;
    };
    // Grows to thousands of blocks (runs split), shrinks to a few (runs
    // empty), grows again.
    for (int phase = 0; phase < 3; ++phase) {
        const bool grow = phase != 1;
        for (int step = 0; step < 3500; ++step) {
            const unsigned what = random() % 10;
            if (grow ? what < 7 : what < 2) {
                if (!unused.empty()) join(random() % (m.blocks.size() + 1));
            } else if (what < 9 && !m.blocks.empty()) {
                const size_t at = random() % m.blocks.size();
                const uint16_t n = m.blocks[at];
                d.Remove(n);
                m.blocks.erase(m.blocks.begin() + static_cast<std::ptrdiff_t>(at));
                m.count[n] = 0;
                unused.push_back(n);
            } else if (!m.blocks.empty()) {
                const uint16_t n = m.blocks[random() % m.blocks.size()];
                m.count[n] = static_cast<uint16_t>(random() % 40);
                d.SetCount(n, m.count[n]);
            }
        }
        SCOPED_TRACE("phase " + std::to_string(phase));
        ExpectSame(d, m);
    }
    // Appending at the end, as a load does, and emptying it whole.
    for (int i = 0; i < 1200 && !unused.empty(); ++i) join(m.blocks.size());
    ExpectSame(d, m);
    while (!m.blocks.empty()) {
        d.Remove(m.blocks.back());
        m.blocks.pop_back();
    }
    ExpectSame(d, m);
    EXPECT_EQ(d.records(), 0U);
}

TEST(EditChainDirectory, RefusesABlockTwiceOrOneOffTheChain) {
    ChainDirectory d;
    d.PushBack(5, 3);
    EXPECT_THROW(d.PushBack(5, 1), EngineError);
    EXPECT_THROW(d.InsertAfter(9, 6, 1), EngineError);
    EXPECT_THROW(d.Remove(9), EngineError);
    EXPECT_THROW((void)d.Locate(3), EngineError);
}

}  // namespace
}  // namespace diduriza::px
