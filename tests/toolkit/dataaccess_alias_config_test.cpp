/*
 * Checks AliasConfig on text in memory: parsing sections into aliases with their pairs, lookup
 * that ignores case, damaged lines, and edits followed by a round trip through Serialize and
 * Parse. Aliases are expected in the order in which the text first names them.
 */
#include <gtest/gtest.h>

#include "toolkit/alias_config.h"

namespace {

using diduriza::vcl::AliasConfig;

TEST(AliasConfigTest, ReadsSectionsAndPairsInOrder) {
    // The text mixes CRLF and LF line ends and puts blanks around one name and value, none of
    // which may show up in the parsed pairs.
    const AliasConfig config = AliasConfig::Parse(
        "; aliases of the test\r\n"
        "[DBDEMOS]\r\n"
        "TYPE=STANDARD\r\n"
        "PATH = /srv/demos \r\n"
        "DEFAULT DRIVER=PARADOX\r\n"
        "\r\n"
        "[Backup]\n"
        "PATH=/srv/backup\n");
    ASSERT_EQ(config.aliases().size(), 2u);
    EXPECT_EQ(config.aliases()[0].name, "DBDEMOS");
    ASSERT_EQ(config.aliases()[0].params.size(), 3u);
    EXPECT_EQ(config.aliases()[0].params[1].name, "PATH");
    EXPECT_EQ(config.aliases()[0].params[1].value, "/srv/demos");
    EXPECT_EQ(*config.aliases()[0].Find("default driver"), "PARADOX");
    EXPECT_EQ(config.aliases()[1].name, "Backup");
}

TEST(AliasConfigTest, NamesCompareWithoutCaseAndRepeatedSectionsMerge) {
    // The second heading adds to the first alias, whose spelling stays: PATH goes from /a to /b
    // and TYPE is added, which makes two parameters.
    const AliasConfig config =
        AliasConfig::Parse("[Demo]\nPATH=/a\n[DEMO]\nPATH=/b\nTYPE=STANDARD\n");
    ASSERT_EQ(config.aliases().size(), 1u);
    const auto* alias = config.Find("demo");
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(alias->name, "Demo");
    EXPECT_EQ(*alias->Find("path"), "/b");
    EXPECT_EQ(alias->params.size(), 2u);
    EXPECT_EQ(config.Find("other"), nullptr);
}

TEST(AliasConfigTest, DamagedLinesCostOnlyThemselves) {
    // The broken heading also ends the section Good. Otherwise the PATH below it would replace
    // /good.
    const AliasConfig config = AliasConfig::Parse(
        "PATH=/before/any/section\n"
        "[Good]\n"
        "this line has no equals sign\n"
        "=value without a name\n"
        "PATH=/good\n"
        "[\n"
        "PATH=/under/a/broken/heading\n"
        "[Also Good]\n"
        "PATH=/also\n"
        "# a comment\n");
    ASSERT_EQ(config.aliases().size(), 2u);
    EXPECT_EQ(*config.Find("Good")->Find("PATH"), "/good");
    EXPECT_EQ(config.Find("Good")->params.size(), 1u);
    EXPECT_EQ(*config.Find("also good")->Find("PATH"), "/also");
}

TEST(AliasConfigTest, SerializeRoundTripsAndEditsApply) {
    AliasConfig config = AliasConfig::Parse("[A]\nTYPE=STANDARD\nPATH=/a\n[B]\nPATH=/b\n");
    // Finds the existing B despite the case and keeps its place and spelling, so B comes first
    // once A is removed.
    config.Put({"b", {{"PATH", "/new"}}});
    config.Put({"C", {{"PATH", "/c"}, {"DEFAULT DRIVER", "PARADOX"}}});
    EXPECT_TRUE(config.Remove("a"));
    EXPECT_FALSE(config.Remove("a"));
    const AliasConfig again = AliasConfig::Parse(config.Serialize());
    ASSERT_EQ(again.aliases().size(), 2u);
    EXPECT_EQ(again.aliases()[0].name, "B");
    EXPECT_EQ(*again.Find("B")->Find("PATH"), "/new");
    EXPECT_EQ(*again.Find("C")->Find("DEFAULT DRIVER"), "PARADOX");
    // Equal texts show that parsing and writing again changes nothing.
    EXPECT_EQ(again.Serialize(), config.Serialize());
}

}  // namespace
