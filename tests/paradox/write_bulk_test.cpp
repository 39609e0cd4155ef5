// The bulk path: the external sort under a tiny budget gives what a large
// one gives; duplicate keys go to the key-violation list; a unique index
// that two rows break refuses the write; a failure at any file operation of
// a batch copy leaves the old table or none, never a mix, and never passes
// for success.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "paradox/bytes.h"
#include "paradox/collation/sort_order.h"
#include "paradox/family/order_key.h"
#include "paradox/family/record_sorter.h"
#include "paradox/key_compare.h"
#include "paradox/write/table_writer.h"
#include "system/fault_env.h"
#include "tests/paradox/write_fixture.h"

namespace diduriza::px {
namespace {

using testing::TempDir;
using namespace testing::writing;

int CountTemporaryFiles(const std::string& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        n += e.path().filename().string()[0] == '~';
    return n;
}

// Key fields of these types and sizes, in order.
std::vector<FieldDesc> KeyFields(const std::vector<std::pair<FieldType, int>>& types) {
    std::vector<FieldDesc> fields(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        fields[i].type = types[i].first;
        fields[i].bytes = types[i].second;
    }
    return fields;
}

TEST(WriteRecordSorter, TinyBudgetSpillsRunsAndMergesStably) {
    TempDir dir;
    constexpr size_t kSize = 8;
    // The order looks at the first 4 bytes only; the last 4 keep the arrival number.
    RecordOrder order = [](std::string_view a, std::string_view b) {
        return a.substr(0, 4).compare(b.substr(0, 4));
    };
    std::mt19937 random(7);
    std::vector<std::string> records;
    for (uint32_t i = 0; i < 5000; ++i) {
        std::string r(kSize, '\0');
        const uint32_t key = random() % 300;
        for (int b = 0; b < 4; ++b)
            r[static_cast<size_t>(b)] = static_cast<char>(key >> (24 - 8 * b));
        for (int b = 0; b < 4; ++b)
            r[static_cast<size_t>(4 + b)] = static_cast<char>(i >> (24 - 8 * b));
        records.push_back(r);
    }
    std::vector<std::string> expected = records;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const std::string& a, const std::string& b) { return order(a, b) < 0; });
    // The same order given as a comparison, as byte keys and as keys longer
    // than the part compared first, which then tie on it.
    const RecordKeyMaker key = [](std::string_view r) { return std::string(r.substr(0, 4)); };
    const RecordKeyMaker long_key = [](std::string_view r) {
        return std::string("\0\x01\x02\x03\x04\x05\x06", 7) + std::string(r.substr(0, 4));
    };
    for (const int way : {0, 1, 2})
        for (size_t budget : {size_t{600}, size_t{4000}, size_t{1} << 20}) {
            std::vector<std::string> got;
            {
                RecordSorter sorter =
                    way == 0 ? RecordSorter(sys::Env::Default(), dir.path(), kSize, order, budget)
                             : RecordSorter(sys::Env::Default(), dir.path(), kSize,
                                            way == 1 ? key : long_key, budget);
                for (const std::string& r : records) sorter.Add(r);
                std::string r;
                while (sorter.Next(&r)) got.push_back(r);
                if (budget < 5000) {
                    EXPECT_GT(sorter.runs(), 10u) << budget;
                } else if (budget >= (size_t{1} << 20)) {
                    EXPECT_EQ(sorter.runs(), 0u);
                }
            }
            EXPECT_EQ(got, expected) << budget << " way " << way;
            EXPECT_EQ(CountTemporaryFiles(dir.path()), 0) << "run files left behind";
        }
}

