// A repair that leaves the damaged table in place leaves every file of its
// family as it was: the index removal of the internal rebuild is given back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/component/repair_fixture.h"

namespace diduriza::testing {
namespace {

using RepairFamilyFilesTest = RepairFixture;

// Name -> size and hash of the bytes of every file of the folder but the
// repair's own FIX_BAK.* and the engine's lock files.
std::map<std::string, std::string> TableFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : FolderNames(folder)) {
        if (name.rfind("FIX_BAK.", 0) == 0 || name.ends_with(".LCK")) continue;
        const std::string bytes = ReadBytes(folder + "/" + name);
        files[name] = std::to_string(bytes.size()) + ":" +
                      std::to_string(std::hash<std::string>()(bytes));
    }
    return files;
}

// Without TUtility and without IsKillData the rebuild ends refused when the
// table does not open without its index files: the sample's lower-case .px
// is not one the removal takes, a damaged .DB opens in no case. Neither
// loses its .VAL nor any index file to the attempt.
TEST_F(RepairFamilyFilesTest, RefusedRebuildLeavesEveryFileOfTheFamily) {
    struct Case {
        const char* name;
        bool sample;           // the sample customer family, else PEOPLE
        const char* damaged;   // file damaged
        long offset;
    };
    for (const Case& c : {Case{"sample, damaged .px", true, "customer.px", 2},
                          Case{"PEOPLE, damaged .DB", false, "PEOPLE.DB", 7}}) {
        SCOPED_TRACE(c.name);
        StartOver();
        if (c.sample) {
            CopySampleFamily("radstudio-10.4-dbdemos", "customer", DataDir());
            CopySampleFamily("radstudio-10.4-dbdemos", "customer", BackupDir());
            protected_ = MakeTable(DataDir(), "customer.db");
            component_->SetProtectedTable(protected_);
            component_->SetStructureBackUp(MakeTable(BackupDir(), "customer.db"));
        } else {
            protected_ = MakeTable(DataDir(), kTable);
            backup_ = MakeTable(BackupDir(), kTable);
            component_->SetProtectedTable(protected_);
            component_->SetStructureBackUp(backup_);
            MakeFamilies(false);
            // A validity file of the table's own: the one the removal takes.
            std::filesystem::copy_file(SamplePath("radstudio-10.4-dbdemos/customer.VAL"),
                                       DataFile("VAL"));
        }
        Damage(DataDir() + "/" + c.damaged, c.offset, 1);
        const std::map<std::string, std::string> before = TableFiles(DataDir());
        ASSERT_TRUE(before.count(c.sample ? "customer.VAL" : "PEOPLE.VAL"));

        component_->ProtectedOpen();
        EXPECT_FALSE(component_->Result());
        EXPECT_EQ(events_, (std::vector<std::string>{"StartTest", "StartRebuild",
                                                     "EndRebuild:false", "EndTest"}));
        EXPECT_TRUE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
        protected_->Close();
        EXPECT_EQ(TableFiles(DataDir()), before);
    }
}

// A rebuild that puts the structure backup in place keeps none of the copies.
TEST_F(RepairFamilyFilesTest, RepairedTableLeavesNoCopiesBehind) {
    MakeFamilies(false);
    Damage(DataFile("PX"), 2, 1);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
    for (const std::string& name : FolderNames(DataDir())) {
        EXPECT_NE(name.rfind("FIX_BAK", 0), 0u) << name;
    }
}

}  // namespace
}  // namespace diduriza::testing
