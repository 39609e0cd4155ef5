// Tables written by pxmake (pxlib's writer) read by our reader with the
// values pxmake wrote, as pxdump reads them back, column by column.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paradox/table.h"
#include "tests/paradox/write_fixture.h"

namespace diduriza::px {
namespace {

using testing::TempDir;
using namespace testing::writing;

std::string SpecDir() {
    return std::string(DIDURIZA_TESTDATA_DIR) + "/../pxoracle/tests";
}

std::vector<std::string> Specs() {
    std::vector<std::string> specs;
    for (const auto& e : std::filesystem::directory_iterator(SpecDir())) {
        if (e.path().extension() == ".spec") specs.push_back(e.path().stem().string());
    }
    std::sort(specs.begin(), specs.end());
    return specs;
}

// The spec's password directive, if any.
std::vector<std::string> PasswordsOf(const std::string& spec) {
    std::ifstream in(spec);
    std::string line;
    while (std::getline(in, line) && line != "rows") {
        if (line.rfind("password ", 0) == 0) return {line.substr(9)};
    }
    return {};
}

class PxmakeTables : public ::testing::TestWithParam<std::string> {};

TEST_P(PxmakeTables, OurReaderSeesWhatPxmakeWrote) {
    if (!HaveTool("pxmake") || !HaveTool("pxdump")) GTEST_SKIP() << "pxlib tools not built";
    TempDir dir;
    const std::string db = dir.file("t.db");
    const std::string spec = SpecDir() + "/" + GetParam() + ".spec";
    const ToolOutput made = RunTool("pxmake", {spec, db});
    ASSERT_EQ(made.exit_code, 0);
    const ToolOutput dump = RunTool("pxdump", {"--rows-only", db});
    OpenOptions options;
    options.passwords = PasswordsOf(spec);
    std::unique_ptr<Table> table;
    try {
        table = Table::Open(db, options);
    } catch (const EngineError& e) {
        // pxlib writes the .MB of an encrypted table in clear; we rightly
        // refuse such a blob file.
        ASSERT_FALSE(options.passwords.empty()) << e.what();
        EXPECT_EQ(e.code(), DBIERR_MEMOCORRUPT);
        GTEST_SKIP() << "pxlib's encrypted table has a clear blob file";
    }
    const TableInfo& info = table->Info();
    auto cursor = table->OpenCursor();
    size_t r = 0;
    for (bool ok = cursor->First(); ok; ok = cursor->Next(), ++r) {
        ASSERT_LT(r, dump.lines.size());
        const std::vector<std::string> theirs = SplitTabs(dump.lines[r]);
        ASSERT_EQ(theirs.size(), info.fields.size());
        for (size_t f = 0; f < info.fields.size(); ++f) {
            const FieldType t = info.fields[f].type;
            // pxlib reads its own graphics 8 bytes short, and writes the .MB
            // of an encrypted table in clear, so neither can be judged.
            if (t == FieldType::kGraphic || (info.encrypted && IsBlobType(t))) continue;
            EXPECT_EQ(theirs[f], cursor->Field(static_cast<int>(f)).CanonicalText())
                << "row " << r << " field " << info.fields[f].name;
        }
    }
    EXPECT_EQ(r, dump.lines.size());
}

INSTANTIATE_TEST_SUITE_P(Specs, PxmakeTables, ::testing::ValuesIn(Specs()));

}  // namespace
}  // namespace diduriza::px
