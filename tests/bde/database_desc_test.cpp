// DbiGetDatabaseDesc from the session's aliases.
#include <gtest/gtest.h>

#include <cstring>

#include "engines/idapi.h"
#include "paradox/errors.h"
#include "bde/dbi_arguments.h"
#include "tests/bde/bde_fixture.h"

namespace diduriza::testing {
namespace {

class DatabaseDescTest : public BdeTest {};

TEST_F(DatabaseDescTest, AliasIsDescribedWithItsDirectory) {
    DBDesc desc;
    // With no zero byte in the record beforehand, the string comparisons pass only if the call
    // itself ends each text.
    std::memset(&desc, 'x', sizeof desc);
    ASSERT_EQ(DbiGetDatabaseDesc(kAlias, &desc), DBIERR_NONE);
    EXPECT_STREQ(desc.szName, kAlias);
    EXPECT_STREQ(desc.szPhyName, dir_.path().c_str());
    EXPECT_STREQ(desc.szDbType, "STANDARD");
    // The driver name that the fixture gave to AddStandardAlias comes back here, while szDbType
    // holds the database type.
    EXPECT_STREQ(desc.szText, "PARADOX");
    // Alias names are not case-sensitive.
    ASSERT_EQ(DbiGetDatabaseDesc("locktest", &desc), DBIERR_NONE);
    EXPECT_STREQ(desc.szPhyName, dir_.path().c_str());
}

TEST_F(DatabaseDescTest, DirectoryNamesAndOpenConnectionsAreDescribedToo) {
    DBDesc desc;
    // A plain directory path serves in place of an alias.
    ASSERT_EQ(DbiGetDatabaseDesc(dir_.path().c_str(), &desc), DBIERR_NONE);
    EXPECT_STREQ(desc.szPhyName, dir_.path().c_str());
    // The variable keeps the connection open during the lookup below, which uses the name that
    // Connect gave it.
    auto database = Connect();
    ASSERT_EQ(DbiGetDatabaseDesc("on8zbb25", &desc), DBIERR_NONE);
    EXPECT_STREQ(desc.szPhyName, dir_.path().c_str());
}

TEST_F(DatabaseDescTest, UnknownNamesAndNullArgumentsAreRefusedAndLeaveTheRecord) {
    DBDesc desc;
    std::memset(&desc, 'x', sizeof desc);
    EXPECT_EQ(DbiGetDatabaseDesc("NOSUCHALIAS", &desc), px::DBIERR_OBJNOTFOUND);
    // The fill byte is still there, so the refused call has not even cleared the record.
    EXPECT_EQ(desc.szPhyName[0], 'x');
    EXPECT_EQ(DbiGetDatabaseDesc(nullptr, &desc), px::DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiGetDatabaseDesc(kAlias, nullptr), px::DBIERR_INVALIDPARAM);
}

TEST_F(DatabaseDescTest, TextsThatDoNotFitAreCutWithTheirNul) {
    // The path has 301 characters and must be longer than szPhyName can hold for the cut to show.
    const std::string long_path = "/" + std::string(300, 'p');
    Session.AddStandardAlias("LONGPATH", long_path, "PARADOX");
    DBDesc desc;
    ASSERT_EQ(DbiGetDatabaseDesc("LONGPATH", &desc), DBIERR_NONE);
    EXPECT_EQ(std::strlen(desc.szPhyName), sizeof desc.szPhyName - 1);
    EXPECT_EQ(std::string(desc.szPhyName), long_path.substr(0, sizeof desc.szPhyName - 1));
}

TEST(CopyTextTest, CutNeverSplitsAUtf8Character) {
    char field[6];
    // A plain cut after five bytes would leave 0xC3 without its second byte, so the whole
    // character has to go.
    bde::CopyText("abcd\xC3\xA9", field, sizeof field);  // "abcdé": 6 bytes, 5 fit
    EXPECT_STREQ(field, "abcd");
    bde::CopyText("ab", field, sizeof field);
    EXPECT_STREQ(field, "ab");
    // Position 5 lies well past the two letters and their zero, yet it is expected to be zero too.
    EXPECT_EQ(field[5], '\0');
    // Five bytes and the zero fill the field exactly, so nothing is cut.
    bde::CopyText("abcde", field, sizeof field);
    EXPECT_STREQ(field, "abcde");
}

}  // namespace
}  // namespace diduriza::testing
