// A repair killed (SIGKILL) at its 1st, 2nd, ... change to the disk, for each
// way of repair: afterwards every row of the table before the repair is in
// the table, in FIX_BAK.DB or in a family kept beside it; the next protected
// open repairs what is left and leaves no temporary file of the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "system/env.h"
#include "tests/component/repair_fixture.h"
#include "tests/support/killed_child.h"
#include "tests/support/killing_env.h"

namespace diduriza::testing {
namespace {

// Under the sanitizers a run takes several times as long: every few changes.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 5;
#else
constexpr int kStride = 1;
#endif

// The engine's temporary files: a whole-table change's "~..." and a
// whole-file write's hidden ".~NAME.<pid>.tmp".
int TemporaryFiles(const std::string& directory) {
    int found = 0;
    for (const std::string& name : FolderNames(directory)) {
        if (name.rfind("~", 0) == 0 || name.rfind(".~", 0) == 0) ++found;
    }
    return found;
}

class RepairKillTest : public RepairFixture, public ::testing::WithParamInterface<RepairWay> {
  protected:
    IgnoringBoxes ignoring_;
    ScopedMessageService ignore_{&ignoring_};
};

TEST_P(RepairKillTest, KilledRepairLosesNoRowAndTheNextOpenRepairs) {
    const RepairWay& way = GetParam();
    if (way.tutility) UseRealLibrary();
    MakeFamilies(way.mirror);
    Damage(DataFile("PX"), 2, 3);
    SaveFamilies();

    int killed = 0;
    for (int n = 1;; n += kStride) {
        SCOPED_TRACE("killed before change " + std::to_string(n));
        RestoreFamilies();
        const bool finished = RunKilledChild([&] {
            KillingEnv env(sys::Env::Default(), n, true);
            const sys::ScopedEnv installed(&env);
            Run run(*this, way);
            run.component->ProtectedOpen();
            if (!run.component->Result()) throw std::runtime_error("not repaired");
        });
        ASSERT_TRUE(NoRowLost());

        KillingEnv no_syncs(sys::Env::Default(), 0);  // the syncs only slow the runs down
        const sys::ScopedEnv quick(&no_syncs);
        Run next(*this, way);
        next.component->ProtectedOpen();
        ASSERT_TRUE(next.component->Result());
        next.table->Close();
        EXPECT_NO_THROW(DIdurizaorTestAccess(*next.component).TestTable(next.table, "check"));
        ASSERT_TRUE(NoRowLost());
        for (const std::string& folder : {DataDir(), BackupDir(), MirrorDir()}) {
            EXPECT_EQ(TemporaryFiles(folder), 0) << folder;
        }
        if (finished) {
            EXPECT_EQ(Rows(next.table), Expected(1, kRows));
            break;
        }
        ++killed;
        ASSERT_LT(n, 20000);
    }
    RecordProperty("kills", killed);
    std::printf("[ %s ] killed at %d points (every %d-th change)\n", way.name, killed, kStride);
    EXPECT_GT(killed, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, RepairKillTest, ::testing::ValuesIn(kRepairWays), WayName);

}  // namespace
}  // namespace diduriza::testing
