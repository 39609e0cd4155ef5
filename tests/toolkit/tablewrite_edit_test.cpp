/*
 * Drives inserts, edits and deletes through TTable on tiny tables in a temporary folder, then
 * compares the rows that table shows with the rows a second, freshly opened reader finds. The edit
 * tests follow one record through its buffer: Edit or Insert opens it, the field setters fill it,
 * and Post, Cancel or a cursor move ends it, while a refused Post leaves it open. The transaction
 * tests put the same kinds of writes between StartTransaction and Commit, Rollback or Close. The
 * last one repeats them in a child process that is killed at successive disk changes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "paradox/edit/table_editor.h"
#include "paradox/integrity.h"
#include "system/env.h"
#include "tests/support/killed_child.h"
#include "tests/support/killing_env.h"
#include "tests/support/temp_dir.h"
#include "tests/toolkit/tablewrite_fixture.h"
#include "toolkit/database.h"
#include "toolkit/dbi_errors.h"
#include "toolkit/exceptions.h"
#include "toolkit/table.h"

namespace {

using diduriza::testing::AppendPeople;
using diduriza::testing::CreatePeople;
using diduriza::testing::RowsOf;
using diduriza::testing::TempDir;
using Rows = std::vector<std::string>;

class EditTest : public ::testing::Test {
  protected:
    // CreatePeople already makes a table, so the second CreateTable makes it again, this time with
    // the ByName index. The rows go in as 3, 1, 2, out of key order, so the tests can tell key
    // order from posting order and the cursor starts on 2 Bob.
    void SetUp() override {
        CreatePeople(table_, dir_.path(), "PEOPLE");
        table_.IndexDefs().Add("ByName", "Name", {ixCaseInsensitive});
        table_.CreateTable();
        table_.Open();
        AppendPeople(table_, {{3, "Cid"}, {1, "Ann"}, {2, "Bob"}});
    }

    // What another reader of the file sees.
    Rows RowsOnDisk() {
        TTable reader(nullptr);
        reader.SetTableName(table_.TableName());
        reader.Open();
        return RowsOf(reader);
    }

    // Declared before the table so that it is destroyed after it: the folder outlives the table
    // that has files open in it.
    TempDir dir_;
    TTable table_{nullptr};
};

// Id 2 is posted last but sorts between 1 and 3, hence record number 2: RecNo is the position in
// key order, not the order of posting.
TEST_F(EditTest, InsertedRecordsReadBackInKeyOrderAndCursorOnThePostedOne) {
    EXPECT_EQ(table_.FieldByName("Id").AsInteger(), 2);  // the last posted
    EXPECT_EQ(table_.RecNo(), 2);
    EXPECT_EQ(RowsOf(table_), (Rows{"1\tAnn", "2\tBob", "3\tCid"}));
    EXPECT_EQ(RowsOnDisk(), (Rows{"1\tAnn", "2\tBob", "3\tCid"}));
}

// Changing the key from 1 to 9 moves the record from first to third place, and the cursor goes
// with it. The old key must be gone from disk, or the edit would have become an insert.
TEST_F(EditTest, EditPostChangesTheRecordAndMovesWithItsKey) {
    table_.First();  // 1 Ann
    table_.Edit();
    EXPECT_EQ(table_.State(), dsEdit);
    EXPECT_EQ(table_.FieldByName("Name").AsString(), "Ann");
    table_.FieldByName("Id").SetAsInteger(9);
    table_.FieldByName("Name").SetAsString("Ada");
    EXPECT_EQ(table_.FieldByName("Name").AsString(), "Ada");  // the edit buffer
    table_.Post();
    EXPECT_EQ(table_.State(), dsBrowse);
    EXPECT_EQ(table_.FieldByName("Id").AsInteger(), 9);
    EXPECT_EQ(table_.RecNo(), 3);
    EXPECT_EQ(RowsOnDisk(), (Rows{"2\tBob", "3\tCid", "9\tAda"}));
}

// Covers both kinds of pending record: a cancelled edit shows the stored name again, and a
// cancelled insert adds no row with Id 4.
TEST_F(EditTest, CancelLeavesTheTableAsItWas) {
    table_.First();
    table_.Edit();
    table_.FieldByName("Name").SetAsString("Changed");
    table_.Cancel();
    EXPECT_EQ(table_.FieldByName("Name").AsString(), "Ann");
    table_.Insert();
    table_.FieldByName("Id").SetAsInteger(4);
    table_.Cancel();
    EXPECT_EQ(table_.State(), dsBrowse);
    EXPECT_EQ(RowsOnDisk(), (Rows{"1\tAnn", "2\tBob", "3\tCid"}));
}

TEST_F(EditTest, DeleteRemovesTheCurrentRecordAndMovesToTheNext) {
    table_.First();
    table_.Next();  // 2 Bob
    table_.Delete();
    EXPECT_EQ(table_.FieldByName("Id").AsInteger(), 3);
    table_.Delete();  // the last: the cursor goes to the new last
    EXPECT_EQ(table_.FieldByName("Id").AsInteger(), 1);
    EXPECT_EQ(RowsOnDisk(), Rows{"1\tAnn"});
    table_.Delete();
    EXPECT_EQ(table_.RecordCount(), 0);
    EXPECT_THROW(table_.Delete(), EDatabaseError);
}

// The failed Post must keep both the insert state and the field values: afterwards only the Id is
// changed to 4, and the row still arrives with the name "Dup".
TEST_F(EditTest, KeyViolationRaises2601AndKeepsTheRecordForAnotherTry) {
    table_.Insert();
    table_.FieldByName("Id").SetAsInteger(2);
    table_.FieldByName("Name").SetAsString("Dup");
    try {
        table_.Post();
        FAIL() << "a taken key was posted";
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.Errors(0).ErrorCode(), DBIERR_KEYVIOL);
    }
    EXPECT_EQ(table_.State(), dsInsert);
    EXPECT_EQ(table_.FieldByName("Name").AsString(), "Dup");
    EXPECT_EQ(RowsOnDisk(), (Rows{"1\tAnn", "2\tBob", "3\tCid"}));
    table_.FieldByName("Id").SetAsInteger(4);
    table_.Post();
    EXPECT_EQ(RowsOnDisk(), (Rows{"1\tAnn", "2\tBob", "3\tCid", "4\tDup"}));
}

// The edited field is the one the active index sorts by. Bob is second of Ann, Bob, Cid; as Abe he
// sorts before Ann, so the cursor has to follow him to record number 1. The Delete then proves it,
// since Id 2 is the row that disappears.
TEST_F(EditTest, EditInASecondaryOrderFindsTheRecordAndStaysOnIt) {
    table_.SetIndexName("ByName");
    table_.Last();
    table_.Prior();  // Cid, Bob, Ann: on Bob
    ASSERT_EQ(table_.FieldByName("Name").AsString(), "Bob");
    table_.Edit();
    table_.FieldByName("Name").SetAsString("Abe");
    table_.Post();
    EXPECT_EQ(table_.FieldByName("Name").AsString(), "Abe");
    EXPECT_EQ(table_.RecNo(), 1);
    table_.Delete();
    EXPECT_EQ(RowsOf(table_), (Rows{"1\tAnn", "3\tCid"}));
}

TEST_F(EditTest, MovingPostsTheRecordBeingEdited) {
    table_.First();
    table_.Edit();
    table_.FieldByName("Name").SetAsString("Amy");
    // Next is called with the edit still pending and no Post; the move itself has to write "Amy"
    // before leaving the record.
    table_.Next();
    EXPECT_EQ(table_.State(), dsBrowse);
    EXPECT_EQ(RowsOnDisk(), (Rows{"1\tAmy", "2\tBob", "3\tCid"}));
}

// Values are refused at two moments. A value of the wrong type raises in the setter, while a text
// that is too long is accepted into the buffer and raises only in Post. That failure leaves the
// insert open, so clearing the name is enough for the next Post to succeed with a null.
TEST_F(EditTest, WritersNeedEditStateAndValuesThatFit) {
    EXPECT_THROW(table_.FieldByName("Name").SetAsString("x"), EDatabaseError);
    table_.Insert();
    EXPECT_THROW(table_.FieldByName("Id").SetAsString("twelve"), EDatabaseError);
    EXPECT_THROW(table_.FieldByName("Id").SetAsBoolean(true), EDatabaseError);
    EXPECT_THROW(table_.FieldByName("Name").SetAsBlob("x"), EDatabaseError);
    table_.FieldByName("Id").SetAsInteger(5);
    table_.FieldByName("Name").SetAsString(std::string(21, 'x'));  // longer than the field
    EXPECT_THROW(table_.Post(), EDBEngineError);
    EXPECT_EQ(table_.State(), dsInsert);
    table_.FieldByName("Name").Clear();
    table_.Post();
    EXPECT_TRUE(table_.FieldByName("Name").IsNull());
}

// Another writer changes the table between Edit and Post.
TEST_F(EditTest, PostFindsTheEditedRecordAfterAnotherWriterMovedIt) {
    table_.Last();  // 3 Cid
    table_.Edit();
    table_.FieldByName("Name").SetAsString("Cy");
    TTable other(nullptr);
    other.SetTableName(table_.TableName());
    other.Open();
    other.First();
    // Cid was at position 3 when the edit began and is at position 2 when it is posted, so a Post
    // that trusted the old position would miss the record.
    other.Delete();  // 1 Ann: Cid moves up a position
    other.Close();
    table_.Post();
    EXPECT_EQ(RowsOnDisk(), (Rows{"2\tBob", "3\tCy"}));
    table_.First();
    table_.Edit();
    // Opens on its first record, 2 Bob, which is the one table_ is now editing.
    other.Open();
    // Another connection may not delete the record being edited...
    try {
        other.Delete();
        // ADD_FAILURE rather than FAIL, which would return from the test and skip the Close below.
        ADD_FAILURE() << "deleted a record another connection edits";
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.Errors(0).ErrorCode(), DBIERR_LOCKED);
    }
    other.Close();
    // ...but an engine-level writer that takes no record lock can.
    {
        auto editor = diduriza::px::TableEditor::Open(table_.TablePath());
        // Position 0 is 2 Bob, the record under edit. The Post below then has nothing to change
        // and must raise instead of inserting "Gone" as a new row.
        editor->Delete(0);
    }
    table_.FieldByName("Name").SetAsString("Gone");
    EXPECT_THROW(table_.Post(), EDBEngineError);
    EXPECT_EQ(RowsOnDisk(), Rows{"3\tCy"});
}

// The key 2 is free and only the name is taken, yet the error code is the same as for a taken
// primary key.
TEST(EditUniqueIndex, ATakenValueOfAUniqueIndexIsAKeyViolation) {
    TempDir dir;
    TTable table(nullptr);
    CreatePeople(table, dir.path(), "PEOPLE");
    table.IndexDefs().Add("ByName", "Name", {ixUnique});
    table.CreateTable();
    table.Open();
    AppendPeople(table, {{1, "Ann"}});
    table.Append();
    table.FieldByName("Id").SetAsInteger(2);
    table.FieldByName("Name").SetAsString("Ann");
    try {
        table.Post();
        FAIL() << "a taken unique value was posted";
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.Errors(0).ErrorCode(), DBIERR_KEYVIOL);
    }
    // The refused record is still pending, and moving the cursor would try to post it again, so it
    // is dropped before the rows are read.
    table.Cancel();
    EXPECT_EQ(RowsOf(table), Rows{"1\tAnn"});
}

TEST(EditRequired, ARequiredFieldLeftNullIsRefused) {
    TempDir dir;
    TTable table(nullptr);
    table.SetTableName(dir.file("REQ"));
    // The last argument marks the field as required. Post does the checking, so the name can be
    // set first and is still in the buffer when the Id is supplied.
    table.FieldDefs().Add("Id", ftInteger, 0, true);
    table.FieldDefs().Add("Name", ftString, 10);
    table.CreateTable();
    table.Open();
    table.Append();
    table.FieldByName("Name").SetAsString("x");
    EXPECT_THROW(table.Post(), EDatabaseError);
    table.FieldByName("Id").SetAsInteger(1);
    table.Post();
    EXPECT_EQ(RowsOf(table), Rows{"1\tx"});
}

// Without a key, two rows may be equal in every field. Editing the first "2 b" must leave its twin
// alone, so the values cannot be what identifies the record.
TEST(EditUnkeyed, AppendKeepsOrderAndDuplicates) {
    TempDir dir;
    TTable table(nullptr);
    CreatePeople(table, dir.path(), "LOG", false);
    table.Open();
    AppendPeople(table, {{2, "b"}, {1, "a"}, {2, "b"}});
    EXPECT_EQ(RowsOf(table), (Rows{"2\tb", "1\ta", "2\tb"}));
    table.First();
    table.Edit();
    table.FieldByName("Name").SetAsString("c");
    table.Post();
    EXPECT_EQ(RowsOf(table), (Rows{"2\tc", "1\ta", "2\tb"}));
}

// TDatabase.StartTransaction, Commit and Rollback over the posts of its
// tables: committed posts stay, rolled-back ones go (a connection closed
// with its transaction open rolls it back), and the calls out of turn are
// refused.
// A connection "work" on a folder and its table PEOPLE holding 1 Ann, 2 Bob.
struct Connection {
    explicit Connection(const std::string& folder) {
        database.SetDatabaseName("work");
        database.SetDriverName("STANDARD");
        database.SetLoginPrompt(false);
        database.Params().Add("PATH=" + folder);
        database.Open();
        CreatePeople(table, folder, "PEOPLE");
        // Replaces the name CreatePeople gave the table, so that it is opened through the "work"
        // connection and its posts belong to that connection's transaction.
        table.SetDatabaseName("work");
        table.SetTableName("PEOPLE");
        table.Open();
        AppendPeople(table, {{1, "Ann"}, {2, "Bob"}});
    }

    // Posts an insert, an edit and a delete: 1 Ada, 2 Bob, 4 Dan.
    void Change() {
        AppendPeople(table, {{3, "Cid"}});
        table.First();  // 1 Ann
        table.Edit();
        table.FieldByName("Name").SetAsString("Ada");
        table.Post();
        table.Last();  // 3 Cid
        table.Delete();
        AppendPeople(table, {{4, "Dan"}});
    }

    // Comes before the table so that the table is destroyed first, while its database still
    // exists.
    TDatabase database{nullptr};
    TTable table{nullptr};
};

// Reads by path rather than through "work", so it shows what a reader outside the connection
// finds.
Rows RowsIn(const std::string& folder) {
    TTable reader(nullptr);
    reader.SetTableName(folder + "/PEOPLE");
    reader.Open();
    return RowsOf(reader);
}

class TransactionTest : public ::testing::Test {
  protected:
    void Change() { work_.Change(); }
    Rows RowsOnDisk() { return RowsIn(dir_.path()); }

    TempDir dir_;
    // Must follow dir_, whose path it needs when constructed, and precede the two references bound
    // to its members.
    Connection work_{dir_.path()};
    TDatabase& database_ = work_.database;
    TTable& table_ = work_.table;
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
        // Closing the table does not end the transaction: Commit and Rollback on the next line
        // still need one open, or they would raise.
        table_.Close();
        c.end(database_);
        EXPECT_FALSE(database_.InTransaction());
        EXPECT_EQ(RowsOnDisk(), c.rows);
        // Back to the rows before for the next case.
        if (!database_.Connected()) database_.Open();
        table_.Open();
        // Only the commit case has changes to take back: 4 Dan is deleted and Ada becomes Ann
        // again.
        if (c.rows == after) {
            table_.Last();
            table_.Delete();
            table_.First();
            table_.Edit();
            table_.FieldByName("Name").SetAsString("Ann");
            table_.Post();
        }
        ASSERT_EQ(RowsOf(table_), before);
    }
}

TEST_F(TransactionTest, CallsOutOfTurnAreRefused) {
    EXPECT_THROW(database_.Commit(), EDatabaseError);
    EXPECT_THROW(database_.Rollback(), EDatabaseError);
    database_.StartTransaction();
    EXPECT_THROW(database_.StartTransaction(), EDatabaseError);
    database_.Rollback();
    database_.Close();
    EXPECT_THROW(database_.StartTransaction(), EDatabaseError);
}

// The posts and the commit in a child killed at its n-th change to the disk
// (a write, a delete or a rename), for n = 1, 2, ... until it gets through:
// the table then holds every post of the transaction or none, checks clean
// and keeps no journal.
TEST(TransactionKill, AKillAtAnyStepOfThePostsOrTheCommitLeavesAllOrNone) {
    const Rows before = {"1\tAnn", "2\tBob"};
    const Rows after = {"1\tAda", "2\tBob", "4\tDan"};
    int none = 0, all = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at change " + std::to_string(n));
        TempDir dir;
        const bool finished = diduriza::testing::RunKilledChild([&] {
            // Built before the killing Env is in force, so creating the table and its first two
            // rows does not count towards n; counting starts with the transaction.
            Connection work(dir.path());
            diduriza::testing::KillingEnv env(diduriza::sys::Env::Default(), n,
                                              /*count_names=*/true);
            const diduriza::sys::ScopedEnv use(&env);
            work.database.StartTransaction();
            work.Change();
            work.database.Commit();
        });
        // This read opens the table after the kill, before the integrity and journal checks below,
        // so those judge the state that an opening leaves behind.
        const Rows rows = RowsIn(dir.path());
        if (rows == before) {
            // A child that got through has committed, so the old rows are acceptable only after a
            // kill. The new rows are acceptable either way, as a kill may also fall late in the
            // commit.
            ASSERT_FALSE(finished);
            ++none;
        } else {
            ASSERT_EQ(rows, after);
            ++all;
        }
        EXPECT_TRUE(diduriza::px::CheckIntegrity(dir.file("PEOPLE.DB")).problems.empty());
        EXPECT_FALSE(std::filesystem::exists(dir.file("~DZWPEOPLE.JNL")));
        if (finished) break;
        // Ends the loop with a failure if the child never gets through.
        ASSERT_LT(n, 5000);
    }
    EXPECT_GT(none, 0);
    EXPECT_GT(all, 0);
    // The last run finished without being killed, hence the minus one: if n = 40 is the first to
    // get through, there were 39 kill points.
    RecordProperty("kill_points", none + all - 1);
}

}  // namespace
