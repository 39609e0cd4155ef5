// DbiAcqPersistTableLock / DbiRelPersistTableLock as the repair uses them:
// taken through one connection, released through another.
#include <gtest/gtest.h>

#include "engines/idapi.h"
#include "paradox/errors.h"
#include "tests/bde/bde_fixture.h"
#include "tests/paradox/lock_peer.h"

namespace diduriza::testing {
namespace {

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
    EXPECT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), px::DBIERR_FILELOCKED);
    EXPECT_EQ(peer_.Persist(dir_.path(), "customer.db"), px::DBIERR_LOCKED);
    EXPECT_EQ(Release("Customer"), DBIERR_NONE);
    EXPECT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_NE(Release("CUSTOMER"), DBIERR_NONE);
}

TEST_F(PersistLockTest, RequestIsRefusedWhileAnotherUserHasTheTableOpenAndGrantedOnRetry) {
    ASSERT_EQ(peer_.Open(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_NE(Acquire("CUSTOMER"), DBIERR_NONE);
    ASSERT_EQ(peer_.Close(dir_.path(), "CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(Acquire("CUSTOMER"), DBIERR_NONE);
    EXPECT_EQ(Release("CUSTOMER"), DBIERR_NONE);
}

TEST_F(PersistLockTest, BadArgumentsGiveCodesNotExceptions) {
    auto database = Connect();
    hDBIDb handle = database->Handle();
    EXPECT_EQ(DbiAcqPersistTableLock(nullptr, "CUSTOMER", "PARADOX"), px::DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiAcqPersistTableLock(handle, nullptr, "PARADOX"), px::DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiAcqPersistTableLock(handle, "", "PARADOX"), px::DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiAcqPersistTableLock(handle, "CUSTOMER", "DBASE"), px::DBIERR_UNKNOWNTBLTYPE);
    EXPECT_EQ(DbiRelPersistTableLock(handle, "CUSTOMER", "PARADOX"), px::DBIERR_NOTLOCKED);
    database->Close();
    // A closed connection's handle is looked up, never followed.
    EXPECT_EQ(DbiAcqPersistTableLock(handle, "CUSTOMER", "PARADOX"), px::DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiRelPersistTableLock(handle, "CUSTOMER", "PARADOX"), px::DBIERR_INVALIDHNDL);
}

}  // namespace
}  // namespace diduriza::testing
