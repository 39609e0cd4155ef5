// Every index of every sample: it selects, it reads every record, the
// integrity check finds nothing wrong, and walking it gives the records in
// the order of its key fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "paradox/collation/sort_order.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "tests/paradox/missing_primary_index.h"
#include "tests/paradox/truth/damage.h"
#include "tests/paradox/truth/pxdump_compare.h"
#include "tests/paradox/truth/sample_catalog.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using testing::SamplePath;
using testing::truth::AllSampleTables;
using testing::truth::TestNameOf;

OpenOptions WithPassword() {
    OpenOptions options;
    options.passwords = {"123"};
    return options;
}

template <typename T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// <0, 0, >0 for two values of one field; blank sorts first. Alpha goes by
// the table's sort order; a stand-in order proves nothing, so it compares 0.
int CompareValues(const Value& a, const Value& b, const collation::SortOrder& order,
                  bool case_insensitive) {
    if (a.is_null() || b.is_null()) return Order(!a.is_null(), !b.is_null());
    switch (a.kind()) {
        case Value::Kind::kText:
            return order.exact ? collation::Compare(order, a.raw(), b.raw(), case_insensitive) : 0;
        case Value::Kind::kInteger:
        case Value::Kind::kDate:
        case Value::Kind::kTime:
        case Value::Kind::kBool:
            return Order(a.integer(), b.integer());
        case Value::Kind::kDouble:
        case Value::Kind::kTimestamp:
            return Order(a.number(), b.number());
        case Value::Kind::kBcd:
            return Order(std::stod(a.text()), std::stod(b.text()));
        default:
            return 0;
    }
}

// Indexes of the samples that no longer match their table: a non-maintained
// index built before records moved (TypSammlung.X0C), one built before the
// only record was added (case.x01), and a maintained one that misses the
// last seven records (events.xg0). Walking them would lose or misplace
// records, so the engine must refuse them, or give every record in order.
const std::set<std::string>& StaleIndexFiles() {
    static const std::set<std::string> files = {"typsammlung.x0c", "case.x01", "events.xg0"};
    return files;
}

std::string LowerFileName(const std::string& path) {
    return testing::truth::Lower(std::filesystem::path(path).filename().string());
}

bool IsStale(const IndexInfo& index) {
    return StaleIndexFiles().count(LowerFileName(index.x_file)) > 0;
}

std::string AsciiUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class SampleIndexTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleIndexTest, EveryIndexSelectsAndWalksInKeyOrder) {
    auto table = Table::Open(SamplePath(GetParam()), WithPassword());
    const TableInfo& info = table->Info();
    const collation::SortOrder& order = collation::FindSortOrder(
        info.sort_order_name, info.sort_order, static_cast<uint16_t>(info.code_page));
    for (const IndexInfo& index : table->Indexes()) {
        SCOPED_TRACE("index '" + index.name + "' " + index.x_file);
        try {
            table->SelectIndex(index.name);
        } catch (const EngineError& e) {
            EXPECT_TRUE(IsStale(index)) << e.what();
            continue;
        }
        auto cursor = table->OpenCursor();
        EXPECT_EQ(cursor->RecordCount(), info.record_count);
        std::vector<Value> previous;
        uint32_t count = 0;
        for (bool ok = cursor->First(); ok; ok = cursor->Next(), ++count) {
            std::vector<Value> key;
            for (int field : index.fields) key.push_back(cursor->Field(field));
            for (size_t k = 0; k < previous.size(); ++k) {
                bool descending = index.descending || (k < index.descending_fields.size() &&
                                                       index.descending_fields[k]);
                int c = CompareValues(previous[k], key[k], order, index.case_insensitive);
                if (descending) c = -c;
                if (c < 0) break;
                EXPECT_EQ(c, 0) << "record " << count + 1 << " steps back on "
                                << index.field_names[k] << ": " << previous[k].CanonicalText()
                                << " then " << key[k].CanonicalText();
                if (c > 0) break;
            }
            previous = std::move(key);
        }
        EXPECT_EQ(count, info.record_count);
    }
}

