// An editor holds the table's open lock while it lives: another process's
// exclusive lock keeps it from opening, and it keeps another process from
// taking one.
#include <gtest/gtest.h>

#include "tests/paradox/edit_fixture.h"
#include "tests/paradox/lock_peer.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::editing;

TEST(EditLock, AnotherProcesssExclusiveLockKeepsTheEditorOut) {
    testing::TempDir dir;
    const std::string db = CreatePeople(dir.path());
    testing::LockPeer peer;
    ASSERT_EQ(peer.Persist(dir.path(), "PEOPLE"), DBIERR_NONE);
    try {
        (void)TableEditor::Open(db);
        ADD_FAILURE() << "the editor opened a table another process holds";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_FILELOCKED);
    }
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

}  // namespace
}  // namespace diduriza::px
