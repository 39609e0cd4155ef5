// Transactions over two tables of one folder: Commit keeps every change,
// Rollback (or a transaction dropped unfinished) none; a kill or a power cut
// at any step of the changes or of Commit leaves all of them or none, in
// tables that open and check clean, with no journal left once opened; no
// other process opens a changed table before Commit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "paradox/edit/table_editor.h"
#include "paradox/edit/transaction.h"
#include "paradox/write/table_writer.h"
#include "system/fault_env.h"
#include "tests/paradox/edit_fixture.h"
#include "tests/paradox/family_fixture.h"
#include "tests/paradox/lock_peer.h"
#include "tests/paradox/power_cut_loop.h"
#include "tests/support/killed_child.h"
#include "tests/support/killing_env.h"
#include "tests/support/temp_dir.h"

namespace diduriza::px {
namespace {

namespace fs = std::filesystem;
using namespace testing::editing;

struct Snapshot {
    std::vector<ModelRow> people, crew;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Read(const std::string& dir) {
    return {ReadRows(dir + "/PEOPLE.DB"), ReadRows(dir + "/CREW.DB")};
}

// PEOPLE with 12 rows, CREW with 6.
void Prepare(const std::string& dir) {
    CreatePeople(dir);
    CreateTable(dir, "CREW", PeopleDescription());
    auto people = TableEditor::Open(dir + "/PEOPLE.DB");
    for (int32_t id = 1; id <= 12; ++id) people->Insert(RowOf(PersonWithVariedNotes(id)));
    auto crew = TableEditor::Open(dir + "/CREW.DB");
    for (int32_t id = 1; id <= 6; ++id) crew->Insert(RowOf(PersonWithVariedNotes(id)));
}

// Inserts that split blocks and grow the blob file, a key that moves and
// deletes, on both tables, each editor opened anew as an application's
// posts do; t null: no transaction.
void Work(const std::string& dir, sys::Env* env, Transaction* t) {
    OpenOptions options;
    options.env = env;
    options.transaction = t;
    for (int32_t id = 13; id <= 16; ++id)
        TableEditor::Open(dir + "/PEOPLE.DB", options)->Insert(RowOf(PersonWithVariedNotes(id)));
    {
        auto people = TableEditor::Open(dir + "/PEOPLE.DB", options);
        ModelRow moved = PersonWithVariedNotes(100);
        moved.serial = 3;
        people->Update(*people->Find(KeyOf(3)), RowOf(moved));
        people->Delete(*people->Find(KeyOf(1)));
        people->Delete(*people->Find(KeyOf(2)));
    }
    auto crew = TableEditor::Open(dir + "/CREW.DB", options);
    for (int32_t id = 7; id <= 8; ++id) crew->Insert(RowOf(PersonWithVariedNotes(id)));
    crew->Delete(*crew->Find(KeyOf(4)));
}

struct Ends {
    Snapshot before, after;
};

const Ends& Expected() {
    static const Ends ends = [] {
        testing::TempDir dir;
        Prepare(dir.path());
        Ends e;
        e.before = Read(dir.path());
        Work(dir.path(), sys::Env::Default(), nullptr);
        e.after = Read(dir.path());
        return e;
    }();
    return ends;
}

void ExpectSound(const std::string& dir) {
    EXPECT_EQ(ProblemsOf(dir + "/PEOPLE.DB"), "");
    EXPECT_EQ(ProblemsOf(dir + "/CREW.DB"), "");
    EXPECT_EQ(testing::CountNamesStartingWith(dir, "~"), 0);
}

TEST(EditTransaction, CommitKeepsEveryChangeRollbackNone) {
    struct Case {
        const char* name;
        std::function<void(Transaction*)> end;
        bool kept;
        bool sync = true;
        uint64_t budget = 8u << 20;  // 1: every change goes to the files at once
    };
    const auto commit = [](Transaction* t) { t->Commit(); };
    const auto rollback = [](Transaction* t) { t->Rollback(); };
    const Case cases[] = {
        {"commit", commit, true},
        {"rollback", rollback, false},
        {"dropped", [](Transaction*) {}, false},
        {"commit without sync", commit, true, false},
        {"commit, every change spilled", commit, true, true, 1},
        {"rollback, every change spilled", rollback, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        Prepare(dir.path());
        {
            Transaction t(sys::Env::Default(), dir.path(), c.sync);
            t.set_memory_budget(c.budget);
            Work(dir.path(), sys::Env::Default(), &t);
            // The connection's own reads see the changes before they end.
            EXPECT_EQ(Read(dir.path()), Expected().after);
            c.end(&t);
        }
        EXPECT_EQ(Read(dir.path()), c.kept ? Expected().after : Expected().before);
        ExpectSound(dir.path());
    }
}

// A write that fails anywhere in the changes or the commit leaves a
// transaction that cannot commit, and whose rollback gives the tables back
// as they were.
TEST(EditTransaction, AFailedWriteLeavesOnlyTheRollback) {
    for (const uint64_t budget : {uint64_t{8} << 20, uint64_t{1}}) {
        SCOPED_TRACE("memory budget " + std::to_string(budget));
        for (int k = 1;; ++k) {
            SCOPED_TRACE("write " + std::to_string(k) + " fails");
            testing::TempDir dir;
            Prepare(dir.path());
            sys::FaultEnv env(sys::Env::Default());
            env.FailNth(sys::FaultOp::kWrite, k);
            bool failed = false;
            {
                Transaction t(&env, dir.path());
                t.set_memory_budget(budget);
                try {
                    Work(dir.path(), &env, &t);
                } catch (const EngineError&) {
                    failed = true;
                }
                if (failed) {
                    EXPECT_THROW(t.Commit(), EngineError) << "a failed transaction committed";
                    t.Rollback();
                } else {
                    try {
                        t.Commit();
                    } catch (const EngineError&) {
                        failed = true;
                        t.Rollback();
                    }
                }
            }
            ASSERT_EQ(failed, env.fired() > 0);
            EXPECT_EQ(Read(dir.path()), failed ? Expected().before : Expected().after);
            ExpectSound(dir.path());
            if (HasFatalFailure() || !failed) break;
            ASSERT_LT(k, 20000);
        }
    }
}

TEST(EditTransaction, NoOtherProcessOpensAChangedTableBeforeCommit) {
    testing::TempDir dir;
    testing::LockPeer peer;  // forked before this process holds a lock in dir
    Prepare(dir.path());
    Transaction t(sys::Env::Default(), dir.path());
    OpenOptions options;
    options.transaction = &t;
    TableEditor::Open(dir.file("PEOPLE.DB"), options)->Insert(RowOf(PersonWithVariedNotes(50)));
    EXPECT_NE(peer.OpenTable(dir.path(), "PEOPLE.DB"), DBIERR_NONE);
    EXPECT_EQ(peer.OpenTable(dir.path(), "CREW.DB"), DBIERR_NONE) << "an untouched table is free";
    t.Commit();
    EXPECT_EQ(peer.OpenTable(dir.path(), "PEOPLE.DB"), DBIERR_NONE);
}

// A change of this process outside the transaction is refused from the
// transaction's first change of the table on, while that change still waits
// in memory (it would be overwritten, and its journal too, otherwise); the
// transaction commits as if it had not been tried.
TEST(EditTransaction, AnotherChangeOfTheTableInThisProcessWaitsForTheTransaction) {
    testing::TempDir dir;
    Prepare(dir.path());
    Transaction t(sys::Env::Default(), dir.path());
    OpenOptions joined;
    joined.transaction = &t;
    auto editor = TableEditor::Open(dir.file("PEOPLE.DB"), joined);
    editor->Insert(RowOf(PersonWithVariedNotes(50)));
    try {
        TableEditor::Open(dir.file("PEOPLE.DB"))->Insert(RowOf(PersonWithVariedNotes(51)));
        ADD_FAILURE() << "a change went under a live transaction";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), DBIERR_FILELOCKED);
    }
    editor.reset();
    t.Commit();
    std::vector<ModelRow> rows = Expected().before.people;
    ModelRow added = PersonWithVariedNotes(50);
    added.serial = 13;
    rows.push_back(added);
    EXPECT_EQ(ReadRows(dir.file("PEOPLE.DB")), rows);
    ExpectSound(dir.path());
}

// The changes and the commit in a child killed at its n-th change to the
// disk (journal and names included), for n = 1, 2, ... until it gets through.
TEST(EditTransaction, AKillAtAnyStepLeavesAllOrNone) {
    for (const uint64_t budget : {uint64_t{8} << 20, uint64_t{1}}) {
        SCOPED_TRACE("memory budget " + std::to_string(budget));
        int none = 0, all = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("killed at change " + std::to_string(n));
            testing::TempDir dir;
            Prepare(dir.path());
            const bool finished = testing::RunKilledChild([&] {
                testing::KillingEnv env(sys::Env::Default(), n, /*count_names=*/true);
                Transaction t(&env, dir.path());
                t.set_memory_budget(budget);
                Work(dir.path(), &env, &t);
                t.Commit();
            });
            const Snapshot now = Read(dir.path());
            if (now == Expected().before) {
                ASSERT_FALSE(finished);
                ++none;
            } else {
                ASSERT_EQ(now, Expected().after);
                ++all;
            }
            ExpectSound(dir.path());
            if (HasFatalFailure() || finished) break;
            ASSERT_LT(n, 20000);
        }
        EXPECT_GT(none, 0);
        EXPECT_GT(all, 0);
    }
}

// The same with the power cut after the n-th change, on a disk that keeps
// only what was synced and on one that keeps a random part of the rest: a
// committed transaction is never lost.
TEST(EditTransaction, APowerCutAtAnyStepLeavesAllOrNone) {
    for (const bool some_unsynced : {false, true}) {
        SCOPED_TRACE(some_unsynced ? "some unsynced sectors kept" : "synced sectors only");
        int cuts = 0;
        for (int n = 1;; ++n) {
            SCOPED_TRACE("power cut after change " + std::to_string(n));
            testing::TempDir dir;
            Prepare(dir.path());
            const testing::CutRun run = testing::RunPowerCutChild(
                dir.path(), n,
                [&](sys::Env* env, int* committed) {
                    Transaction t(env, dir.path());
                    Work(dir.path(), env, &t);
                    t.Commit();
                    *committed = 1;
                },
                some_unsynced ? 104729u + static_cast<uint32_t>(n) : 0u);
            const Snapshot now = Read(dir.path());
            if (run.reported == 1) {
                ASSERT_EQ(now, Expected().after) << "a committed transaction was lost";
            } else {
                ASSERT_TRUE(now == Expected().before || now == Expected().after);
            }
            ExpectSound(dir.path());
            if (HasFatalFailure() || run.finished) break;
            ++cuts;
            ASSERT_LT(n, 20000);
        }
        std::cout << "transaction: " << cuts << " power cuts\n";
    }
}

}  // namespace
}  // namespace diduriza::px
