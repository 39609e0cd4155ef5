#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/file_bytes.h"
#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

class SalvageTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        CopyFamily("radstudio-10.4-dbdemos", "customer");
        // This dump is the reference for rebuilt rows, so it has to be taken here, before a test
        // calls Damage.
        sound_rows_ = RunTool({"dump", "--rows", table("customer.db")}).out;
        out_ = dir_.file("salvaged");
    }
    std::string Rows(const std::string& path) { return RunTool({"dump", "--rows", path}).out; }

    std::string sound_rows_;
    std::string out_;
};

TEST_F(SalvageTest, KeepsEveryIntactRowAndLeavesTheTableAsItWas) {
    struct Case {
        const char* file;
        std::streamoff offset;
        int count;
        int exit_code;
        const char* problems;  // the line for the problem table
    };
    // A damaged primary index; a secondary index whose header is damaged:
    // its definition is lost with it, which the salvage says (a row in
    // PROBLEM, one line on stderr) instead of leaving the index out silently.
    for (const Case& c : {Case{"customer.px", 2, 3, 0, "problem\t0"},
                          Case{"customer.xg0", 1, 7, 1, "problem\t1"}}) {
        std::filesystem::remove_all(folder_);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(folder_);
        CopyFamily("radstudio-10.4-dbdemos", "customer");
        Damage(c.file, c.offset, c.count);
        const std::string damaged = ReadBytes(table(c.file));
        const auto result = RunTool({"salvage", table("customer.db"), "--out", out_});
        ASSERT_EQ(result.exit_code, c.exit_code) << c.file << "\n" << result.out << result.err;
        EXPECT_TRUE(HasLine(result.out, "kept\t55")) << result.out;
        EXPECT_TRUE(HasLine(result.out, "keyviol\t0")) << result.out;
        EXPECT_TRUE(HasLine(result.out, c.problems)) << result.out;
        EXPECT_EQ(SplitLines(result.err).size(), c.exit_code == 0 ? 0u : 1u)
            << "no progress without a terminal: " << result.err;
        EXPECT_EQ(RunTool({"check", out_ + "/customer.db"}).exit_code, 0) << c.file;
        EXPECT_EQ(Rows(out_ + "/customer.db"), sound_rows_) << c.file;
        EXPECT_EQ(ReadBytes(table(c.file)), damaged) << c.file;
        EXPECT_EQ(RunTool({"check", table("customer.db")}).exit_code, 1) << c.file;
    }
}

// Pictures whose leaders copy the bytes after their prefix, as the original
// engine writes them, are sound: the salvage keeps every one.
TEST_F(SalvageTest, PicturesOfASoundTableAreKept) {
    struct Case {
        const char* folder;
        const char* base;
        const char* kept;
    };
    for (const Case& c : {Case{"paradoxdriver-testdata/fields", "graphic240", "kept\t1"},
                          Case{"rparadox-extdata", "mushrooms", "kept\t5"}}) {
        CopyFamily(c.folder, c.base);
        const std::string db = table(std::string(c.base) + ".db");
        const std::string out = dir_.file(std::string("salvaged_") + c.base);
        const auto result = RunTool({"salvage", db, "--out", out});
        ASSERT_EQ(result.exit_code, 0) << c.base << "\n" << result.out << result.err;
        EXPECT_TRUE(HasLine(result.out, c.kept)) << result.out;
        EXPECT_TRUE(HasLine(result.out, "problem\t0")) << result.out;
        EXPECT_EQ(Rows(out + "/" + c.base + ".db"), Rows(db)) << c.base;
        EXPECT_EQ(RunTool({"check", out + "/" + c.base + ".db"}).exit_code, 0) << c.base;
    }
}

