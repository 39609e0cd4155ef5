// A fault-injecting Env installed in the session fails, in turn, every file
// call (the first, the second, ... until a run makes fewer calls than that)
// of a table open, an edit and a batch move through TTable. The files are
// kept by a memory Env beneath it, so that the thousands of runs stay fast. Each run must
// end in EDBEngineError or in success, never in a crash or another
// exception; afterwards, with the fault gone, the family checks clean and
// holds its old rows or its new ones, and no lock of the run is left held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "paradox/integrity.h"
#include "paradox/lock/lock_key.h"
#include "paradox/lock/lock_manager.h"
#include "system/fault_env.h"
#include "system/mem_env.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tests/toolkit/tablewrite_fixture.h"

namespace {

using diduriza::sys::Env;
using diduriza::sys::FaultEnv;
using diduriza::sys::FaultOp;
using diduriza::testing::AppendPeople;
using diduriza::testing::CreatePeople;
using diduriza::testing::RowsOf;
using People = std::vector<std::pair<int, std::string>>;
using Rows = std::vector<std::string>;

Rows RowsFor(const People& people) {
    Rows rows;
    for (const auto& [id, name] : people) rows.push_back(std::to_string(id) + "\t" + name);
    std::sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a) < std::stoi(b);
    });
    return rows;
}

People Numbered(int first, int count, const std::string& prefix) {
    People people;
    for (int id = first; id < first + count; ++id) people.emplace_back(id, prefix + std::to_string(id));
    return people;
}

// Copies every file of one folder into a new one, around the fault.
void CopyFolder(Env* env, const std::string& from, const std::string& to) {
    ASSERT_TRUE(env->CreateDirectory(to).ok());
    std::vector<diduriza::sys::DirEntry> entries;
    ASSERT_TRUE(env->List(from, &entries).ok());
    for (const auto& entry : entries) {
        if (entry.is_directory || entry.name == diduriza::px::kLockFileName) continue;
        ASSERT_TRUE(env->Copy(from + "/" + entry.name, to + "/" + entry.name, false).ok());
    }
}

struct SweepCounts {
    int calls = 0;      // file calls of a run that meets no fault
    int failed = 0;     // runs that met their fault
    int succeeded = 0;  // of those, runs that still ended in success
    int refused = 0;    // of those, runs after which a table is refused as damaged
};

// One scenario: tables made once, a piece of work on copies of them, and
// the rows each table may hold afterwards (any of the lists given).
class FaultSweep : public ::testing::Test {
  protected:
    using Work = std::function<void(const std::string& folder)>;
    using Outcomes = std::vector<std::pair<std::string, std::vector<Rows>>>;

    // Runs work with the k-th file call failing, for k = 1, 2, ...
    SweepCounts Sweep(const char* name, const Work& work, const Outcomes& outcomes,
                      bool may_refuse = false) {
        FaultEnv env(&memory_);
        const diduriza::sys::ScopedEnv installed(&env);
        SweepCounts counts;
        for (int k = 1;; ++k) {
            const std::string run = std::string("/") + name + " " + std::to_string(k);
            CopyFolder(&memory_, kGolden, run);
            env.Reset();
            env.FailNth(FaultOp::kAny, k);
            bool succeeded = false;
            try {
                work(run);
                succeeded = true;
            } catch (const EDBEngineError&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << name << ", fault " << k << ": " << e.what();
            }
            const bool faulted = env.fired() > 0;
            const int calls = env.count(FaultOp::kAny);
            env.Disarm();
            ExpectSound(name, k, run, outcomes, succeeded, may_refuse, &counts.refused);
            if (!faulted) {
                EXPECT_TRUE(succeeded) << name << ": the run without a fault failed";
                counts.calls = calls;
                break;
            }
            ++counts.failed;
            counts.succeeded += succeeded;
        }
        std::printf(
            "[ sweep    ] %s: %d file calls, each failed in turn: %d runs still succeeded, "
            "%d left a table refused as damaged\n",
            name, counts.calls, counts.succeeded, counts.refused);
        EXPECT_EQ(counts.failed, counts.calls) << name;
        return counts;
    }

    // Whether the family checks clean; with the rows of an open, if it opens.
    struct Afterwards {
        bool clean = false;
        bool opened = false;
        Rows rows;
    };

    // The tables after a run: clean and holding allowed rows, or (where the
    // scenario allows it: an edit in place cut short) refused as damaged,
    // never read with rows that are neither old nor new. A run reported as
    // a success must have left the last (the new) rows. Counts refusals.
    void ExpectSound(const char* name, int k, const std::string& folder, const Outcomes& outcomes,
                     bool succeeded, bool may_refuse, int* refused) {
        for (const auto& [table, allowed] : outcomes) {
            const std::string path = folder + "/" + table + ".DB";
            const std::string where = std::string(name) + ", fault " + std::to_string(k) + ": " + table;
            EXPECT_FALSE(diduriza::px::LockManager::Instance().HoldsPersistent(folder, table))
                << where << " still locked";
            Afterwards after;
            std::string problem;
            try {
                const diduriza::px::IntegrityReport report = diduriza::px::CheckIntegrity(path);
                after.clean = report.ok();
                if (!report.ok()) problem = report.problems.front().ToString();
            } catch (const diduriza::px::EngineError& e) {
                problem = e.what();
            }
            try {
                TTable reader(nullptr);
                reader.SetTableName(path);
                reader.Open();
                after.rows = RowsOf(reader);
                after.opened = true;
            } catch (const EDBEngineError& e) {
                if (problem.empty()) problem = e.Message();
            }
            if (after.opened) {
                EXPECT_NE(std::find(allowed.begin(), allowed.end(), after.rows), allowed.end())
                    << where << " holds " << after.rows.size()
                    << " rows that are neither the old nor the new ones";
            }
            if (succeeded) {
                EXPECT_EQ(after.rows, allowed.back()) << where << ": a success without the new rows";
            }
            if (after.clean) {
                EXPECT_TRUE(after.opened) << where << ": checks clean but does not open";
            } else if (may_refuse && !succeeded) {
                ++*refused;
            } else {
                ADD_FAILURE() << where << ": " << problem;
            }
        }
    }

