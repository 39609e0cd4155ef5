// The names the tool gives what it makes: the extension's case as typed, and
// an alias replaced only when the user says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

namespace fs = std::filesystem;

// The dot belongs to the prefix, so "copied" does not take the files of Copied2, and case counts.
// A directory is listed in no particular order, so the names are sorted to be comparable with a
// fixed list.
std::vector<std::string> FilesOf(const std::string& folder, const std::string& base) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(base + ".", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ToolTest, MadeTablesKeepTheCaseOfTheTypedExtension) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    struct Case {
        const char* command;
        const char* typed;
        // In sorted order, as FilesOf returns them.
        std::vector<std::string> files;
    };
    // The companion files follow the case of the typed extension, not that of the base name: Up.DB
    // gets Up.PX, low.db gets low.px. With no extension typed, as in Copied2, the upper-case ones
    // are used.
    const Case cases[] = {
        {"backup-structure", "low.db", {"low.db", "low.px", "low.val", "low.xg0", "low.yg0"}},
        {"backup-structure", "Up.DB", {"Up.DB", "Up.PX", "Up.VAL", "Up.XG0", "Up.YG0"}},
        {"copy", "copied.db", {"copied.db", "copied.px", "copied.val", "copied.xg0", "copied.yg0"}},
        {"copy", "Copied2", {"Copied2.DB", "Copied2.PX", "Copied2.VAL", "Copied2.XG0", "Copied2.YG0"}},
    };
    for (const Case& c : cases) {
        // The new tables go beside the demo folder, not into it, so the copied sample files are
        // not listed with them.
        const auto made = RunTool({c.command, table("customer.db"), dir_.file(c.typed)});
        ASSERT_EQ(made.exit_code, 0) << c.typed << ": " << made.err;
        const std::string typed = c.typed;
        // Without a dot, find gives npos and substr keeps the whole name, which is right for
        // Copied2.
        EXPECT_EQ(FilesOf(dir_.path(), typed.substr(0, typed.find('.'))), c.files) << c.typed;
        EXPECT_EQ(RunTool({"check", dir_.file(c.typed)}).out, "ok\n") << c.typed;
    }
    // A copy over a table made before replaces it under the typed names.
    ASSERT_EQ(RunTool({"copy", table("customer.db"), dir_.file("copied.db")}).exit_code, 0);
    // An exact list also shows that the replacement left no extra file behind, such as one with
    // the extension in the other case.
    EXPECT_EQ(FilesOf(dir_.path(), "copied"),
              (std::vector<std::string>{"copied.db", "copied.px", "copied.val", "copied.xg0",
                                        "copied.yg0"}));
}

TEST_F(ToolTest, AnAliasIsReplacedOnlyWithForce) {
    const std::string other = dir_.file("other");
    fs::create_directory(other);
    // SetUp has already written Demo to this file, so adding it again meets an existing alias.
    const auto refused = RunTool({"aliases", "--aliases", aliases_, "add", "Demo", other});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "diduriza: the alias Demo exists, for " + folder_ +
                               " (--force replaces it)\n");
    // The refusal must also leave the file as it was: Demo still names the first folder.
    EXPECT_EQ(RunTool({"aliases", "--aliases", aliases_}).out, "Demo\t" + folder_ + "\n");
    const auto replaced =
        RunTool({"aliases", "--aliases", aliases_, "add", "Demo", other, "--force"});
    EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
    // One line only, so the alias was replaced and not added a second time.
    EXPECT_EQ(RunTool({"aliases", "--aliases", aliases_}).out, "Demo\t" + other + "\n");
}

}  // namespace
}  // namespace diduriza::testing
