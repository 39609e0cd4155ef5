// DbiCopyTable over a real table family.
#include <gtest/gtest.h>

#include "engines/idapi.h"
#include "paradox/errors.h"
#include "tests/bde/bde_fixture.h"
#include "tests/paradox/family_fixture.h"

namespace diduriza::testing {
namespace {

class CopyTableTest : public BdeTest {
  protected:
    // BACKUP starts as a different table, with an X02 file for which CUSTOMER has no counterpart,
    // so an overwriting copy has both contents to replace and a leftover to remove.
    CopyTableTest() {
        const std::string db = "paradoxdriver-testdata/db/";
        for (const char* ext : {"DB", "PX", "X06", "Y06", "MB"}) {
            WriteBytes(dir_.file(std::string("CUSTOMER.") + ext),
                       ReadBytes(SamplePath(db + "CUSTOMER." + ext)));
        }
        WriteBytes(dir_.file("BACKUP.DB"), ReadBytes(SamplePath(db + "AREACODE.DB")));
        WriteBytes(dir_.file("BACKUP.X02"), "a stale index");
    }

    DBIResult Copy(BOOL overwrite, const char* source, const char* destination) {
        // Each copy runs on a connection of its own, which goes away when the function returns.
        auto database = Connect();
        char driver[8] = "PARADOX";
        return DbiCopyTable(database->Handle(), overwrite, source, driver, destination);
    }
};

TEST_F(CopyTableTest, OverwritingCopyReplacesTheDestinationFamily) {
    // The lower-case destination has to find the existing BACKUP files.
    ASSERT_EQ(Copy(1, "CUSTOMER", "backup"), DBIERR_NONE);
    EXPECT_EQ(ReadFamily(dir_.path(), "BACKUP"), ReadFamily(dir_.path(), "CUSTOMER"));
}

TEST_F(CopyTableTest, RefusalsAreCodes) {
    // Both families are read before the refused calls and compared afterwards, since a refusal
    // must not change a byte of either.
    const FamilyBytes source = ReadFamily(dir_.path(), "CUSTOMER");
    const FamilyBytes old = ReadFamily(dir_.path(), "BACKUP");
    EXPECT_EQ(Copy(0, "CUSTOMER", "BACKUP"), px::DBIERR_TABLEEXISTS);
    EXPECT_EQ(Copy(1, "MISSING", "BACKUP"), px::DBIERR_NOSUCHTABLE);
    // The same table under another spelling, so source and destination coincide; the test asks for
    // some error, not a certain one.
    EXPECT_NE(Copy(1, "CUSTOMER", "customer.db"), DBIERR_NONE);
    EXPECT_EQ(Copy(1, nullptr, "BACKUP"), px::DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiCopyTable(nullptr, 1, "CUSTOMER", "PARADOX", "BACKUP"), px::DBIERR_INVALIDHNDL);
    EXPECT_EQ(ReadFamily(dir_.path(), "CUSTOMER"), source);
    EXPECT_EQ(ReadFamily(dir_.path(), "BACKUP"), old);
}

TEST_F(CopyTableTest, CopyGoesOnUnderTheSessionsOwnPersistentLock) {
    {
        auto database = Connect();
        // The connection that takes the lock is gone at the end of this block, before Copy opens
        // its own.
        ASSERT_EQ(DbiAcqPersistTableLock(database->Handle(), "BACKUP", "PARADOX"), DBIERR_NONE);
    }
    EXPECT_EQ(Copy(1, "CUSTOMER", "BACKUP"), DBIERR_NONE);
    auto database = Connect();
    // Succeeds only if the lock outlived the copy.
    EXPECT_EQ(DbiRelPersistTableLock(database->Handle(), "BACKUP", "PARADOX"), DBIERR_NONE);
    EXPECT_EQ(ReadFamily(dir_.path(), "BACKUP"), ReadFamily(dir_.path(), "CUSTOMER"));
}

}  // namespace
}  // namespace diduriza::testing
