// salvage and the spelling of a table's file names: the table is found
// whatever the case of the name given, and the rebuilt family keeps the
// names its files had.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/tool_fixture.h"
#include "tests/tools/tool_process.h"

namespace diduriza::testing {
namespace {

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SalvageNamesTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        CopyFamily("radstudio-10.4-dbdemos", "customer");
        Damage("customer.px", 2, 3);
        out_ = dir_.file("salvaged");
    }
    std::string out_;
};

// The rebuild writes a new family in place of the copy: the copy's names
// stay, lower-case extensions and the upper-case .VAL alike.
TEST_F(SalvageNamesTest, RebuiltFamilyKeepsTheNamesOfItsFiles) {
    const auto result = RunTool({"salvage", table("customer.db"), "--out", out_});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(HasLine(result.out, "kept\t55")) << result.out;
    const std::vector<std::string> names = Names(out_);
    for (const char* name : {"customer.db", "customer.px", "customer.VAL", "customer.xg0",
                             "customer.yg0"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    for (const char* name : {"customer.DB", "customer.PX", "customer.XG0", "customer.YG0"}) {
        EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

// The name given need not match the case of the files, as for check and info.
TEST_F(SalvageNamesTest, TableNameInAnotherCaseIsFound) {
    std::filesystem::rename(table("customer.db"), table("customer.DB"));
    ASSERT_EQ(RunTool({"check", table("customer.db")}).exit_code, 1);
    const auto result = RunTool({"salvage", table("customer.db"), "--out", out_});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(HasLine(result.out, "kept\t55")) << result.out;
    EXPECT_TRUE(std::filesystem::exists(out_ + "/customer.DB"));

    const auto missing = RunTool({"salvage", table("nosuch.db"), "--out", dir_.file("none")});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("nosuch.db"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace diduriza::testing
