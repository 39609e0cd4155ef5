// An editor holds the table's open lock while it lives: another process's
// exclusive lock keeps it from opening, and it keeps another process from
// taking one. A change holds the table exclusively, so it waits while
// another process has the table open.
#include <gtest/gtest.h>

#include "tests/paradox/edit_fixture.h"
#include "tests/paradox/lock_peer.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::editing;

TEST(EditLock, AnotherProcesssExclusiveLockKeepsTheEditorOut) {
    testing::TempDir dir;
    const std::string db = CreatePeople(dir.path());
    testing::LockPeer peer;
    ASSERT_EQ(peer.Persist(dir.path(), "PEOPLE"), DBIERR_NONE);
    EXPECT_EQ(testing::CodeOf([&] { (void)TableEditor::Open(db); }), DBIERR_FILELOCKED)
        << "the editor opened a table another process holds";
}

TEST(EditLock, AnOpenEditorKeepsAnotherProcessFromLockingTheTable) {
    testing::TempDir dir;
    const std::string db = CreatePeople(dir.path());
    testing::LockPeer peer;
    {
        auto editor = TableEditor::Open(db);
        EXPECT_EQ(peer.Persist(dir.path(), "PEOPLE"), DBIERR_LOCKED);
    }
    EXPECT_EQ(peer.Persist(dir.path(), "PEOPLE"), DBIERR_NONE);
}

TEST(EditLock, AChangeIsRefusedWhileAnotherProcessHasTheTableOpen) {
    testing::TempDir dir;
    const std::string db = CreatePeople(dir.path());
    testing::LockPeer peer;
    auto editor = TableEditor::Open(db);
    ASSERT_EQ(peer.Open(dir.path(), "PEOPLE"), DBIERR_NONE);
    ModelRow r;
    r.id = 1;
    r.name = "A";
    EXPECT_EQ(testing::CodeOf([&] { editor->Insert(RowOf(r)); }), DBIERR_LOCKED)
        << "a change went on while another process had the table open";
    ASSERT_EQ(peer.Close(dir.path(), "PEOPLE"), DBIERR_NONE);
    editor->Insert(RowOf(r));  // a refused lock left the editor usable
    editor.reset();
    EXPECT_EQ(ReadRows(db).size(), 1u);
    // The change gave its lock back: the other process may lock the table now.
    EXPECT_EQ(peer.Persist(dir.path(), "PEOPLE"), DBIERR_NONE);
}

}  // namespace
}  // namespace diduriza::px
