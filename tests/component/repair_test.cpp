#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/component/repair_fixture.h"

namespace diduriza::testing {
namespace {

const std::string kInitialOpen = "trying initial table open - will try to repair now";
const std::string kReopen = "Re-opening after repair attempt";
const std::string kInitialIndex = "Initial setting of indexname - will now try repair";
const std::string kResetIndex = "Re-Set of indexname after repair attempt";
const std::string kNotMirroredNoTUtil =
    "Protected table main .DB file is damaged. This data is not mirrored\n\r"
    "and either the DIdurizaor is not configured to use TUtility DLL for repair or TUtility DLL "
    "could not be loaded.\n\r"
    "Data loss could result from internal repair procedure so repair has been terminated.";
const std::string kTestingTable = "testing table:PEOPLE.DB and all its indexes";
const std::string kMirrorNote = "Table PEOPLE.DB successfully repaired (using data mirrored copy)";

const std::vector<std::string> kRepaired = {"StartTest", "StartRebuild", "EndRebuild:true",
                                            "EndTest"};
const std::vector<std::string> kNotRepaired = {"StartTest", "StartRebuild", "EndRebuild:false",
                                               "EndTest"};

using RepairTest = RepairFixture;

TEST_F(RepairTest, FamilyHasBothKindsOfSecondaryIndex) {
    MakeFamilies(false);
    const std::vector<std::string> names = FolderNames(DataDir());
    for (const char* name : {"PEOPLE.DB", "PEOPLE.PX", "PEOPLE.MB", "PEOPLE.XG0", "PEOPLE.YG0",
                             "PEOPLE.X02", "PEOPLE.Y02"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
}

TEST_F(RepairTest, HealthyTableOpensWithNothingLogged) {
    MakeFamilies(false);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_TRUE(protected_->Active());
    EXPECT_EQ(events_, (std::vector<std::string>{"StartTest", "EndTest"}));
    EXPECT_TRUE(LogLines().empty());
}

// A damaged primary index without a mirror: the internal rebuild saves every
// row, puts the structure backup in place and moves the rows back.
TEST_F(RepairTest, PrimaryIndexDamageRebuiltInternally) {
    MakeFamilies(false);
    Damage(DataFile("PX"), 2, 3);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_TRUE(protected_->Active());
    EXPECT_EQ(events_, kRepaired);
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       RepairNote(ConfirmedNote(), kRepairOpenTrail)}));
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
    EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
    EXPECT_TRUE(access_.IsTryRepair());
}

TEST_F(RepairTest, PrimaryIndexDamageRestoredFromTheMirror) {
    MakeFamilies(true);
    Damage(DataFile("PX"), 2, 3);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(events_, kRepaired);
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       RepairNote(kMirrorNote, kRepairOpenTrail),
                       RepairNote(ConfirmedNote(), kRepairOpenTrail)}));
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
    EXPECT_FALSE(mirror_->Active());
    EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
}

// A damaged data file cannot be opened even without its indexes: without
// IsKillData the table is left as it is and the repair fails.
TEST_F(RepairTest, DataFileDamageWithoutMirrorOrKillDataIsLeftAlone) {
    MakeFamilies(false);
    Damage(DataFile("DB"), 7, 1);
    const std::string damaged = ReadBytes(DataFile("DB"));
    component_->ProtectedOpen();
    EXPECT_FALSE(component_->Result());
    EXPECT_FALSE(protected_->Active());
    EXPECT_EQ(events_, kNotRepaired);
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       EngineRecord(kNotMirroredNoTUtil, kRepairOpenTrail),
                       EngineRecord(kTestingTable, kTestOpenTrail),
                       EngineRecord(kNotMirroredNoTUtil, kRepairOpenTrail),
                       EngineRecord(kReopen, kOpenTrail)}));
    EXPECT_EQ(ReadBytes(DataFile("DB")), damaged);
    EXPECT_TRUE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
}

TEST_F(RepairTest, DataFileDamageWithKillDataBecomesTheEmptyStructure) {
    MakeFamilies(false);
    component_->SetIsKillData(true);
    Damage(DataFile("DB"), 7, 1);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(events_, kRepaired);
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       EngineRecord(kNotMirroredNoTUtil, kRepairOpenTrail),
                       RepairNote(ConfirmedNote(), kRepairOpenTrail)}));
    protected_->Close();
    EXPECT_TRUE(Rows(protected_).empty());
}

TEST_F(RepairTest, DataFileDamageRestoredFromTheMirror) {
    MakeFamilies(true);
    Damage(DataFile("DB"), 7, 1);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(events_, kRepaired);
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       RepairNote(kMirrorNote, kRepairOpenTrail),
                       RepairNote(ConfirmedNote(), kRepairOpenTrail)}));
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
}

// The secondary index is met by the index change, which never uses TUtility.
TEST_F(RepairTest, SecondaryIndexDamageMetByTheIndexChange) {
    MakeFamilies(false);
    component_->SetTUtilDLLinstalled(true);
    component_->SetUseTUtilForRepair(true);
    Damage(DataFile("XG0"), 1, 7);
    component_->SetNewIndexName("NameCI");
    component_->ChangeIndex();
    EXPECT_TRUE(component_->Result());
    EXPECT_FALSE(protected_->Active());
    EXPECT_EQ(protected_->IndexName(), "NameCI");
    EXPECT_EQ(events_, (std::vector<std::string>{"StartRebuild", "EndRebuild:true"}));
    EXPECT_TRUE(LogIs({EngineRecord(kInitialIndex, kSetTrail),
                       RepairNote(ConfirmedNote(), kRepairSetTrail)}));
    EXPECT_EQ(access_.BDEUtil(), nullptr);
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
}

}  // namespace
}  // namespace diduriza::testing
