// Order of Alpha values under the language drivers: pairs per driver, the
// driver lookup, and the properties an index relies on (a total order that
// agrees with the sort keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "paradox/collation/sort_order.h"

namespace diduriza::px::collation {
namespace {

using namespace std::string_literals;

// Checks how Alpha values are ordered under the language drivers, in three layers. A table of
// pairs pins down single rules per driver, with both directions compared. The lookup tests cover
// how a driver is found by name, byte and code page, and what an unknown one falls back to. The
// property tests run one corpus through Compare, FoldCase and MakeSortKey, which have to agree on
// order and equality. Values are raw bytes, so the same literal can mean different letters under
// different drivers.
struct PairCase {
    const char* driver;
    // A std::string, not a C string, because some values contain NULs that must reach Compare.
    std::string a;
    std::string b;
    bool case_insensitive;
    int expected;  // sign of Compare(a, b)
    const char* why;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case.
// Driver and reason say more than the raw bytes, many of which are not printable text.
void PrintTo(const PairCase& c, std::ostream* os) {
    *os << c.driver << ": " << c.why;
}

// A case passes when both directions agree with the table, so a pair needs listing in one order
// only.
class CollationPairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(CollationPairTest, ComparesAsTheDriverOrders) {
    const PairCase& c = GetParam();
    // The name decides the lookup, so byte 0 and code page 1252 serve for the DOS, Cyrillic and
    // Czech drivers too.
    const SortOrder& order = FindSortOrder(c.driver, 0, 1252);
    // Compared for equality, not by sign, so Compare has to return exactly -1, 0 or 1.
    EXPECT_EQ(Compare(order, c.a, c.b, c.case_insensitive), c.expected);
    // Swapping the arguments must negate the result; a tie stays 0.
    EXPECT_EQ(Compare(order, c.b, c.a, c.case_insensitive), -c.expected);
}

// Bytes are code page 437 for "ascii" and 1252 for the ANSI drivers.
const PairCase kPairs[] = {
    // Byte order: capitals before small letters, accented letters after 'z'.
    {"ascii", "A", "a", false, -1, "capital before small"},
    {"ascii", "Zebra", "apple", false, -1, "byte order puts Z before a"},
    {"ascii", "Zebra", "apple", true, 1, "folded, apple comes first"},
    {"ascii", "abc", "ABC", true, 0, "case folds away"},
    {"ascii", "\x84", "z", false, 1, "a-umlaut is byte 0x84"},
    {"ascii", "\x84", "\x8E", true, 0, "a-umlaut folds to A-umlaut"},
    {"ascii", "\x85", "A", true, 0, "a-grave folds to plain A"},
    {"ascii", "DIVER'S", "DIVERS", false, -1, "apostrophe before letters"},
    {"ascii", "DIVERS OF", "DIVERS-FOR", false, -1, "blank before hyphen"},
    // Blank fields, NUL padding and trailing blanks.
    {"ascii", "", "\x01", false, -1, "blank field first"},
    {"ascii", "", " ", false, -1, "blank field before a space"},
    {"ascii", "abc\0\0\0"s, "abc", false, 0, "NUL padding does not count"},
    {"ascii", "abc\0xyz"s, "abc", false, 0, "a field ends at its first NUL"},
    {"ascii", "abc", "abc ", false, -1, "a trailing blank is a character"},
    {"ANSIINTL", "\0\0"s, "", false, 0, "blank is blank however padded"},
    {"ANSIINTL", "", "\x01", false, -1, "blank field first"},
    {"ANSIINTL", "abc", "abc ", false, -1, "a trailing blank is a character"},
    {"ANSIINTL", "Smith\0\0"s, "Smith", false, 0, "NUL padding does not count"},
    // Dictionary order: letters first, then accents and case.
    {"ANSIINTL", "apple", "Banana", false, -1, "letters before case"},
    {"ANSIINTL", "a", "A", false, -1, "small before capital"},
    {"ANSIINTL", "A", "b", false, -1, "the letter decides first"},
    {"ANSIINTL", "\xE9", "f", false, -1, "e-acute is an e"},
    {"ANSIINTL", "e", "\xE9", false, -1, "plain before accented"},
    {"ANSIINTL", "\xE9", "E", false, -1, "small accented before capital"},
    {"ANSIINTL", "E", "\xC9", false, -1, "capital before capital accented"},
    {"ANSIINTL", "\xE9t\xE9", "ete", false, 1, "accents only break ties"},
    {"ANSIINTL", "\xE9t\xE9", "etf", false, -1, "letters outrank accents"},
    // Ligatures: a-umlaut and sharp s weigh as two letters.
    {"ANSIINTL", "ad", "\xE4", false, -1, "a-umlaut weighs as ae"},
    {"ANSIINTL", "\xE4", "af", false, -1, "a-umlaut weighs as ae"},
    {"ANSIINTL", "ae", "\xE4", false, -1, "spelt-out ae before a-umlaut"},
    {"ANSIINTL", "\xE4", "AE", false, -1, "a-umlaut before capital AE"},
    {"ANSIINTL", "\xE4", "\xC4", false, -1, "small before capital umlaut"},
    {"ANSIINTL", "sr", "\xDF", false, -1, "sharp s weighs as ss"},
    {"ANSIINTL", "\xDF", "st", false, -1, "sharp s weighs as ss"},
    {"ANSIINTL", "Stra\xDF\x65", "Strasse", false, 1, "ligature after spelt-out"},
    {"ANSIINTL", "Stra\xDF\x65", "Strasser", false, -1, "then the next letter decides"},
    // This driver keeps a-ring apart, after z.
    {"ANSIINTL", "z", "\xE5", false, -1, "a-ring after z"},
    {"ANSIINTL", "\xE5", "\xC5", false, -1, "small a-ring before capital"},
    // Case-insensitive keys go through the driver's upper-case map.
    {"ANSIINTL", "apple", "APPLE", true, 0, "case folds away"},
    {"ANSIINTL", "\xE0", "a", true, 0, "a-grave folds to plain A"},
    {"ANSIINTL", "\xE4", "\xC4", true, 0, "umlaut folds to capital umlaut"},
    {"ANSIINTL", "\xE4", "AE", true, 1, "folded umlaut after spelt-out AE"},
    // ANSI INTL850 counts a-ring and the ordinal a among the a's.
    {"ANSII850", "\xE5", "b", false, -1, "a-ring is an a"},
    {"ANSII850", "\xAA", "b", false, -1, "ordinal a is an a"},
    {"ANSII850", "a", "\xE5", false, -1, "plain before ring"},
    {"ANSII850", "a", "A", false, -1, "small before capital"},
    {"ANSII850", "apple", "Banana", false, -1, "letters before case"},
    {"ANSII850", "\xE9", "\xC9", true, 0, "e-acute folds to E-acute"},
    {"ANSII850", "ad", "\xE4", false, -1, "a-umlaut weighs as ae"},
    {"ANSII850", "HTML_FOOTER", "HTML_HEADER1", false, -1, "as in a sample table"},
    // The DOS "intl" driver, code page 437.
    {"intl", "apple", "Banana", false, -1, "letters before case"},
    {"intl", "\x82", "f", false, -1, "e-acute (0x82) is an e"},
    {"intl", "e", "\x82", false, -1, "plain before accented"},
    {"intl", "\x82", "E", false, -1, "small accented before capital"},
    {"intl", "ad", "\x84", false, -1, "a-umlaut (0x84) weighs as ae"},
    {"intl", "\x84", "af", false, -1, "a-umlaut weighs as ae"},
    {"intl", "sr", "\xE1", false, -1, "sharp s (0xE1) weighs as ss"},
    {"intl", "\xE1", "st", false, -1, "sharp s weighs as ss"},
    {"intl", "z", "\x86", false, -1, "a-ring (0x86) after z"},
    {"intl", "n", "\xA4", false, -1, "n-tilde is an n"},
    {"intl", "\xA4", "o", false, -1, "n-tilde is an n"},
    {"intl", "\x82", "E", true, 0, "e-acute folds to plain E"},
    {"intl", "\x84", "\x8E", true, 0, "a-umlaut folds to A-umlaut"},
    // The DOS "nordan40" driver, code page 865: capitals first, then AE, O-slash, A-ring.
    {"nordan40", "A", "a", false, -1, "capital before small"},
    {"nordan40", "a", "B", false, -1, "the letter decides first"},
    {"nordan40", "Z", "\x92", false, -1, "AE (0x92) after Z"},
    {"nordan40", "\x92", "\x9D", false, -1, "AE before O-slash (0x9D)"},
    {"nordan40", "\x9D", "\x8F", false, -1, "O-slash before A-ring (0x8F)"},
    {"nordan40", "\x91", "\x84", false, -1, "ae (0x91) and a-umlaut share a letter"},
    {"nordan40", "\x91\x62", "\x84\x61", false, 1, "so the next letter decides"},
    {"nordan40", "\x91", "\x92", true, 0, "ae folds to AE"},
    // The DOS "cyrr" driver, code page 866: Cyrillic after Latin, small first.
    {"cyrr", "z", "\x80", false, -1, "Cyrillic A (0x80) after Latin z"},
    {"cyrr", "\xA0", "\x80", false, -1, "small a (0xA0) before capital"},
    {"cyrr", "\x80", "\xA1", false, -1, "the letter decides first"},
    {"cyrr", "\xA5", "\xF1", false, -1, "io (0xF1) right after ie"},
    {"cyrr", "\xF1", "\xA6", false, -1, "and before zhe"},
    {"cyrr", "\xE0", "\x91", false, -1, "er (0xE0) before capital es"},
    {"cyrr", "\xA0", "\x80", true, 0, "a folds to A"},
    {"cyrr", "\xF1", "\xF0", true, 0, "io folds to IO"},
    // ANSI Spanish: "ch" and "ll" contract into letters of their own.
    {"ANSISPAN", "cz", "ch", false, -1, "ch after every other c..."},
    {"ANSISPAN", "ch", "d", false, -1, "...and before d"},
    {"ANSISPAN", "c", "ch", false, -1, "a lone c first"},
    {"ANSISPAN", "lz", "ll", false, -1, "ll after every other l..."},
    {"ANSISPAN", "ll", "m", false, -1, "...and before m"},
    {"ANSISPAN", "abc", "abd", false, -1, "c at the end contracts with nothing"},
    {"ANSISPAN", "ch", "Ch", false, -1, "small before title case"},
    {"ANSISPAN", "Ch", "CH", false, -1, "title case before capitals"},
    {"ANSISPAN", "cH", "ch", false, -1, "cH is no contraction: c then h"},
    {"ANSISPAN", "ch", "CH", true, 0, "folds to one letter"},
    {"ANSISPAN", "nz", "\xF1", false, -1, "n-tilde after every n"},
    {"ANSISPAN", "\xF1", "o", false, -1, "and before o"},
    {"ANSISPAN", "\xDF", "st", false, -1, "sharp s still weighs as ss"},
    // The DOS "swedfin" driver, code page 437: Z, then A-ring, A-umlaut, O-umlaut.
    {"swedfin", "Z", "\x86", false, -1, "a-ring (0x86) after Z"},
    {"swedfin", "\x86", "\x84", false, -1, "a-ring before a-umlaut (0x84)"},
    {"swedfin", "\x84", "\x94", false, -1, "a-umlaut before o-umlaut (0x94)"},
    {"swedfin", "\x84", "\x8E", false, -1, "small umlaut before capital"},
    {"swedfin", "\x8E\x61", "\x84\x62", false, -1, "the letter after decides first"},
    {"swedfin", "\x82", "f", false, -1, "e-acute (0x82) is an e"},
    {"swedfin", "\x94", "\x99", true, 0, "o-umlaut folds to O-umlaut"},
    // ANSI Cyrillic, code page 1251.
    {"ancyrr", "z", "\xC0", false, -1, "Cyrillic A (0xC0) after Latin z"},
    {"ancyrr", "\xE0", "\xC0", false, -1, "small a before capital"},
    {"ancyrr", "\xE5", "\xB8", false, -1, "io (0xB8) right after ie"},
    {"ancyrr", "\xB8", "\xE6", false, -1, "and before zhe"},
    {"ancyrr", "\xB8", "\xA8", true, 0, "io folds to IO (0xA8)"},
    // ANSI Swedfin: letters of their own after Z; e-acute folds to E-acute.
    {"ANSISWFN", "Z", "\xE5", false, -1, "a-ring after Z"},
    {"ANSISWFN", "\xE5", "\xE4", false, -1, "a-ring before a-umlaut"},
    {"ANSISWFN", "\xE4", "\xF6", false, -1, "a-umlaut before o-umlaut"},
    {"ANSISWFN", "\xE4", "\xC4", false, -1, "small umlaut before capital"},
    {"ANSISWFN", "\xE9", "\xC9", true, 0, "e-acute folds to E-acute"},
    {"ANSISWFN", "\xE8", "E", true, 0, "e-grave folds to plain E"},
    {"ANSISWFN", "sz", "\xDF", false, -1, "sharp s is a letter of its own here"},
    // ANSI Nordan4: capitals first; AE, O-slash, A-ring after Z.
    {"ANSINOR4", "A", "a", false, -1, "capital before small"},
    {"ANSINOR4", "Z", "\xC6", false, -1, "AE after Z"},
    {"ANSINOR4", "\xC6", "\xD8", false, -1, "AE before O-slash"},
    {"ANSINOR4", "\xD8", "\xC5", false, -1, "O-slash before A-ring"},
    {"ANSINOR4", "\xE4", "\xF8", false, -1, "a-umlaut counts as AE"},
    {"ANSINOR4", "\xE6", "\xC6", true, 0, "ae folds to AE"},
    // ANSI Czech, code page 1250: "ch" after "h", carons after their letters.
    {"anczech", "hz", "ch", false, -1, "ch after every h..."},
    {"anczech", "ch", "i", false, -1, "...and before i"},
    {"anczech", "cz", "\xE8", false, -1, "c-caron (0xE8) after every c"},
    {"anczech", "\xE8", "d", false, -1, "and before d"},
    {"anczech", "rz", "\xF8", false, -1, "r-caron (0xF8) after r"},
    {"anczech", "sz", "\x9A", false, -1, "s-caron (0x9A) after s"},
    {"anczech", "Ch", "cH", false, -1, "title case before cH, which contracts too"},
    {"anczech", "cH", "CH", false, -1, "capitals last"},
    {"anczech", "\x9A", "\x8A", true, 0, "s-caron folds to S-caron"},
};

// Two ANSIINTL pairs show how the levels work. "\xE9t\xE9" and "ete" have the same letters, so the
// accents decide and the result is 1. Against "etf" the third letters, e and f, already differ, so
// the result is -1 and the accents are not consulted. Contractions come before both: in ANSISPAN
// "ch" is one letter that follows all of c, so "cz" sorts before "ch", while "cH" is read as c and
// h and also sorts before it.
INSTANTIATE_TEST_SUITE_P(Drivers, CollationPairTest, ::testing::ValuesIn(kPairs));

TEST(CollationLookupTest, FindsDriversByNameOrByte) {
    // Name, byte and code page all point to the same driver here; the calls below take away one or
    // another of them.
    EXPECT_EQ(FindSortOrder("ANSIINTL", 0x62, 1252).name, "ANSIINTL");
    EXPECT_EQ(FindSortOrder("ansiintl", 0x00, 1252).name, "ANSIINTL") << "names ignore case";
    EXPECT_EQ(FindSortOrder("ANSII850", 0x11, 1252).name, "ANSII850");
    EXPECT_EQ(FindSortOrder("ascii", 0x00, 437).name, "ascii");
    // The same name is found under code page 850 as under 437, so a name is not tied to one code
    // page in this lookup.
    EXPECT_EQ(FindSortOrder("ascii", 0x00, 850).name, "ascii");
    // Level 3 tables have no name: the byte decides.
    EXPECT_EQ(FindSortOrder("", 0x00, 0).name, "ascii");
    // With an empty name, byte 0x62 leads to the driver that the first call found by name.
    EXPECT_EQ(FindSortOrder("", 0x62, 1252).name, "ANSIINTL");
    EXPECT_EQ(FindSortOrder("", 0xB7, 437).name, "intl");
    EXPECT_EQ(FindSortOrder("", 0xC0, 0).name, "cyrr") << "as in a level 3.5 sample";
    // Code page 0 counts as not given, so byte 0xB7 alone is enough to find the driver.
    EXPECT_EQ(FindSortOrder("", 0xB7, 0).name, "intl") << "3.x tables may lack the code page";
    // A lookup still returns an order when nothing fits; exact is what tells the caller that it is
    // a substitute.
    EXPECT_FALSE(FindSortOrder("", 0xB7, 1252).exact) << "byte and code page disagree";
    // A name wins over the byte, which several drivers share.
    EXPECT_EQ(FindSortOrder("ANSIINTL", 0x00, 1252).name, "ANSIINTL");
    // The addresses are used after the calls have returned, so this relies on FindSortOrder
    // handing out references to orders that outlive the call.
    for (const SortOrder* known :
         {&FindSortOrder("ascii", 0, 437), &FindSortOrder("ANSIINTL", 0x62, 1252)}) {
        EXPECT_TRUE(known->exact) << known->name;
    }
}

TEST(CollationLookupTest, UnknownDriversFallBackToByteOrder) {
    // The first lookup carries byte 0x62, which finds ANSIINTL when the name is empty. Here the
    // name is given but unknown, and the byte does not rescue it. The second has no name and a
    // byte that matches no driver.
    for (const SortOrder* order :
         {&FindSortOrder("NOSUCHDR", 0x62, 1252), &FindSortOrder("", 0xFE, 437)}) {
        EXPECT_FALSE(order->exact);
        EXPECT_EQ(order->kind, SortKind::kBytes);
        // B is 0x42 and a is 0x61, so byte order puts B first, where a dictionary order would
        // start with a.
        EXPECT_LT(Compare(*order, "B", "a", false), 0);
        EXPECT_LT(Compare(*order, "\xE4", "\xFF", false), 0);
        EXPECT_EQ(Compare(*order, "abc", "ABC", true), 0) << "ASCII letters still fold";
        // Under ANSIINTL these two fold together and compare equal. The fallback leaves both bytes
        // as they are, and 0xE4 is above 0xC4, so the result stays positive.
        EXPECT_GT(Compare(*order, "\xE4", "\xC4", true), 0) << "nothing else is guessed";
    }
}

TEST(CollationLookupTest, FoldCaseCutsAtNulAndUppercases) {
    const SortOrder& intl = FindSortOrder("ANSIINTL", 0x62, 1252);
    // The e is written \x65 because a plain e after \xDF would be read as one more hex digit. The
    // s suffix keeps the two NULs in the literal, and FoldCase cuts at the first. Sharp s has no
    // capital in the map and stays \xDF.
    EXPECT_EQ(FoldCase(intl, "Stra\xDF\x65\0\0"s), "STRA\xDF\x45");
    // Folding can lose an accent: \xE0 becomes plain A and \xFF plain Y, while \xE4 keeps its
    // umlaut as \xC4. Values that differ by such an accent alone are therefore equal in a
    // case-insensitive key.
    EXPECT_EQ(FoldCase(intl, "\xE0\xE4\xFF"), "A\xC4Y");
}

// Values that stress every level: case, accents, ligatures, blanks, padding,
// bytes at both ends of the code page.
std::vector<std::string> Corpus() {
    // Groups of related values; each group one line.
    const std::vector<std::vector<std::string>> groups = {
        {"", "\x01", " ", "  ", "abc", "abc ", "ABC", "abc\0"s, "aaa", "bbb", "ccc"},
        {"a", "A", "b", "B", "e", "E", "o", "z", "Z", "[", "\x7F", "\xFF", "\xF7", "\xD7"},
        {"ae", "AE", "Ae", "\xE4", "\xC4", "\xE4\x62", "aeb", "o", "\xF6", "oe", "OE", "\xD6"},
        {"ss", "\xDF", "\xDF\x61", "ssa", "th", "\xFE", "\xDE", "\xAA", "\xBA", "\x80\x81"},
        {"\xE9", "\xC9", "\xE8", "et\xE9", "ete", "\xE5", "\xC5", "!", "\xA1", "\xF1", "\xD1"},
        {"ch", "Ch", "CH", "cH", "c", "cz", "d", "ll", "Ll", "lz", "m"},
    };
    // The groups are joined into one list, so values are compared across groups as well as within
    // them. The list contains ties on purpose or by overlap: "o" occurs in two groups, and "abc"
    // equals "abc\0" once it is cut at the NUL.
    std::vector<std::string> corpus;
    for (const auto& group : groups) corpus.insert(corpus.end(), group.begin(), group.end());
    return corpus;
}

// Gives the text by which two values count as the same, as a yardstick for Compare returning 0.
// Without a NUL, find returns npos and substr keeps the whole value; "abc\0" becomes "abc". The
// folded branch needs no cut of its own, since FoldCase already stops at the first NUL.
std::string FoldOrCut(const SortOrder& order, const std::string& value, bool folded) {
    return folded ? FoldCase(order, value) : value.substr(0, value.find('\0'));
}

// The parameter is a driver name, and each driver is run against the whole corpus.
class CollationPropertyTest : public ::testing::TestWithParam<const char*> {};

// An index needs a strict weak order whose ties are real equality, and
// MakeSortKey must give the same order as Compare.
TEST_P(CollationPropertyTest, TotalOrderAgreeingWithSortKeys) {
    const SortOrder& order = FindSortOrder(GetParam(), 0, 1252);
    const std::vector<std::string> corpus = Corpus();
    // Both modes are needed, because folding changes which values tie: under ANSISWFN "\xE8" and
    // "E" are equal when folded and different otherwise.
    for (bool folded : {false, true}) {
        SCOPED_TRACE(folded ? "case-insensitive" : "case-sensitive");
        for (const std::string& a : corpus) {
            // All ordered pairs are visited, including a value with itself. There the next check
            // demands that ab equals -ab, which holds for 0 alone.
            for (const std::string& b : corpus) {
                const int ab = Compare(order, a, b, folded);
                ASSERT_EQ(ab, -Compare(order, b, a, folded)) << a << " / " << b;
                const std::string ka = MakeSortKey(order, a, folded);
                const std::string kb = MakeSortKey(order, b, folded);
                // std::string compares its characters as unsigned bytes, so the keys are ordered
                // as a plain byte comparison would order them. The expression turns that into -1,
                // 0 or 1: with ka below kb it is 0 - 1, which is -1.
                ASSERT_EQ(ab, (ka > kb) - (ka < kb)) << a << " / " << b;
                // Equal exactly when the (folded) stored text is equal.
                ASSERT_EQ(ab == 0, FoldOrCut(order, a, folded) == FoldOrCut(order, b, folded))
                    << a << " / " << b;
            }
        }
        // Sorted from a copy, so that the corpus keeps its order for the second pass.
        std::vector<std::string> sorted = corpus;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& x, const auto& y) {
            return Compare(order, x, y, folded) < 0;
        });
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            // Looks at all later values, not just the neighbour. If a < b and b < c but c < a, the
            // sequence a, b, c would pass between neighbours and fail when a is compared with c.
            for (std::size_t j = i + 1; j < sorted.size(); ++j) {
                // Less or equal, because tied values may stand side by side after sorting.
                ASSERT_LE(Compare(order, sorted[i], sorted[j], folded), 0)
                    << "not transitive at " << sorted[i] << " / " << sorted[j];
            }
        }
    }
}

// "unknown" matches no driver, so the fallback to byte order has to meet the same demands. The
// corpus bytes are the same for all of them, and under a DOS or Cyrillic driver they stand for
// other characters; the properties must hold for any bytes, so that does not matter.
INSTANTIATE_TEST_SUITE_P(Drivers, CollationPropertyTest,
                         ::testing::Values("ascii", "ANSIINTL", "ANSII850", "intl", "nordan40",
                                           "ANSISPAN", "ANSISWFN", "ANSINOR4", "anczech",
                                           "ancyrr", "cyrr", "swedfin", "unknown"));

}  // namespace
}  // namespace diduriza::px::collation
