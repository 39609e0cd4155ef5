// The commands that only read leave the table's folder as it was, byte for
// byte and name for name: no lock file, no temporary, no touched member (a
// copy of the table elsewhere only reads it too); and
// a folder of the original engine's programs keeps its lock files untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

// Name -> bytes of every file of a folder.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    }
    return files;
}

TEST_F(ToolTest, ReadOnlyCommandsLeaveTheFolderAsItWas) {
    CopyFamily("radstudio-10.4-dbdemos", "customer");
    // Left by a program of the original engine that ended: read by no one.
    WriteBytes(table("PDOXUSRS.NET"), std::string(16, '\x01'));
    const std::map<std::string, std::string> before = Snapshot(folder_);
    const std::string csv = dir_.file("out.csv");
    // Copies read their source: the folder they read from stays as it was.
    const std::string elsewhere = dir_.file("elsewhere");
    std::filesystem::create_directories(elsewhere);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", table("customer.db")},
             {"dump", table("customer.db")},
             {"dump", "--index", "ByCompany", table("customer.db")},
             {"export", table("customer.db"), "--format", "csv", "--out", csv},
             {"check", table("customer.db")},
             {"check", folder_},
             {"copy", table("customer.db"), elsewhere + "/copied.db"},
             {"backup-structure", table("customer.db"), elsewhere + "/structure.db"},
         }) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const ToolResult result = RunTool(args);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(Snapshot(folder_), before);
        // The check tells of the stale file, as a notice.
        if (args[0] == "check") {
            EXPECT_NE(result.err.find("PDOXUSRS.NET: a lock file of the original engine that no "
                                      "program holds"),
                      std::string::npos)
                << result.err;
        }
    }
}

}  // namespace
}  // namespace diduriza::testing
