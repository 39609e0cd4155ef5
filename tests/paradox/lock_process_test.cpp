// Table locks between two processes: the forked peer has a session of its
// own, as another program would.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "paradox/errors.h"
#include "paradox/lock/lock_key.h"
#include "paradox/lock/lock_manager.h"
#include "system/env.h"
#include "tests/paradox/lock_peer.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/support/file_bytes.h"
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

// The write lock, the readers' lock and the record locks between processes.
class ChangeLockProcessTest : public LockProcessTest {
  protected:
    void SetUp() override {
        // A folder where writers of ours have been: readers lock too.
        testing::WriteBytes(dir_.file(kLockFileName), "");
        locks_.SetWaitTime(std::chrono::milliseconds(100));
        ASSERT_EQ(peer_.SetWait(100), DBIERR_NONE);
    }
    EngineError Refusal(const std::function<void()>& action) {
        try {
            action();
        } catch (const EngineError& error) {
            return error;
        }
        ADD_FAILURE() << "the lock was granted";
        return EngineError(DBIERR_NONE, {});
    }
    std::string TablePath(const std::string& table) const { return dir_.file(table); }
};

TEST_F(ChangeLockProcessTest, OneWriterAtATimeTheOtherWaitsABoundedTimeThenGetsTheLockError) {
    ASSERT_EQ(peer_.Write(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    const auto started = std::chrono::steady_clock::now();
    const EngineError refused = Refusal([&] { (void)locks_.AcquireWrite(dir_.path(), "customer"); });
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    EXPECT_EQ(refused.code(), DBIERR_FILELOCKED);
    EXPECT_EQ(std::string(refused.what()), "File is locked.");
    ASSERT_FALSE(refused.context().empty());
    EXPECT_EQ(refused.context()[0], "Table: " + TablePath("customer.DB"));
    // Another table of the folder is free, and the writer's lock keeps no
    // open out: readers and other openers go on beside a change.
    EXPECT_TRUE(locks_.AcquireWrite(dir_.path(), "ORDERS").held());
    EXPECT_EQ(OpenHere("CUSTOMER"), DBIERR_NONE);
    EXPECT_TRUE(locks_.AcquireRead(dir_.path(), "CUSTOMER").held());
    ASSERT_EQ(peer_.EndWrite(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_TRUE(locks_.AcquireWrite(dir_.path(), "CUSTOMER").held());
}

TEST_F(ChangeLockProcessTest, ADeadWritersLocksAreGone) {
    ASSERT_EQ(peer_.Write(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    ASSERT_EQ(peer_.Exclude(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    ASSERT_EQ(peer_.LockRecord(dir_.path(), "CUSTOMER", "key 1"), DBIERR_NONE);
    EXPECT_EQ(CodeOf([&] { (void)locks_.AcquireRead(dir_.path(), "CUSTOMER"); }),
              DBIERR_FILELOCKED);
    peer_.Kill();
    EXPECT_TRUE(locks_.AcquireRead(dir_.path(), "CUSTOMER").held());
    WriteLock write = locks_.AcquireWrite(dir_.path(), "CUSTOMER");
    write.ExcludeReaders();
    EXPECT_TRUE(locks_.AcquireRecord(dir_.path(), "CUSTOMER", "key 1").held());
}

TEST_F(ChangeLockProcessTest, AWriterKeepsReadersOffOnlyWhileItWrites) {
    ASSERT_EQ(peer_.Read(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    WriteLock write = locks_.AcquireWrite(dir_.path(), "CUSTOMER");
    // A reader reading now: the writer waits for it, a bounded time.
    EXPECT_EQ(Refusal([&] { write.ExcludeReaders(); }).code(), DBIERR_FILELOCKED);
    ASSERT_EQ(peer_.EndRead(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    write.ExcludeReaders();
    EXPECT_EQ(peer_.Read(dir_.path(), "CUSTOMER"), DBIERR_FILELOCKED);
    EXPECT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);  // opens still go on
    write.ReadmitReaders();
    EXPECT_EQ(peer_.Read(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    // A reader does not keep the next change from starting, only from writing.
    EXPECT_EQ(peer_.EndRead(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    write.Release();
    EXPECT_EQ(peer_.Write(dir_.path(), "CUSTOMER"), DBIERR_NONE);
}

TEST_F(ChangeLockProcessTest, ARecordLockKeepsOtherUsersOffThatRecordAlone) {
    ASSERT_EQ(peer_.LockRecord(dir_.path(), "CUSTOMER", "key 1"), DBIERR_NONE);
    const EngineError refused =
        Refusal([&] { (void)locks_.AcquireRecord(dir_.path(), "Customer.db", "key 1"); });
    EXPECT_EQ(refused.code(), DBIERR_LOCKED);
    EXPECT_EQ(std::string(refused.what()), "Record locked by another user.");
    ASSERT_FALSE(refused.context().empty());
    EXPECT_EQ(refused.context()[0], "Table: " + TablePath("Customer.DB"));
    EXPECT_TRUE(locks_.AcquireRecord(dir_.path(), "CUSTOMER", "key 2").held());
    EXPECT_TRUE(locks_.AcquireRecord(dir_.path(), "ORDERS", "key 1").held());
    // Another connection of the same program is another user too.
    const RecordLock mine = locks_.AcquireRecord(dir_.path(), "CUSTOMER", "key 3");
    EXPECT_EQ(CodeOf([&] { (void)locks_.AcquireRecord(dir_.path(), "CUSTOMER", "key 3"); }),
              DBIERR_LOCKED);
    // The table stays writable: a record lock is no table lock.
    EXPECT_TRUE(locks_.AcquireWrite(dir_.path(), "CUSTOMER").held());
}

// Programs of the original engine on a shared folder lock their own lock
// files; a write, a copy onto the table and the repair's lock are refused
// while they do, and a file of those names that nobody locks is no obstacle.
TEST_F(ChangeLockProcessTest, TheOriginalEnginesLockedFilesRefuseWritesCopiesAndRepairs) {
    for (const char* file : {"PARADOX.LCK", "customer.lck", "PdoxUsrs.Net"}) {
        SCOPED_TRACE(file);
        TempDir folder;
        const std::string path = folder.file(file);
        testing::WriteBytes(path, "");
        // Stale: left by a program that ended.
        EXPECT_TRUE(locks_.AcquireWrite(folder.path(), "CUSTOMER").held());
        EXPECT_TRUE(locks_.AcquireExclusive(folder.path(), "CUSTOMER").held());
        locks_.AcquirePersistent(folder.path(), "CUSTOMER");
        locks_.ReleasePersistent(folder.path(), "CUSTOMER");

        ASSERT_EQ(peer_.HoldFileLock(path), DBIERR_NONE);
        const std::string why =
            "the table is in use by another program: " + std::string(file) + " is locked";
        for (const std::function<void()>& action : std::vector<std::function<void()>>{
                 [&] { (void)locks_.AcquireWrite(folder.path(), "CUSTOMER"); },
                 [&] { (void)locks_.AcquireExclusive(folder.path(), "CUSTOMER"); },
                 [&] { locks_.AcquirePersistent(folder.path(), "CUSTOMER"); }}) {
            const EngineError refused = Refusal(action);
            EXPECT_EQ(refused.code(), DBIERR_FILELOCKED);
            ASSERT_EQ(refused.context().size(), 2u);
            EXPECT_EQ(refused.context()[1], why);
        }
        // The file is only tested, never read or written.
        EXPECT_EQ(testing::ReadBytes(path), "");
        // Another table's own lock file is no concern of this one.
        if (std::string(file) == "customer.lck") {
            EXPECT_TRUE(locks_.AcquireWrite(folder.path(), "ORDERS").held());
        }
    }
}

}  // namespace
}  // namespace diduriza::px
