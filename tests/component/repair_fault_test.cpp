// Each file operation of a repair failed in turn, for each way of repair:
// every run ends either with the table repaired or with the failure logged
// and Result false, never with a success reported for a table that fails its
// test, and no row of the table before the repair is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system/env.h"
#include "system/fault_env.h"
#include "toolkit/exceptions.h"
#include "tests/component/repair_fixture.h"
#include "tests/support/killing_env.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_dir.h"

namespace diduriza::testing {
namespace {

// A repair makes about a thousand file calls and a run takes some 0.1 s:
// every stride-th call fails, a prime stride across the rhythm of opens,
// reads and writes; under the sanitizers a longer one.
constexpr int kStride = kUnderSanitizers ? 41 : 7;

// The test looks for files a repair leaves in the current folder: it gets
// one of its own, because the tests running beside it share the usual one.
class RepairFaultTest : public RepairWayFixture {
  protected:
    void SetUp() override {
        shared_directory_ = previous_directory_;
        std::filesystem::current_path(own_directory_.path());
        previous_directory_ = own_directory_.path();
    }
    void TearDown() override {
        previous_directory_ = shared_directory_;
        std::filesystem::current_path(shared_directory_);
    }

    TempDir own_directory_;
    std::filesystem::path shared_directory_;
};

TEST_P(RepairFaultTest, NoRowLostAndNoFalseSuccessUnderAnyFault) {
    const RepairWay& way = GetParam();
    if (way.tutility) UseRealLibrary();
    MakeFamilies(way.mirror);
    Damage(DataFile("PX"), 2, 3);
    SaveFamilies();

    KillingEnv no_syncs(sys::Env::Default(), 0);  // the syncs only slow the runs down
    sys::FaultEnv env(&no_syncs);
    // Nothing of a repair lands in the directory current before it.
    const std::vector<std::string> here = FolderNames(previous_directory_.string());
    int repaired = 0, failed = 0, calls = 0;
    for (int k = 1;; k += kStride) {
        SCOPED_TRACE("fault at file call " + std::to_string(k));
        RestoreFamilies();
        Run run(*this, way);
        bool result = false;
        bool escaped = false;
        {
            const sys::ScopedEnv installed(&env);
            env.Reset();
            env.FailNth(sys::FaultOp::kAny, k);
            try {
                run.component->ProtectedOpen();
                result = run.component->Result();
            } catch (const EDBEngineError& error) {
                ADD_FAILURE() << "engine error let out: " << error.Message();
            } catch (const Exception&) {
                escaped = true;  // the toolkit's own errors pass, as the operations let them
            }
            env.Disarm();
            calls = env.count(sys::FaultOp::kAny);
        }
        const bool faulted = env.fired() > 0;
        if (run.table->Active()) run.table->Close();
        if (result) {
            // The table opened: it passes its test.
            EXPECT_NO_THROW(DIdurizaorTestAccess(*run.component).TestTable(run.table, "check"));
        }
        if (run.rebuilt) {
            ++repaired;
            // A repair reported done is a table with every row whole (the
            // second open may still meet the fault): a blob the library's
            // rebuild cannot read ends that rebuild, it is not given up.
            EXPECT_EQ(Rows(run.table), Expected(1, kRows));
        } else {
            ++failed;
            if (!escaped) {
                EXPECT_FALSE(LogLines().empty());
            }
        }
        ASSERT_TRUE(NoRowLost());
        if (!faulted) {
            EXPECT_TRUE(result);
            break;
        }
    }
    EXPECT_EQ(FolderNames(previous_directory_.string()), here);
    RecordProperty("file_calls", calls);
    std::printf("[ %s ] %d file calls, every %d-th failed: %d repaired, %d not\n", way.name, calls,
                kStride, repaired, failed);
    EXPECT_GT(repaired, 0);
    EXPECT_GT(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, RepairFaultTest, ::testing::ValuesIn(kRepairWays), WayName);

}  // namespace
}  // namespace diduriza::testing
