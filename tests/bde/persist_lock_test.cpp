// DbiAcqPersistTableLock / DbiRelPersistTableLock as the repair uses them:
// taken through one connection, released through another.
#include <gtest/gtest.h>

#include <filesystem>

#include "engines/idapi.h"
#include "paradox/table.h"
#include "paradox/errors.h"
#include "tests/bde/bde_fixture.h"
#include "tests/paradox/lock_peer.h"

namespace diduriza::testing {
namespace {

// Acquire and Release each open a connection and drop it on return, so a lock taken here cannot
// depend on the connection it came through. The folder has no CUSTOMER table in it: the tests of
// this class lock a name, not an existing file.
class PersistLockTest : public BdeTest {
  protected:
    DBIResult Acquire(const char* table) {
        auto database = Connect();
        return DbiAcqPersistTableLock(database->Handle(), table, "PARADOX");
    }
    DBIResult Release(const char* table) {
        auto database = Connect();
        return DbiRelPersistTableLock(database->Handle(), table, "PARADOX");
    }

    LockPeer peer_;  // another user of the table, forked before any lock here
};

TEST_F(PersistLockTest, LockOutlivesItsConnectionAndKeepsOthersAwayUntilReleased) {
    ASSERT_EQ(Acquire("CUSTOMER"), DBIERR_NONE);
    // An open and a second persistent lock are refused with different codes.
    EXPECT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), px::DBIERR_FILELOCKED);
    // Another case and an added extension still mean the same table, as does the spelling in the
    // release below.
    EXPECT_EQ(peer_.Persist(dir_.path(), "customer.db"), px::DBIERR_LOCKED);
    EXPECT_EQ(Release("Customer"), DBIERR_NONE);
    EXPECT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    // One release was enough; there is nothing left to give back.
    EXPECT_NE(Release("CUSTOMER"), DBIERR_NONE);
}

TEST_F(PersistLockTest, RequestIsRefusedWhileAnotherUserHasTheTableOpenAndGrantedOnRetry) {
    ASSERT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    // The refused request must leave nothing behind, or the retry after the peer's Close could not
    // succeed.
    EXPECT_NE(Acquire("CUSTOMER"), DBIERR_NONE);
    ASSERT_EQ(peer_.Close(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(Acquire("CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(Release("CUSTOMER"), DBIERR_NONE);
}

// The whole way: the persistent lock taken through the engine function keeps
// another process's open of the table out, while the holder's own opens go on.
class PersistLockOpenTest : public PersistLockTest {
  protected:
    // The copies keep their lower-case extensions while the tests ask for CUSTOMER.DB, so opening
    // the table also relies on a name match that ignores case.
    PersistLockOpenTest() {
        for (const char* ext : {"db", "px", "xg0", "yg0"}) {
            std::filesystem::copy_file(
                SamplePath(std::string("radstudio-10.4-dbdemos/customer.") + ext),
                dir_.file(std::string("CUSTOMER.") + ext));
        }
    }
};

TEST_F(PersistLockOpenTest, AnotherProcessOpensTheTableOnlyOnceTheLockIsReleased) {
    ASSERT_EQ(Acquire("CUSTOMER.DB"), DBIERR_NONE);
    EXPECT_EQ(peer_.OpenTable(dir_.path(), "CUSTOMER.DB"), px::DBIERR_FILELOCKED);
    // The process that holds the lock can still open the table; the sample has 55 records.
    EXPECT_EQ(px::Table::Open(dir_.file("CUSTOMER.DB"))->Info().record_count, 55u);
    EXPECT_EQ(Release("CUSTOMER.DB"), DBIERR_NONE);
    EXPECT_EQ(peer_.OpenTable(dir_.path(), "CUSTOMER.DB"), DBIERR_NONE);
}

TEST_F(PersistLockOpenTest, TheLockOfAKilledProcessIsGone) {
    // A peer of its own, because the test kills it; the fixture's peer_ takes no part here.
    LockPeer holder;  // forked before this process holds anything in the folder
    ASSERT_EQ(holder.Persist(dir_.path(), "CUSTOMER.DB"), DBIERR_NONE);
    try {
        px::Table::Open(dir_.file("CUSTOMER.DB"));
        // Reached only when the open did not throw. It records the failure without leaving the
        // test, so the holder is still killed below.
        ADD_FAILURE() << "opened while another process held the lock";
    } catch (const px::EngineError& error) {
        EXPECT_EQ(error.code(), px::DBIERR_FILELOCKED);
    }
    // The holder ends without a release, so the next open succeeds only if the lock goes away with
    // its process.
    holder.Kill();
    EXPECT_EQ(px::Table::Open(dir_.file("CUSTOMER.DB"))->Info().record_count, 55u);
}

TEST_F(PersistLockTest, BadArgumentsGiveCodesNotExceptions) {
    auto database = Connect();
    // Kept as a plain value so that it can be passed again after Close.
    hDBIDb handle = database->Handle();
    EXPECT_EQ(DbiAcqPersistTableLock(nullptr, "CUSTOMER", "PARADOX"), px::DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiAcqPersistTableLock(handle, nullptr, "PARADOX"), px::DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiAcqPersistTableLock(handle, "", "PARADOX"), px::DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiAcqPersistTableLock(handle, "CUSTOMER", "DBASE"), px::DBIERR_UNKNOWNTBLTYPE);
    // The arguments are valid here, and the refusal comes from there being no lock: none of the
    // calls above may have left one.
    EXPECT_EQ(DbiRelPersistTableLock(handle, "CUSTOMER", "PARADOX"), px::DBIERR_NOTLOCKED);
    database->Close();
    // A closed connection's handle is looked up, never followed.
    EXPECT_EQ(DbiAcqPersistTableLock(handle, "CUSTOMER", "PARADOX"), px::DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiRelPersistTableLock(handle, "CUSTOMER", "PARADOX"), px::DBIERR_INVALIDHNDL);
}

}  // namespace
}  // namespace diduriza::testing
