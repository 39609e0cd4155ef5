#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

TEST_F(RepairTest, AlreadyOpenTableIsNotOpenedAgainButBothTestEventsAreRaised) {
    MakeFamilies(false);
    protected_->Open();
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_TRUE(protected_->Active());
    EXPECT_EQ(events_, (std::vector<std::string>{"StartTest", "EndTest"}));
    EXPECT_TRUE(LogLines().empty());
}

// A healthy index change keeps the table's open state; a closed table keeps
// the new IndexName for its next open.
TEST_F(RepairTest, HealthyIndexChangeKeepsTheOpenState) {
    MakeFamilies(false);
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open);
        if (open) protected_->Open();
        component_->SetResult(false);
        component_->SetNewIndexName(open ? "Name" : "NameCI");
        component_->ChangeIndex();
        EXPECT_TRUE(component_->Result());
        EXPECT_EQ(protected_->Active(), open);
        EXPECT_EQ(protected_->IndexName(), open ? "Name" : "NameCI");
    }
    EXPECT_TRUE(events_.empty());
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

// The internal rebuild tells of its rows as it moves them out and back: done
// never falls and never passes found, and the last call is the whole work.
TEST_F(RepairTest, InternalRebuildTellsOfTheRowsItMoves) {
    MakeFamilies(false);
    Damage(DataFile("PX"), 2, 3);
    std::vector<std::pair<uint32_t, uint32_t>> told;
    component_->SetOnRebuildProgress(
        [&](uint32_t done, uint32_t found) { told.emplace_back(done, found); });
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    ASSERT_FALSE(told.empty());
    const auto whole = static_cast<uint32_t>(2 * kRows);
    EXPECT_EQ(told.back(), std::make_pair(whole, whole));
    for (size_t i = 0; i < told.size(); ++i) {
        EXPECT_LE(told[i].first, told[i].second);
        if (i > 0) {
            EXPECT_GE(told[i].first, told[i - 1].first);
        }
    }
    // Moves into the table after the repair are no longer the rebuild's.
    told.clear();
    TTable copy(nullptr);
    copy.SetDatabaseName(DataDir());
    copy.SetTableName("COPY");
    protected_->Close();
    copy.BatchMove(*protected_, batCopy);
    protected_->BatchMove(copy, batAppendUpdate);
    EXPECT_TRUE(told.empty());
}

// A mirror that passes its test mends a damaged index and a damaged data file alike.
TEST_F(RepairTest, EitherDamageRestoredFromTheMirror) {
    struct Case {
        const char* extension;
        long offset;
        int count;
    };
    for (const Case& c : {Case{"PX", 2, 3}, Case{"DB", 7, 1}}) {
        SCOPED_TRACE(c.extension);
        StartOver();
        MakeFamilies(true);
        Damage(DataFile(c.extension), c.offset, c.count);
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
    // The empty FIX_BAK.DB the rebuild made holds nothing: it goes.
    EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
}

// The data file cannot be opened: with IsKillData the table is rebuilt
// from the structure backup with every record the salvage reads of it (the
// empty structure only when it reads nothing), and the damaged family, the
// only copy of its rows, stays beside it under a name of its own.
TEST_F(RepairTest, DataFileDamageWithKillDataKeepsWhatTheSalvageReads) {
    MakeFamilies(false);
    component_->SetIsKillData(true);
    Damage(DataFile("DB"), 7, 1);
    std::map<std::string, std::string> damaged;
    for (const char* extension : {"DB", "PX", "MB", "XG0", "YG0"}) {
        damaged[extension] = ReadBytes(DataFile(extension));
    }
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(events_, kRepaired);
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       EngineRecord(kNotMirroredNoTUtil, kRepairOpenTrail),
                       RepairNote("The damaged files of PEOPLE.DB kept as FIX_DMG1.DB; the "
                                  "salvage read 30 rows of them into PEOPLE.DB, 1 row to "
                                  "PROBLEM.DB",
                                  kRepairOpenTrail),
                       RepairNote(ConfirmedNote(), kRepairOpenTrail)}));
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
    for (const auto& [extension, bytes] : damaged) {
        EXPECT_EQ(ReadBytes(DataDir() + "/FIX_DMG1." + extension), bytes) << extension;
    }
    EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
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

