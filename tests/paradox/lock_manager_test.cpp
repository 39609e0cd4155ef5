// The session's own view of its table locks: what it lets itself do, how it
// names tables and directories, and directories where no lock file can live.
#include "paradox/lock/lock_manager.h"

#include <gtest/gtest.h>

#include <functional>

#include "paradox/errors.h"
#include "paradox/lock/lock_key.h"
#include "system/env.h"
#include "system/fault_env.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using diduriza::testing::CodeOf;
using diduriza::testing::TempDir;

// Each test gets a new fixture, so it starts with an empty folder and a manager that holds
// nothing.
class LockManagerTest : public ::testing::Test {
  protected:
    TempDir dir_;
    // Declared after the folder because members are destroyed in reverse order: the manager goes
    // before the directory its lock file lives in.
    LockManager locks_{sys::Env::Default()};
};

TEST_F(LockManagerTest, OwnOpensGoOnUnderTheSessionsPersistentLock) {
    locks_.AcquirePersistent(dir_.path(), "CUSTOMER");
    TableLock first = locks_.AcquireOpen(dir_.path(), "CUSTOMER");
    // A different spelling on purpose: "customer.db" and "CUSTOMER" both reduce to the key
    // CUSTOMER, so this open meets the same persistent lock.
    TableLock second = locks_.AcquireOpen(dir_.path(), "customer.db");
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(second.held());
    // Both opens must be given back before the exclusive request below, since an open of the
    // session itself refuses it with DBIERR_TABLEOPEN.
    first.Release();
    second.Release();
    // A whole-table operation of the session also goes on under it.
    TableLock operation = locks_.AcquireExclusive(dir_.path(), "CUSTOMER");
    EXPECT_TRUE(operation.held());
    operation.Release();
    locks_.ReleasePersistent(dir_.path(), "CUSTOMER");
    EXPECT_FALSE(locks_.HoldsPersistent(dir_.path(), "CUSTOMER"));
}

TEST_F(LockManagerTest, PersistentLockOutlivesItsCallerAndNeedsOneReleasePerAcquire) {
    locks_.AcquirePersistent(dir_.path(), "ORDERS");
    locks_.AcquirePersistent(dir_.path(), "orders");
    // Holds are counted per table key, whatever the spelling: two acquires make 2, this release
    // leaves 1, the next leaves 0, and a third throws DBIERR_NOTLOCKED.
    locks_.ReleasePersistent(dir_.path(), "Orders.DB");
    EXPECT_TRUE(locks_.HoldsPersistent(dir_.path(), "ORDERS"));
    locks_.ReleasePersistent(dir_.path(), "ORDERS");
    EXPECT_FALSE(locks_.HoldsPersistent(dir_.path(), "ORDERS"));
    EXPECT_EQ(CodeOf([&] { locks_.ReleasePersistent(dir_.path(), "ORDERS"); }), DBIERR_NOTLOCKED);
}

TEST_F(LockManagerTest, TableNamesAndDirectorySpellingsMeetOnOneLock) {
    locks_.AcquirePersistent(dir_.path() + "/", "Parts.db");
    EXPECT_TRUE(locks_.HoldsPersistent(dir_.path() + "/./", "PARTS"));
    // A directory inside the table name is dropped and the directory argument decides, so
    // "/elsewhere/parts" still means PARTS in this folder.
    EXPECT_TRUE(locks_.HoldsPersistent(dir_.path(), "/elsewhere/parts"));
    EXPECT_FALSE(locks_.HoldsPersistent(dir_.path(), "PARTS2"));
    locks_.ReleasePersistent(dir_.path(), "PARTS");
}

TEST_F(LockManagerTest, WholeTableOperationsAreRefusedUnderTheSessionsOwnOpen) {
    TableLock open = locks_.AcquireOpen(dir_.path(), "CUSTOMER");
    // The code tells who is in the way: DBIERR_TABLEOPEN for the session's own open,
    // DBIERR_FILEBUSY for its own whole-table operation.
    EXPECT_EQ(CodeOf([&] { (void)locks_.AcquireExclusive(dir_.path(), "CUSTOMER"); }),
              DBIERR_TABLEOPEN);
    open.Release();
    TableLock operation = locks_.AcquireExclusive(dir_.path(), "CUSTOMER");
    EXPECT_EQ(CodeOf([&] { (void)locks_.AcquireOpen(dir_.path(), "CUSTOMER"); }), DBIERR_FILEBUSY);
    EXPECT_EQ(CodeOf([&] { (void)locks_.AcquireExclusive(dir_.path(), "CUSTOMER"); }),
              DBIERR_FILEBUSY);
    // Other tables of the directory are not affected.
    EXPECT_TRUE(locks_.AcquireOpen(dir_.path(), "ORDERS").held());
}

// A moved-from token holds nothing, and a second Release does nothing. The exclusive lock at the
// end proves the count is back to zero, as a leftover open would refuse it.
TEST_F(LockManagerTest, TokensGiveTheirHoldBackOnceWhenMoved) {
    TableLock a = locks_.AcquireOpen(dir_.path(), "CUSTOMER");
    TableLock b = std::move(a);
    EXPECT_FALSE(a.held());
    a = std::move(b);
    a.Release();
    a.Release();
    EXPECT_TRUE(locks_.AcquireExclusive(dir_.path(), "CUSTOMER").held());
}