// The key writer keeps the parts of recent Alpha values: with values
// repeated, colliding and written over, every key is the one a writer that
// never saw another record makes.
TEST(WriteRecordSorter, OrderKeysOfRepeatedValuesAreTheKeysOfFreshOnes) {
    const collation::SortOrder& order = collation::FindSortOrder("ANSIINTL", 0, 1252);
    const std::vector<FieldDesc> fields =
        KeyFields({{FieldType::kAlpha, 10}, {FieldType::kLong, 4}, {FieldType::kAlpha, 10}});
    for (const bool case_insensitive : {false, true}) {
        const RecordKeyWriter writer =
            OrderKeyMaker(fields, {false, false, true}, &order, case_insensitive);
        const RecordKeyWriter prefix_writer =
            OrderKeyMaker(fields, {false, false, true}, &order, case_insensitive, 16);
        std::mt19937 random(11);
        for (int i = 0; i < 20000; ++i) {
            std::string record(24, '\0');
            const std::string a =
                (random() % 2 ? "\xC4pfel " : "apfel ") + std::to_string(random() % 3000);
            const std::string b = "b" + std::to_string(random() % 40);
            record.replace(0, a.size(), a);
            record.replace(10, 4, std::string("\x80\0\0", 4));
            record[13] = static_cast<char>(i);
            record.replace(14, b.size(), b);
            std::string key, fresh, start;
            writer(record, &key);
            OrderKeyMaker(fields, {false, false, true}, &order, case_insensitive)(record, &fresh);
            ASSERT_EQ(key, fresh) << i;
            prefix_writer(record, &start);
            ASSERT_EQ(start, fresh.substr(0, 16)) << i;
        }
    }
}

// A key's start made alone is the start of the whole key, at least as long as asked.
TEST(WriteRecordSorter, AKeysStartIsTheStartOfTheWholeKey) {
    const collation::SortOrder& order = collation::FindSortOrder("ANSIINTL", 0, 1252);
    const std::vector<std::string> values = {
        "", "a", "Name 0001", "\xC4pfel und Birnen", "\xDF\xE6 x", "  ", std::string(40, 'z')};
    for (const std::string& value : values) {
        for (const bool folded : {false, true}) {
            const std::string whole = collation::MakeSortKey(order, value, folded);
            for (const size_t enough : {size_t{0}, size_t{1}, size_t{8}, size_t{16}, size_t{100}}) {
                std::string start = "x";
                collation::AppendSortKeyStart(order, value, folded, enough, &start);
                EXPECT_EQ(start.substr(1), whole.substr(0, start.size() - 1)) << value;
                EXPECT_GE(start.size() - 1, std::min(enough, whole.size())) << value;
            }
        }
    }
}

// Records of Alpha keys sort by short key prefixes, the key comparer deciding
// what they do not: the order of a stable sort by the comparer, with spills
// and without, for leads of few values, of more than the key cache holds and
// of too many to cache at all, values equal under the order but not in their
// bytes, and descending and case-insensitive keys.
TEST(WriteRecordSorter, PrefixedKeysSortAsTheComparerDoes) {
    TempDir dir;
    const collation::SortOrder& order = collation::FindSortOrder("ANSIINTL", 0, 1252);
    const std::vector<FieldDesc> fields =
        KeyFields({{FieldType::kAlpha, 12}, {FieldType::kAlpha, 10}, {FieldType::kLong, 4}});
    constexpr size_t kSize = 30;  // the key's 26 bytes, then the arrival number
    const std::vector<std::string> leads = {"Apfel", "apfel", "\xC4pfel", "APFEL", "Apfel 1",
                                            "ae",    "\xE4",  "",         "Birne", "birne"};
    std::mt19937 random(5);
    // few: the share (in %) of leads of few values, the others all but distinct.
    for (const uint32_t few : {100u, 20u}) {
        std::vector<std::string> records;
        for (uint32_t i = 0; i < 12000; ++i) {
            std::string r(kSize, '\0');
            const uint32_t pick = random() % 100;
            const std::string lead = pick >= few ? "Name " + std::to_string(random() % 1000000)
                                     : pick < 60 ? leads[random() % leads.size()]
                                     : pick < 90 ? "City " + std::to_string(random() % 6000)
                                                 : "Apfel";
            r.replace(0, lead.size(), lead);
            // Bytes after the value's end are no part of it.
            if (pick >= 90 && pick < few) r[lead.size() + 1] = static_cast<char>(random());
            const std::string name = "Name " + std::to_string(random() % 50);
            r.replace(12, name.size(), name);
            r[22] = static_cast<char>(0x80);
            r[25] = static_cast<char>(random() % 3);
            PutU32LE(&r, 26, i);
            records.push_back(r);
        }
        for (const bool case_insensitive : {false, true})
            for (const std::vector<bool>& descending :
                 {std::vector<bool>{}, std::vector<bool>{true, false, true}}) {
                const KeyComparer comparer(fields, descending, &order, case_insensitive);
                std::vector<std::string> expected = records;
                std::stable_sort(expected.begin(), expected.end(),
                                 [&](const std::string& a, const std::string& b) {
                                     return comparer.Compare(a, b) < 0;
                                 });
                for (const size_t budget : {size_t{20000}, size_t{16} << 20}) {
                    std::vector<std::string> got;
                    {
                        const std::unique_ptr<RecordSorter> sorter = MakeKeySorter(
                            sys::Env::Default(), dir.path(), kSize, fields, descending, &order,
                            case_insensitive, budget, TempSeal::kPlain);
                        for (const std::string& r : records) sorter->Add(r);
                        std::string r;
                        while (sorter->Next(&r)) got.push_back(r);
                        EXPECT_EQ(sorter->runs() > 1, budget < 1000000) << budget;
                    }
                    ASSERT_EQ(got, expected)
                        << budget << " case-insensitive " << case_insensitive << " descending "
                        << descending.size() << " few " << few;
                    EXPECT_EQ(CountTemporaryFiles(dir.path()), 0);
                }
            }
    }
}

