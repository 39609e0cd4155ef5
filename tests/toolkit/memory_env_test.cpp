// The whole toolkit and engine on the memory Env installed in the session:
// tables made, edited, moved, checked and listed with no file on disk.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "paradox/integrity.h"
#include "paradox/lock/lock_key.h"
#include "system/mem_env.h"
#include "system/path.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "toolkit/string_list.h"
#include "toolkit/table.h"
#include "tests/toolkit/tablewrite_fixture.h"

namespace {

using diduriza::testing::AppendPeople;
using diduriza::testing::CreatePeople;
using diduriza::testing::RowsOf;
using People = std::vector<std::pair<int, std::string>>;
using Rows = std::vector<std::string>;

// A folder that is no folder on this machine.
const char kFolder[] = "/no-such-disk-folder/Data";

// GoogleTest builds a new fixture for each test, so each one starts from an empty env_. Tables
// local to a test body are destroyed before TearDown takes that Env out of the session.
class MemoryEnvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Unless the folder is absent from the disk beforehand, the same check in TearDown could
        // not show that nothing leaked out of memory.
        ASSERT_FALSE(diduriza::sys::Env::Default()->Exists(kFolder));
        Session.SetEnv(&env_);
        ASSERT_TRUE(env_.CreateDirectory("/no-such-disk-folder").ok());
        ASSERT_TRUE(env_.CreateDirectory(kFolder).ok());
    }
    void TearDown() override {
        // Session outlives the fixture, so it must let go of env_ before that member is destroyed.
        Session.SetEnv(nullptr);
        EXPECT_FALSE(diduriza::sys::Env::Default()->Exists(kFolder));
    }

    static std::string Path(const std::string& name) { return std::string(kFolder) + "/" + name; }

    diduriza::sys::MemEnv env_;
};

TEST_F(MemoryEnvTest, ATableIsMadeEditedMovedAndCheckedInMemory) {
    EXPECT_EQ(Session.Env(), &env_);
    People people;
    Rows expected;
    // Ids 1 and 2 will already be in PEOPLE when these rows are moved in, so the move has both
    // rows to update and rows to append.
    for (int id = 1; id <= 300; ++id) people.emplace_back(id, "Name" + std::to_string(id));
    {
        TTable table(nullptr);
        CreatePeople(table, kFolder, "PEOPLE");
        table.IndexDefs().Add("ByName", "Name", {ixCaseInsensitive});
        table.CreateTable();
        table.Open();
        // Added out of key order; First and Last below still land on ids 1 and 3 because the table
        // is keyed.
        AppendPeople(table, {{2, "Bob"}, {1, "Ann"}, {3, "Cid"}});
        table.First();  // 1 Ann
        table.Edit();
        table.FieldByName("Name").SetAsString("Ada");
        table.Post();
        table.Last();  // 3 Cid
        table.Delete();
        table.Close();
    }
    {
        TTable table(nullptr);
        // Lower case on purpose: the table was created as PEOPLE and must be found under either
        // spelling.
        table.SetTableName(Path("people"));
        table.Open();
        EXPECT_EQ(RowsOf(table), (Rows{"1\tAda", "2\tBob"}));

        // A source large enough for the bulk path.
        TTable source(nullptr);
        CreatePeople(source, kFolder, "SOURCE");
        source.Open();
        AppendPeople(source, people);
        const TBatchMoveResult result = table.BatchMove(source, batAppendUpdate);
        // Updated and appended rows both count as moved: 2 updates (ids 1 and 2) plus 298 appends
        // make 300, which is also the final row count.
        EXPECT_EQ(result.moved, 300);
        EXPECT_EQ(RowsOf(table).size(), 300u);
    }
    for (const char* name : {"PEOPLE.DB", "SOURCE.DB"}) {
        // Only a path is passed, and the folder is not on disk, so the check has to read through
        // the session's Env.
        const diduriza::px::IntegrityReport report = diduriza::px::CheckIntegrity(Path(name));
        EXPECT_TRUE(report.ok()) << name;
        EXPECT_EQ(report.records_checked, 300u) << name;
    }
    EXPECT_TRUE(env_.Exists(Path("PEOPLE.PX")));
    EXPECT_TRUE(env_.Exists(Path("PEOPLE.XG0")));
    EXPECT_TRUE(env_.Exists(Path(diduriza::px::kLockFileName)));  // the locks are in memory too

    TStringList names;
    Session.GetTableNames(kFolder, "", false, false, names);
    // The index and lock files in the same folder must not be listed as tables.
    ASSERT_EQ(names.Count(), 2);
    EXPECT_TRUE(diduriza::sys::EqualsIgnoreCase(names[0], "PEOPLE")) << names[0];
    EXPECT_EQ(names[1], "SOURCE");
}

TEST_F(MemoryEnvTest, ATableOnDiskIsNotSeenThroughTheMemoryEnv) {
    TTable table(nullptr);
    table.SetTableName(diduriza::testing::SamplePath("pxlib-testdata-2003/TypSammlung.DB"));
    // The path points outside env_, so opening must fail rather than fall back to the disk.
    EXPECT_THROW(table.Open(), EDBEngineError);
}

}  // namespace
