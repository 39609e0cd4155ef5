// A repair that leaves the damaged table in place leaves every file of its
// family as it was: the index removal of the internal rebuild is given back,
// also when the copy of the structure backup over the table fails part-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "paradox/lock/lock_key.h"
#include "system/env.h"
#include "tests/component/repair_fixture.h"

namespace diduriza::testing {
namespace {

using RepairFamilyFilesTest = RepairFixture;

// Name -> size and hash of the bytes of every file of the folder but the
// repair's own FIX_BAK.* and the engine's lock files.
std::map<std::string, std::string> TableFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& name : FolderNames(folder)) {
        if (name.rfind("FIX_BAK.", 0) == 0 || diduriza::px::IsLockFileName(name)) continue;
        const std::string bytes = ReadBytes(folder + "/" + name);
        files[name] = std::to_string(bytes.size()) + ":" +
                      std::to_string(std::hash<std::string>()(bytes));
    }
    return files;
}

// Without TUtility and without IsKillData the rebuild ends refused when the
// table does not open without its index files: a damaged .DB opens in no
// case, whatever the case of its family's names. Neither loses its .VAL
// nor any index file to the attempt, and no empty FIX_BAK.DB is left to
// look like a backup.
TEST_F(RepairFamilyFilesTest, RefusedRebuildLeavesEveryFileOfTheFamily) {
    struct Case {
        const char* name;
        bool sample;           // the sample customer family, else PEOPLE
        const char* damaged;   // file damaged
        long offset;
    };
    for (const Case& c : {Case{"sample, damaged .db", true, "customer.db", 7},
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
        // A FIX_BAK.DB left holds the rows the rebuild could save.
        if (std::filesystem::exists(DataDir() + "/FIX_BAK.DB")) {
            TTable* saved = MakeTable(DataDir(), "FIX_BAK.DB");
            saved->Open();
            EXPECT_GT(saved->RecordCount(), 0);
            saved->Close();
        }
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

// Fails the copy of the structure backup's files over the table from its
// k-th file on, by either way of copying (whole files, or the LZ copy that
// opens the destination to write it).
class FailingStructureCopy final : public sys::EnvWrapper {
  public:
    FailingStructureCopy(std::string backup, std::string table_files, int k)
        : EnvWrapper(sys::Env::Default()),
          backup_(std::move(backup)),
          table_files_(std::move(table_files)),
          k_(k) {}

    sys::Status Copy(const std::string& from, const std::string& to, bool overwrite) override {
        if (from.rfind(backup_, 0) == 0 && Fails(to)) return Refused(to);
        return target()->Copy(from, to, overwrite);
    }
    // The LZ copy opens the structure's file, then the table's to write.
    sys::Status Open(const std::string& path, sys::OpenMode mode,
                     std::unique_ptr<sys::File>* file) override {
        const bool after_source = after_source_;
        after_source_ = mode == sys::OpenMode::kRead && path.rfind(backup_, 0) == 0;
        if (after_source && mode == sys::OpenMode::kCreate && Fails(path)) return Refused(path);
        return target()->Open(path, mode, file);
    }
    // Files of the structure the copy reached, failed or not.
    int reached() const { return reached_; }

  private:
    bool Fails(const std::string& to) { return to.rfind(table_files_, 0) == 0 && ++reached_ >= k_; }
    static sys::Status Refused(const std::string& path) {
        return sys::Status::Error(sys::StatusCode::kIoError, path + ": injected copy fault");
    }

    std::string backup_, table_files_;
    int k_;
    int reached_ = 0;
    bool after_source_ = false;
};

TEST_F(RepairFamilyFilesTest, StructureCopyFailingPartWayLeavesTheTableAsItWas) {
    MakeFamilies(false);
    // A validity file of the table's own beside its indexes.
    std::filesystem::copy_file(SamplePath("radstudio-10.4-dbdemos/customer.VAL"), DataFile("VAL"));
    Damage(DataFile("PX"), 2, 1);
    SaveFamilies();
    const std::map<std::string, std::string> before = TableFiles(DataDir());
    int part_way = 0;
    for (int k = 1;; ++k) {
        SCOPED_TRACE("the copy fails at file " + std::to_string(k));
        RestoreFamilies();
        events_.clear();
        FailingStructureCopy env(BackupDir() + "/", DataDir() + "/PEOPLE.", k);
        {
            const sys::ScopedEnv installed(&env);
            component_->ProtectedOpen();
        }
        protected_->Close();
        for (const std::string& name : FolderNames(DataDir())) {
            EXPECT_NE(name.rfind("FIX_BAK_", 0), 0u) << name;
        }
        if (component_->Result()) {
            // A destination that passed its test after all: every row is back.
            EXPECT_EQ(Rows(protected_), Expected(1, kRows));
        } else {
            // The family as before the repair; the saved rows in FIX_BAK.DB.
            ++part_way;
            EXPECT_EQ(TableFiles(DataDir()), before);
            ASSERT_TRUE(NoRowLost());
        }
        if (env.reached() < k) {  // the copy got through
            EXPECT_TRUE(component_->Result());
            break;
        }
    }
    EXPECT_GT(part_way, 2);
}

}  // namespace
}  // namespace diduriza::testing

namespace diduriza::testing {
namespace {

// A table only its owner may read stays so through every way of repair:
// the files copied over keep their modes, and so do the ones made anew (the
// index files the removal took, the library's rebuilt family).
TEST_F(RepairFamilyFilesTest, ReplacedFilesKeepTheirModes) {
    namespace fs = std::filesystem;
    for (const RepairWay& way : kRepairWays) {
        SCOPED_TRACE(way.name);
        StartOver();
        if (way.tutility) UseRealLibrary();
        MakeFamilies(way.mirror);
        for (const std::string& name : FolderNames(DataDir())) {
            if (name.rfind("PEOPLE.", 0) == 0) {
                fs::permissions(DataDir() + "/" + name, fs::perms::owner_read | fs::perms::owner_write);
            }
        }
        Damage(DataFile("PX"), 2, 3);
        Run run(*this, way);
        run.component->ProtectedOpen();
        EXPECT_TRUE(run.component->Result());
        run.table->Close();
        EXPECT_EQ(Rows(run.table), Expected(1, kRows));
        for (const std::string& name : FolderNames(DataDir())) {
            if (name.rfind("PEOPLE.", 0) != 0) continue;
            EXPECT_EQ(fs::status(DataDir() + "/" + name).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write)
                << name;
        }
    }
}

}  // namespace
}  // namespace diduriza::testing