namespace diduriza::testing {
namespace {

const std::string kCorruptedBackup = "Corrupted Structure BackUp";

TEST_F(RepairTest, ConsentRefusedLeavesTheTableAsItIs) {
    MakeFamilies(false);
    Damage(DataFile("PX"), 2, 3);
    const std::string damaged = ReadBytes(DataFile("PX"));
    consent_ = false;
    component_->ProtectedOpen();
    EXPECT_FALSE(component_->Result());
    EXPECT_FALSE(protected_->Active());
    EXPECT_EQ(events_, (std::vector<std::string>{"StartTest", "StartRebuild", "EndTest"}));
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       RepairNote("Calling program terminated repair of PEOPLE.DB in event "
                                  "handler OnStartRebuild",
                                  kRepairOpenTrail),
                       EngineRecord(kReopen, kOpenTrail)}));
    EXPECT_EQ(ReadBytes(DataFile("PX")), damaged);
    EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
}

TEST_F(RepairTest, NoConsentHandlerRepairsAsIfConsentWereGiven) {
    MakeFamilies(false);
    component_->SetOnStartRebuild(nullptr);
    Damage(DataFile("PX"), 2, 3);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(events_, (std::vector<std::string>{"StartTest", "EndRebuild:true", "EndTest"}));
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       RepairNote(ConfirmedNote(), kRepairOpenTrail)}));
}

// A structure backup that fails its test is dropped for this repair and the
// later ones: nothing is rebuilt, and the table stays damaged.
TEST_F(RepairTest, StructureBackupFailingItsTestIsDroppedForGood) {
    MakeFamilies(false);
    Damage(DataFile("PX"), 2, 3);
    Damage(BackupDir() + "/PEOPLE.PX", 2, 3);
    const std::string damaged = ReadBytes(DataFile("PX"));
    component_->ProtectedOpen();
    EXPECT_FALSE(component_->Result());
    EXPECT_EQ(events_, kNotRepaired);
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       EngineRecord(kTestingTable, kTestOpenTrail),
                       EngineRecord(kTestingTable, kTestOpenTrail),
                       EngineRecord(kCorruptedBackup, kRepairOpenTrail),
                       EngineRecord(kReopen, kOpenTrail)}));
    EXPECT_EQ(backup_->TableName(), "");
    EXPECT_EQ(ReadBytes(DataFile("PX")), damaged);
    EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));

    // The next repair finds no backup to test.
    std::filesystem::remove(LogPath());
    events_.clear();
    component_->ProtectedOpen();
    EXPECT_FALSE(component_->Result());
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       EngineRecord(kTestingTable, kTestOpenTrail),
                       EngineRecord(kCorruptedBackup, kRepairOpenTrail),
                       EngineRecord(kReopen, kOpenTrail)}));
}

TEST_F(RepairTest, MirrorFailingItsTestIsDroppedAndTheTableRebuilt) {
    MakeFamilies(true);
    Damage(DataFile("PX"), 2, 3);
    Damage(MirrorDir() + "/PEOPLE.PX", 2, 3);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(events_, kRepaired);
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       EngineRecord(kTestingTable, kTestOpenTrail),
                       RepairNote(ConfirmedNote(), kRepairOpenTrail)}));
    EXPECT_EQ(mirror_->TableName(), "");
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
}

// A repair started by the index change without a structure backup runs no
// repair step; the final test fails with the index change's trail.
TEST_F(RepairTest, IndexChangeWithoutBackupFailsWithItsTrail) {
    MakeFamilies(false);
    component_->SetStructureBackUp(nullptr);
    Damage(DataFile("XG0"), 1, 7);
    component_->SetNewIndexName("NameCI");
    component_->SetResult(true);
    component_->ChangeIndex();
    EXPECT_TRUE(component_->Result());  // kept from before: set only on success
    EXPECT_FALSE(protected_->Active());
    EXPECT_EQ(events_, (std::vector<std::string>{"StartRebuild", "EndRebuild:false"}));
    EXPECT_TRUE(LogIs({EngineRecord(kInitialIndex, kSetTrail),
                       EngineRecord(kTestingTable, kTestSetTrail),
                       EngineRecord(kCorruptedBackup, kRepairSetTrail),
                       EngineRecord(kResetIndex, kSetTrail)}));
}

