// Key comparison compares only the field where two keys first differ, and
// decides plain letters by their first-level weights: it must give what
// comparing every field under its collation gives, for every driver, with
// and without case, descending fields, NULs and bytes after them, letters
// that expand or join, and keys cut short.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "paradox/key_compare.h"

using namespace std::string_literals;

namespace diduriza::px {
namespace {

FieldDesc Field(FieldType type, int bytes) {
    FieldDesc f;
    f.type = type;
    f.bytes = bytes;
    return f;
}

// Each whole field in turn: Alpha under the collation, the rest by bytes.
int FieldByField(const std::vector<FieldDesc>& fields, const std::vector<bool>& descending,
                 const collation::SortOrder& order, bool ci, std::string_view a,
                 std::string_view b) {
    size_t offset = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const auto bytes = static_cast<size_t>(fields[i].bytes);
        if (a.size() < offset + bytes || b.size() < offset + bytes) break;
        const std::string_view x = a.substr(offset, bytes), y = b.substr(offset, bytes);
        int c = fields[i].type == FieldType::kAlpha ? collation::Compare(order, x, y, ci)
                                                    : x.compare(y);
        c = (c > 0) - (c < 0);
        if (c != 0) return descending[i] ? -c : c;
        offset += bytes;
    }
    return 0;
}

class KeyCompareTest : public ::testing::TestWithParam<const char*> {};

TEST_P(KeyCompareTest, GivesWhatEachFieldsCollationGives) {
    const collation::SortOrder& order = collation::FindSortOrder(GetParam(), 0, 0);
    const std::vector<FieldDesc> fields = {Field(FieldType::kAlpha, 6), Field(FieldType::kLong, 4),
                                           Field(FieldType::kAlpha, 5)};
    // Letters that join (ch, ll), expand (a-umlaut, sharp s), are ignored or
    // differ only in case or accent, NUL, and any other byte.
    const std::string letters = "aAbcChHlLsSeE-' 09\xe4\xc4\xdf\xe9\xc9\xf1\x80\xff"s + '\0';
    std::mt19937 random(7);
    const auto byte = [&]() -> char {
        return random() % 4 == 0 ? static_cast<char>(random())
                                 : letters[random() % letters.size()];
    };
    for (const bool ci : {false, true}) {
        for (const bool desc : {false, true}) {
            const std::vector<bool> descending = {false, desc, !desc};
            KeyComparer comparer(fields, descending, &order, ci);
            for (int i = 0; i < 20000; ++i) {
                std::string a(15, '\0');
                for (char& c : a) c = byte();
                // Mostly neighbours: the same key changed in a byte or two.
                std::string b = a;
                for (int k = 0, changes = 1 + static_cast<int>(random() % 2); k < changes; ++k)
                    b[random() % b.size()] = byte();
                if (i % 7 == 0) b.resize(random() % b.size());
                if (i % 11 == 0) a = b;
                ASSERT_EQ(comparer.Compare(a, b), FieldByField(fields, descending, order, ci, a, b))
                    << "ci " << ci << " desc " << desc << " case " << i;
                ASSERT_EQ(comparer.Compare(b, a), FieldByField(fields, descending, order, ci, b, a))
                    << "ci " << ci << " desc " << desc << " case " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, KeyCompareTest,
                         ::testing::Values("ascii", "ANSIINTL", "ANSII850", "intl", "nordan40",
                                           "ANSISPAN", "ANSISWFN", "ANSINOR4", "anczech",
                                           "ancyrr", "cyrr", "swedfin", "unknown"));

}  // namespace
}  // namespace diduriza::px
