// The bulk merge of a batch move against the row-by-row move, which is the
// reference: for every mode and table shape both give the same rows in
// primary and in every secondary order, the same counts and refused rows,
// the same header; the merged table checks clean and pxlib reads it as it
// reads the row path's. Then what makes the merge decline, failures of every
// write and rename, and a table without a key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>

#include "paradox/family/table_family.h"
#include "paradox/write/batch_merge.h"
#include "system/fault_env.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/paradox/merge_fixture.h"

namespace diduriza::px {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using namespace testing::writing;
using namespace testing::merging;

// Every file of a folder with its bytes.
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file()) files[e.path().filename().string()] = ReadBytes(e.path().string());
    }
    return files;
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Files(dir)) names.push_back(name);
    return names;
}

// The rows in each order the table has: primary first, then each index by name.
std::map<std::string, std::vector<std::string>> RowsInEveryOrder(const std::string& db,
                                                                 const OpenOptions& options) {
    std::map<std::string, std::vector<std::string>> orders;
    auto table = Table::Open(db, options);
    for (const IndexInfo& index : table->Indexes()) {
        table->SelectIndex(index.primary ? "" : index.name);
        auto cursor = table->OpenCursor();
        std::vector<std::string>& rows = orders[index.primary ? "(primary)" : index.name];
        for (bool ok = cursor->First(); ok; ok = cursor->Next())
            rows.push_back(cursor->CanonicalRow());
    }
    if (orders.empty()) orders["(blocks)"] = OurRows(db, options);
    return orders;
}

struct HeaderFacts {
    int32_t auto_increment;
    int level, block_size, code_page;
    std::string sort_order;
    bool encrypted;
    std::vector<std::string> indexes;
    bool operator==(const HeaderFacts&) const = default;
};

HeaderFacts FactsOf(const std::string& db, const OpenOptions& options) {
    auto table = Table::Open(db, options);
    const TableInfo& i = table->Info();
    HeaderFacts facts{i.auto_increment, i.level, i.block_size, i.code_page, i.sort_order_name,
                      i.encrypted,      {}};
    for (const IndexInfo& index : table->Indexes()) facts.indexes.push_back(index.name);
    return facts;
}

ToolOutput Pxdump(const std::string& db, const Shape& shape) {
    std::vector<std::string> args = {"--rows-only", "--timeout", "20"};
    if (shape.encrypted) args.insert(args.end(), {"--password", kPassword});
    args.push_back(db);
    return RunTool("pxdump", args);
}

const char* ModeName(MoveMode mode) {
    switch (mode) {
        case MoveMode::kAppend:
            return "Append";
        case MoveMode::kUpdate:
            return "Update";
        case MoveMode::kAppendUpdate:
            return "AppendUpdate";
        case MoveMode::kDelete:
            return "Delete";
    }
    return "?";
}

struct MergeCase {
    std::string name;
    Shape shape;
    MoveMode mode;
    size_t budget;  // 0: the default
    int destination_rows;
    int source_rows;
    int key_range;
    bool blank_autoinc = false;
};

void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<MergeCase> Cases() {
    const Shape plain;
    Shape full;
    full.blobs = full.indexes = full.autoinc = true;
    Shape locked = full;
    locked.encrypted = true;
    locked.autoinc = false;
    Shape unkeyed;
    unkeyed.keyed = false;
    Shape unkeyed_full = unkeyed;
    unkeyed_full.blobs = unkeyed_full.autoinc = true;
    std::vector<MergeCase> cases;
    for (MoveMode mode :
         {MoveMode::kAppend, MoveMode::kUpdate, MoveMode::kAppendUpdate, MoveMode::kDelete}) {
        const std::string m = ModeName(mode);
        cases.push_back({m + "Plain", plain, mode, 0, 200, 450, 300});
        // A budget of a few records: the source sort and every index sort spill runs.
        cases.push_back({m + "BlobsIndexesSmallBudget", full, mode, 8192, 120, 300, 200});
        cases.push_back({m + "Encrypted", locked, mode, 0, 100, 280, 180});
    }
    // Rows only going in or out, no value held twice: a unique index takes the merge.
    Shape unique;
    unique.unique = true;
    cases.push_back({"AppendUniqueIndex", unique, MoveMode::kAppend, 0, 100, 300, 200});
    cases.push_back({"DeleteUniqueIndex", unique, MoveMode::kDelete, 0, 100, 300, 200});
    cases.push_back({"AppendUnkeyed", unkeyed, MoveMode::kAppend, 0, 150, 300, 300});
    cases.push_back({"AppendUnkeyedBlobsBlankAutoinc", unkeyed_full, MoveMode::kAppend, 8192, 80,
                     300, 300, true});
    return cases;
}

