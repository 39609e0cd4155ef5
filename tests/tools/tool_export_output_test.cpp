/*
 * Checks where the export command may write and what it leaves behind. The fixture copies the
 * customer table and remembers the bytes of its files, and the tests export to various targets and
 * then compare those files again. A target that belongs to the table is refused even with --force,
 * another existing file is replaced only with it, and a failed export must leave the old file as
 * it was. Refusals end with exit code 2.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tests/support/file_bytes.h"
#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

// Gives each test its own copy of the table and a record of the copied files' bytes to compare
// with later.
class ExportOutputTest : public ToolTest {
  protected:
    // The base goes first, as CopyFamily and table() belong to it. The bytes are taken before the
    // tool has run, so a later difference comes from the test.
    void SetUp() override {
        ToolTest::SetUp();
        CopyFamily("radstudio-10.4-dbdemos", "customer");
        for (const char* name : {"customer.db", "customer.px", "customer.xg0", "customer.VAL"})
            before_[name] = ReadBytes(table(name));
    }
    // Every file of the table holds what it held.
    void ExpectTableUntouched(const std::string& label) {
        // Comparing bytes finds changes in the four recorded files, and the check that follows
        // looks at the table as a whole.
        for (const auto& [name, bytes] : before_)
            EXPECT_EQ(ReadBytes(table(name)), bytes) << label << ": " << name;
        EXPECT_EQ(RunTool({"check", table("customer.db")}).exit_code, 0) << label;
    }
    std::map<std::string, std::string> before_;
};

// Covers names that differ in case, names of files that do not exist yet and links, since a
// comparison of path strings would miss these.
TEST_F(ExportOutputTest, NoFileOfTheTableIsEverAnOutput) {
    // A hard link has no target to follow: it shares just the file itself with customer.db, so
    // resolving the path does not reveal it. The two symbolic links cover a renamed file and a
    // renamed folder.
    std::filesystem::create_hard_link(table("customer.db"), dir_.file("hard.json"));
    std::filesystem::create_symlink(table("customer.px"), dir_.file("soft.json"));
    std::filesystem::create_directory_symlink(folder_, dir_.file("same"));
    struct Case {
        const char* label;
        std::string out;
        const char* format;
    };
    const Case cases[] = {
        {"the table itself", table("customer.db"), "json"},
        {"the table in another case", table("CUSTOMER.DB"), "csv"},
        {"its primary index", table("customer.px"), "sql"},
        {"a secondary index in another case", table("Customer.XG0"), "tsv"},
        {"its validity file as a database", table("customer.val"), "sqlite"},
        {"a new member name", table("customer.x05"), "csv"},
        {"the folder's lock file", table("PDOXUSRS.LCK"), "csv"},
        {"the folder under another name", dir_.file("same/customer.db"), "json"},
        {"a hard link", dir_.file("hard.json"), "json"},
        {"a symbolic link", dir_.file("soft.json"), "csv"},
    };
    for (const Case& c : cases) {
        // Without --force an existing target would be refused anyway, so the second round shows
        // that the option does not lift this rule.
        for (const bool force : {false, true}) {
            std::vector<std::string> args{"export", table("customer.db"), "--format", c.format,
                                          "--out", c.out};
            if (force) args.push_back("--force");
            const ToolResult result = RunTool(args);
            EXPECT_EQ(result.exit_code, 2) << c.label;
            EXPECT_NE(result.err.find("is a file of the table"), std::string::npos)
                << c.label << ": " << result.err;
            EXPECT_EQ(result.out, "") << c.label;
            ExpectTableUntouched(c.label);
        }
    }
    // This member did not exist before, so a refused export must not have created it.
    EXPECT_FALSE(std::filesystem::exists(table("customer.x05")));
}

// A file of the table's name that the engine never reads is an output like
// any other: orders.csv beside orders.db.
TEST_F(ExportOutputTest, AFileBesideTheTableUnderItsNameIsNoFileOfIt) {
    const std::string out = table("customer.csv");
    // The same command runs twice: the first creates the file, the second is refused because it is
    // now there. The forced run then uses another format, and the opening bracket of a JSON array
    // proves that the CSV text is gone.
    ASSERT_EQ(RunTool({"export", table("customer.db"), "--format", "csv", "--out", out}).exit_code, 0);
    EXPECT_EQ(RunTool({"export", table("customer.db"), "--format", "csv", "--out", out}).exit_code, 2);
    const ToolResult forced =
        RunTool({"export", table("customer.db"), "--format", "json", "--out", out, "--force"});
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(ReadBytes(out).front(), '[');
    ExpectTableUntouched("beside the table");
}

TEST_F(ExportOutputTest, AnExistingFileIsReplacedOnlyWithForce) {
    // One text format and the database format are both tried, so the rule holds for either kind of
    // output.
    for (const char* format : {"csv", "sqlite"}) {
        const std::string out = dir_.file(std::string("kept.") + format);
        WriteBytes(out, "the user's own data\n");
        const std::vector<std::string> args{"export", table("customer.db"), "--format", format,
                                            "--out", out};
        const ToolResult refused = RunTool(args);
        EXPECT_EQ(refused.exit_code, 2) << format;
        EXPECT_EQ(refused.err, "diduriza: " + out + " exists (--force replaces it)\n");
        EXPECT_EQ(ReadBytes(out), "the user's own data\n") << format;

        std::vector<std::string> forced = args;
        forced.push_back("--force");
        const ToolResult replaced = RunTool(forced);
        EXPECT_EQ(replaced.exit_code, 0) << format << ": " << replaced.err;
        EXPECT_NE(ReadBytes(out), "the user's own data\n") << format;
    }
    ExpectTableUntouched("after the exports");
}

// An export that fails leaves the file --force would have replaced as it
// was, and no temporary beside it.
TEST_F(ExportOutputTest, AFailedExportKeepsTheFileItWasToReplace) {
    // The first 2048 bytes are the header and the next 2048 are block 1, so offset 4096 is where
    // block 2 starts. The export can therefore begin well and fail on the way.
    Damage("customer.db", 2048 + 2048, 6);  // block 2's links and count
    for (const char* format : {"csv", "sqlite"}) {
        const std::string out = dir_.file(std::string("kept.") + format);
        WriteBytes(out, "the user's own data\n");
        const ToolResult failed = RunTool(
            {"export", table("customer.db"), "--format", format, "--out", out, "--force"});
        EXPECT_NE(failed.exit_code, 0) << format;
        EXPECT_EQ(SplitLines(failed.err).size(), 1u) << failed.err;
        // The file is named once, its blocks after it.
        EXPECT_EQ(failed.err.find(table("customer.db")), failed.err.rfind(table("customer.db")))
            << failed.err;
        EXPECT_EQ(ReadBytes(out), "the user's own data\n") << format;
    }
    // Looks through the folder of the output files, where a temporary with .partial in its name
    // would have stayed.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
}

TEST_F(ExportOutputTest, DashIsStandardOutput) {
    const ToolResult plain = RunTool({"export", table("customer.db"), "--format", "csv"});
    // The working folder is set to the temporary one, so if "-" were taken as a file name, the
    // file would appear there and the test below would find it.
    const ToolResult dash =
        RunTool({"export", table("customer.db"), "--format", "csv", "--out", "-"}, {}, dir_.path());
    EXPECT_EQ(dash.exit_code, 0) << dash.err;
    EXPECT_EQ(dash.out, plain.out);
    EXPECT_FALSE(std::filesystem::exists(dir_.file("-")));
    // A database is never written to a terminal or a pipe.
    const ToolResult sqlite =
        RunTool({"export", table("customer.db"), "--format", "sqlite", "--out", "-"}, {}, dir_.path());
    EXPECT_EQ(sqlite.exit_code, 2);
    EXPECT_EQ(sqlite.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("-")));
}

// The folder in the path does not exist, and the tool has to report that with the system's own
// reason.
TEST_F(ExportOutputTest, AFileThatCannotBeWrittenSaysWhy) {
    const std::string out = dir_.file("no-such-folder/c.csv");
    const ToolResult result =
        RunTool({"export", table("customer.db"), "--format", "csv", "--out", out});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "diduriza: cannot write " + out + ": No such file or directory\n");
}

}  // namespace
}  // namespace diduriza::testing
