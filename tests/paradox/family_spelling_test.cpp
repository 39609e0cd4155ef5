// A family put in place of an existing one keeps the spelling of its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "paradox/family/table_family.h"
#include "tests/paradox/family_fixture.h"

namespace diduriza::px {
namespace {

using namespace diduriza::testing;

// The names of the folder's files of base's family, any case, sorted.
std::vector<std::string> FamilyNames(const std::string& dir, const std::string& base) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (Upper(name).rfind(Upper(base) + ".", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FamilySpellingTest : public FamilyTest {
  protected:
    TableFamily family_{sys::Env::Default(), &locks_};
};

// An old member's name is kept as spelled; a member new to the family follows
// a lower-case .db; a member of the old family alone goes with it.
TEST_F(FamilySpellingTest, ReplacedFamilyKeepsTheOldNames) {
    struct Case {
        const char* old_db;
        std::vector<std::string> expected;
    };
    for (const Case& c :
         {Case{"other.db", {"other.db", "other.mb", "other.px", "other.x01", "other.y01"}},
          Case{"Other.DB", {"Other.DB", "Other.MB", "Other.X01", "Other.Y01", "other.px"}}}) {
        std::filesystem::remove_all(dir_.path());
        std::filesystem::create_directory(dir_.path());
        MakeSource();
        const std::string db = "paradoxdriver-testdata/db/";
        WriteBytes(dir_.file(c.old_db), ReadBytes(SamplePath(db + "AREACODE.DB")));
        WriteBytes(dir_.file("other.px"), ReadBytes(SamplePath(db + "AREACODE.PX")));
        WriteBytes(dir_.file("OTHER.VAL"), ReadBytes(SamplePath(db + "AREACODE.VAL")));
        const FamilyBytes source = ReadFamily(dir_.path(), "NAME");

        family_.Copy(dir_.path(), "NAME", dir_.path(), "OTHER.DB", /*overwrite=*/true);
        EXPECT_EQ(FamilyNames(dir_.path(), "other"), c.expected) << c.old_db;
        EXPECT_EQ(ReadFamily(dir_.path(), "OTHER"), source) << c.old_db;
        EXPECT_EQ(CountNamesStartingWith(dir_.path(), "~"), 0) << c.old_db;
    }
}

// A new table takes the engine's upper-case extensions under the name asked.
TEST_F(FamilySpellingTest, NewFamilyTakesUpperCaseExtensions) {
    MakeSource();
    family_.Copy(dir_.path(), "NAME", dir_.path(), "other", /*overwrite=*/false);
    EXPECT_EQ(FamilyNames(dir_.path(), "other"),
              (std::vector<std::string>{"other.DB", "other.MB", "other.PX", "other.X01",
                                        "other.Y01"}));
}

}  // namespace
}  // namespace diduriza::px
