// The repair with the verify-and-rebuild library allowed: a stand-in that
// reports its rebuild done (or failed) without mending the table, and no
// library at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "system/env.h"
#include "system/fault_env.h"
#include "system/win/library_loader.h"
#include "tests/component/repair_fixture.h"

namespace diduriza::testing {
namespace {

const std::string kTUtilTrail = "TUtilRepair called by " + kRepairOpenTrail;
const std::string kInitialOpen = "trying initial table open - will try to repair now";
const std::string kTestingTable = "testing table:PEOPLE.DB and all its indexes";
const std::string kNotMirroredTUtilFailed =
    "Protected table main .DB file is damaged. This data is not mirrored\n\r"
    "and the TUtility DLL failed to properly repair it .\n\r"
    "Data loss could result from internal repair procedure so repair has been terminated.";

class RepairTUtilityTest : public RepairFixture {
  protected:
    RepairTUtilityTest() {
        TUtilDLL_handle = 0;
        component_->SetTUtilDLLinstalled(true);
        component_->SetUseTUtilForRepair(true);
    }
    ~RepairTUtilityTest() override {
        delete component_;  // ends its session while the module is still offered
        diduriza::win::SetModuleFolder("");
        TUtilDLL_handle = 0;
        std::filesystem::current_path(previous_directory_);
    }
    // Offers a stand-in under the library's own name, in a folder of its
    // own: the loader keeps a module of a path loaded.
    void Offer(const std::string& module) {
        const std::string folder = modules_.file(module);
        std::filesystem::create_directory(folder);
        std::filesystem::copy_file(BinDir() + "/lib" + module + ".so", folder + "/libtutil32.so");
        diduriza::win::SetModuleFolder(folder);
    }
    std::string Rebuilt() const {
        return "TURebuildTable (TUtility DLL table rebuild) on Table: " +
               std::filesystem::canonical(DataDir()).string() + "/PEOPLE.DB";
    }

    TempDir modules_;
};

// The library reports a rebuild that did not mend the table: the test after
// it fails and the internal rebuild follows.
TEST_F(RepairTUtilityTest, RebuildThatLeavesTheTableDamagedIsFollowedByTheInternalRebuild) {
    struct Case {
        const char* module;
        std::string info;
    };
    for (const Case& c : {Case{"component_tu_scripted", "Corrupted Structure BackUp"},
                          Case{"component_tu_rebuild_fails", "TUtility repair procedure failed"}}) {
        SCOPED_TRACE(c.module);
        StartOver();
        Offer(c.module);
        MakeFamilies(false);
        Damage(DataFile("PX"), 2, 3);
        component_->ProtectedOpen();
        EXPECT_TRUE(component_->Result());
        EXPECT_EQ(events_, (std::vector<std::string>{"StartTest", "StartRebuild",
                                                     "EndRebuild:true", "EndTest"}));
        EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                           TUtilityRecord(Rebuilt(), kTUtilTrail),
                           EngineRecord(kTestingTable, kTestOpenTrail),
                           EngineRecord(c.info + " - will now try internal repair procedures",
                                        kRepairOpenTrail),
                           RepairNote(ConfirmedNote(), kRepairOpenTrail)}));
        protected_->Close();
        EXPECT_EQ(Rows(protected_), Expected(1, kRows));
        EXPECT_NE(access_.BDEUtil(), nullptr);
        EXPECT_TRUE(component_->TUtilDLLinstalled());
        // One session object for the component's life.
        TBDEUtil* kept = access_.BDEUtil();
        component_->ProtectedOpen();
        EXPECT_EQ(access_.BDEUtil(), kept);
        protected_->Close();
        delete access_.BDEUtil();
        access_.SetBDEUtil(nullptr);
        TUtilDLL_handle = 0;
        std::filesystem::current_path(previous_directory_);
    }
}

// With TUtility allowed, a data file the rebuild cannot open is reported with
// the text that names the library's failure.
TEST_F(RepairTUtilityTest, DataFileDamageReportsTheLibrarysFailure) {
    Offer("component_tu_scripted");
    MakeFamilies(false);
    Damage(DataFile("DB"), 7, 1);
    component_->ProtectedOpen();
    EXPECT_FALSE(component_->Result());
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       TUtilityRecord(Rebuilt(), kTUtilTrail),
                       EngineRecord(kTestingTable, kTestOpenTrail),
                       EngineRecord("Corrupted Structure BackUp - will now try internal repair "
                                    "procedures",
                                    kRepairOpenTrail),
                       EngineRecord(kNotMirroredTUtilFailed, kRepairOpenTrail),
                       EngineRecord(kTestingTable, kTestOpenTrail),
                       EngineRecord(kNotMirroredTUtilFailed, kRepairOpenTrail),
                       EngineRecord("Re-opening after repair attempt", kOpenTrail)}));
}

// Without the library the option is switched off for good: one box, and no
// later repair asks for the library again.
TEST_F(RepairTUtilityTest, MissingLibraryTurnsTUtilityOffForGood) {
    diduriza::win::SetModuleFolder(modules_.path());
    boxes_.Answer(mrOk);
    MakeFamilies(false);
    Damage(DataFile("PX"), 2, 3);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].text, "TUtility DLL not found or cannot be loaded !");
    EXPECT_FALSE(component_->TUtilDLLinstalled());
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       RepairNote(ConfirmedNote(), kRepairOpenTrail)}));

    protected_->Close();
    Damage(DataFile("PX"), 2, 3);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(boxes_.Shown().size(), 1u);
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
}

}  // namespace
}  // namespace diduriza::testing

