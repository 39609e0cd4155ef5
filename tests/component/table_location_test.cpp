/*
 * Checks how a database name and a table name become the parts of a path: the directory with its
 * closing separator, the base name, the extension and the wildcard pattern for a table's family of
 * files. The alias lookup is passed in as a function, so the cases can run on a small map, and one
 * test goes through the global Session instead. Results are compared as strings, and the /srv
 * directories they name are not created here.
 */
#include "component/table_location.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "toolkit/string_list.h"
#include "tests/support/temp_dir.h"

namespace diduriza::component {
namespace {

// A session with a few aliases; any other name raises as the session does.
AliasParamsLookup FakeSession(std::map<std::string, TStrings> aliases) {
    // Captures the map by value, because the returned function is called after FakeSession's own
    // parameter is gone.
    return [aliases](const std::string& name, TStrings& list) {
        auto it = aliases.find(name);
        if (it == aliases.end()) throw EDatabaseError("Unknown database: " + name);
        list.Assign(it->second);
    };
}

const std::string kLongPath =
    "/srv/paradox/a-directory-name-well-beyond-sixty-characters/of/the/tables";

struct DirectoryCase {
    const char* name;
    std::string database_name;
    std::string expected;
};

TEST(TableDirectoryTest, AliasesAndDirectories) {
    const AliasParamsLookup session = FakeSession({
        {"DATA", {"PATH=/srv/data", "DEFAULT DRIVER=PARADOX"}},
        {"ENDED", {"PATH=/srv/data/"}},
        {"LONG", {"PATH=" + kLongPath}},
        {"BARE", {}},
        {"OTHER", {"SERVER NAME=db1", "PATH=/ignored"}},
    });
    // The first parameter line loses its first five characters, the length of PATH=, and its key
    // is not looked at: SERVER NAME=db1 becomes R NAME=db1 and then gets its separator. An alias
    // without lines falls back to its own name, just as a name that is no alias does.
    const DirectoryCase cases[] = {
        {"alias", "DATA", "/srv/data/"},
        {"alias path ending with the separator", "ENDED", "/srv/data/"},
        {"alias path over sixty characters kept whole", "LONG", kLongPath + "/"},
        {"directory that is no alias", "/srv/tables", "/srv/tables/"},
        {"directory ending with the separator", "/srv/tables/", "/srv/tables/"},
        {"relative directory", "tables", "tables/"},
        {"alias without parameter lines", "BARE", "BARE/"},
        {"first line taken whatever its key", "OTHER", "R NAME=db1/"},
    };
    for (const DirectoryCase& c : cases) {
        EXPECT_EQ(TableDirectory(c.database_name, session), c.expected) << c.name;
    }
}

TEST(TableDirectoryTest, EmptyNameOrEmptyAliasPathIsTheCurrentDirectory) {
    const std::string current = std::filesystem::current_path().string() + "/";
    const AliasParamsLookup session = FakeSession({{"NOPATH", {"PATH="}}});
    // The lookup raises for this name, so the name itself, being empty, is used.
    EXPECT_EQ(TableDirectory("", session), current);
    // Here the alias is found, but nothing is left after the five characters of PATH=.
    EXPECT_EQ(TableDirectory("NOPATH", session), current);
}

TEST(TableDirectoryTest, AnyExceptionOfTheLookupFallsBackToTheName) {
    // Throws a std::runtime_error and not the EDatabaseError that FakeSession raises for an
    // unknown alias, so the fallback may not depend on the exception's type.
    const AliasParamsLookup failing = [](const std::string&, TStrings&) {
        throw std::runtime_error("session not available");
    };
    EXPECT_EQ(TableDirectory("/srv/x", failing), "/srv/x/");
}

TEST(TableDirectoryTest, ThroughTheSessionsAliases) {
    diduriza::testing::TempDir dir;
    Session.SetConfigFile(dir.file("aliases.ini"));
    Session.AddStandardAlias("LOCATIONTEST", dir.path(), "PARADOX");
    // Without a second argument the aliases come from the global Session.
    EXPECT_EQ(TableDirectory("LOCATIONTEST"), dir.path() + "/");
    EXPECT_EQ(TableDirectory(dir.path() + "/tables"), dir.path() + "/tables/");
}

TEST(TableBaseNameTest, RemovesTheFirstDotAndAtMostThreeCharacters) {
    // ORDERS.2024.DB shows the limit: the cut starts at the first dot and takes .202, so 4.DB
    // stays joined to ORDERS. Shorter endings, such as .b or a lone dot, go whole.
    const std::pair<const char*, const char*> cases[] = {
        {"CUSTOMER.DB", "CUSTOMER"},      {"ORDERS", "ORDERS"}, {"a.b", "a"},
        {"ORDERS.2024.DB", "ORDERS4.DB"}, {".DB", ""},          {"X.", "X"},
    };
    for (const auto& [table_name, base] : cases) {
        EXPECT_EQ(TableBaseName(table_name), base) << table_name;
    }
}

TEST(FoundFileExtensionTest, EverythingAfterTheFirstDot) {
    // Unlike the cut for the base name, the extension has no length limit, so PX.OLD comes back
    // whole, and letter case is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"CUSTOMER.XG0", "XG0"}, {"CUSTOMER", ""}, {"CUSTOMER.PX.OLD", "PX.OLD"},
        {"customer.px", "px"},   {"NAME.", ""},
    };
    for (const auto& [file_name, extension] : cases) {
        EXPECT_EQ(FoundFileExtension(file_name), extension) << file_name;
    }
}

TEST(TableFamilyPatternTest, DirectoryBaseAndWildcardExtension) {
    const AliasParamsLookup session = FakeSession({{"DATA", {"PATH=/srv/data"}}});
    const std::string directory = TableDirectory("DATA", session);
    EXPECT_EQ(TableFamilyPattern(directory, TableBaseName("CUSTOMER.DB")), "/srv/data/CUSTOMER.*");
    EXPECT_EQ(directory + "CUSTOMER.DB", "/srv/data/CUSTOMER.DB");
}

}  // namespace
}  // namespace diduriza::component
