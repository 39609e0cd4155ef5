// A batch copy writes a keyed source's rows as they come when they come in
// key order, and sorts them when they do not: both ways give the same files,
// byte for byte, and a source whose blocks are out of order still gets a
// copy in key order with a sound primary index.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "paradox/write/table_writer.h"
#include "system/env.h"
#include "tests/paradox/truth/sample_catalog.h"
#include "tests/paradox/write_fixture.h"

namespace diduriza::px {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace testing::writing;

// The clock stands still, so that two copies stamp their headers alike.
class StillClockEnv final : public sys::EnvWrapper {
  public:
    StillClockEnv() : EnvWrapper(sys::Env::Default()) {}
    uint64_t NowMicros() override { return uint64_t{1700000000} * 1000000; }
};

OpenOptions SampleOptions() {
    OpenOptions options;
    options.passwords = {"123"};  // the samples' password
    return options;
}

// Every file of the family in dir, by name, with its bytes.
std::map<std::string, std::string> FamilyBytes(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".LCK") continue;
        files[e.path().filename().string()] = testing::ReadBytes(e.path().string());
    }
    return files;
}

WriteResult Copy(Table& source, const std::string& dir, bool trust, size_t budget,
                 sys::Env* env) {
    CreateOptions options;
    options.env = env;
    options.trust_source_order = trust;
    options.memory_budget = budget;
    return BatchCopy(source, dir, "COPY", options);
}

class CopyOrderSample : public ::testing::TestWithParam<std::string> {};

// Under a budget the sort spills at and one it fits in.
TEST_P(CopyOrderSample, TrustedOrderAndSortGiveTheSameFiles) {
    std::unique_ptr<Table> source;
    try {
        source = Table::Open(testing::SamplePath(GetParam()), SampleOptions());
        OurRows(testing::SamplePath(GetParam()), SampleOptions());
    } catch (const EngineError& e) {
        GTEST_SKIP() << "the source does not read whole: " << e.what();
    }
    StillClockEnv env;
    for (const size_t budget : {size_t{1} << 10, kDefaultSortBudget}) {
        TempDir trusted, sorted;
        const WriteResult a = Copy(*source, trusted.path(), true, budget, &env);
        const WriteResult b = Copy(*source, sorted.path(), false, budget, &env);
        EXPECT_EQ(a.records, b.records);
        EXPECT_EQ(a.key_violations, b.key_violations);
        EXPECT_EQ(a.invalid_rows, b.invalid_rows);
        EXPECT_EQ(FamilyBytes(trusted.path()), FamilyBytes(sorted.path())) << "budget " << budget;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, CopyOrderSample,
                         ::testing::ValuesIn(testing::truth::AllSampleTables()),
                         [](const auto& p) { return testing::truth::TestNameOf(p.param); });

// A keyed table of `rows` rows (keys 0, 10, 20, ...) and a secondary index.
std::string MakeKeyedTable(const std::string& dir, int rows) {
    TableDescription d;
    d.fields = {{"Id", FieldType::kLong}, {"Name", FieldType::kAlpha, 12}};
    d.key_fields = 1;
    d.indexes = {{"ByName", {"Name"}}};
    int next = 0;
    WriteTable(dir, "SRC", d, [&](std::vector<Value>* row) {
        if (next == rows) return false;
        *row = {Value::Integer(FieldType::kLong, next * 10),
                Value::Text("N" + std::to_string((next * 7) % rows), "", 0)};
        ++next;
        return true;
    });
    return dir + "/SRC.DB";
}

// Swaps the bytes of the source's records a and b (by their place in its
// order) in the .DB: the blocks then hold the keys out of order.
void SwapRecords(const std::string& db, size_t a, size_t b) {
    std::vector<std::string> records;
    {
        auto table = Table::Open(db);
        auto cursor = table->OpenCursor();
        for (bool ok = cursor->First(); ok; ok = cursor->Next())
            records.push_back(cursor->RecordBytes());
    }
    std::string bytes = testing::ReadBytes(db);
    const size_t at_a = bytes.find(records[a]);
    const size_t at_b = bytes.find(records[b]);
    ASSERT_NE(at_a, std::string::npos);
    ASSERT_NE(at_b, std::string::npos);
    bytes.replace(at_a, records[a].size(), records[b]);
    bytes.replace(at_b, records[b].size(), records[a]);
    testing::WriteBytes(db, bytes);
}

// The cases (no block's first key moves, so the primary index still opens):
// a swap inside the first block, one between the first and the third
// block, and one of neighbours at the very end.
TEST(CopyOrder, SourceOutOfKeyOrderIsSortedAndMatchesTheSortedCopy) {
    struct Case {
        size_t a, b;
    };
    for (const Case c : {Case{1, 3}, Case{5, 300}, Case{398, 399}}) {
        TempDir src, trusted, sorted;
        const std::string db = MakeKeyedTable(src.path(), 400);
        SwapRecords(db, c.a, c.b);
        auto source = Table::Open(db);
        std::vector<std::string> rows = OurRows(db);
        ASSERT_FALSE(std::is_sorted(rows.begin(), rows.end())) << "the fixture is in order";
        StillClockEnv env;
        // The budget small enough for the sort to spill, as a large table's would.
        const WriteResult a = Copy(*source, trusted.path(), true, size_t{4} << 10, &env);
        const WriteResult b = Copy(*source, sorted.path(), false, size_t{4} << 10, &env);
        EXPECT_EQ(a.records, 400u);
        EXPECT_TRUE(a.key_violations.empty());
        EXPECT_EQ(FamilyBytes(trusted.path()), FamilyBytes(sorted.path()));
        const std::string copy = trusted.file("COPY.DB");
        EXPECT_EQ(Problems(copy), "");
        std::vector<std::string> copied = OurRows(copy);
        std::vector<std::string> expected = rows;
        std::sort(expected.begin(), expected.end(), [](const std::string& x, const std::string& y) {
            return std::stol(x.substr(0, x.find('\t'))) < std::stol(y.substr(0, y.find('\t')));
        });
        EXPECT_EQ(copied, expected);
        // Every row found by its key through the copy's primary index.
        auto table = Table::Open(copy);
        auto cursor = table->OpenCursor();
        for (int k = 0; k < 400; k += 37)
            EXPECT_TRUE(cursor->SeekKey({Value::Integer(FieldType::kLong, k * 10)}, true)) << k;
    }
}

}  // namespace
}  // namespace diduriza::px
