// A repair killed (SIGKILL) at its 1st, 2nd, ... change to the disk, for each
// way of repair: afterwards every row of the table before the repair is in
// the table, in FIX_BAK.DB or in a family kept beside it; the next protected
// open repairs what is left and leaves no temporary file of the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "system/env.h"
#include "tests/component/repair_fixture.h"
#include "tests/support/killed_child.h"
#include "tests/support/killing_env.h"
#include "tests/support/sanitizers.h"

namespace diduriza::testing {
namespace {

// A repair makes some ten to a thousand changes: kills at about this many
// of them, evenly spread (under the sanitizers a run takes several times as
// long).
constexpr int kKillPoints = kUnderSanitizers ? 40 : 250;

// The engine's temporary files: a whole-table change's "~..." and a
// whole-file write's hidden ".~NAME.<pid>.tmp".
std::vector<std::string> TemporaryFiles(const std::string& directory) {
    std::vector<std::string> found;
    for (const std::string& name : FolderNames(directory)) {
        if (name.rfind("~", 0) == 0 || name.rfind(".~", 0) == 0) found.push_back(name);
    }
    return found;
}

class RepairKillTest : public RepairWayFixture {};

TEST_P(RepairKillTest, KilledRepairLosesNoRowAndTheNextOpenRepairs) {
    const RepairWay& way = GetParam();
    if (way.tutility) UseRealLibrary();
    MakeFamilies(way.mirror);
    Damage(DataFile("PX"), 2, 3);
    SaveFamilies();

    int killed = 0, not_repaired = 0;
    // The changes a whole repair makes, counted by a run that is not killed.
    int changes = 0;
    {
        KillingEnv counting(sys::Env::Default(), 0, true);
        const sys::ScopedEnv installed(&counting);
        Run run(*this, way);
        run.component->ProtectedOpen();
        ASSERT_TRUE(run.component->Result());
        changes = counting.changes();
    }
    const int stride = std::max(1, changes / kKillPoints);
    for (int n = 1;; n += stride) {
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
        bool repaired = next.component->Result();
        // The open uses the primary index alone; a secondary index the kill
        // left out of date is met, and repaired, by the index change.
        for (const char* index : {"NameCI", "Name"}) {
            if (!repaired) break;
            next.component->SetResult(false);
            next.component->SetNewIndexName(index);
            next.component->ChangeIndex();
            repaired = next.component->Result();
        }
        if (repaired) {
            next.table->Close();
            next.table->SetIndexName("");
            EXPECT_NO_THROW(DIdurizaorTestAccess(*next.component).TestTable(next.table, "check"));
            // The next repair finished the one cut short: the rows it had
            // saved in FIX_BAK.DB are back in the table.
            if (!finished) {
                EXPECT_EQ(Rows(next.table), Expected(1, kRows));
            }
        } else {
            ++not_repaired;
            EXPECT_FALSE(LogLines().empty());
        }
        ASSERT_TRUE(NoRowLost());
        // The next open settles what the kill left of the work tables too:
        // no temporary or journal file of theirs stays.
        for (const std::string& folder : {DataDir(), BackupDir(), MirrorDir()}) {
            EXPECT_EQ(TemporaryFiles(folder), std::vector<std::string>{}) << folder;
        }
        if (finished) {
            EXPECT_EQ(Rows(next.table), Expected(1, kRows));
            break;
        }
        ++killed;
        ASSERT_LT(n, 20000);
    }
    RecordProperty("kills", killed);
    std::printf("[ %s ] %d changes, killed at %d (every %d-th), %d not repaired by the next open\n",
                way.name, changes, killed, stride, not_repaired);
    EXPECT_GT(killed, 0);
    // A kill while the structure's files are copied one by one over the
    // table, or while the saved rows move back into it, leaves a table the
    // engine refuses: the next repair puts the structure in its place (the
    // damaged files kept beside it) and moves the saved rows back.
    EXPECT_EQ(not_repaired, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, RepairKillTest, ::testing::ValuesIn(kRepairWays), WayName);

}  // namespace
}  // namespace diduriza::testing
