/*
 * Runs a table of patterns and names through WildcardMatch and compares each answer with the
 * expected one. The rows require that case is ignored, that * takes any run of characters, even an
 * empty one, that ? takes exactly one, and that the pattern covers the whole name.
 */
#include "system/wildcard.h"

#include <gtest/gtest.h>

namespace diduriza::sys {
namespace {

TEST(WildcardTest, MatchesAsWindowsDoes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"BASE.*", "BASE.PX", true},
        {"BASE.*", "base.xg0", true},
        {"BASE.*", "BASE", true},  // ".*" also takes a name without a dot
        {"BASE.*", "BASE.", true},
        {"BASE.*", "BASES.PX", false},
        {"BASE.*", "BAS.PX", false},
        {"BASE.*", "XBASE.PX", false},
        {"BASE.*", "BASE.PX.OLD", true},
        {"*.*", "anything", true},
        {"*.*", "a.b", true},
        {"*", "", true},
        {"*.DB", "orders.db", true},
        {"*.DB", "orders.dbx", false},
        {"*.DB", "orders", false},
        {"?.DB", "a.DB", true},
        {"?.DB", ".DB", false},
        {"C*R.D?", "CUSTOMER.DB", true},
        {"C*R.D?", "CUSTOMER.D", false},
        {"*A*A*", "bAnAnA", true},
        {"*A*A*", "banxn", false},
        {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        // The message names the pair, because every row fails on this same line.
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
    }
}

}  // namespace
}  // namespace diduriza::sys
