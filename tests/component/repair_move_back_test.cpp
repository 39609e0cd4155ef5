// The internal rebuild when the saved rows cannot all be moved back into the
// table made from the structure backup: FIX_BAK.DB, then their only copy, is
// kept, a note says so, and neither the repair nor the open or index change
// that asked for it reports a success for the table without them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system/env.h"
#include "system/fault_env.h"
#include "tests/component/repair_fixture.h"
#include "tests/support/killing_env.h"

namespace diduriza::testing {
namespace {

class RepairMoveBackTest : public RepairFixture {
  protected:
    bool DataIsStructure() const {
        return std::filesystem::exists(DataFile("DB")) &&
               ReadBytes(DataFile("DB")) == ReadBytes(BackupDir() + "/PEOPLE.DB");
    }
    void Start(DIdurizaor* component, bool index_change) {
        if (index_change) {
            component->SetNewIndexName("NameCI");
            component->ChangeIndex();
        } else {
            component->ProtectedOpen();
        }
    }
};

TEST_F(RepairMoveBackTest, RowsThatCannotAllMoveBackStayInFixBak) {
    const RepairWay internal{"internal", false, false};
    for (const bool index_change : {false, true}) {
        SCOPED_TRACE(index_change ? "index change" : "open");
        StartOver();
        MakeFamilies(false);
        Damage(DataFile(index_change ? "XG0" : "PX"), 1, 7);
        std::filesystem::remove_all(dir_.file("saved-data"));
        std::filesystem::remove_all(dir_.file("saved-backup"));
        std::filesystem::remove_all(dir_.file("saved-mirror"));
        SaveFamilies();
        // The last pump before the rows move back is the last one that sees
        // the bare structure in place.
        int pumps = 0, last = -1;
        Application.SetMessagePump([&] {
            if (DataIsStructure()) last = pumps;
            ++pumps;
        });
        {
            Run dry(*this, internal);
            Start(dry.component, index_change);
            ASSERT_TRUE(dry.rebuilt);
        }
        ASSERT_GT(last, 0);

        // Now the move back's first write fails.
        RestoreFamilies();
        KillingEnv no_syncs(sys::Env::Default(), 0);
        sys::FaultEnv env(&no_syncs);
        const sys::ScopedEnv installed(&env);
        pumps = 0;
        Application.SetMessagePump([&] {
            if (pumps++ == last) env.FailNth(sys::FaultOp::kWrite, 1);
        });
        Run run(*this, internal);
        run.component->SetResult(false);
        Start(run.component, index_change);
        Application.SetMessagePump(nullptr);
        EXPECT_EQ(env.fired(), 1);

        EXPECT_FALSE(run.component->Result());
        EXPECT_FALSE(run.rebuilt);
        EXPECT_FALSE(run.table->Active());
        const std::string repair_trail = index_change ? kRepairSetTrail : kRepairOpenTrail;
        EXPECT_TRUE(LogIs(
            {index_change
                 ? EngineRecord("Initial setting of indexname - will now try repair", kSetTrail)
                 : EngineRecord("trying initial table open - will try to repair now", kOpenTrail),
             EngineRecord("Error batch-moving data from temporary table to repaired table",
                          repair_trail),
             RepairNote("Rows saved in FIX_BAK.DB are not all back in PEOPLE.DB: FIX_BAK.DB is "
                        "kept",
                        repair_trail)}));
        EXPECT_TRUE(Rows(run.Table(DataDir())).empty());
        TTable* fix_bak = run.Table(DataDir());
        fix_bak->SetTableName("FIX_BAK.DB");
        EXPECT_EQ(Rows(fix_bak), Expected(1, kRows));
    }
}

}  // namespace
}  // namespace diduriza::testing