// Records that come in order are given back as they came, across runs; one
// record out of order anywhere, even first in a run, and they are sorted.
TEST(WriteRecordSorter, RecordsInOrderComeBackAsTheyCame) {
    TempDir dir;
    constexpr size_t kSize = 8;
    const RecordKeyMaker key = [](std::string_view r) { return std::string(r.substr(0, 4)); };
    std::vector<std::string> in_order;
    for (uint32_t i = 0; i < 4000; ++i) {
        std::string r(kSize, '\0');
        const uint32_t k = i / 3;  // equal keys side by side keep their arrival order
        for (int b = 0; b < 4; ++b)
            r[static_cast<size_t>(b)] = static_cast<char>(k >> (24 - 8 * b));
        PutU32LE(&r, 4, i);
        in_order.push_back(r);
    }
    const auto sort = [&](const std::vector<std::string>& records, bool* came_in_order) {
        RecordSorter sorter(sys::Env::Default(), dir.path(), kSize, key, 2000);
        for (const std::string& r : records) sorter.Add(r);
        EXPECT_GT(sorter.runs(), 5u);
        *came_in_order = sorter.came_in_order();
        std::vector<std::string> got;
        std::string r;
        while (sorter.Next(&r)) got.push_back(r);
        return got;
    };
    bool came_in_order = false;
    EXPECT_EQ(sort(in_order, &came_in_order), in_order);
    EXPECT_TRUE(came_in_order);
    // The first record above all, records inside runs and first in them
    // (runs hold a few dozen) below the one before, the last below all.
    std::vector<size_t> moves = {0, in_order.size() - 1};
    for (size_t at = 1000; at < 1040; ++at) moves.push_back(at);
    for (const size_t moved : moves) {
        std::vector<std::string> records = in_order;
        std::string& r = records[moved];
        r.replace(0, 4, moved == 0 ? std::string("\xFF\xFF\xFF\xFF") : std::string(4, '\0'));
        std::vector<std::string> expected = records;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const std::string& a, const std::string& b) {
                             return a.compare(0, 4, b, 0, 4) < 0;
                         });
        EXPECT_EQ(sort(records, &came_in_order), expected) << moved;
        EXPECT_FALSE(came_in_order) << moved;
    }
    EXPECT_EQ(CountTemporaryFiles(dir.path()), 0);
}