TEST_F(LockManagerTest, LockFileIsMadeInTheTablesDirectory) {
    locks_.AcquirePersistent(dir_.path(), "CUSTOMER");
    EXPECT_TRUE(sys::Env::Default()->Exists(dir_.file(kLockFileName)));
    locks_.ReleasePersistent(dir_.path(), "CUSTOMER");
}

TEST_F(LockManagerTest, AReaderMakesNoLockFileAndTheFirstWriterTakesItsOpenAlong) {
    TableLock reader = locks_.AcquireOpen(dir_.path(), "CUSTOMER", /*make_lock_file=*/false);
    TableLock reading = locks_.AcquireRead(dir_.path(), "CUSTOMER");
    EXPECT_TRUE(reader.held() && reading.held());
    EXPECT_FALSE(sys::Env::Default()->Exists(dir_.file(kLockFileName)));
    // With the read lock gone, the open alone is left on CUSTOMER, so the refusal below can come
    // from nothing else.
    reading.Release();
    // A writer of this process makes the file; the reader's open is on it
    // from then on, so another process cannot take the table over.
    WriteLock write = locks_.AcquireWrite(dir_.path(), "ORDERS");
    EXPECT_TRUE(sys::Env::Default()->Exists(dir_.file(kLockFileName)));
    // This relies on locks belonging to the open descriptor rather than to the process; otherwise
    // two managers in one program would not conflict.
    LockManager other(sys::Env::Default());  // another process's descriptors
    EXPECT_EQ(CodeOf([&] { (void)other.AcquireExclusive(dir_.path(), "CUSTOMER"); }),
              DBIERR_FILELOCKED);
    // The write lock on ORDERS is still held here, yet it does not stand in the way of CUSTOMER.
    reader.Release();
    EXPECT_TRUE(other.AcquireExclusive(dir_.path(), "CUSTOMER").held());
}

TEST_F(LockManagerTest, MissingDirectoryAndEmptyNameAreRefused) {
    EXPECT_EQ(CodeOf([&] { (void)locks_.AcquireOpen(dir_.file("missing"), "CUSTOMER"); }),
              DBIERR_INVALIDDIR);
    // Without its extension ".DB" leaves an empty name, which could identify no table.
    EXPECT_EQ(CodeOf([&] { locks_.AcquirePersistent(dir_.path(), ".DB"); }),
              DBIERR_INVALIDTABLENAME);
}

// A directory where the lock file cannot be created, as on read-only media.
TEST(LockManagerReadOnlyTest, OpensWorkWithoutLockFileButExclusiveLocksAreRefused) {
    TempDir dir;
    sys::FaultEnv env(sys::Env::Default());
    // From the first open on, each one made through this environment fails with access denied.
    env.FailNth(sys::FaultOp::kOpen, 1, /*persistent=*/true, sys::StatusCode::kAccessDenied);
    LockManager locks(&env);
    TableLock open = locks.AcquireOpen(dir.path(), "CUSTOMER");
    EXPECT_TRUE(open.held());
    EXPECT_EQ(CodeOf([&] { locks.AcquirePersistent(dir.path(), "CUSTOMER"); }), DBIERR_READONLYDIR);
    // ORDERS has no open here, so the refusal comes from the directory and not from the session's
    // own hold on CUSTOMER.
    EXPECT_EQ(CodeOf([&] { (void)locks.AcquireExclusive(dir.path(), "ORDERS"); }),
              DBIERR_READONLYDIR);
    // Asked of the real environment, past the injected faults.
    EXPECT_FALSE(sys::Env::Default()->Exists(dir.file(kLockFileName)));
}

TEST(LockKeyTest, KeyIsTheUpperCasedBaseNameAndOffsetsDiffer) {
    EXPECT_EQ(TableLockKey("/data/Orders.db"), "ORDERS");
    EXPECT_EQ(TableLockKey("orders"), "ORDERS");
    EXPECT_EQ(LockOffset("ORDERS"), LockOffset(TableLockKey("orders.DB")));
    EXPECT_NE(LockOffset("ORDERS"), LockOffset("ORDER"));
    // Table locks stay below 2^62 and record locks start there, so the two kinds can never share a
    // byte.
    EXPECT_LT(LockOffset("ORDERS"), uint64_t{1} << 62);
    EXPECT_TRUE(IsLockFileName("pdoxusrs.lck"));
    EXPECT_TRUE(IsLockFileName("PARADOX.LCK"));
    EXPECT_TRUE(IsLockFileName("PdoxUsrs.Net"));
    EXPECT_TRUE(IsLockFileName(kLockFileName));
    // The base name alone is not enough: with a .DB extension it is an ordinary table.
    EXPECT_FALSE(IsLockFileName("PDOXUSRS.DB"));
    // A table's four bytes, then the record locks above them all.
    EXPECT_EQ(LockOffset("ORDERS") % kTableBytes, 0u);
    // Offsets are multiples of kTableBytes, so a table at offset 4k owns 4k to 4k+3, its read byte
    // being the last, and the next table can start at 4k+4 without overlap.
    EXPECT_EQ(LockOffset("ORDERS", TableByte::kRead), LockOffset("ORDERS") + 3);
    EXPECT_GE(RecordLockOffset("ORDERS", "key"), uint64_t{1} << 62);
    // Both pairs join to "ORDERSAB", so the offset must also depend on where the table name ends
    // and the record's identity begins.
    EXPECT_NE(RecordLockOffset("ORDERS", "AB"), RecordLockOffset("ORDERSA", "B"));
}

}  // namespace
}  // namespace diduriza::px