// A file the mirror's family lacks (a damaged .VAL) stays through the file
// copies, so every copy fails its destination test; the internal rebuild,
// which removes it, repairs the table.
TEST_F(RepairTest, CopiesFailingTheirDestinationTestLogTheirTrails) {
    MakeFamilies(true);
    Damage(DataFile("PX"), 2, 3);
    WriteBytes(DataFile("VAL"), std::string(64, '!'));
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(events_, kRepaired);
    const std::string copy_api = "CopyTableAPI called by CopyTable called by " + kRepairOpenTrail;
    const std::string destination = "Testing destination table of table copy";
    std::vector<Logged> expected = {EngineRecord(kInitialOpen, kOpenTrail)};
    for (int copy = 0; copy < 4; ++copy) {  // the mirror, plain and LZ; then the backup, the same
        expected.push_back(EngineRecord(kTestingTable, "TestTable called by " + copy_api));
        expected.push_back(EngineRecord(destination, copy_api));
    }
    expected.push_back(EngineRecord(kTestingTable, kTestOpenTrail));
    expected.push_back(RepairNote(ConfirmedNote(), kRepairOpenTrail));
    EXPECT_TRUE(LogIs(expected));
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
    EXPECT_FALSE(std::filesystem::exists(DataFile("VAL")));
}

