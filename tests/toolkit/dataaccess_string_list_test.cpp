/*
 * Pins down a string list's index limits, its reading of lines as NAME=value pairs, and its
 * splitting, sorting and joining of text.
 */
#include <gtest/gtest.h>

#include "toolkit/exceptions.h"
#include "toolkit/string_list.h"

namespace {

TEST(StringListTest, IndexesOutsideTheListRaiseListErrors) {
    TStringList list{"a", "b"};
    EXPECT_THROW(list.Strings(2), EListError);
    EXPECT_THROW(list.Strings(-1), EListError);
    EXPECT_THROW(list.Delete(2), EListError);
    // Two lines make 2 the last valid place for Insert, one past the last index that Delete and
    // Strings accept.
    EXPECT_THROW(list.Insert(3, "x"), EListError);
    list.Insert(2, "c");  // appending at the end is allowed
    list.Insert(0, "z");
    EXPECT_EQ(list.Text(), "z\na\nb\nc\n");
    list.Delete(0);
    EXPECT_EQ(list.Count(), 3);
    // The list now holds a, b, c; the search ignores case, so "B" finds the line at 1.
    EXPECT_EQ(list.IndexOf("B"), 1);
    EXPECT_EQ(list.IndexOf("missing"), -1);
}

TEST(StringListTest, NameValueLines) {
    TStringList list{"PATH=/data", "DEFAULT DRIVER=PARADOX", "FLAG"};
    EXPECT_EQ(list.Names(0), "PATH");
    EXPECT_EQ(list.Names(2), "FLAG");
    EXPECT_EQ(list.Values("path"), "/data");
    EXPECT_EQ(list.Values("default driver"), "PARADOX");
    // A line without "=" is all name and has an empty value, so Values gives the same answer for
    // FLAG as for an absent name.
    EXPECT_EQ(list.Values("FLAG"), "");
    EXPECT_EQ(list.Values("none"), "");
    // The name matches without regard to case and the line is rewritten in place with the caller's
    // spelling; an unmatched name is appended.
    list.SetValue("Path", "/other");
    list.SetValue("NEW", "1");
    EXPECT_EQ(list.Text(), "Path=/other\nDEFAULT DRIVER=PARADOX\nFLAG\nNEW=1\n");
}

TEST(StringListTest, TextSplitsLinesAndSortIgnoresCase) {
    TStringList list;
    // CRLF and LF may be mixed, and the last line counts without a line end; Text() still ends it
    // with one.
    list.SetText("delta\r\nAlpha\ncharlie\nBravo");
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[0], "delta");
    list.Sort();
    EXPECT_EQ(list.Text(), "Alpha\nBravo\ncharlie\ndelta\n");
}

}  // namespace
