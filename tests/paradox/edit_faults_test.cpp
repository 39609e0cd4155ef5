// A write that fails (an I/O error, a full disk, a failed sync) at any
// point of an insert or an update raises the engine's error, never reports
// success, and leaves a table that opens unchanged: the change's saved bytes
// go back at once, or at the next open when putting them back failed too.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "system/fault_env.h"
#include "tests/paradox/edit_fixture.h"
#include "tests/paradox/family_fixture.h"
#include "tests/paradox/lock_test_codes.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

using namespace testing::editing;
using sys::FaultOp;

// The row depends on the arguments alone, so a repeated call builds the same one. Id 7 gives name
// "DX", amount 3.5 and a memo of 'h' characters. Names repeat every fourth id, which puts
// duplicates in the index on Name, and serial stays 0 so the table hands one out.
ModelRow Person(int32_t id, size_t notes) {
    ModelRow r;
    r.id = id;
    r.name = std::string(1, static_cast<char>('A' + id % 4)) + "X";
    r.amount = id / 2.0;
    r.notes = std::string(notes, static_cast<char>('a' + id % 26));
    return r;
}

struct FaultCase {
    const char* name;
    FaultOp op;
    bool disk_full;  // every write from the nth on fails with a full disk
    std::function<void(TableEditor*)> change;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Each change works on the table of ids 1 to 60 that the test builds: 1000 and 2000 are unused
// keys, while 7 and 1 exist for Find to return.
std::vector<FaultCase> Cases() {
    const auto insert = [](TableEditor* e) { e->Insert(RowOf(Person(1000, 5000))); };
    const auto update = [](TableEditor* e) {
        // A new key (the record moves) and a blob of another size class.
        ModelRow r = Person(2000, 300);
        // Left at 0, RowOf would pass a null here instead of a number.
        r.serial = 7;
        e->Update(*e->Find(KeyOf(7)), RowOf(r));
    };
    const auto remove = [](TableEditor* e) { e->Delete(*e->Find(KeyOf(1))); };
    return {{"InsertWrite", FaultOp::kWrite, false, insert},
            {"InsertSync", FaultOp::kSync, false, insert},
            {"InsertOpen", FaultOp::kOpen, false, insert},
            {"InsertDiskFull", FaultOp::kWrite, true, insert},
            {"UpdateWrite", FaultOp::kWrite, false, update},
            {"UpdateSync", FaultOp::kSync, false, update},
            {"UpdateTruncate", FaultOp::kTruncate, false, update},
            {"DeleteWrite", FaultOp::kWrite, false, remove}};
}

class EditFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EditFaults, EveryFailureIsReportedAndLeavesTheTableAsItWas) {
    const FaultCase& c = GetParam();
    testing::TempDir master;
    const std::string master_db = CreatePeople(master.path());
    {
        auto editor = TableEditor::Open(master_db);
        // Memo sizes grow from 37 bytes for id 1 to 2220 for id 60.
        for (int32_t id = 1; id <= 60; ++id)
            editor->Insert(RowOf(Person(id, static_cast<size_t>(id * 37 % 3000))));
    }
    const std::vector<ModelRow> before = ReadRows(master_db);

    // Moves the fault one operation further each round, on a new copy of the table. If a change
    // makes five writes, rounds 1 to 5 fail and round 6 runs through and ends the loop.
    for (int k = 1;; ++k) {
        SCOPED_TRACE(std::string(c.name) + ": fault at operation " + std::to_string(k));
        testing::TempDir work;
        std::filesystem::copy(master.path(), work.path(), std::filesystem::copy_options::recursive);
        const std::string db = work.file("PEOPLE.DB");
        sys::FaultEnv env(sys::Env::Default());
        OpenOptions options;
        options.env = &env;
        auto editor = TableEditor::Open(db, options);
        // Opening the editor goes through env too; resetting here makes k count from the change's
        // own operations.
        env.Reset();
        if (c.disk_full) {
            // Later writes fail as well, so putting the saved bytes back within the change can
            // fail and be left to the next open.
            env.FailWritesWithDiskFull(k);
        } else {
            env.FailNth(c.op, k);
        }
        bool failed = false;
        try {
            c.change(editor.get());
        } catch (const EngineError& e) {
            failed = true;
            if (c.disk_full) {
                EXPECT_EQ(e.code(), DBIERR_NODISKSPACE);
            }
        }
        // Ends the editor before the files are examined; the reads below use default options, so
        // no fault reaches them.
        editor.reset();
        // No fault fired, so k is past the last operation and the change must have succeeded.
        // Needing k above 1 keeps a case from passing without ever meeting a fault.
        if (env.fired() == 0) {
            ASSERT_FALSE(failed);
            EXPECT_EQ(ProblemsOf(db), "");
            EXPECT_GT(k, 1) << "the change made no operation of this kind";
            break;
        }
        ASSERT_TRUE(failed) << "a failed write was reported as success";
        // This open comes first because it may still have to restore the saved bytes before the
        // rows are compared.
        ASSERT_FALSE(OpenRefused(db));
        EXPECT_EQ(ReadRows(db), before);
        EXPECT_EQ(ProblemsOf(db), "");
        EXPECT_EQ(testing::CountNamesStartingWith(work.path(), "~"), 0);
        // Stops the loop should the fault keep firing however large k gets.
        ASSERT_LT(k, 10000);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EditFaults, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& p) { return p.param.name; });

TEST(EditFailedWrite, TheEditorRefusesFurtherWrites) {
    testing::TempDir dir;
    const std::string db = CreatePeople(dir.path());
    sys::FaultEnv env(sys::Env::Default());
    OpenOptions options;
    options.env = &env;
    auto editor = TableEditor::Open(db, options);
    env.FailNth(FaultOp::kWrite, 3);
    EXPECT_THROW(editor->Insert(RowOf(Person(1, 10))), EngineError);
    env.Disarm();
    // Faults are off and id 2 is a new key, so the refusal comes from the editor's own state after
    // the failed write.
    EXPECT_EQ(testing::CodeOf([&] { editor->Insert(RowOf(Person(2, 10))); }), DBIERR_FILECORRUPT)
        << "a write after a failed one was accepted";
    editor.reset();
    EXPECT_FALSE(OpenRefused(db));
    EXPECT_TRUE(ReadRows(db).empty());
}

}  // namespace
}  // namespace diduriza::px