namespace diduriza::testing {
namespace {

// The library keeps the damaged family as FIX_BAK.DB: rows an earlier repair
// cut short left there move aside first, as the internal rebuild does, and
// go back into the table once it is repaired. The library's own FIX_BAK.DB
// stays as it wrote it.
TEST_F(RepairTUtilityTest, EarlierRepairsRowsInFixBakSurviveTheLibrarysRebuild) {
    UseRealLibrary();
    MakeFamilies(false);
    TTable* earlier = MakeTable(DataDir(), "FIX_BAK.DB");
    Create(earlier);
    Fill(earlier, 101, 103);
    WriteBytes(DataDir() + "/FIX_BAK.RUN", "PEOPLE");  // a rebuild of PEOPLE cut short
    Damage(DataFile("PX"), 2, 3);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_TRUE(LogIs({RepairNote("A repair of PEOPLE.DB was cut short: its rows saved in "
                                  "FIX_BAK.DB go back now",
                                  kOpenTrail),
                       TUtilityRecord(Rebuilt(), kTUtilTrail),
                       RepairNote(ConfirmedNote(), kRepairOpenTrail),
                       RepairNote("Rows saved by an earlier repair in FIX_BAK.DB: 3 rows moved "
                                  "back into PEOPLE.DB",
                                  kRepairOpenTrail)}));
    protected_->Close();
    std::vector<std::string> rows = Expected(1, kRows);
    const std::vector<std::string> back = Expected(101, 103);
    rows.insert(rows.end(), back.begin(), back.end());
    EXPECT_EQ(Rows(protected_), rows);
    EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK1.DB"));
    EXPECT_TRUE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
}

}  // namespace
}  // namespace diduriza::testing

namespace diduriza::testing {
namespace {

// The library's work tables are bare names for the current directory: when
// the table's directory cannot be made current, the library is not run, so
// that nothing lands in (or replaces namesakes of) another directory.
TEST_F(RepairTUtilityTest, NoLibraryRunWhenTheTablesDirectoryCannotBeMadeCurrent) {
    UseRealLibrary();
    MakeFamilies(false);
    Damage(DataFile("PX"), 2, 3);
    const TempDir elsewhere;
    std::filesystem::current_path(elsewhere.path());
    sys::FaultEnv env(sys::Env::Default());
    env.FailNth(sys::FaultOp::kCurrentDirectory, 1, /*persistent=*/true);
    {
        const sys::ScopedEnv installed(&env);
        component_->ProtectedOpen();
    }
    EXPECT_GT(env.fired(), 0);
    EXPECT_TRUE(component_->Result());
    EXPECT_TRUE(FolderNames(elsewhere.path()).empty());
    EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
}

}  // namespace
}  // namespace diduriza::testing

namespace diduriza::testing {
namespace {

// A key held twice in the data file: the library's rebuild keeps one row
// and moves the other to KEYVIOL.DB, a success all the same, with a note of
// the row moved. Three such repairs in a row leave one FIX_BAK family, not a
// growing pile of copies, and the KEYVIOL row is never replaced away.
TEST_F(RepairTUtilityTest, ThreeRepairsInARowKeepOneFixBakAndEveryKeyViolation) {
    UseRealLibrary();
    MakeFamilies(false);
    {
        // The second record takes the first one's key (Id, the first field).
        std::fstream file(DataFile("DB"), std::ios::in | std::ios::out | std::ios::binary);
        unsigned char head[4];
        file.read(reinterpret_cast<char*>(head), 4);
        const int record_size = head[0] | head[1] << 8;
        const int header_size = head[2] | head[3] << 8;
        std::string key(4, '\0');
        file.seekg(header_size + 6);
        file.read(key.data(), 4);
        file.seekp(header_size + 6 + record_size);
        file.write(key.data(), 4);
    }
    const std::string moved_row = "1|Name 98|" + Notes(2);  // the second row under the first key
    for (int repair = 1; repair <= 3; ++repair) {
        SCOPED_TRACE("repair " + std::to_string(repair));
        std::filesystem::remove(LogPath());
        Damage(DataFile("PX"), 2, 3);
        component_->SetResult(false);
        component_->ProtectedOpen();
        EXPECT_TRUE(component_->Result());
        protected_->Close();
        EXPECT_EQ(Rows(protected_).size(), static_cast<size_t>(kRows - 1));
        int fix_bak_families = 0;
        std::set<std::string> key_violations;
        for (const std::string& name : FolderNames(DataDir())) {
            if (name.size() < 3 || name.substr(name.size() - 3) != ".DB") continue;
            const std::string base = name.substr(0, name.size() - 3);
            if (base.rfind("FIX_BAK", 0) == 0) ++fix_bak_families;
            if (base.rfind("KEYVIOL", 0) == 0) {
                const std::set<std::string> rows = RowsIn(DataDir(), base);
                key_violations.insert(rows.begin(), rows.end());
            }
        }
        EXPECT_LE(fix_bak_families, 1) << ::testing::PrintToString(FolderNames(DataDir()));
        EXPECT_EQ(key_violations.count(moved_row), 1u)
            << ::testing::PrintToString(FolderNames(DataDir()));
        if (repair == 1) {
            EXPECT_NE(ReadBytes(LogPath()).find(
                          "The TUtility rebuild of PEOPLE.DB moved 1 row to KEYVIOL.DB"),
                      std::string::npos)
                << ReadBytes(LogPath());
        }
        EXPECT_EQ(LogRecords().back().other_info.find("earlier repair in FIX_BAK.DB kept"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace diduriza::testing