    // PEOPLE (keyed, with a case-insensitive index on Name) holding people.
    void MakePeople(const std::string& table_name, const People& people) {
        TTable table(nullptr);
        CreatePeople(table, kGolden, table_name);
        table.IndexDefs().Add("ByName", "Name", {ixCaseInsensitive});
        table.CreateTable();
        table.Open();
        AppendPeople(table, people);
    }

    static void OpenPeople(TTable& table, const std::string& folder) {
        table.SetTableName(folder + "/PEOPLE");
        table.Open();
    }

    static void MoveSourceIntoPeople(const std::string& folder) {
        TTable destination(nullptr), source(nullptr);
        OpenPeople(destination, folder);
        source.SetTableName(folder + "/SOURCE");
        source.Open();
        destination.BatchMove(source, batAppendUpdate);
    }

    void SetUp() override {
        ASSERT_TRUE(memory_.CreateDirectory(kGolden).ok());
        Session.SetEnv(&memory_);
    }
    void TearDown() override { Session.SetEnv(nullptr); }

    static constexpr char kGolden[] = "/golden";
    diduriza::sys::MemEnv memory_;
};

// An edit writes the table in place: one cut short leaves it refused as
// damaged (for the repair to rebuild) rather than old or new.
constexpr bool kEditInPlace = true;

const People kPeople = {{1, "Ann"}, {2, "Bob"}, {3, "Cid"}};

TEST_F(FaultSweep, OpenAndRead) {
    MakePeople("PEOPLE", kPeople);
    Sweep(
        "open",
        [](const std::string& folder) {
            TTable table(nullptr);
            OpenPeople(table, folder);
            (void)RowsOf(table);
            table.Close();
        },
        {{"PEOPLE", {RowsFor(kPeople)}}});
}

TEST_F(FaultSweep, EditInsertModifyDelete) {
    MakePeople("PEOPLE", kPeople);
    const Rows old_rows = RowsFor(kPeople);
    People inserted = kPeople;
    inserted.emplace_back(4, "Dan");
    Sweep(
        "insert",
        [](const std::string& folder) {
            TTable table(nullptr);
            OpenPeople(table, folder);
            AppendPeople(table, {{4, "Dan"}});
        },
        {{"PEOPLE", {old_rows, RowsFor(inserted)}}}, kEditInPlace);
    Sweep(
        "modify",
        [](const std::string& folder) {
            TTable table(nullptr);
            OpenPeople(table, folder);
            table.First();
            table.Edit();
            table.FieldByName("Name").SetAsString("Ada");
            table.Post();
        },
        {{"PEOPLE", {old_rows, RowsFor({{1, "Ada"}, {2, "Bob"}, {3, "Cid"}})}}}, kEditInPlace);
    Sweep(
        "delete",
        [](const std::string& folder) {
            TTable table(nullptr);
            OpenPeople(table, folder);
            table.First();
            table.Delete();
        },
        {{"PEOPLE", {old_rows, RowsFor({{2, "Bob"}, {3, "Cid"}})}}}, kEditInPlace);
}

// A batch move of source into PEOPLE; the row path leaves the rows moved
// before a fault, so each step of it is a sound outcome.
TEST_F(FaultSweep, BatchMoveRowByRow) {
    MakePeople("PEOPLE", kPeople);
    const People source = {{2, "Bea"}, {5, "Eve"}};
    MakePeople("SOURCE", source);
    Sweep(
        "batch move, row by row",
        MoveSourceIntoPeople,
        {{"PEOPLE",
          {RowsFor(kPeople), RowsFor({{1, "Ann"}, {2, "Bea"}, {3, "Cid"}}),
           RowsFor({{1, "Ann"}, {2, "Bea"}, {3, "Cid"}, {5, "Eve"}})}},
         {"SOURCE", {RowsFor(source)}}}, kEditInPlace);
}

// Large enough for the bulk path, which rewrites the table whole.
TEST_F(FaultSweep, BatchMoveBulk) {
    const People old_people = Numbered(1, 10, "Old");
    MakePeople("PEOPLE", old_people);
    const People source = Numbered(5, 300, "New");
    MakePeople("SOURCE", source);
    People merged = Numbered(1, 4, "Old");
    merged.insert(merged.end(), source.begin(), source.end());
    Sweep(
        "batch move, bulk",
        MoveSourceIntoPeople,
        {{"PEOPLE", {RowsFor(old_people), RowsFor(merged)}}, {"SOURCE", {RowsFor(source)}}});
}

}  // namespace
