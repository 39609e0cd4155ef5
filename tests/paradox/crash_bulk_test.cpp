// A process killed (SIGKILL) in the middle of a batch copy over an existing
// table leaves, at that table's name, the old table whole or the new one
// whole once the next open has settled the change: never a mix of the two
// families' files, never no table, and none of the change's temporary files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "paradox/table.h"
#include "paradox/write/table_writer.h"
#include "tests/paradox/family_fixture.h"
#include "tests/support/killed_child.h"
#include "tests/paradox/kill_loop.h"
#include "tests/support/killing_env.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

namespace fs = std::filesystem;

// Copies a sample family under another base name.
void CopyFamily(const std::string& sample_dir, const std::string& base, const fs::path& to,
                const std::string& new_base) {
    for (const auto& entry : fs::directory_iterator(testing::SamplePath(sample_dir))) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= base.size() || name.compare(0, base.size() + 1, base + ".") != 0)
            continue;
        fs::copy_file(entry.path(), to / (new_base + name.substr(base.size())));
    }
}

// Copies SOURCE over DEST in a child killed at its n-th change to the disk;
// true when the child got through.
bool RunChild(const std::string& dir, int kill_at) {
    return testing::RunKilledChild([&] {
        testing::KillingEnv env(sys::Env::Default(), kill_at, /*count_names=*/true);
        OpenOptions options;
        options.env = &env;
        auto source = Table::Open(dir + "/SOURCE.DB", options);
        CreateOptions create;
        create.env = &env;
        BatchCopy(*source, dir, "DEST", create);
    });
}

TEST(CrashBulk, AKilledBatchCopyLeavesTheOldTableOrTheNewOne) {
    // The expected rows are read from the committed samples, so that this
    // process holds no lock in the folders the children write.
    const std::vector<std::string> new_rows =
        testing::writing::OurRows(testing::SamplePath("radstudio-10.4-dbdemos/customer.db"));
    const std::vector<std::string> old_rows =
        testing::writing::OurRows(testing::SamplePath("radstudio-10.4-dbdemos/parts.db"));
    testing::RunKillLoop({[](const std::string& dir) {
                              CopyFamily("radstudio-10.4-dbdemos", "customer", dir, "SOURCE");
                              CopyFamily("radstudio-10.4-dbdemos", "parts", dir, "DEST");
                          },
                          RunChild, "DEST.DB", old_rows, new_rows});
}

}  // namespace
}  // namespace diduriza::px
