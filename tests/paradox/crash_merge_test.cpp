// A process killed (SIGKILL) in the middle of a bulk merge into a table
// leaves, at that table's name after the next open, the old table's rows or
// the merged table's rows, never rows of both, and no temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "paradox/write/batch_merge.h"
#include "tests/paradox/family_fixture.h"
#include "tests/support/killed_child.h"
#include "tests/paradox/kill_loop.h"
#include "tests/support/killing_env.h"
#include "tests/paradox/merge_fixture.h"

namespace diduriza::px {
namespace {

namespace fs = std::filesystem;
using namespace testing::merging;

Shape MergedShape() {
    Shape shape;
    shape.blobs = shape.indexes = true;
    return shape;
}

// Merges the source into dir/DEST in a child killed at its n-th change to
// the disk; true when the child got through.
bool RunChild(const std::string& dir, const std::vector<Row>& source, int kill_at) {
    return testing::RunKilledChild([&] {
        testing::KillingEnv env(sys::Env::Default(), kill_at, /*count_names=*/true);
        MoveOptions options;
        options.open.env = &env;
        options.memory_budget = 16384;  // spilled sort runs among the changes
        MergeRows(dir, "DEST", MoveMode::kAppendUpdate, From(source), options);
    });
}

TEST(CrashMerge, AKilledMergeLeavesTheOldTableOrTheMergedOne) {
    const std::vector<Row> source = SourceRows(MergedShape(), 300, 150);
    // The destination and the expected tables are made in folders of their
    // own, so that this process holds no lock where the children write.
    testing::TempDir master, merged;
    CreateDestination(master.path(), MergedShape(), 50);
    const std::vector<std::string> old_rows = testing::writing::OurRows(master.file("DEST.DB"));
    fs::copy(master.path(), merged.path(), fs::copy_options::recursive);
    MoveRowsOneByOne(merged.path(), "DEST", MoveMode::kAppendUpdate, From(source));
    const std::vector<std::string> new_rows = testing::writing::OurRows(merged.file("DEST.DB"));

    testing::RunKillLoop(
        {[&](const std::string& dir) {
             fs::copy(master.path(), dir, fs::copy_options::recursive);
         },
         [&](const std::string& dir, int n) { return RunChild(dir, source, n); }, "DEST.DB",
         old_rows, new_rows});
}

}  // namespace
}  // namespace diduriza::px