TableDescription IndexedTable() {
    TableDescription d;
    d.fields = {
        {"Id", FieldType::kLong}, {"Name", FieldType::kAlpha, 16}, {"Notes", FieldType::kMemo, 12}};
    d.key_fields = 1;
    d.indexes = {{"", {"Name"}}, {"ByNameId", {"Name", "Id"}, true, true}};
    return d;
}

RowSource Rows(const TableDescription& d, std::vector<int> numbers) {
    auto state = std::make_shared<std::pair<std::vector<int>, size_t>>(std::move(numbers), 0);
    return [d, state](std::vector<Value>* row) {
        if (state->second == state->first.size()) return false;
        *row = MakeRow(d, state->first[state->second++]);
        return true;
    };
}

// Every file of the family, the header's update time left out.
std::vector<std::string> FamilyBytes(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const std::string& f : files) {
        std::string bytes = testing::ReadBytes(f);
        if (bytes.size() > 0x64 && bytes[0x39] >= 5) bytes.replace(0x60, 4, 4, '\0');
        out.push_back(std::filesystem::path(f).filename().string() + ":" + bytes);
    }
    return out;
}

TEST(WriteBulk, SortBudgetDoesNotChangeTheTable) {
    const TableDescription d = IndexedTable();
    std::vector<int> numbers(3000);
    for (int i = 0; i < 3000; ++i) numbers[static_cast<size_t>(i)] = i;
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(3));
    TempDir tiny, large;
    CreateOptions tiny_budget;
    tiny_budget.memory_budget = 4096;
    WriteTable(tiny.path(), "T", d, Rows(d, numbers), tiny_budget);
    WriteTable(large.path(), "T", d, Rows(d, numbers));
    EXPECT_EQ(FamilyBytes(tiny.path()), FamilyBytes(large.path()));
    EXPECT_EQ(Problems(tiny.file("T.DB")), "");
    EXPECT_EQ(CountTemporaryFiles(tiny.path()), 0);
}

TEST(WriteBulk, DuplicateKeysGoToTheKeyViolationList) {
    const TableDescription d = IndexedTable();
    TempDir dir;
    // Rows 0..9, then 3 and 7 again: the second ones are refused.
    std::vector<int> numbers = {5, 3, 0, 1, 2, 4, 6, 7, 8, 9, 3, 7};
    const WriteResult result = WriteTable(dir.path(), "T", d, Rows(d, numbers));
    EXPECT_EQ(result.records, 10u);
    ASSERT_EQ(result.key_violations.size(), 2u);
    auto table = Table::Open(dir.file("T.DB"));
    EXPECT_EQ(table->Info().record_count, 10u);
    EXPECT_EQ(Problems(dir.file("T.DB")), "");
}

