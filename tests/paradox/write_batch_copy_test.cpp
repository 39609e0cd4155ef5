// The batch copy of every sample table: the copy reads as the source does
// (row for row in canonical form), passes the integrity check, and pxdump
// reads the same rows from it as from the source where pxlib reads that.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "paradox/write/table_writer.h"
#include "tests/paradox/write_fixture.h"

namespace diduriza::px {
namespace {

using testing::TempDir;
using namespace testing::writing;

// The paths come back relative to the sample root, because the test passes each one through
// SamplePath again. The list is built when the suite's parameters are evaluated, before any test
// body runs.
std::vector<std::string> SampleTables() {
    std::vector<std::string> tables;
    const std::filesystem::path root = testing::SamplePath("");
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string ext = e.path().extension().string();
        // The extension is upper-cased first, so "orders.db" and "ORDERS.DB" both match.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
        if (e.is_regular_file() && ext == ".DB")
            tables.push_back(std::filesystem::relative(e.path(), root).string());
    }
    // Directory iteration has no defined order; sorting keeps the order of the tests the same from
    // run to run.
    std::sort(tables.begin(), tables.end());
    return tables;
}

OpenOptions SampleOptions() {
    OpenOptions options;
    options.passwords = {"123"};  // the samples' password
    return options;
}

// The lines are returned even if the tool fails, so the caller has to look at exit_code before
// relying on them.
std::vector<std::string> PxdumpRows(const std::string& db, int* exit_code) {
    const ToolOutput out = RunTool("pxdump", {"--rows-only", "--no-blobs", "--timeout", "20", db});
    *exit_code = out.exit_code;
    return out.lines;
}

class BatchCopySample : public ::testing::TestWithParam<std::string> {};

// A source that the engine cannot open or read to its end skips the test; once both have worked,
// an EngineError from the copy is a failure.
TEST_P(BatchCopySample, CopyReadsAsTheSourceAndChecksClean) {
    const std::string source_path = testing::SamplePath(GetParam());
    std::unique_ptr<Table> source;
    try {
        source = Table::Open(source_path, SampleOptions());
    } catch (const EngineError& e) {
        GTEST_SKIP() << "the source does not open: " << e.what();
    }
    std::vector<std::string> source_rows;
    try {
        source_rows = OurRows(source_path, SampleOptions());
    } catch (const EngineError& e) {
        GTEST_SKIP() << "the source does not read whole: " << e.what();
    }
    TempDir dir;
    WriteResult result;
    try {
        result = BatchCopy(*source, dir.path(), "COPY");
    } catch (const EngineError& e) {
        // FAIL returns from the test body, so the checks below run only with a result that
        // BatchCopy filled in.
        std::string context;
        for (const std::string& line : e.context()) context += line + "; ";
        FAIL() << e.what() << ": " << context;
    }
    EXPECT_TRUE(result.key_violations.empty()) << result.key_violations.size();
    const std::string copy = dir.file("COPY.DB");
    EXPECT_EQ(OurRows(copy, SampleOptions()), source_rows);
    EXPECT_EQ(Problems(copy, SampleOptions()), "");
    auto copied = Table::Open(copy, SampleOptions());
    // A keyed source without its .PX gets one in the copy.
    const auto secondaries = [](const Table& t) {
        return std::count_if(t.Indexes().begin(), t.Indexes().end(),
                             [](const IndexInfo& i) { return !i.primary; });
    };
    // A source with three secondary indexes, one of them skipped, must give a copy with two. The
    // cast keeps the subtraction signed.
    EXPECT_EQ(secondaries(*copied),
              secondaries(*source) - static_cast<long>(result.skipped_indexes.size()));
    EXPECT_EQ(copied->Info().encrypted, source->Info().encrypted);

    // A skip here does not hide the checks above: an expectation that already failed still fails
    // the test.
    if (!HaveTool("pxdump")) GTEST_SKIP() << "pxdump not built";
    int source_exit = 0, copy_exit = 0;
    const std::vector<std::string> theirs_source = PxdumpRows(source_path, &source_exit);
    if (source_exit != 0 && source_exit != 4) GTEST_SKIP() << "pxlib does not read the source";
    const std::vector<std::string> theirs_copy = PxdumpRows(copy, &copy_exit);
    EXPECT_EQ(copy_exit, source_exit);
    // This has to be an ASSERT, since the loop indexes the source rows by the copy's row count.
    ASSERT_EQ(theirs_copy.size(), theirs_source.size());
    const TableInfo& info = source->Info();
    for (size_t r = 0; r < theirs_copy.size(); ++r) {
        const auto a = SplitTabs(theirs_source[r]);
        const auto b = SplitTabs(theirs_copy[r]);
        ASSERT_EQ(a.size(), b.size());
        // The second bound keeps info.fields[f] in range if a line splits into more cells than the
        // table has fields.
        for (size_t f = 0; f < a.size() && f < info.fields.size(); ++f) {
            if (IsBlobType(info.fields[f].type)) continue;  // blob references differ by design
            EXPECT_EQ(a[f], b[f]) << "row " << r << " field " << info.fields[f].name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, BatchCopySample, ::testing::ValuesIn(SampleTables()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             // Test names may hold only letters, digits and underscores, so
                             // "sub/my-table.db" becomes "sub_my_table_db". They must also be
                             // unique: "a-b.db" and "a_b.db" in one folder would clash.
                             std::string n = i.param;
                             for (char& c : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return n;
                         });

}  // namespace
}  // namespace diduriza::px
