/*
 * Checks the global Session: loading, editing and saving the alias file, turning database names
 * into directories, listing tables by pattern, and the password list. Session outlives each test,
 * so SetUp loads a newly written alias file and TearDown drops the passwords. The last test
 * changes environment variables through ScopedEnv to check the default path of the alias file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "system/env.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "tests/support/temp_dir.h"

namespace {

namespace sys = diduriza::sys;
using diduriza::testing::TempDir;

// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper; the
// calling test goes on.
void WriteFile(const std::string& path, const std::string& text) {
    ASSERT_TRUE(sys::WriteStringToFile(sys::Env::Default(), path, text).ok()) << path;
}

// Text ends each entry with a line break, so one comparison covers the entries, their number and
// their order.
std::string Lines(const TStrings& list) {
    return list.Text();
}

// Every test works on an alias file of its own and leaves no password behind.
class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tables_ = dir_.file("tables");
        std::filesystem::create_directory(tables_);
        // The four aliases differ in what they lack: Demo has everything, Second has no TYPE, Bare
        // has nothing but a TYPE, and NoPath has neither PATH nor TYPE.
        WriteFile(dir_.file("aliases.ini"),
                  "[Demo]\nTYPE=STANDARD\nDEFAULT DRIVER=PARADOX\nPATH=" + tables_ +
                      "\n[Second]\nPATH=/srv/second\n[Bare]\nTYPE=STANDARD\n[NoPath]\nX=1\n");
        Session.SetConfigFile(dir_.file("aliases.ini"));
    }
    void TearDown() override { Session.RemoveAllPasswords(); }

    TempDir dir_;
    std::string tables_;
};

TEST_F(SessionTest, AliasNamesInFileOrder) {
    // The list starts filled to show that the call replaces its contents rather than adding to
    // them.
    TStringList names{"left over"};
    Session.GetAliasNames(names);
    EXPECT_EQ(Lines(names), "Demo\nSecond\nBare\nNoPath\n");
    EXPECT_TRUE(Session.IsAlias("DEMO"));
    EXPECT_FALSE(Session.IsAlias(tables_));
}

TEST_F(SessionTest, AliasParamsListPathFirstAndLeaveOutTheType) {
    TStringList params;
    // The file gives DEFAULT DRIVER before PATH, so the expected order can't come from the file.
    Session.GetAliasParams("demo", params);
    EXPECT_EQ(Lines(params), "PATH=" + tables_ + "\nDEFAULT DRIVER=PARADOX\n");
    EXPECT_EQ(Session.GetAliasDriverName("Demo"), "STANDARD");
    EXPECT_EQ(Session.GetAliasDriverName("Second"), "STANDARD");  // no TYPE: the standard driver
    Session.GetAliasParams("Bare", params);
    // Bare has only the TYPE, which is left out; a count of 0 also shows that Demo's parameters
    // were cleared.
    EXPECT_EQ(params.Count(), 0);
    Session.GetAliasParams("NoPath", params);
    EXPECT_EQ(Lines(params), "X=1\n");
}

TEST_F(SessionTest, AliasParamsOfANameThatIsNoAliasRaiseAnEngineError) {
    // An existing folder is no alias either, even though Demo leads to that very folder.
    for (const std::string& name : {std::string(), tables_, std::string("Nothing")}) {
        TStringList params;
        try {
            Session.GetAliasParams(name, params);
            ADD_FAILURE() << "no error for '" << name << "'";
        } catch (const EDBEngineError& error) {
            EXPECT_EQ(error.Errors(0).ErrorCode(), diduriza::px::DBIERR_OBJNOTFOUND) << name;
            // Stops here if the second entry, which carries the alias name, is absent, since the
            // next line reads it.
            ASSERT_GE(error.ErrorCount(), 2);
            EXPECT_EQ(error.Errors(1).Message(), "Alias: " + name);
        }
    }
}

TEST_F(SessionTest, MissingAliasFileMeansNoAliasesAndAnUnreadableOneRaises) {
    // Also has to drop the aliases loaded by SetUp, or the list below would not be empty.
    Session.SetConfigFile(dir_.file("none.ini"));
    TStringList names;
    Session.GetAliasNames(names);
    EXPECT_EQ(names.Count(), 0);
    EXPECT_THROW(Session.SetConfigFile(dir_.path()), EDBEngineError);  // a folder, not a file
}

TEST_F(SessionTest, AddedAliasesAreSavedAndReadBack) {
    // Neither folder exists yet, so saving has to create both.
    const std::string file = dir_.file("new/folder/aliases.ini");
    Session.SetConfigFile(file);
    Session.AddStandardAlias("Made", tables_, "PARADOX");
    Session.AddStandardAlias("Gone", "/x", "PARADOX");
    Session.DeleteAlias("gone");
    EXPECT_THROW(Session.DeleteAlias("gone"), EDBEngineError);
    Session.SaveConfigFile();

    // Loading another file in between makes Session forget the edits. The names read below
    // therefore come from the disk and not from memory.
    Session.SetConfigFile(dir_.file("aliases.ini"));
    Session.SetConfigFile(file);
    TStringList names, params;
    Session.GetAliasNames(names);
    EXPECT_EQ(Lines(names), "Made\n");
    Session.GetAliasParams("Made", params);
    EXPECT_EQ(Lines(params), "PATH=" + tables_ + "\nDEFAULT DRIVER=PARADOX\n");
}

TEST_F(SessionTest, DatabaseDirectoryOfAliasDirectoryAndEmptyName) {
    EXPECT_EQ(Session.DatabaseDirectory("DEMO"), tables_);
    // A name that is no alias is taken for a directory and returned unchanged.
    EXPECT_EQ(Session.DatabaseDirectory("/some/dir"), "/some/dir");
    EXPECT_EQ(Session.DatabaseDirectory(""), std::filesystem::current_path().string());
}

TEST_F(SessionTest, TableNamesMatchPatternsWithAndWithoutExtensions) {
    // Mixes upper and lower case and adds two files that are not tables, which no pattern may
    // bring into the list.
    for (const char* name : {"CUSTOMER.DB", "orders.db", "CUSTOMER.PX", "notes.txt", "Parts.Db"}) {
        WriteFile(tables_ + "/" + name, "x");
    }
    // A folder with a table's extension must not be listed.
    std::filesystem::create_directory(tables_ + "/folder.db");
    struct Case {
        std::string database;
        std::string pattern;
        bool extensions;
        std::string expected;
    };
    // An empty pattern takes every table. The order ignores case, as orders comes before Parts.
    // The pattern is matched against the full file name even when extensions are left out of the
    // result, and *.px gives nothing although CUSTOMER.PX exists.
    const Case cases[] = {
        {"Demo", "*.*", true, "CUSTOMER.DB\norders.db\nParts.Db\n"},
        {"Demo", "*.*", false, "CUSTOMER\norders\nParts\n"},
        {"Demo", "", true, "CUSTOMER.DB\norders.db\nParts.Db\n"},
        {tables_, "cust*", true, "CUSTOMER.DB\n"},
        {tables_, "?RDERS.DB", false, "orders\n"},
        {tables_, "*.px", true, ""},
        {tables_, "p*.db", true, "Parts.Db\n"},
    };
    for (const Case& c : cases) {
        TStringList list{"replaced"};
        Session.GetTableNames(c.database, c.pattern, c.extensions, false, list);
        EXPECT_EQ(Lines(list), c.expected) << c.database << " " << c.pattern << " " << c.extensions;
    }
}

TEST_F(SessionTest, TableNamesOfAMissingDirectoryRaiseAnEngineError) {
    TStringList list;
    EXPECT_THROW(Session.GetTableNames(dir_.file("missing"), "*.*", true, false, list),
                 EDBEngineError);
    // The alias is known, but the fixture doesn't create its folder, /srv/second, so the listing
    // fails just like a direct path.
    EXPECT_THROW(Session.GetTableNames("Second", "*.*", true, false, list), EDBEngineError);
}

TEST_F(SessionTest, EachAddPasswordIsUndoneByOneRemove) {
    Session.AddPassword("123");
    Session.AddPassword("secret");
    Session.AddPassword("123");
    // Two adds less one remove keep "123" in force; the second remove below drops it and the third
    // has no effect.
    Session.RemovePassword("123");
    EXPECT_EQ(Session.Passwords(), (std::vector<std::string>{"123", "secret"}));
    Session.RemovePassword("not there");
    Session.RemovePassword("123");
    Session.RemovePassword("123");
    EXPECT_EQ(Session.Passwords(), (std::vector<std::string>{"secret"}));
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string because the text behind getenv's pointer may change with the setenv
        // below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // No stored value means that the variable was unset, which is not the same as empty, so it
        // is unset again.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept, so the name has to outlive the guard, as a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SessionDefaultTest, PerUserAliasFileFollowsTheConfigHome) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(TSession::DefaultConfigFile(), "/cfg/diduriza/aliases.ini");
    }
    // With XDG_CONFIG_HOME unset, the path falls back to .config under HOME, so both variables
    // have to be controlled here.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/user");
    EXPECT_EQ(TSession::DefaultConfigFile(), "/home/user/.config/diduriza/aliases.ini");
}

}  // namespace