TEST(WriteBulk, UniqueIndexBrokenRefusesTheWriteAndLeavesNothing) {
    TableDescription d;
    d.fields = {{"Id", FieldType::kLong}, {"Name", FieldType::kAlpha, 16}};
    d.key_fields = 1;
    d.indexes = {{"NameOnce", {"Name"}, true, false, true}};
    TempDir dir;
    std::vector<std::vector<Value>> rows = {
        {Value::Integer(FieldType::kLong, 1), Value::Text("a", "", 0)},
        {Value::Integer(FieldType::kLong, 2), Value::Text("a", "", 0)}};
    size_t next = 0;
    try {
        WriteTable(dir.path(), "T", d, [&](std::vector<Value>* row) {
            if (next == rows.size()) return false;
            *row = rows[next++];
            return true;
        });
        FAIL() << "a broken unique index was written";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_KEYVIOL);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// With an old table in the way (true) or none (false).
class WriteBulkFaults : public ::testing::TestWithParam<bool> {};

TEST_P(WriteBulkFaults, FaultAtEveryOperationOfABatchCopyLeavesOldTableOrNone) {
    const bool old_table = GetParam();
    const TableDescription d = IndexedTable();
    TempDir source_dir;
    std::vector<int> source_numbers, old_numbers;
    for (int i = 0; i < 40; ++i) source_numbers.push_back(i);
    for (int i = 500; i < 505; ++i) old_numbers.push_back(i);
    WriteTable(source_dir.path(), "SRC", d, Rows(d, source_numbers));
    auto source = Table::Open(source_dir.file("SRC.DB"));
    const std::vector<std::string> new_rows = OurRows(source_dir.file("SRC.DB"));

    sys::FaultEnv env(sys::Env::Default());
    for (int k = 1;; ++k) {
        TempDir dir;
        std::vector<std::string> old_rows;
        if (old_table) {
            WriteTable(dir.path(), "DEST", d, Rows(d, old_numbers));
            old_rows = OurRows(dir.file("DEST.DB"));
        }
        env.Reset();
        env.FailNth(sys::FaultOp::kAny, k);
        CreateOptions options;
        options.env = &env;
        options.memory_budget = 2048;  // sort runs on disk too
        bool succeeded = false;
        try {
            BatchCopy(*source, dir.path(), "DEST", options);
            succeeded = true;
        } catch (const EngineError&) {
        }
        if (env.fired() == 0) {
            ASSERT_TRUE(succeeded);
            EXPECT_EQ(OurRows(dir.file("DEST.DB")), new_rows);
            EXPECT_GT(k, 20);
            break;
        }
        env.Disarm();
        std::vector<std::string> rows;
        if (!old_table && !succeeded && !std::filesystem::exists(dir.file("DEST.DB"))) continue;
        try {
            rows = OurRows(dir.file("DEST.DB"));
        } catch (const EngineError&) {
            EXPECT_FALSE(succeeded)
                << "operation " << k << ": success reported, the table does not open";
            continue;  // refused at open
        }
        if (succeeded) {
            // Only a fault the copy rightly shrugs off (removing its own
            // temporary files) may end in success, with the whole new table.
            EXPECT_EQ(rows, new_rows) << "operation " << k;
        } else {
            EXPECT_EQ(rows, old_rows) << "operation " << k << ": failed, and the old table changed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, WriteBulkFaults, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "OverOldTable" : "NoTableBefore";
                         });

// A write that fails on the way (a full disk, a table grown full) leaves no
// spill file behind: sort runs and blob spools go with the failure, not with
// the next write in the folder.
TEST(WriteBulk, AFailedBatchCopyLeavesNoSpillFile) {
    const TableDescription d = IndexedTable();
    TempDir source_dir;
    std::vector<int> numbers;
    for (int i = 0; i < 120; ++i) numbers.push_back(i);
    WriteTable(source_dir.path(), "SRC", d, Rows(d, numbers));
    auto source = Table::Open(source_dir.file("SRC.DB"));
    sys::FaultEnv env(sys::Env::Default());
    int failures = 0;
    for (int k = 1;; ++k) {
        TempDir dir;
        env.Reset();
        env.FailNth(sys::FaultOp::kWrite, k);
        CreateOptions options;
        options.env = &env;
        options.memory_budget = 2048;  // sort runs on disk
        try {
            BatchCopy(*source, dir.path(), "DEST", options);
        } catch (const EngineError&) {
            ++failures;
        }
        int left = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            left += name[0] == '~' || name.rfind(".~", 0) == 0;
        }
        EXPECT_EQ(left, 0) << "write " << k << " failed";
        if (env.fired() == 0) break;
        ASSERT_LT(k, 2000);
    }
    EXPECT_GT(failures, 10);
}

TEST(WriteBulk, FullDiskIsReportedAsSuchAndLeavesNothing) {
    const TableDescription d = IndexedTable();
    TempDir dir;
    sys::FaultEnv env(sys::Env::Default());
    env.FailWritesWithDiskFull(3);
    CreateOptions options;
    options.env = &env;
    std::vector<int> numbers;
    for (int i = 0; i < 100; ++i) numbers.push_back(i);
    try {
        WriteTable(dir.path(), "T", d, Rows(d, numbers), options);
        FAIL() << "a full disk passed for success";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_NODISKSPACE);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace diduriza::px
