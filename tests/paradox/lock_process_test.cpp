// Table locks between two processes: the forked peer has a session of its
// own, as another program would.
#include <gtest/gtest.h>

#include <functional>

#include "paradox/errors.h"
#include "paradox/lock/lock_manager.h"
#include "system/env.h"
#include "tests/paradox/lock_peer.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using diduriza::testing::CodeOf;
using diduriza::testing::LockPeer;
using diduriza::testing::TempDir;

class LockProcessTest : public ::testing::Test {
  protected:
    DBIResult OpenHere(const std::string& table) {
        return CodeOf([&] { (void)locks_.AcquireOpen(dir_.path(), table); });
    }

    TempDir dir_;
    LockPeer peer_;  // forked before this process takes any lock
    LockManager locks_{sys::Env::Default()};
};

TEST_F(LockProcessTest, PersistentLockKeepsOtherProcessOutUntilReleased) {
    ASSERT_EQ(peer_.Persist(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(OpenHere("CUSTOMER"), DBIERR_FILELOCKED);
    EXPECT_EQ(OpenHere("customer.db"), DBIERR_FILELOCKED);
    EXPECT_EQ(CodeOf([&] { locks_.AcquirePersistent(dir_.path(), "Customer"); }), DBIERR_LOCKED);
    // The holder's own opens go on, and other tables are free.
    EXPECT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(peer_.Close(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(OpenHere("ORDERS"), DBIERR_NONE);

    ASSERT_EQ(peer_.Release(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(OpenHere("CUSTOMER"), DBIERR_NONE);
}

TEST_F(LockProcessTest, OwnOpenDuringPersistentLockStillExcludesOthersAfterTheOpenCloses) {
    ASSERT_EQ(peer_.Persist(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    ASSERT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    ASSERT_EQ(peer_.Close(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(OpenHere("CUSTOMER"), DBIERR_FILELOCKED);
    // Released while its own open is still there: back to a shared lock.
    ASSERT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    ASSERT_EQ(peer_.Release(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(OpenHere("CUSTOMER"), DBIERR_NONE);
}

TEST_F(LockProcessTest, LockOfAProcessThatWasKilledIsGone) {
    ASSERT_EQ(peer_.Persist(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    ASSERT_EQ(OpenHere("CUSTOMER"), DBIERR_FILELOCKED);
    peer_.Kill();
    EXPECT_EQ(OpenHere("CUSTOMER"), DBIERR_NONE);
    locks_.AcquirePersistent(dir_.path(), "CUSTOMER");
    locks_.ReleasePersistent(dir_.path(), "CUSTOMER");
}

TEST_F(LockProcessTest, SharedOpensOfTwoProcessesCoexistAndKeepPersistentLocksOut) {
    ASSERT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    TableLock mine = locks_.AcquireOpen(dir_.path(), "CUSTOMER");
    EXPECT_EQ(CodeOf([&] { locks_.AcquirePersistent(dir_.path(), "CUSTOMER"); }), DBIERR_LOCKED);
    EXPECT_EQ(CodeOf([&] { (void)locks_.AcquireExclusive(dir_.path(), "ORDERS.DB"); }),
              DBIERR_NONE);
    mine.Release();
    EXPECT_EQ(CodeOf([&] { (void)locks_.AcquireExclusive(dir_.path(), "CUSTOMER"); }),
              DBIERR_FILELOCKED);
    // A refused request leaves nothing behind: the peer still opens.
    EXPECT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(peer_.Close(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(peer_.Close(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    locks_.AcquirePersistent(dir_.path(), "CUSTOMER");
    EXPECT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_FILELOCKED);
    EXPECT_EQ(peer_.Persist(dir_.path(), "CUSTOMER"), DBIERR_LOCKED);
    locks_.ReleasePersistent(dir_.path(), "CUSTOMER");
    EXPECT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
}

TEST_F(LockProcessTest, RefusedUpgradeKeepsTheSharedLock) {
    TableLock mine = locks_.AcquireOpen(dir_.path(), "CUSTOMER");
    ASSERT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    ASSERT_EQ(CodeOf([&] { locks_.AcquirePersistent(dir_.path(), "CUSTOMER"); }), DBIERR_LOCKED);
    ASSERT_EQ(peer_.Close(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    // Still open here, shared: the peer can join but cannot take it over.
    EXPECT_EQ(peer_.Persist(dir_.path(), "CUSTOMER"), DBIERR_LOCKED);
}

}  // namespace
}  // namespace diduriza::px
