// TDatabase.StartTransaction, Commit and Rollback over the posts of its
// tables: committed posts stay, rolled-back ones go (a connection closed
// with its transaction open rolls it back), and the calls out of turn are
// refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/toolkit/tablewrite_fixture.h"
#include "toolkit/database.h"
#include "toolkit/exceptions.h"
#include "toolkit/table.h"

namespace {

using diduriza::testing::AppendPeople;
using diduriza::testing::CreatePeople;
using diduriza::testing::RowsOf;
using diduriza::testing::TempDir;
using Rows = std::vector<std::string>;

// The table finds its connection by the name "work", so the database must carry that name and be
// open before the table opens. Every test starts with the committed rows 1 Ann and 2 Bob.
class TransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        database_.SetDatabaseName("work");
        database_.SetDriverName("STANDARD");
        database_.SetLoginPrompt(false);
        database_.Params().Add("PATH=" + dir_.path());
        database_.Open();
        CreatePeople(table_, dir_.path(), "PEOPLE");
        // CreatePeople left a full path as the table name. Naming the database and using the bare
        // name instead ties later posts to database_, whose transaction must cover them.
        table_.SetDatabaseName("work");
        table_.SetTableName("PEOPLE");
        table_.Open();
        AppendPeople(table_, {{1, "Ann"}, {2, "Bob"}});
    }

    // Posts an insert, an edit and a delete.
    void Change() {
        // Starting from Ann and Bob, the steps give +3 Cid, Ann to Ada, -3 Cid, +4 Dan, which
        // leaves 1 Ada, 2 Bob, 4 Dan. First and Last pick the intended records because the key
        // keeps the rows in Id order.
        AppendPeople(table_, {{3, "Cid"}});
        table_.First();  // 1 Ann
        table_.Edit();
        table_.FieldByName("Name").SetAsString("Ada");
        table_.Post();
        table_.Last();  // 3 Cid
        table_.Delete();
        AppendPeople(table_, {{4, "Dan"}});
    }

    Rows RowsOnDisk() {
        // This reader has no database name and opens by full path, so it doesn't go through the
        // "work" connection that made the changes.
        TTable reader(nullptr);
        reader.SetTableName(dir_.path() + "/PEOPLE");
        reader.Open();
        return RowsOf(reader);
    }

    // Members are destroyed in reverse order, so dir_ must come first to outlive the database and
    // table that use its folder.
    TempDir dir_;
    TDatabase database_{nullptr};
    TTable table_{nullptr};
};

TEST_F(TransactionTest, CommitKeepsThePostsRollbackAndCloseUndoThem) {
    const Rows before = {"1\tAnn", "2\tBob"};
    const Rows after = {"1\tAda", "2\tBob", "4\tDan"};
    struct Case {
        const char* name;
        std::function<void(TDatabase&)> end;
        Rows rows;
    };
    const Case cases[] = {
        {"commit", [](TDatabase& d) { d.Commit(); }, after},
        {"rollback", [](TDatabase& d) { d.Rollback(); }, before},
        {"close", [](TDatabase& d) { d.Close(); }, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!database_.Connected()) database_.Open();
        database_.StartTransaction();
        EXPECT_TRUE(database_.InTransaction());
        Change();
        EXPECT_EQ(RowsOf(table_), after) << "the connection reads its own posts";
        table_.Close();
        c.end(database_);
        EXPECT_FALSE(database_.InTransaction());
        EXPECT_EQ(RowsOnDisk(), c.rows);
        // Back to the rows before for the next case.
        if (!database_.Connected()) database_.Open();
        table_.Open();
        // Only the commit case needs undoing by hand: 4 Dan is deleted and Ada becomes Ann again.
        // No transaction is open here, so no later rollback takes these posts back.
        if (c.rows == after) {
            table_.Last();
            table_.Delete();
            table_.First();
            table_.Edit();
            table_.FieldByName("Name").SetAsString("Ann");
            table_.Post();
        }
        // A fatal check, because the next case would otherwise start from the wrong rows.
        ASSERT_EQ(RowsOf(table_), before);
    }
}

TEST_F(TransactionTest, CallsOutOfTurnAreRefused) {
    EXPECT_THROW(database_.Commit(), EDatabaseError);
    EXPECT_THROW(database_.Rollback(), EDatabaseError);
    database_.StartTransaction();
    // The refused second start must leave the first transaction open, or the Rollback below would
    // throw and fail the test.
    EXPECT_THROW(database_.StartTransaction(), EDatabaseError);
    database_.Rollback();
    database_.Close();
    EXPECT_THROW(database_.StartTransaction(), EDatabaseError);
}

}  // namespace