// Each order holds exactly the table's records, and walking it backwards or
// seeking by record number meets the same records.
TEST_P(SampleIndexTest, EveryOrderHoldsEachRecordOnceAndReadsBothWays) {
    auto table = Table::Open(SamplePath(GetParam()), WithPassword());
    std::vector<std::string> names = {""};
    for (const IndexInfo& index : table->Indexes()) {
        if (!index.primary && !IsStale(index)) names.push_back(index.name);
    }
    std::vector<std::string> primary_sorted;
    for (const std::string& name : names) {
        SCOPED_TRACE("index '" + name + "'");
        table->SelectIndex(name);
        auto cursor = table->OpenCursor();
        std::vector<std::string> forward, backward;
        for (bool ok = cursor->First(); ok; ok = cursor->Next())
            forward.push_back(cursor->CanonicalRow());
        for (bool ok = cursor->Last(); ok; ok = cursor->Prior())
            backward.push_back(cursor->CanonicalRow());
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, backward);
        for (uint32_t n : {uint32_t{1}, static_cast<uint32_t>(forward.size() / 2 + 1),
                           static_cast<uint32_t>(forward.size())}) {
            if (n == 0 || n > forward.size()) continue;
            ASSERT_TRUE(cursor->SeekRecord(n));
            EXPECT_EQ(cursor->RecordNumber(), n);
            EXPECT_EQ(cursor->CanonicalRow(), forward[n - 1]) << "record " << n;
        }
        std::sort(forward.begin(), forward.end());
        if (name.empty()) {
            primary_sorted = forward;
        } else {
            EXPECT_EQ(forward, primary_sorted) << "the index does not hold the table's records";
        }
    }
}

// Walking a secondary index meets the keys in the order its .X file holds
// them, as pxdump reads that file.
TEST_P(SampleIndexTest, SecondaryOrderFollowsTheIndexFileAsPxdumpReadsIt) {
    using testing::truth::CommandOutput;
    if (!testing::truth::ProgramExists(testing::truth::PxdumpPath()))
        GTEST_SKIP() << "pxdump not built";
    auto table = Table::Open(SamplePath(GetParam()), WithPassword());
    for (const IndexInfo& index : table->Indexes()) {
        if (index.primary || IsStale(index)) continue;
        SCOPED_TRACE("index '" + index.name + "' " + index.x_file);
        CommandOutput dump =
            testing::truth::RunProgram(testing::truth::PxdumpPath(), {"--rows-only", index.x_file});
        // 5: pxlib counts an empty block (last offset -record size) as 5461 records.
        ASSERT_TRUE(dump.exit_code == 0 || dump.exit_code == 5) << dump.exit_code;
        table->SelectIndex(index.name);
        auto cursor = table->OpenCursor();
        size_t row = 0;
        for (bool ok = cursor->First(); ok; ok = cursor->Next(), ++row) {
            ASSERT_LT(row, dump.lines.size());
            std::vector<std::string> entry = testing::truth::SplitTabs(dump.lines[row]);
            ASSERT_GE(entry.size(), index.fields.size());
            for (size_t k = 0; k < index.fields.size(); ++k) {
                std::string ours = cursor->Field(index.fields[k]).CanonicalText();
                std::string theirs = entry[k];
                if (index.case_insensitive) {
                    ours = AsciiUpper(ours);
                    theirs = AsciiUpper(theirs);
                }
                EXPECT_EQ(ours, theirs) << "entry " << row << " field " << index.field_names[k];
            }
        }
        EXPECT_EQ(row, dump.lines.size());
    }
}

// Clean, except that a stale index is reported (and nothing else): as damage
// when the engine maintains it, as a notice when it does not (it falls
// behind by design and is brought up to date when selected).
TEST_P(SampleIndexTest, IntegrityCheckReportsOnlyStaleIndexes) {
    IntegrityReport report = CheckIntegrity(SamplePath(GetParam()), WithPassword());
    auto table = Table::Open(SamplePath(GetParam()), WithPassword());
    EXPECT_EQ(report.records_checked, table->Info().record_count);
    std::set<std::string> stale_maintained, stale_behind;
    for (const IndexInfo& index : table->Indexes()) {
        if (!IsStale(index)) continue;
        std::set<std::string>& files = index.maintained ? stale_maintained : stale_behind;
        files.insert(LowerFileName(index.x_file));
        files.insert(LowerFileName(index.y_file));
    }
    int unexpected = 0;
    bool damage = false;  // beyond a sample shipped without its .PX
    for (const Problem& problem : report.problems) {
        if (testing::IsMissingPrimaryIndex(problem) && table->Info().keyed) continue;
        damage = true;
        if (stale_maintained.count(LowerFileName(problem.file)) == 0 && ++unexpected <= 20) {
            ADD_FAILURE() << problem.ToString();
        }
    }
    for (const Problem& notice : report.notices) {
        if (stale_behind.count(LowerFileName(notice.file)) == 0 && ++unexpected <= 20) {
            ADD_FAILURE() << "notice: " << notice.ToString();
        }
    }
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(damage, !stale_maintained.empty()) << "a stale maintained index is damage";
    EXPECT_EQ(report.notices.empty(), stale_behind.empty()) << "a stale index is named";
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleIndexTest, ::testing::ValuesIn(AllSampleTables()),
                         [](const auto& p) { return TestNameOf(p.param); });

}  // namespace
}  // namespace diduriza::px