// Sound field descriptions give the structure; the counts are the
// salvage's own, with or without a structure backup.
TEST_F(SalvageTest, AHeaderWithAWrongRecordCountIsRebuiltWithOrWithoutItsStructureBackup) {
    const std::string backup = dir_.file("backup");
    std::filesystem::create_directory(backup);
    const auto made = RunTool({"backup-structure", table("customer.db"), backup + "/custbak.db"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Damage("customer.db", 7, 1);  // the record count

    const std::string again = dir_.file("again");
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--backup", backup + "/custbak.db"}}) {
        std::filesystem::remove_all(again);
        std::vector<std::string> args = {"salvage", table("customer.db"), "--out", again};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = RunTool(args);
        EXPECT_EQ(result.exit_code, 1) << result.err;  // the header's count is in PROBLEM
        EXPECT_TRUE(HasLine(result.out, "kept\t55")) << result.out;
        EXPECT_TRUE(HasLine(result.out, "problem\t1")) << result.out;
        EXPECT_EQ(Rows(again + "/customer.db"), sound_rows_);
    }
}

// A validity file cut inside its checks blocks no way: alone, the rows are
// kept and the lost checks noted; with the structure backup, its checks are
// the rebuilt table's.
TEST_F(SalvageTest, ACutValidityFileIsTakenFromTheBackupOrNoted) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    CopyFamily("paradoxdriver-testdata/fields", "logical");
    const std::string backup = dir_.file("backup");
    std::filesystem::create_directory(backup);
    ASSERT_EQ(RunTool({"backup-structure", table("logical.db"), backup + "/logical.db"}).exit_code, 0);
    const std::string rows = Rows(table("logical.db"));
    std::filesystem::resize_file(table("logical.val"), 167);
    struct Case {
        std::vector<std::string> extra;
        int exit_code;
        bool checks;
    };
    int n = 0;
    for (const Case& c : {Case{{}, 1, false}, Case{{"--backup", backup + "/logical.db"}, 0, true}}) {
        const std::string out = dir_.file("out" + std::to_string(n++));
        std::vector<std::string> args = {"salvage", table("logical.db"), "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto result = RunTool(args);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.out << result.err;
        EXPECT_EQ(Rows(out + "/logical.db"), rows);
        EXPECT_EQ(std::filesystem::exists(out + "/logical.val"), c.checks);
        EXPECT_EQ(RunTool({"check", out + "/logical.db"}).exit_code, 0);
    }
}

// A salvage that fails takes back what it made, so that a rerun is not
// refused for a half-made table, and nothing half made passes for a result.
TEST_F(SalvageTest, AFailedSalvageLeavesNoHalfMadeFolderOrFiles) {
    Damage("customer.db", 0, 64);  // no structure left to read
    const std::string kept = dir_.file("kept");
    std::filesystem::create_directory(kept);
    WriteBytes(kept + "/notes.txt", "mine");
    for (const std::string& folder : {out_, kept}) {
        for (int run = 0; run < 2; ++run) {
            const auto result = RunTool({"salvage", table("customer.db"), "--out", folder});
            EXPECT_EQ(result.exit_code, 2) << result.out;
            EXPECT_EQ(result.err.find("exists"), std::string::npos) << result.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(out_));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(kept))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

// A table a repair saved as FIX_BAK.DB may hold the only copy of the rows:
// it salvages under its own name, whatever its case, the work tables then
// named apart from it.
TEST_F(SalvageTest, ATableNamedAsAWorkTableIsSalvagedUnderItsOwnName) {
    for (const char* name : {"FIX_BAK", "keyviol", "Problem"}) {
        SCOPED_TRACE(name);
        const std::string folder = dir_.file(std::string("named_") + name);
        std::filesystem::create_directory(folder);
        for (const char* ext : {".db", ".px", ".xg0", ".yg0", ".VAL"}) {
            const std::string from = table(std::string("customer") + ext);
            if (std::filesystem::exists(from))
                std::filesystem::copy_file(from, folder + "/" + name + ext);
        }
        const std::string out = folder + "/out";
        const auto result = RunTool({"salvage", folder + "/" + name + ".db", "--out", out});
        ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_TRUE(HasLine(result.out, "kept\t55")) << result.out;
        EXPECT_EQ(Rows(out + "/" + name + ".db"), sound_rows_);
    }
}

TEST_F(SalvageTest, ANewTableOnly) {
    // A table already lies in the output folder under the target name, so the run must end with
    // exit code 2 and leave its bytes alone.
    std::filesystem::create_directory(out_);
    std::filesystem::copy_file(table("customer.db"), out_ + "/customer.db");
    const std::string before = ReadBytes(out_ + "/customer.db");
    const auto result = RunTool({"salvage", table("customer.db"), "--out", out_});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("exists"), std::string::npos) << result.err;
    EXPECT_EQ(ReadBytes(out_ + "/customer.db"), before);
}

// Every line of info but the table's path and its records.
std::string StructureOf(const std::string& path) {
    std::string lines;
    for (const std::string& line : SplitLines(RunTool({"info", path}).out)) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        if (line.rfind("table\t", 0) != 0 && line.rfind("records\t", 0) != 0) lines += line + "\n";
    }
    return lines;
}

TEST_F(SalvageTest, StructureBackupHasTheFieldsKeysIndexesAndChecksButNoRows) {
    const std::string dest = dir_.file("custbak.db");
    const auto result = RunTool({"backup-structure", table("customer.db"), dest});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(StructureOf(dest), StructureOf(table("customer.db")));
    EXPECT_NE(StructureOf(dest).find("index\tByCompany"), std::string::npos);
    EXPECT_TRUE(HasLine(RunTool({"info", dest}).out, "records\t0"));
    // The .VAL is written beside the backup under the backup's base name; it is compared by size,
    // not by content.
    EXPECT_EQ(ReadBytes(dir_.file("custbak.VAL")).size(), ReadBytes(table("customer.VAL")).size());
    EXPECT_EQ(RunTool({"check", dest}).exit_code, 0);
}

TEST_F(SalvageTest, StructureBackupKeepsThePassword) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    const std::string dest = dir_.file("encbak.db");
    EXPECT_EQ(RunTool({"backup-structure", table("encrypted.db"), dest}).exit_code, 2);
    ASSERT_EQ(RunTool({"backup-structure", "--password", "123", table("encrypted.db"), dest}).exit_code,
              0);
    // The backup itself asks for the password: check exits with 2 without it and with 0 when it is
    // given.
    EXPECT_EQ(RunTool({"check", dest}).exit_code, 2);
    EXPECT_EQ(RunTool({"check", "--password", "123", dest}).exit_code, 0);
    EXPECT_TRUE(HasLine(RunTool({"info", "--password", "123", dest}).out, "encrypted\tyes"));
}

}  // namespace
}  // namespace diduriza::testing
