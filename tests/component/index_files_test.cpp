/*
 * Checks which files DeleteIndexFiles takes from a table's folder and which it leaves. Tests fill
 * a folder with made-up or sample files, point a TTable at it, make the call through access_ and
 * then look at what remains. The call is expected to return true throughout, even when a file
 * could not be deleted, so the folder's contents are the real check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "toolkit/table.h"
#include "tests/component/component_fixture.h"

namespace diduriza::testing {
namespace {

using Names = std::vector<std::string>;

class DeleteIndexFilesTest : public ComponentFixture {
  protected:
    void MakeFiles(const Names& names) {
        // Each file holds just its own name, so these .DB files are no readable tables: the
        // removal has to work from file names alone.
        for (const std::string& name : names) WriteBytes(dir_.file(name), name);
    }
};

TEST_F(DeleteIndexFilesTest, RemovesIndexAndValidityFilesOfTheTableOnly) {
    // Eight of the fifteen go. CUSTOMER.PXOLD is among them, so an extension that only begins with
    // PX matches, while CUSTOMERS.PX stays because the base name must match in full.
    MakeFiles({"CUSTOMER.DB", "CUSTOMER.PX", "CUSTOMER.XG0", "CUSTOMER.YG0", "CUSTOMER.XG1",
               "CUSTOMER.YG1", "CUSTOMER.VAL", "CUSTOMER.MB", "CUSTOMER.TV", "customer.px",
               "CUSTOMER.PXOLD", "CUSTOMER", "CUSTOMERS.PX", "ORDERS.PX", "CUSTOMER.X02"});
    TTable* table = MakeTable(dir_.path(), "CUSTOMER.DB");
    EXPECT_TRUE(access_.DeleteIndexFiles(table,
                                         "RepairTable called by OpenTable called by "
                                         "ProtectedOpen"));
    // The extension is compared without regard to case, as the platform
    // names files: "customer.px" goes too; ".Xnn" files stay.
    EXPECT_EQ(FolderNames(dir_.path()),
              (Names{"CUSTOMER", "CUSTOMER.DB", "CUSTOMER.MB", "CUSTOMER.TV", "CUSTOMER.X02",
                     "CUSTOMERS.PX", "ORDERS.PX"}));
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(DeleteIndexFilesTest, NothingToDeleteIsStillDone) {
    const std::string missing = dir_.file("missing");
    // This folder is never created; a folder that cannot be listed counts as nothing to delete.
    TTable* table = MakeTable(missing, "CUSTOMER.DB");
    EXPECT_TRUE(access_.DeleteIndexFiles(table, "T"));
    MakeFiles({"ORDERS.DB"});
    EXPECT_TRUE(access_.DeleteIndexFiles(MakeTable(dir_.path(), "CUSTOMER.DB"), "T"));
    EXPECT_EQ(FolderNames(dir_.path()), Names{"ORDERS.DB"});
}

TEST_F(DeleteIndexFilesTest, AFileThatCannotBeDeletedStays) {
    MakeFiles({"CUSTOMER.DB", "CUSTOMER.PX", "CUSTOMER.XG0", "CUSTOMER.YG0"});
    // On POSIX a file's own mode does not prevent its removal, so .PX staying shows the call
    // itself respects read-only files. The .XG0 and .YG0 still go: one refusal does not end the
    // loop.
    std::filesystem::permissions(dir_.file("CUSTOMER.PX"), std::filesystem::perms::owner_read);
    EXPECT_TRUE(access_.DeleteIndexFiles(MakeTable(dir_.path(), "CUSTOMER.DB"), "T"));
    EXPECT_EQ(FolderNames(dir_.path()), (Names{"CUSTOMER.DB", "CUSTOMER.PX"}));
}

TEST_F(DeleteIndexFilesTest, AnOpenTableIsClosedFirst) {
    CopySampleFamily("radstudio-10.4-dbdemos", "customer", dir_.path());
    TTable* table = MakeTable(dir_.path(), "customer.db");
    table->Open();
    EXPECT_TRUE(access_.DeleteIndexFiles(table, "T"));
    EXPECT_FALSE(table->Active());
    // The sample's index files are in lower case and go as its .VAL does.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("customer.px")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("customer.xg0")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("customer.VAL")));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("customer.db")));
    EXPECT_GE(pumps_, 1);
}

TEST_F(DeleteIndexFilesTest, UpperCaseSampleLosesItsIndexesAndOpensWithoutThem) {
    CopySampleFamily("paradoxdriver-testdata/db", "AREACODES", dir_.path());
    TTable* table = MakeTable(dir_.path(), "AREACODES.DB");
    // The table was not opened here, yet the pump that goes with closing is still counted below.
    EXPECT_TRUE(access_.DeleteIndexFiles(table, "T"));
    EXPECT_EQ(FolderNames(dir_.path()), Names{"AREACODES.DB"});
    // Each deleted file was followed by a pump, after the one for the close.
    EXPECT_EQ(pumps_, 1 + 3);
    table->Open();
    EXPECT_GT(table->RecordCount(), 0);
}

}  // namespace
}  // namespace diduriza::testing