// An earlier repair left its saved rows in FIX_BAK.DB: they move aside
// before the new FIX_BAK.DB is made. When that repair was a rebuild of this
// table cut short (its mark names the table), the rows the repaired table
// lacks go back into it; a saved row whose key the table holds with other
// values stays aside, and the note says so. Rows of a FIX_BAK.DB without
// the mark (another table's, or the library's copy) are only kept. A family
// kept aside earlier under a number of its own is not this repair's to settle.
TEST_F(RepairTest, EarlierRepairsRowsInFixBakGoBackOrAreKept) {
    struct Case {
        const char* name;
        int first, last;        // rows of the earlier FIX_BAK.DB, Fill's
        bool taken_key;         // and a row whose key the table holds, other values
        const char* mark;       // the table the earlier rebuild's mark names, or none
        std::vector<std::string> notes;
    };
    const std::string earlier = "Rows saved by an earlier repair in FIX_BAK.DB";
    const Case cases[] = {
        {"rows the table lacks", 101, 103, false, "PEOPLE",
         {ConfirmedNote(), earlier + ": 3 rows moved back into PEOPLE.DB"}},
        {"and one it holds otherwise", 101, 102, true, "people",
         {ConfirmedNote(), earlier + " kept as FIX_BAK2.DB: 1 row of it not in PEOPLE.DB"}},
        {"another table's rebuild", 101, 103, false, "ORDERS",
         {ConfirmedNote(), earlier + " kept as FIX_BAK2.DB: 3 rows of it not in PEOPLE.DB"}},
        {"no rebuild cut short", 101, 103, false, nullptr,
         {ConfirmedNote(), earlier + " kept as FIX_BAK2.DB: 3 rows of it not in PEOPLE.DB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        MakeFamilies(false);
        TTable* saved = MakeTable(DataDir(), "FIX_BAK.DB");
        Create(saved);
        Fill(saved, c.first, c.last);
        if (c.taken_key) {
            saved->Open();
            saved->Append();
            saved->FieldByName("Id").SetAsInteger(5);
            saved->FieldByName("Name").SetAsString("Other");
            saved->Post();
            saved->Close();
        }
        if (c.mark != nullptr) WriteBytes(DataDir() + "/FIX_BAK.RUN", c.mark);
        TTable* older = MakeTable(DataDir(), "FIX_BAK1.DB");
        Create(older);
        Fill(older, 201, 201);
        Damage(DataFile("PX"), 2, 3);
        component_->ProtectedOpen();
        EXPECT_TRUE(component_->Result());
        const bool ours = c.mark != nullptr && std::string(c.mark) != "ORDERS";
        // A rebuild of this table cut short is finished before the table is
        // opened at all: it may open, but it is not the table.
        std::vector<Logged> expected = {
            ours ? RepairNote("A repair of PEOPLE.DB was cut short: its rows saved in FIX_BAK.DB "
                              "go back now",
                              kOpenTrail)
                 : EngineRecord(kInitialOpen, kOpenTrail)};
        for (const std::string& note : c.notes) expected.push_back(RepairNote(note, kRepairOpenTrail));
        EXPECT_TRUE(LogIs(expected));
        protected_->Close();
        std::vector<std::string> rows = Expected(1, kRows);
        if (ours) {
            const std::vector<std::string> back = Expected(c.first, c.last);
            rows.insert(rows.end(), back.begin(), back.end());
        }
        EXPECT_EQ(Rows(protected_), rows);
        EXPECT_EQ(std::filesystem::exists(DataDir() + "/FIX_BAK2.DB"), c.taken_key || !ours);
        // The mark goes once this table's repair is over; another table's stays.
        EXPECT_EQ(std::filesystem::exists(DataDir() + "/FIX_BAK2.RUN"), c.mark != nullptr && !ours);
        EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK.RUN"));
        EXPECT_EQ(Rows(MakeTable(DataDir(), "FIX_BAK1.DB")), Expected(201, 201));
        EXPECT_FALSE(std::filesystem::exists(DataDir() + "/FIX_BAK.DB"));
    }
}

// A rebuild of the table cut short: the table may open, but it lacks the
// rows in FIX_BAK.DB. When the repair that would finish it is declined, the
// open is no success, and the saved rows and the mark stay for the next one.
TEST_F(RepairTest, ARebuildCutShortIsNoSuccessUntilItIsFinished) {
    MakeFamilies(false);
    protected_->EmptyTable();
    TTable* saved = MakeTable(DataDir(), "FIX_BAK.DB");
    Create(saved);
    Fill(saved, 1, kRows);
    WriteBytes(DataDir() + "/FIX_BAK.RUN", "PEOPLE");
    consent_ = false;
    component_->ProtectedOpen();
    EXPECT_FALSE(component_->Result());
    EXPECT_EQ(Rows(MakeTable(DataDir(), "FIX_BAK.DB")), Expected(1, kRows));
    EXPECT_TRUE(std::filesystem::exists(DataDir() + "/FIX_BAK.RUN"));
    consent_ = true;
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    protected_->Close();
    EXPECT_EQ(Rows(protected_), Expected(1, kRows));
    for (const std::string& name : FolderNames(DataDir())) {
        EXPECT_NE(name.rfind("FIX_BAK", 0), 0u) << name;
    }
}

// An empty FIX_BAK.DB left by an earlier repair is simply replaced.
TEST_F(RepairTest, EmptyFixBakIsReplacedWithoutANote) {
    MakeFamilies(false);
    Create(MakeTable(DataDir(), "FIX_BAK.DB"));
    Damage(DataFile("PX"), 2, 3);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_TRUE(LogIs({EngineRecord(kInitialOpen, kOpenTrail),
                       RepairNote(ConfirmedNote(), kRepairOpenTrail)}));
    EXPECT_EQ(FolderNames(DataDir()).size(), 8u);  // PEOPLE's seven files and the lock file
}

// The password is in the session for the test events and the repair, and is
// taken back when the open ends, also by an exception.
TEST_F(RepairTest, PasswordLentForExactlyTheProtectedOpen) {
    MakeFamilies(false, "secret");
    component_->SetPassword("secret");
    std::vector<size_t> lent;
    const auto count = [&] { lent.push_back(Session.Passwords().size()); };
    component_->SetOnStartTest([&](TTable*) { count(); });
    component_->SetOnEndTest([&](TTable*) { count(); });
    component_->SetOnStartRebuild([&](TTable*, bool&) { count(); });
    Damage(DataFile("PX"), 2, 3);
    component_->ProtectedOpen();
    EXPECT_TRUE(component_->Result());
    EXPECT_EQ(lent, (std::vector<size_t>{1, 1, 1}));
    EXPECT_TRUE(Session.Passwords().empty());
    protected_->Close();
    EXPECT_EQ(Rows(protected_, "secret"), Expected(1, kRows));

    component_->SetOnEndTest([&](TTable*) {
        count();
        throw std::runtime_error("handler failed");
    });
    EXPECT_THROW(component_->ProtectedOpen(), std::runtime_error);
    EXPECT_TRUE(Session.Passwords().empty());
    // An exception from OnStartTest: no open, no OnEndTest, the password back too.
    lent.clear();
    protected_->Close();
    component_->SetOnStartTest([&](TTable*) {
        count();
        throw std::runtime_error("handler failed");
    });
    EXPECT_THROW(component_->ProtectedOpen(), std::runtime_error);
    EXPECT_EQ(lent, (std::vector<size_t>{1}));
    EXPECT_FALSE(protected_->Active());
    EXPECT_TRUE(Session.Passwords().empty());
}

}  // namespace
}  // namespace diduriza::testing
