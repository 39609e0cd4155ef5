/*
 * Checks the FindFirstFile, FindNextFile and FindClose sequence over a temporary folder: name
 * patterns, attribute filtering, errors and the order of results. The first call both opens the
 * search and fills in the first entry, so the loops here use do-while and advance at the bottom. A
 * search that opened has to be closed, while one that failed leaves no handle to close. Most
 * expectations are sets of names, since the listing order is not fixed; one test compares the
 * order with what Env lists.
 */
#include "system/win/find_file.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "system/env.h"
#include "system/win/file_ops.h"
#include "system/win/win_env.h"
#include "tests/system/file_test_fixture.h"

namespace diduriza::win {
namespace {

class FindFileTest : public sys::testing::FileTest {
  protected:
    // Hides the two-argument Put of the base class, hence the qualified call. Each file holds its
    // own name as content.
    void Put(const std::string& name) { FileTest::Put(name, name); }
    // Every entry the search returns, by name, with its attributes.
    std::map<std::string, DWORD> Search(const std::string& pattern, DWORD mask) {
        std::map<std::string, DWORD> found;
        FindData entry;
        HANDLE search = FindFirstFile(pattern, mask, &entry);
        // A failed search gives an empty map, the same as no match; tests that care about the
        // reason call FindFirstFile themselves.
        if (search == INVALID_HANDLE_VALUE) return found;
        do {
            // emplace refuses a name it already has, so an entry returned twice fails the test.
            EXPECT_TRUE(found.emplace(entry.cFileName, entry.dwFileAttributes).second);
        } while (FindNextFile(search, &entry));
        // Read before FindClose, which might change the last error. It shows that the loop ended
        // because the entries ran out and not because of a failure.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(search));
        return found;
    }
    static std::set<std::string> Names(const std::map<std::string, DWORD>& found) {
        std::set<std::string> names;
        for (const auto& [name, attributes] : found) names.insert(name);
        return names;
    }
};

TEST_F(FindFileTest, FamilyPatternMatchesWhateverTheCase) {
    for (const char* name : {"BASE.PX", "base.xg0", "BASE", "BASES.PX", "Base.Db", "OTHER.PX"}) {
        Put(name);
    }
    // "BASE.*" also takes "BASE", which has no dot at all, as Windows does. "BASES.PX" stays out
    // because the part before the dot must match in full.
    EXPECT_EQ(Names(Search(dir_.file("BASE.*"), FILE_ATTRIBUTE_ANY)),
              (std::set<std::string>{"BASE.PX", "base.xg0", "BASE", "Base.Db"}));
    EXPECT_EQ(Names(Search(dir_.file("base.*"), FILE_ATTRIBUTE_ANY)),
              (std::set<std::string>{"BASE.PX", "base.xg0", "BASE", "Base.Db"}));
    EXPECT_EQ(Names(Search(dir_.file("*.px"), 0)),
              (std::set<std::string>{"BASE.PX", "BASES.PX", "OTHER.PX"}));
}

TEST_F(FindFileTest, AttributeMaskDecidesOnDirectoriesAndHiddenEntries) {
    Put("T.DB");
    Put(".T.hidden");
    ASSERT_TRUE(env_->CreateDirectory(dir_.file("T.DIR")).ok());
    Put("T.VAL");
    ASSERT_TRUE(env_->SetReadOnly(dir_.file("T.VAL"), true).ok());

    // With the full mask everything appears. The leading dot is what makes an entry hidden, and a
    // directory carries its directory bit without the archive bit.
    const auto all = Search(dir_.file("*"), FILE_ATTRIBUTE_ANY);
    EXPECT_EQ(Names(all), (std::set<std::string>{"T.DB", ".T.hidden", "T.DIR", "T.VAL"}));
    EXPECT_EQ(all.at("T.DB"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(all.at("T.DIR"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(all.at("T.VAL"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(all.at(".T.hidden"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);

    // Taking out the directory bit drops T.DIR but keeps the hidden file: each bit admits its own
    // sort of entry.
    EXPECT_EQ(Names(Search(dir_.file("*"), FILE_ATTRIBUTE_ANY & ~FILE_ATTRIBUTE_DIRECTORY)),
              (std::set<std::string>{"T.DB", ".T.hidden", "T.VAL"}));
    // Read-only files are plain files: a mask without that bit still takes them.
    EXPECT_EQ(Names(Search(dir_.file("*"), 0)), (std::set<std::string>{"T.DB", "T.VAL"}));
}

TEST_F(FindFileTest, FolderIsFoundWhateverItsCaseAndErrorsAreTold) {
    ASSERT_TRUE(env_->CreateDirectory(dir_.file("Data")).ok());
    Put("Data/X.DB");
    // The folder part is matched in any case as well, and the entry holds only the bare name, so
    // callers must put the folder in front again.
    EXPECT_EQ(Names(Search(dir_.file("DATA/x.*"), FILE_ATTRIBUTE_ANY)),
              std::set<std::string>{"X.DB"});

    FindData entry;
    // A folder that exists without a match and a folder that is missing give different errors, so
    // callers can tell the two apart.
    EXPECT_EQ(FindFirstFile(dir_.file("Data/Y.*"), FILE_ATTRIBUTE_ANY, &entry),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFile(dir_.file("Nowhere/X.*"), FILE_ATTRIBUTE_ANY, &entry),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    HANDLE search = FindFirstFile(dir_.file("data/*"), FILE_ATTRIBUTE_ANY, &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FindClose(search));
    // The closed handle is dead for both calls; neither may go on with the old search.
    EXPECT_FALSE(FindClose(search));
    EXPECT_FALSE(FindNextFile(search, &entry));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The index removal deletes entries while its search goes on.
TEST_F(FindFileTest, DeletingFoundFilesDuringTheSearchIsSafe) {
    for (const char* name : {"C.DB", "C.PX", "C.XG0", "C.YG0", "C.VAL", "C.MB"}) Put(name);
    std::vector<std::string> seen;
    FindData entry;
    HANDLE search = FindFirstFile(dir_.file("C.*"), FILE_ATTRIBUTE_ANY, &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        seen.push_back(entry.cFileName);
        // Four of the six files are deleted as soon as they are returned.
        if (entry.cFileName != "C.DB" && entry.cFileName != "C.MB") {
            EXPECT_TRUE(DeleteFile(dir_.file(entry.cFileName)));
        }
    } while (FindNextFile(search, &entry));
    FindClose(search);
    // Six results mean that the deletions made the search neither skip an entry nor return one
    // twice.
    EXPECT_EQ(seen.size(), 6u);
    std::vector<sys::DirEntry> left;
    ASSERT_TRUE(env_->List(dir_.path(), &left).ok());
    std::set<std::string> names;
    for (const auto& e : left) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"C.DB", "C.MB"}));
}

// The entries come in the order the file system lists them.
TEST_F(FindFileTest, OrderIsTheListingOrder) {
    for (int i = 0; i < 20; ++i) Put("F." + std::to_string(i));
    std::vector<sys::DirEntry> listed;
    // Listed before the search with no change to the folder in between, so both should see the
    // same order.
    ASSERT_TRUE(env_->List(dir_.path(), &listed).ok());
    std::vector<std::string> expected, found;
    for (const auto& e : listed) expected.push_back(e.name);
    FindData entry;
    HANDLE search = FindFirstFile(dir_.file("f.*"), FILE_ATTRIBUTE_ANY, &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
        found.push_back(entry.cFileName);
    } while (FindNextFile(search, &entry));
    FindClose(search);
    // Vectors, not sets: the sequence itself is compared, and no sorting is expected.
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace diduriza::win
