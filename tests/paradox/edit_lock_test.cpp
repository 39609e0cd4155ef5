// An editor holds the table's open lock while it lives: another process's
// exclusive lock keeps it from opening, and it keeps another process from
// taking one. A change holds the table's write lock only while it writes:
// other processes' opens do not stand in its way, another's change makes it
// wait a bounded time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/paradox/edit_fixture.h"
#include "tests/paradox/lock_peer.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::editing;

class EditLock : public ::testing::Test {
  protected:
    testing::TempDir dir;
    const std::string db = CreatePeople(dir.path());
    testing::LockPeer peer;  // forked once the table is there
};

TableEditor::Row Person(int id, const std::string& name) {
    ModelRow r;
    r.id = id;
    r.name = name;
    return RowOf(r);
}

TEST_F(EditLock, AnotherProcesssExclusiveLockKeepsTheEditorOut) {
    ASSERT_EQ(peer.Persist(dir.path(), "PEOPLE"), DBIERR_NONE);
    EXPECT_EQ(testing::CodeOf([&] { (void)TableEditor::Open(db); }), DBIERR_FILELOCKED)
        << "the editor opened a table another process holds";
}

TEST_F(EditLock, AnOpenEditorKeepsAnotherProcessFromLockingTheTable) {
    {
        auto editor = TableEditor::Open(db);
        EXPECT_EQ(peer.Persist(dir.path(), "PEOPLE"), DBIERR_LOCKED);
    }
    EXPECT_EQ(peer.Persist(dir.path(), "PEOPLE"), DBIERR_NONE);
}

TEST_F(EditLock, AChangeGoesOnWhileAnotherProcessHasTheTableOpen) {
    auto editor = TableEditor::Open(db);
    ASSERT_EQ(peer.OpenTable(dir.path(), "PEOPLE.DB"), DBIERR_NONE);
    editor->Insert(Person(1, "A"));
    EXPECT_EQ(ReadRows(db).size(), 1u);
    // The change gave its write lock back: the other process may write now.
    EXPECT_EQ(peer.Write(dir.path(), "PEOPLE"), DBIERR_NONE);
    EXPECT_EQ(peer.EndWrite(dir.path(), "PEOPLE"), DBIERR_NONE);
}

TEST_F(EditLock, AChangeWaitsForAnotherProcesssChangeABoundedTime) {
    auto editor = TableEditor::Open(db);
    ASSERT_EQ(peer.Write(dir.path(), "PEOPLE"), DBIERR_NONE);
    LockManager& locks = LockManager::Instance();
    const auto wait = locks.WaitTime();
    locks.SetWaitTime(std::chrono::milliseconds(100));
    try {
        editor->Insert(Person(1, "A"));
        ADD_FAILURE() << "a change went on beside another process's change";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.code(), DBIERR_FILELOCKED);
        ASSERT_FALSE(error.context().empty());
        EXPECT_EQ(error.context()[0], "Table: " + db);
    }
    locks.SetWaitTime(wait);
    ASSERT_EQ(peer.EndWrite(dir.path(), "PEOPLE"), DBIERR_NONE);
    editor->Insert(Person(1, "A"));  // a refused lock left the editor usable
    EXPECT_EQ(ReadRows(db).size(), 1u);
}

TEST_F(EditLock, AnEditorReadsTheTableAgainAfterAnotherProcesssChange) {
    auto mine = TableEditor::Open(db);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        try {
            TableEditor::Open(db)->Insert(Person(1, "A"));
            status = 0;
        } catch (...) {
        }
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    // Written over the other's change, the stale image would lose its row.
    mine->Insert(Person(2, "B"));
    EXPECT_EQ(ReadRows(db).size(), 2u);
    // A change by position after another's is refused: positions may have moved.
    {
        auto other = TableEditor::Open(db);
        other->Delete(0);
    }
    EXPECT_EQ(testing::CodeOf([&] { mine->Delete(0); }), DBIERR_RECNOTFOUND);
    EXPECT_EQ(ReadRows(db).size(), 1u);
}

}  // namespace
}  // namespace diduriza::px
