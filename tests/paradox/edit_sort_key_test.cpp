// Sort keys of whole keys, made once for a search, must order keys exactly
// as the comparison does: Alpha under a collation (case-sensitive or not),
// numbers by their bytes, descending fields reversed, shorter text first.
#include <gtest/gtest.h>

#include <random>

#include "paradox/key_compare.h"

namespace diduriza::px {
namespace {

int Sign(int c) {
    return (c > 0) - (c < 0);
}

TEST(EditSortKey, OrdersAsTheComparisonDoes) {
    FieldDesc alpha;
    alpha.type = FieldType::kAlpha;
    alpha.bytes = 6;
    FieldDesc number;
    number.type = FieldType::kLong;
    number.bytes = 4;
    const collation::SortOrder& intl = collation::FindSortOrder("ANSIINTL", 0, 1252);
    const char letters[] = {'a', 'B', 'b', 'e', '\xe9', 'E', 's', '\xdf', ' ', '\0', '\x01', 'z'};
    std::mt19937 random(5);
    const auto text = [&] {
        std::string s(6, '\0');
        const size_t n = random() % 7;
        for (size_t i = 0; i < n; ++i) s[i] = letters[random() % sizeof letters];
        return s;
    };
    for (const bool ci : {false, true}) {
        for (const bool desc : {false, true}) {
            KeyComparer order({alpha, number, alpha}, {false, desc, desc}, &intl, ci);
            ASSERT_TRUE(order.collated());
            for (int i = 0; i < 3000; ++i) {
                const std::string n1(4, static_cast<char>(random() % 3));
                const std::string n2(4, static_cast<char>(random() % 3));
                const std::string a = text() + n1 + text();
                const std::string b = (i % 4 == 0 ? a.substr(0, 6) : text()) + n2 + text();
                EXPECT_EQ(Sign(order.SortKey(a).compare(order.SortKey(b))), order.Compare(a, b))
                    << "ci " << ci << " desc " << desc << " case " << i;
            }
        }
    }
}

}  // namespace
}  // namespace diduriza::px