class MergeEqualsRowPath : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeEqualsRowPath, SameRowsCountsRefusalsAndHeader) {
    const MergeCase& c = GetParam();
    TempDir bulk_dir, row_dir;
    CreateDestination(bulk_dir.path(), c.shape, c.destination_rows);
    CreateDestination(row_dir.path(), c.shape, c.destination_rows);
    // A file of the family the writer does not make (a view's settings) stays.
    const std::string settings = "settings of the table's view";
    {
        std::FILE* f = std::fopen(bulk_dir.file("DEST.TV").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(settings.data(), 1, settings.size(), f);
        std::fclose(f);
    }
    const std::vector<Row> source =
        SourceRows(c.shape, c.source_rows, c.key_range, c.blank_autoinc);
    MoveOptions options;
    options.open = OpenFor(c.shape);
    if (c.budget != 0) options.memory_budget = c.budget;

    const MoveResult bulk = MergeRows(bulk_dir.path(), "DEST", c.mode, From(source), options);
    const MoveResult rows = MoveRowsOneByOne(row_dir.path(), "DEST", c.mode, From(source), options);

    EXPECT_EQ(bulk.moved, rows.moved);
    EXPECT_EQ(bulk.refused, rows.refused);
    if (c.shape.keyed) {
        EXPECT_GT(rows.moved, 0u);
    }
    if (c.mode == MoveMode::kAppend && c.shape.keyed) {
        EXPECT_FALSE(rows.refused.empty());
    }
    if (c.budget != 0 && c.shape.keyed) {
        EXPECT_GE(bulk.sort_runs, 2u) << "the sort did not spill";
    }
    const std::string merged = bulk_dir.file("DEST.DB");
    const std::string reference = row_dir.file("DEST.DB");
    EXPECT_EQ(RowsInEveryOrder(merged, options.open), RowsInEveryOrder(reference, options.open));
    EXPECT_EQ(FactsOf(merged, options.open), FactsOf(reference, options.open));
    EXPECT_EQ(Problems(merged, options.open), "");
    EXPECT_EQ(ReadBytes(bulk_dir.file("DEST.TV")), settings);
    for (const std::string& name : Names(bulk_dir.path()))
        EXPECT_EQ(name.rfind("~", 0), std::string::npos) << "left behind: " << name;

    if (!HaveTool("pxdump")) GTEST_SKIP() << "pxdump not built";
    const ToolOutput theirs_merged = Pxdump(merged, c.shape);
    const ToolOutput theirs_reference = Pxdump(reference, c.shape);
    EXPECT_EQ(theirs_merged.exit_code, theirs_reference.exit_code);
    if (!c.shape.encrypted) {
        EXPECT_EQ(theirs_merged.exit_code, 0);
    }
    EXPECT_EQ(theirs_merged.lines, theirs_reference.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeEqualsRowPath, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MergeCase>& p) { return p.param.name; });

// Sample tables as destinations (their .VAL, indexes and headers as made
// elsewhere), each row of the source one of the table's own, twice over.
class MergeIntoSample : public ::testing::TestWithParam<std::tuple<std::string, MoveMode>> {};

TEST_P(MergeIntoSample, EqualsTheRowPathAndKeepsTheValidityFile) {
    const auto& [base, mode] = GetParam();
    const std::string samples = testing::SamplePath("radstudio-10.4-dbdemos");
    TempDir bulk_dir, row_dir;
    TableFamily().Copy(samples, base, bulk_dir.path(), "DEST", false);
    TableFamily().Copy(samples, base, row_dir.path(), "DEST", false);
    std::vector<Row> source;
    {
        auto table = Table::Open(bulk_dir.file("DEST.DB"));
        auto cursor = table->OpenCursor();
        for (int pass = 0; pass < 2; ++pass) {
            for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
                Row row;
                for (size_t i = 0; i < table->Info().fields.size(); ++i)
                    row.push_back(cursor->Field(static_cast<int>(i)));
                source.push_back(std::move(row));
            }
        }
    }
    MoveResult bulk;
    try {
        bulk = MergeRows(bulk_dir.path(), "DEST", mode, From(source));
    } catch (const MergeDeclined& e) {
        GTEST_SKIP() << "declined: " << e.what();
    }
    const MoveResult rows = MoveRowsOneByOne(row_dir.path(), "DEST", mode, From(source));
    EXPECT_EQ(bulk.moved, rows.moved);
    EXPECT_EQ(bulk.refused, rows.refused);
    const std::string merged = bulk_dir.file("DEST.DB");
    EXPECT_EQ(RowsInEveryOrder(merged, {}), RowsInEveryOrder(row_dir.file("DEST.DB"), {}));
    EXPECT_EQ(Problems(merged), "");
    const std::string val = ReadBytes(bulk_dir.file("DEST.VAL"));
    const std::string original = ReadBytes(row_dir.file("DEST.VAL"));
    EXPECT_EQ(val.size(), original.size());
    EXPECT_FALSE(val.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, MergeIntoSample,
    ::testing::Combine(::testing::Values("customer", "orders", "parts", "vendors", "items"),
                       ::testing::Values(MoveMode::kAppend, MoveMode::kAppendUpdate,
                                         MoveMode::kDelete)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, MoveMode>>& p) {
        return std::get<0>(p.param) + ModeName(std::get<1>(p.param));
    });

// The writer's input in key order is checked, not trusted: a key equal to
// the one before is a violation, one below it is refused, and a writer that
// did not finish leaves no file.
TEST(BulkWriterInKeyOrder, ChecksTheOrderItIsGiven) {
    TempDir dir;
    const TableDescription d = Describe(Shape{});
    BulkOptions options;
    options.keys_in_order = true;
    {
        BulkWriter writer({dir.path(), "~T"}, LayoutFamily(d, "T"), options);
        for (int key : {1, 2, 2, 5}) writer.AddRow(RowFor(d, key, key));
        EXPECT_EQ(writer.key_violations().size(), 1u);
        EXPECT_EQ(testing::CodeOf([&] { writer.AddRow(RowFor(d, 4, 4)); }), DBIERR_INVALIDPARAM);
    }
    EXPECT_TRUE(Names(dir.path()).empty());
    {
        BulkWriter writer({dir.path(), "~T"}, LayoutFamily(d, "T"), options);
        for (int key : {3, 7, 9}) writer.AddRow(RowFor(d, key, key));
        writer.Finish();
        EXPECT_EQ(writer.records_written(), 3u);
    }
    fs::rename(dir.file("~T.DB"), dir.file("T.DB"));
    fs::rename(dir.file("~T.PX"), dir.file("T.PX"));
    EXPECT_EQ(OurRows(dir.file("T.DB")).size(), 3u);
    EXPECT_EQ(Problems(dir.file("T.DB")), "");
}

TEST(MergeUnkeyed, KeyedModesAreRefusedAndChangeNothing) {
    Shape unkeyed;
    unkeyed.keyed = false;
    TempDir dir;
    CreateDestination(dir.path(), unkeyed, 20);
    const auto before = Files(dir.path());
    const std::vector<Row> source = SourceRows(unkeyed, 300, 40);
    for (MoveMode mode : {MoveMode::kUpdate, MoveMode::kAppendUpdate, MoveMode::kDelete}) {
        SCOPED_TRACE(ModeName(mode));
        EXPECT_EQ(testing::CodeOf([&] { MergeRows(dir.path(), "DEST", mode, From(source)); }),
                  DBIERR_NOTINDEXED);
        EXPECT_EQ(
            testing::CodeOf([&] { MoveRowsOneByOne(dir.path(), "DEST", mode, From(source)); }),
            DBIERR_NOTINDEXED);
        EXPECT_EQ(Files(dir.path()), before);
    }
}

// What the merge cannot do as the row path would: it declines, and the
// destination's files are as they were, with nothing left beside them.
struct DeclineCase {
    const char* name;
    Shape shape;
    std::function<void(const std::string& dir)> prepare;
    // Applied to the source's 100th row (nullptr: none).
    std::function<void(Row*)> alter;
    MoveMode mode = MoveMode::kAppend;
};

void PrintTo(const DeclineCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<DeclineCase> DeclineCases() {
    Shape plain;
    Shape counted;
    counted.autoinc = true;
    Shape unique;
    unique.unique = true;
    const auto nothing = [](const std::string&) {};
    return {
        {"UniqueIndexAndRowsWrittenOverOthers", unique, nothing, nullptr, MoveMode::kAppendUpdate},
        {"UniqueValueTaken", unique, nothing,
         [](Row* row) {  // a new key with the code of the table's key 4
             (*row)[0] = Value::Integer(FieldType::kLong, 100001);
             row->back() = Value::Text("C5004");
         }},
        {"BlankAutoincrementInAKeyedTable", counted, nothing,
         [](Row* row) { row->back() = Value::Null(FieldType::kAutoInc); }, MoveMode::kAppendUpdate},
        {"SourceFailsPartWay", plain, nothing,
         [](Row*) { throw EngineError(DBIERR_READERR, {"a source that breaks"}); }},
        {"ValueThatDoesNotFit", plain, nothing,
         [](Row* row) { (*row)[2] = Value::Text("not a number"); }, MoveMode::kUpdate},
        {"IndexThatCannotBeRead", plain,
         [](const std::string& dir) {
             std::FILE* f = std::fopen((dir + "/DEST.X0A").c_str(), "wb");
             std::fputs("not an index", f);
             std::fclose(f);
         },
         nullptr},
        {"IndexFileTheTableDoesNotList", plain,
         [](const std::string& dir) {
             std::FILE* f = std::fopen((dir + "/DEST.Y05").c_str(), "wb");
             std::fputs("a tree without its index", f);
             std::fclose(f);
         },
         nullptr},
    };
}

class MergeDeclines : public ::testing::TestWithParam<DeclineCase> {};

TEST_P(MergeDeclines, LeavingTheDestinationAsItWas) {
    const DeclineCase& c = GetParam();
    TempDir dir;
    CreateDestination(dir.path(), c.shape, 40);
    c.prepare(dir.path());
    const auto before = Files(dir.path());
    const std::vector<Row> source = SourceRows(c.shape, 300, 120);
    size_t next = 0;
    const RowSource rows = [&](Row* row) {
        if (next == source.size()) return false;
        *row = source[next++];
        if (next == 100 && c.alter) c.alter(row);
        return true;
    };
    EXPECT_THROW(MergeRows(dir.path(), "DEST", c.mode, rows), MergeDeclined);
    EXPECT_EQ(Files(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeDeclines, ::testing::ValuesIn(DeclineCases()),
                         [](const ::testing::TestParamInfo<DeclineCase>& p) {
                             return p.param.name;
                         });

// What is no refusal does not decline: a source that runs out of memory,
// breaks a precondition or throws something else stops the merge with that
// very exception, and the destination stays as it was.
TEST(MergeRows, AFailureThatIsNoRefusalIsNotTurnedIntoADecline) {
    const std::vector<std::function<void()>> failures = {
        [] { throw std::bad_alloc(); },
        [] { throw std::out_of_range("a broken source"); },
        [] { throw 42; },
    };
    Shape shape;
    const std::vector<Row> source = SourceRows(shape, 300, 120);
    for (size_t i = 0; i < failures.size(); ++i) {
        SCOPED_TRACE("failure " + std::to_string(i));
        TempDir dir;
        CreateDestination(dir.path(), shape, 40);
        const auto before = Files(dir.path());
        size_t next = 0;
        const RowSource rows = [&](Row* row) {
            if (next == 100) failures[i]();
            if (next == source.size()) return false;
            *row = source[next++];
            return true;
        };
        bool declined = false;
        bool propagated = false;
        try {
            MergeRows(dir.path(), "DEST", MoveMode::kAppend, rows);
        } catch (const MergeDeclined&) {
            declined = true;
        } catch (...) {
            propagated = true;
        }
        EXPECT_FALSE(declined);
        EXPECT_TRUE(propagated);
        EXPECT_EQ(Files(dir.path()), before);
    }
}

// Each write, sync and rename of the merge failing in turn: the merge
// reports it, and the destination opens with its old rows, checks clean and
// has no file of the merge beside it.
class MergeFaults : public ::testing::TestWithParam<sys::FaultOp> {};

TEST_P(MergeFaults, EveryFailureIsReportedAndLeavesTheTableAsItWas) {
    Shape shape;
    shape.blobs = shape.indexes = true;
    TempDir master;
    const std::string master_db = CreateDestination(master.path(), shape, 60);
    const std::vector<std::string> before = OurRows(master_db);
    const std::vector<Row> source = SourceRows(shape, 300, 100);
    std::vector<std::string> after;
    {
        TempDir reference;
        fs::copy(master.path(), reference.path(), fs::copy_options::recursive);
        MoveRowsOneByOne(reference.path(), "DEST", MoveMode::kAppendUpdate, From(source));
        after = OurRows(reference.file("DEST.DB"));
    }
    const std::vector<std::string> files_before = Names(master.path());
    for (int k = 1;; ++k) {
        SCOPED_TRACE("failing operation " + std::to_string(k));
        TempDir work;
        fs::copy(master.path(), work.path(), fs::copy_options::recursive);
        sys::FaultEnv env(sys::Env::Default());
        MoveOptions options;
        options.open.env = &env;
        options.memory_budget = 16384;
        env.FailNth(GetParam(), k);
        bool failed = false;
        try {
            MergeRows(work.path(), "DEST", MoveMode::kAppendUpdate, From(source), options);
        } catch (const EngineError&) {
            failed = true;
        } catch (const MergeDeclined&) {
            failed = true;  // a read that failed: the row path would meet it too
        }
        const std::string db = work.file("DEST.DB");
        if (env.fired() == 0) {
            ASSERT_FALSE(failed);
            EXPECT_EQ(OurRows(db), after);
            EXPECT_EQ(Problems(db), "");
            EXPECT_GT(k, 1) << "the merge made no operation of this kind";
            break;
        }
        if (!failed) {
            // A look that may fail (at a journal or temporary file another
            // writer may hold) met the fault: the merge itself went through.
            ASSERT_EQ(OurRows(db), after) << "a failure was reported as success";
            ASSERT_EQ(Problems(db), "");
            continue;
        }
        ASSERT_EQ(OurRows(db), before);
        ASSERT_EQ(Problems(db), "");
        ASSERT_EQ(Names(work.path()), files_before);
        ASSERT_LT(k, 20000);
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, MergeFaults,
                         ::testing::Values(sys::FaultOp::kWrite, sys::FaultOp::kSync,
                                           sys::FaultOp::kRename, sys::FaultOp::kOpen),
                         [](const ::testing::TestParamInfo<sys::FaultOp>& p) {
                             switch (p.param) {
                                 case sys::FaultOp::kWrite:
                                     return "Write";
                                 case sys::FaultOp::kSync:
                                     return "Sync";
                                 case sys::FaultOp::kRename:
                                     return "Rename";
                                 default:
                                     return "Open";
                             }
                         });

}  // namespace
}  // namespace diduriza::px
