/*
 * Opens TDatabase connections through an alias or a driver and checks the folder they work on,
 * their handles, their errors and their entry in the global Session. The fixture writes an alias
 * file whose only alias, Demo, leads to a temporary tables folder, and loads it into Session
 * before each test. A handle taken from an open connection leads to its folder through
 * DatabaseHandleDirectory until the connection closes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "system/env.h"
#include "toolkit/database.h"
#include "toolkit/database_handles.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using diduriza::testing::TempDir;
using diduriza::vcl::DatabaseHandleDirectory;

// Makes a folder the current directory for one test and goes back afterwards.
class ScopedCurrentDirectory {
  public:
    // The old folder is read in the initializer list, before the body switches to the new one.
    explicit ScopedCurrentDirectory(const std::string& path) : old_(fs::current_path()) {
        fs::current_path(path);
    }
    ~ScopedCurrentDirectory() { fs::current_path(old_); }

  private:
    fs::path old_;
};

class DatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Symbolic links are resolved here because the current directory is reported without them,
        // and the tests compare the paths as plain strings.
        tables_ = fs::canonical(dir_.path()).string() + "/tables";
        fs::create_directory(tables_);
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its alias file.
        ASSERT_TRUE(diduriza::sys::WriteStringToFile(
                        diduriza::sys::Env::Default(), dir_.file("aliases.ini"),
                        "[Demo]\nTYPE=STANDARD\nPATH=" + tables_ + "\n")
                        .ok());
        Session.SetConfigFile(dir_.file("aliases.ini"));
    }

    TempDir dir_;
    std::string tables_;
};

TEST_F(DatabaseTest, StandardDriverWithoutPathWorksOnTheCurrentDirectory) {
    // Leaves the folder again at the end of the test body, before the fixture's dir_ goes away.
    ScopedCurrentDirectory current(tables_);
    TDatabase database(nullptr);
    // With neither an alias nor a PATH this name is just a label and does not affect the folder.
    database.SetDatabaseName("on8zbb25");
    database.SetDriverName("STANDARD");
    database.SetLoginPrompt(false);
    database.Open();
    ASSERT_TRUE(database.Connected());
    EXPECT_EQ(database.Directory(), tables_);
    std::string directory;
    ASSERT_TRUE(DatabaseHandleDirectory(database.Handle(), &directory));
    EXPECT_EQ(directory, tables_);

    const hDBIDb handle = database.Handle();
    database.Close();
    EXPECT_FALSE(database.Connected());
    EXPECT_EQ(database.Handle(), nullptr);
    EXPECT_FALSE(
        DatabaseHandleDirectory(handle, &directory));  // a stale handle resolves to nothing
    EXPECT_FALSE(DatabaseHandleDirectory(nullptr, &directory));
}

TEST_F(DatabaseTest, AliasGivesItsPathAndAPathParamOverridesIt) {
    TDatabase database(nullptr);
    database.SetDatabaseName("repair");
    database.SetAliasName("demo");
    database.Open();
    EXPECT_EQ(database.Directory(), tables_);
    database.Close();

    // The parent of tables_ serves as the override, so the result can't be mistaken for the
    // alias's own path.
    database.Params().Add("PATH=" + dir_.path());
    database.SetConnected(true);
    EXPECT_EQ(database.Directory(), dir_.path());
}

// The repair's temporary connection: an alias first, the driver when the
// name is a directory rather than an alias.
TEST_F(DatabaseTest, ADirectoryIsNoAliasSoTheDriverFallbackIsNeeded) {
    TDatabase database(nullptr);
    database.SetDatabaseName("on8zbb25");
    database.SetAliasName(tables_);
    EXPECT_THROW(database.Open(), EDBEngineError);
    EXPECT_FALSE(database.Connected());
    // Setting the driver clears the alias, which is why the next Open no longer fails on it.
    database.SetDriverName("STANDARD");
    EXPECT_EQ(database.AliasName(), "");
    database.Params().Add("PATH=" + tables_);
    database.Open();
    EXPECT_EQ(database.Directory(), tables_);
}

TEST_F(DatabaseTest, RefusalsAreToolkitOrEngineErrorsAsFits) {
    TDatabase database(nullptr);
    database.SetDriverName("STANDARD");
    // A plain EXPECT_THROW for EDatabaseError would accept an EDBEngineError as well, so the
    // engine error is caught first and reported as a failure.
    try {
        database.Open();
        ADD_FAILURE() << "opened without a name";
    } catch (const EDBEngineError&) {
        ADD_FAILURE() << "a missing name is the toolkit's own error";
    } catch (const EDatabaseError&) {
    }
    database.SetDatabaseName("x");
    database.SetDriverName("ORACLE");
    EXPECT_THROW(database.Open(), EDBEngineError);
    database.SetDriverName("STANDARD");
    // The driver is valid again, so this time the refusal comes from the folder that doesn't
    // exist.
    database.Params().Add("PATH=" + dir_.file("missing"));
    EXPECT_THROW(database.Open(), EDBEngineError);
    EXPECT_FALSE(database.Connected());
}

TEST_F(DatabaseTest, NamesCannotChangeWhileConnected) {
    TDatabase database(nullptr);
    database.SetDatabaseName("x");
    database.SetAliasName("Demo");
    database.Open();
    // Each setter has to throw before it stores anything, as the old names are checked below.
    EXPECT_THROW(database.SetDatabaseName("y"), EDatabaseError);
    EXPECT_THROW(database.SetAliasName("Other"), EDatabaseError);
    EXPECT_THROW(database.SetDriverName("STANDARD"), EDatabaseError);
    EXPECT_EQ(database.DatabaseName(), "x");
    EXPECT_EQ(database.AliasName(), "Demo");
}

TEST_F(DatabaseTest, AnOpenConnectionNamesADatabaseForTablesUntilItCloses) {
    // Held by pointer so that the test can free the owner halfway through and look at Session
    // afterwards.
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* database = new TDatabase(owner.get());
    database->SetDatabaseName("work");
    database->SetDriverName("STANDARD");
    database->Params().Add("PATH=" + tables_);
    database->Open();
    EXPECT_EQ(Session.FindDatabase("WORK"), database);
    EXPECT_EQ(Session.DatabaseDirectory("work"), tables_);
    const hDBIDb handle = database->Handle();

    owner.reset();  // the owner frees the connection, which closes it
    std::string directory;
    EXPECT_FALSE(DatabaseHandleDirectory(handle, &directory));
    EXPECT_EQ(Session.FindDatabase("work"), nullptr);
    // Once the connection is gone, "work" is neither a database nor an alias and comes back
    // unchanged, as a directory would.
    EXPECT_EQ(Session.DatabaseDirectory("work"), "work");
}

}  // namespace
