// The loop of a whole-table crash test: the write runs in a child killed at
// its 1st, 2nd, ... change to the disk until one gets through. After each
// kill the next open must find exactly the old rows (only while the write had
// not got through) or exactly the new ones, a family that checks clean, and
// no temporary file ("~...", ".~...") of the change or of its writer.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/paradox/family_fixture.h"
#include "tests/paradox/write_fixture.h"
#include "tests/support/temp_dir.h"

namespace diduriza::testing {

struct KillLoop {
    // Fills a fresh folder with the tables before the write.
    std::function<void(const std::string& dir)> prepare;
    // Runs the write on dir in a child killed at its n-th change; true when
    // the child got through (RunKilledChild).
    std::function<bool(const std::string& dir, int kill_at)> run;
    std::string table = "DEST.DB";
    std::vector<std::string> old_rows;
    std::vector<std::string> new_rows;
};

inline void RunKillLoop(const KillLoop& loop) {
    ASSERT_NE(loop.old_rows, loop.new_rows);
    int old_seen = 0, new_seen = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at change " + std::to_string(n));
        TempDir dir;  // a fresh folder: no lock file shared with a child
        loop.prepare(dir.path());
        const bool finished = loop.run(dir.path(), n);
        const std::string db = dir.file(loop.table);
        const std::vector<std::string> rows = writing::OurRows(db);
        if (rows == loop.old_rows) {
            ++old_seen;
            ASSERT_FALSE(finished);
        } else {
            ASSERT_EQ(rows, loop.new_rows);
            ++new_seen;
        }
        // A whole family: no index of the other one beside it.
        ASSERT_EQ(writing::Problems(db), "");
        EXPECT_EQ(CountNamesStartingWith(dir.path(), "~"), 0);
        // Nor a whole-file write's hidden temporary (".~NAME.<pid>.tmp").
        EXPECT_EQ(CountNamesStartingWith(dir.path(), ".~"), 0);
        if (finished) {
            ::testing::Test::RecordProperty("kill_points", n - 1);
            break;
        }
        ASSERT_LT(n, 5000);
    }
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}

}  // namespace diduriza::testing
