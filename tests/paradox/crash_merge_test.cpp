// A process killed (SIGKILL) in the middle of a bulk merge into a table
// leaves, at that table's name after the next open, the old table's rows or
// the merged table's rows, never rows of both, and no temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "paradox/integrity.h"
#include "paradox/write/batch_merge.h"
#include "tests/paradox/family_fixture.h"
#include "tests/paradox/killed_child.h"
#include "tests/paradox/killing_env.h"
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

TEST(CrashMerge, AKilledMergeLeavesTheOldTableTheMergedOneOrARefusal) {
    const std::vector<Row> source = SourceRows(MergedShape(), 300, 150);
    // The destination and the expected tables are made in folders of their
    // own, so that this process holds no lock where the children write.
    testing::TempDir master, merged;
    CreateDestination(master.path(), MergedShape(), 50);
    const std::vector<std::string> old_rows = testing::writing::OurRows(master.file("DEST.DB"));
    fs::copy(master.path(), merged.path(), fs::copy_options::recursive);
    MoveRowsOneByOne(merged.path(), "DEST", MoveMode::kAppendUpdate, From(source));
    const std::vector<std::string> new_rows = testing::writing::OurRows(merged.file("DEST.DB"));
    ASSERT_NE(old_rows, new_rows);

    int old_seen = 0, new_seen = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at change " + std::to_string(n));
        testing::TempDir dir;
        fs::copy(master.path(), dir.path(), fs::copy_options::recursive);
        const bool finished = RunChild(dir.path(), source, n);
        const std::string dest = dir.file("DEST.DB");
        const std::vector<std::string> rows = testing::writing::OurRows(dest);
        if (rows == old_rows) {
            ++old_seen;
            ASSERT_FALSE(finished);
        } else {
            ASSERT_EQ(rows, new_rows);
            ++new_seen;
        }
        // Whatever stands there is a whole family: no index of the other one beside it.
        ASSERT_EQ(testing::writing::Problems(dest), "");
        // The open settled the install and removed the dead writer's staged
        // family, spool and sort runs.
        EXPECT_EQ(testing::CountNamesStartingWith(dir.path(), "~"), 0);
        if (finished) {
            RecordProperty("kill_points", n - 1);
            break;
        }
        ASSERT_LT(n, 5000);
    }
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}

}  // namespace
}  // namespace diduriza::px
