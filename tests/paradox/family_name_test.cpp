// The names of a table's files: every member kind made and read back in any
// case, the base-name rule, names of no family, and a table whose name has
// two dots kept apart from the table named by its first part.
#include <gtest/gtest.h>

#include <set>

#include "paradox/family/table_family.h"
#include "paradox/family_name.h"
#include "paradox/table.h"
#include "tests/paradox/family_fixture.h"

namespace diduriza::px {
namespace {

using namespace diduriza::testing;

// One row pairs a member with the extension expected of it. Two tests walk the rows: one makes and
// parses the extension, the other works out from its letters what the index predicates should say.
struct MemberCase {
    MemberName member;
    const char* extension;  // as the engine makes it
};

// Secondary numbers are two hex digits, so field 10 is X0A and 255, the largest that fits, is XFF.
// Composite numbers after the G are decimal without padding, so 10 is XG10 there. The rows sit on
// either side of the points where the two notations part, 9 against 10.
const MemberCase kMembers[] = {
    {{MemberKind::kTable}, "DB"},
    {{MemberKind::kPrimaryIndex}, "PX"},
    {{MemberKind::kBlobs}, "MB"},
    {{MemberKind::kValidity}, "VAL"},
    {{MemberKind::kTableView}, "TV"},
    {{MemberKind::kFamilyList}, "FAM"},
    {{MemberKind::kSecondary, 1}, "X01"},
    {{MemberKind::kSecondary, 10}, "X0A"},  // field numbers are hex
    {{MemberKind::kSecondary, 12}, "X0C"},
    {{MemberKind::kSecondary, 255}, "XFF"},
    {{MemberKind::kSecondaryTree, 10}, "Y0A"},
    {{MemberKind::kSecondaryTree, 0x1B}, "Y1B"},
    {{MemberKind::kComposite, 0}, "XG0"},
    {{MemberKind::kComposite, 9}, "XG9"},
    {{MemberKind::kComposite, 10}, "XG10"},
    {{MemberKind::kCompositeTree, 9}, "YG9"},
    {{MemberKind::kCompositeTree, 126}, "YG126"},
};

TEST(FamilyNameTest, EveryMemberKindIsMadeAndReadBackInAnyCase) {
    for (const MemberCase& c : kMembers) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(MemberExtension(c.member), c.extension);
        const std::string upper = c.extension;
        const std::string lower = Lower(upper);
        // Only the first letter stays upper case, so "X0A" is also tried as "X0a", with a
        // lower-case hex digit.
        std::string mixed = lower;
        mixed[0] = upper[0];
        for (const std::string& spelling : {upper, lower, mixed}) {
            EXPECT_EQ(ParseMemberExtension(spelling), c.member) << spelling;
            // The base differs in case as well, so neither half of the file name may be compared
            // exactly.
            EXPECT_EQ(ParseMemberFileName("Orders." + spelling, "ORDERS"), c.member) << spelling;
        }
        // With a dot inside the base, the way back in the next check works only if the name is
        // split at its last dot.
        EXPECT_EQ(MemberFileName("a.b", c.member), std::string("a.b.") + c.extension);
        EXPECT_EQ(ParseMemberFileName(MemberFileName("a.b", c.member), "A.B"), c.member);
    }
}

TEST(FamilyNameTest, OtherExtensionsAreNoMemberKind) {
    // Near misses of the real forms: "X0G" is not hex, "X100" has a digit too many and "XG01" has
    // a leading zero. "XG-1" and "XG 1" would slip through a number parser that takes signs or
    // blanks.
    for (const char* extension :
         {"", "TXT", "D", "DBX", "PXX", "X", "Y", "X0", "X0G", "XZZ", "X100", "Z02", "XG", "YG",
          "XGZ", "XG01", "XG1000", "XG-1", "XG 1", "PX.OLD", "LCK"}) {
        EXPECT_FALSE(ParseMemberExtension(extension)) << extension;
    }
}

TEST(FamilyNameTest, IndexKindsAndTheirTrees) {
    for (const MemberCase& c : kMembers) {
        const std::string e = c.extension;
        // PX counts as an index but not as secondary data, and a Y file is an index whose data
        // lies in its X partner.
        EXPECT_EQ(c.member.is_index(), e == "PX" || e[0] == 'X' || e[0] == 'Y') << e;
        EXPECT_EQ(c.member.is_secondary_data(), e[0] == 'X') << e;
    }
    // Tree() keeps the number and changes only the kind; a member that has no tree comes back as
    // it was.
    EXPECT_EQ(MemberName({MemberKind::kSecondary, 10}).Tree(),
              MemberName({MemberKind::kSecondaryTree, 10}));
    EXPECT_EQ(MemberName({MemberKind::kComposite, 3}).Tree(),
              MemberName({MemberKind::kCompositeTree, 3}));
    EXPECT_EQ(MemberName({MemberKind::kBlobs}).Tree(), MemberName({MemberKind::kBlobs}));
}

TEST(FamilyNameTest, TheBaseIsTheNameLessAMembersExtension) {
    // Only a known member extension is cut off, so "a.b.c" and "orders.txt" stay whole. Trailing
    // dots go first: "orders.DB.." becomes "orders.DB" and then "orders".
    const std::pair<const char*, const char*> cases[] = {
        {"orders", "orders"},
        {"ORDERS.DB", "ORDERS"},
        {"Orders.db", "Orders"},
        {"/data/Orders.db", "Orders"},
        {"/data/Orders.db/", "Orders"},
        {"NAME.PX", "NAME"},
        {"name.x0a", "name"},
        {"a.b.DB", "a.b"},
        {"a.b", "a.b"},
        {"a.b.c", "a.b.c"},
        {"orders.txt", "orders.txt"},
        {"orders.", "orders"},
        {"orders.DB..", "orders"},
        {".DB", ""},
        {"", ""},
    };
    for (const auto& [table, base] : cases) {
        EXPECT_EQ(TableBaseName(table), base) << table;
        // A base stands for its table.
        EXPECT_EQ(TableBaseName(base), base) << table;
        // For a base that isn't empty, adding the main file's extension and taking it off again
        // must be lossless, also for "a.b".
        if (*base != '\0') {
            EXPECT_EQ(TableBaseName(MainFileName(base)), base) << table;
        }
    }
}

TEST(FamilyNameTest, AFileIsOfTheFamilyOfItsNameLessItsLastExtension) {
    struct Case {
        const char* file;
        const char* base;
        bool member;
    };
    // Belonging to a family needs an extension but not a known one: "name.readme" is in NAME's
    // family, while "NAME" and "NAME." are in none.
    const Case cases[] = {
        {"NAME.DB", "name", true},      {"name.readme", "NAME", true},
        {"a.b.PX", "a.b", true},        {"a.b.PX", "a", false},
        {"a.PX", "a.b", false},         {"NAMES.DB", "NAME", false},
        {"NAME", "NAME", false},        {"NAME.", "NAME", false},
        {"NAME.PX.OLD", "NAME", false}, {"X.DB", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFamilyMember(c.file, c.base), c.member) << c.file << " of " << c.base;
        // The implication runs one way only. A file outside the family must not parse, but one
        // inside it may still be of no kind, as "name.readme" is.
        if (!c.member) {
            EXPECT_FALSE(ParseMemberFileName(c.file, c.base)) << c.file;
        }
    }
    EXPECT_FALSE(ParseMemberFileName("NAME.TXT", "NAME"));  // a member of no kind
    EXPECT_EQ(FileExtension("dir/Orders.db"), "db");
    EXPECT_EQ(FileExtension("a.b.x0A"), "x0A");
    EXPECT_EQ(FileExtension("README"), "");
    EXPECT_TRUE(IsMainFileName("orders.db"));
    EXPECT_TRUE(IsMainFileName("a.b.DB"));
    // A main file needs a base in front of its extension.
    EXPECT_FALSE(IsMainFileName(".DB"));
    EXPECT_FALSE(IsMainFileName("orders.dbf"));
}

TEST(FamilyNameTest, ALocationMakesItsMembersPaths) {
    const TableLocation at = TableLocation::FromPath("/data/Orders.db");
    EXPECT_EQ(at.directory, "/data");
    EXPECT_EQ(at.base, "Orders");
    // The base keeps its case while the extension is made anew in upper case, so the result can
    // differ from the path given to FromPath.
    EXPECT_EQ(at.MainFile(), "/data/Orders.DB");
    EXPECT_EQ(at.Member(MemberKind::kSecondary, 10), "/data/Orders.X0A");
    EXPECT_EQ(at.Member(MemberName{MemberKind::kComposite, 9}.Tree()), "/data/Orders.YG9");
    // File() joins the name as it stands, which suits names read from a directory.
    EXPECT_EQ(at.File("orders.val"), "/data/orders.val");
    EXPECT_EQ(at.Directory(), "/data");

    const TableLocation here = TableLocation::FromPath("a.b.DB");
    // A path without a directory gives "." to list, yet member paths get no "./" in front.
    EXPECT_EQ(here.Directory(), ".");
    EXPECT_EQ(here.Member(MemberKind::kPrimaryIndex), "a.b.PX");

    // The directory comes from the first argument alone; "sub/" in the second is dropped.
    const TableLocation in = TableLocation::In("/srv", "sub/T.db");
    EXPECT_EQ(in.directory, "/srv");
    EXPECT_EQ(in.base, "T");
}

class TwoDotFamilyTest : public FamilyTest {};

TEST_F(TwoDotFamilyTest, ATableWithTwoDotsIsNotTheTableOfItsFirstPart) {
    MakeSource("my.name");
    MakeSource("my");
    auto table = Table::Open(dir_.file("my.name.DB"));
    ASSERT_EQ(table->Indexes().size(), 2u);  // the primary and my.name.X01
    EXPECT_EQ(table->Indexes()[1].x_file, dir_.file("my.name.X01"));
    EXPECT_EQ(table->Indexes()[1].y_file, dir_.file("my.name.Y01"));
    table.reset();

    TableFamily family(sys::Env::Default(), &locks_);
    std::set<std::string> listed;
    for (const FamilyMember& m : family.List(dir_.path(), "my")) listed.insert(m.name);
    // The files of "my.name" begin with "my." too, but their base is "my.name", so a match by
    // prefix would fail here.
    EXPECT_EQ(listed, (std::set<std::string>{"my.DB", "my.PX", "my.X01", "my.Y01", "my.MB"}));
    family.Delete(dir_.path(), "my.DB");
    // The five are the DB, PX, X01, Y01 and MB that MakeSource gives a table.
    EXPECT_EQ(CountNamesStartingWith(dir_.path(), "my.name."), 5);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("my.DB")));
    EXPECT_NO_THROW(Table::Open(dir_.file("my.name.DB")));
}

}  // namespace
}  // namespace diduriza::px
