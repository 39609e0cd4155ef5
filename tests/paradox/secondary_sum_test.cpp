// The sums that prove an index's entries are its records' must tell apart
// multisets that differ in one bit of one item, in the order of an item's
// words, or in which item a part belongs to, at every item length.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "paradox/secondary_index.h"

namespace diduriza::px {
namespace {

MultisetSum SumOf(const std::vector<std::string>& items) {
    MultisetSum sum;
    for (const std::string& item : items) sum.Add(item.data(), item.size());
    return sum;
}

TEST(SecondarySum, TellsApartWhatAChangedIndexWouldChange) {
    std::mt19937 random(11);
    for (size_t n = 1; n <= 40; ++n) {
        SCOPED_TRACE("items of " + std::to_string(n) + " bytes");
        std::vector<std::string> items(5, std::string(n, '\0'));
        for (std::string& item : items) {
            for (char& c : item) c = static_cast<char>(random() % 4);  // few values, as in text
        }
        const MultisetSum sum = SumOf(items);
        // The same items in another order.
        std::vector<std::string> shuffled = items;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        EXPECT_TRUE(SumOf(shuffled) == sum);
        // One bit of one item, at every place.
        for (size_t at = 0; at < n; ++at) {
            std::vector<std::string> changed = items;
            changed[2][at] = static_cast<char>(changed[2][at] ^ 0x10);
            EXPECT_FALSE(SumOf(changed) == sum) << "bit at " << at;
        }
        // Two bytes of an item swapped.
        if (n >= 2) {
            std::vector<std::string> swapped = items;
            swapped[1][0] = 7;
            swapped[1][n - 1] = 9;
            std::vector<std::string> back = swapped;
            std::swap(back[1][0], back[1][n - 1]);
            EXPECT_FALSE(SumOf(swapped) == SumOf(back));
        }
        // The tails of two items exchanged: every part is still there, but
        // in another item (an entry naming another record).
        if (n >= 2) {
            std::vector<std::string> crossed = items;
            crossed[0][0] = 1;
            crossed[3][0] = 2;
            crossed[0][n - 1] = 1;
            crossed[3][n - 1] = 2;
            std::vector<std::string> other = crossed;
            std::swap(other[0][n - 1], other[3][n - 1]);
            EXPECT_FALSE(SumOf(crossed) == SumOf(other));
        }
        // An item named twice in place of another.
        std::vector<std::string> twice = items;
        twice[4] = twice[0];
        if (twice[4] != items[4]) {
            EXPECT_FALSE(SumOf(twice) == sum);
        }
    }
}

}  // namespace
}  // namespace diduriza::px
