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
    };
    // A damaged primary index, a damaged secondary index.
    for (const Case& c : {Case{"customer.px", 2, 3}, Case{"customer.xg0", 1, 7}}) {
        std::filesystem::remove_all(folder_);
        std::filesystem::remove_all(out_);
        std::filesystem::create_directory(folder_);
        CopyFamily("radstudio-10.4-dbdemos", "customer");
        Damage(c.file, c.offset, c.count);
        const std::string damaged = ReadBytes(table(c.file));
        const auto result = RunTool({"salvage", table("customer.db"), "--out", out_});
        ASSERT_EQ(result.exit_code, 0) << c.file << "\n" << result.out << result.err;
        EXPECT_TRUE(HasLine(result.out, "kept\t55")) << result.out;
        EXPECT_TRUE(HasLine(result.out, "keyviol\t0")) << result.out;
        EXPECT_TRUE(HasLine(result.out, "problem\t0")) << result.out;
        EXPECT_EQ(result.err, "") << "no progress without a terminal";
        EXPECT_EQ(RunTool({"check", out_ + "/customer.db"}).exit_code, 0) << c.file;
        EXPECT_EQ(Rows(out_ + "/customer.db"), sound_rows_) << c.file;
        EXPECT_EQ(ReadBytes(table(c.file)), damaged) << c.file;
        EXPECT_EQ(RunTool({"check", table("customer.db")}).exit_code, 1) << c.file;
    }
}

TEST_F(SalvageTest, ATableWithoutAUsableHeaderIsRebuiltAfterItsStructureBackup) {
    const std::string backup = dir_.file("backup");
    std::filesystem::create_directory(backup);
    const auto made = RunTool({"backup-structure", table("customer.db"), backup + "/custbak.db"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Damage("customer.db", 7, 1);  // the record count

    const auto alone = RunTool({"salvage", table("customer.db"), "--out", out_});
    EXPECT_EQ(alone.exit_code, 2) << alone.out;
    EXPECT_EQ(SplitLines(alone.err).size(), 1u) << alone.err;

    const std::string again = dir_.file("again");
    const auto result = RunTool(
        {"salvage", table("customer.db"), "--out", again, "--backup", backup + "/custbak.db"});
    EXPECT_EQ(result.exit_code, 1) << result.err;  // the header's count is in PROBLEM
    EXPECT_TRUE(HasLine(result.out, "kept\t55")) << result.out;
    EXPECT_TRUE(HasLine(result.out, "problem\t1")) << result.out;
    EXPECT_EQ(Rows(again + "/customer.db"), sound_rows_);
}

TEST_F(SalvageTest, ANewTableOnly) {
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
    EXPECT_EQ(ReadBytes(dir_.file("custbak.val")).size(), ReadBytes(table("customer.VAL")).size());
    EXPECT_EQ(RunTool({"check", dest}).exit_code, 0);
}

TEST_F(SalvageTest, StructureBackupKeepsThePassword) {
    CopyFamily("paradoxdriver-testdata/encrypt", "encrypted");
    const std::string dest = dir_.file("encbak.db");
    EXPECT_EQ(RunTool({"backup-structure", table("encrypted.db"), dest}).exit_code, 2);
    ASSERT_EQ(RunTool({"backup-structure", "--password", "123", table("encrypted.db"), dest}).exit_code,
              0);
    EXPECT_EQ(RunTool({"check", dest}).exit_code, 2);
    EXPECT_EQ(RunTool({"check", "--password", "123", dest}).exit_code, 0);
    EXPECT_TRUE(HasLine(RunTool({"info", "--password", "123", dest}).out, "encrypted\tyes"));
}

}  // namespace
}  // namespace diduriza::testing
