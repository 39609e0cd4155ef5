// Whole-table changes cut short: a process killed at any change to the disk,
// a rename failing, a journal torn. The next open of the table settles the
// change, so the folder shows the tables as before the change or as after
// it, with nothing of the change left behind; a change still running, or a
// table held by another process, is left alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "paradox/edit/table_editor.h"
#include "paradox/errors.h"
#include "paradox/family/change_recovery.h"
#include "paradox/family/journal_format.h"
#include "paradox/family/table_family.h"
#include "paradox/family/table_name.h"
#include "paradox/lock/lock_key.h"
#include "paradox/table.h"
#include "platform/system/fault_env.h"
#include "platform/system/path.h"
#include "tests/paradox/family_fixture.h"
#include "tests/paradox/killing_env.h"
#include "tests/paradox/lock_peer.h"

namespace diduriza::px {
namespace {

using namespace diduriza::testing;
namespace fs = std::filesystem;

// NAME (a keyed table with a secondary index and a BLOB file) and OTHER
// (another table with a BLOB file, and a file the source has not).
void MakeTables(const std::string& dir) {
    const std::string db = "paradoxdriver-testdata/db/";
    const std::pair<const char*, const char*> files[] = {
        {"NAME.DB", "CUSTOMER.DB"},   {"NAME.PX", "CUSTOMER.PX"}, {"NAME.X01", "CUSTOMER.X06"},
        {"NAME.Y01", "CUSTOMER.Y06"}, {"NAME.MB", "CUSTOMER.MB"}, {"OTHER.DB", "HERCULES.DB"},
        {"OTHER.PX", "HERCULES.PX"},  {"OTHER.MB", "HERCULES.MB"}};
    for (const auto& [name, sample] : files) {
        WriteBytes(sys::JoinPath(dir, name), ReadBytes(SamplePath(db + sample)));
    }
    WriteBytes(sys::JoinPath(dir, "OTHER.TV"), "settings only the old table had");
}

std::vector<std::string> FileNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!IsLockFileName(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string RefusedWith(DBIResult code) {
    std::ostringstream out;
    out << "refused " << std::hex << code;
    return out.str();
}

// What the engine reads at a table's name: a count and hash of its rows, or
// the code it refuses the open with.
std::string Reading(const std::string& path, sys::Env* env = nullptr) {
    std::ostringstream out;
    try {
        OpenOptions options;
        options.env = env;
        auto table = Table::Open(path, options);
        auto cursor = table->OpenCursor();
        std::string rows;
        int count = 0;
        for (bool ok = cursor->First(); ok; ok = cursor->Next(), ++count) {
            rows += cursor->CanonicalRow() + "\n";
        }
        out << count << " rows " << std::hash<std::string>()(rows);
    } catch (const EngineError& error) {
        return RefusedWith(error.code());
    }
    return out.str();
}

// The tables as the engine reads them (this settles any change left half
// done), their bytes, and every name in the folder, spelled as on disk.
std::string Outcome(const std::string& dir, const std::vector<std::string>& tables) {
    std::ostringstream out;
    for (const std::string& table : tables) {
        out << table << ": " << Reading(sys::JoinPath(dir, MainFileName(table))) << "\n";
        for (const auto& [extension, bytes] : ReadFamily(dir, table)) {
            out << "  " << extension << " " << bytes << "\n";
        }
    }
    out << "files:";
    for (const std::string& name : FileNames(dir)) out << " " << name;
    return out.str();
}

struct Change {
    const char* name;
    std::function<void(TableFamily&, const std::string&)> run;
    std::vector<std::string> tables;  // read afterwards
};

void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

const Change kChanges[] = {
    {"CopyOverAnotherTable",
     [](TableFamily& f, const std::string& d) { f.Copy(d, "NAME", d, "OTHER", true); },
     {"OTHER", "NAME"}},
    {"CopyToAFreeName",
     [](TableFamily& f, const std::string& d) { f.Copy(d, "NAME", d, "FRESH", false); },
     {"FRESH"}},
    {"Rename",
     [](TableFamily& f, const std::string& d) { f.Rename(d, "NAME", "MOVED"); },
     {"NAME", "MOVED"}},
    {"RenameCaseOnly",
     [](TableFamily& f, const std::string& d) { f.Rename(d, "NAME", "name"); },
     {"NAME"}},
};

// The folder before the change and after it, run whole in a folder of its own.
std::pair<std::string, std::string> BeforeAndAfter(const Change& change) {
    TempDir dir;
    MakeTables(dir.path());
    const std::string before = Outcome(dir.path(), change.tables);
    LockManager locks(sys::Env::Default());
    TableFamily family(sys::Env::Default(), &locks);
    change.run(family, dir.path());
    return {before, Outcome(dir.path(), change.tables)};
}

// Runs the change in a child process whose n-th change to the disk calls
// at_kill (by default: it is killed there); true when the child got through.
bool RunChild(
    const Change& change, const std::string& dir, int n,
    std::function<void()> at_kill = [] { raise(SIGKILL); }) {
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 0;
        try {
            KillingEnv env(sys::Env::Default(), n, /*count_names=*/true, at_kill);
            LockManager locks(sys::Env::Default());
            TableFamily family(&env, &locks);
            change.run(family, dir);
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        << "the child failed otherwise, status " << status;
    return finished;
}

void CopyFolder(const std::string& from, const std::string& to) {
    for (const std::string& name : FileNames(from)) {
        fs::copy_file(sys::JoinPath(from, name), sys::JoinPath(to, name));
    }
}

// A change's journal is sealed only once every file it moves is there: while
// no rename is done yet (the first one's new name is free, the last one's
// too), each old name holds its file or comes from an earlier rename. A journal that promised a
// staged copy not yet made would have its undo take an old file of the same name for that copy.
void ExpectSealedJournalsFindTheirFiles(const std::string& dir) {
    const auto there = [&](const std::string& name) {
        return fs::exists(sys::JoinPath(dir, name));
    };
    for (const std::string& name : FileNames(dir)) {
        std::string token;
        if (ParseJournalFileName(name, &token) != JournalName::kFinal) continue;
        ChangePlan plan;
        ASSERT_TRUE(DecodeChangePlan(ReadBytes(sys::JoinPath(dir, name)), &plan)) << name;
        ASSERT_FALSE(plan.moves.empty());
        const FileMove& last = plan.moves.back();
        if (there(plan.moves[0].to) || (there(last.to) && !there(last.from))) continue;
        std::vector<std::string> made;  // names that earlier renames bring
        for (const FileMove& move : plan.moves) {
            const bool made_before = std::find(made.begin(), made.end(), move.from) != made.end();
            EXPECT_TRUE(made_before || there(move.from)) << move.from;
            made.push_back(move.to);
        }
    }
}

class FamilyJournalTest : public ::testing::TestWithParam<Change> {};

TEST_P(FamilyJournalTest, KilledAtAnyChangeTheNextOpenSeesTheTablesBeforeOrAfter) {
    const Change& change = GetParam();
    const auto [before, after] = BeforeAndAfter(change);
    int before_seen = 0, after_seen = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at change " + std::to_string(n));
        TempDir dir;  // a fresh folder: no lock file shared with a child
        MakeTables(dir.path());
        const bool finished = RunChild(change, dir.path(), n);
        ExpectSealedJournalsFindTheirFiles(dir.path());
        const std::string seen = Outcome(dir.path(), change.tables);
        if (finished) {
            EXPECT_EQ(seen, after);
            break;
        }
        ASSERT_TRUE(seen == before || seen == after) << seen << "\n--- before:\n"
                                                     << before << "\n--- after:\n"
                                                     << after;
        ++(seen == before ? before_seen : after_seen);
        // Settled once and for all: another look finds the same.
        EXPECT_EQ(Outcome(dir.path(), change.tables), seen);
        ASSERT_LT(n, 500);
    }
    EXPECT_GT(before_seen, 0);
    EXPECT_GT(after_seen, 0);
}

struct Fault {
    sys::FaultOp op;
    bool persistent;
    bool twice;  // that operation and the next one (the first undo fails)
    const char* name;
};

const Fault kFaults[] = {
    {sys::FaultOp::kRename, false, false, "Rename"},
    {sys::FaultOp::kRename, false, true, "RenameAndFirstUndo"},
    {sys::FaultOp::kRename, true, false, "RenameAndEveryUndo"},
    {sys::FaultOp::kDelete, true, false, "EveryDelete"},
    {sys::FaultOp::kAny, true, false, "EverythingFromThenOn"},
};

// A change that reports failure is undone (at once, or by the next open when
// the undo failed too); one that reports success stands. Either way nothing
// of it stays once the tables are opened.
TEST_P(FamilyJournalTest, AChangeThatFailsIsUndoneByTheNextOpenAtTheLatest) {
    const Change& change = GetParam();
    const auto [before, after] = BeforeAndAfter(change);
    for (const Fault& fault : kFaults) {
        for (int k = 1;; ++k) {
            SCOPED_TRACE(std::string(fault.name) + " fault at operation " + std::to_string(k));
            TempDir dir;
            MakeTables(dir.path());
            sys::FaultEnv env(sys::Env::Default());
            LockManager locks(sys::Env::Default());
            TableFamily family(&env, &locks);
            env.FailNth(fault.op, k, fault.persistent);
            if (fault.twice) env.FailNth(fault.op, k + 1);
            const DBIResult code = CodeOf([&] { change.run(family, dir.path()); });
            const int fired = env.fired();
            const std::string seen = Outcome(dir.path(), change.tables);
            EXPECT_EQ(seen, code == DBIERR_NONE ? after : before) << "code " << std::hex << code;
            if (fired == 0) {
                EXPECT_EQ(code, DBIERR_NONE);
                break;
            }
            ASSERT_LT(k, 300);
        }
    }
}

// Killed where the change has to be undone, and the undo failing at its
// k-th rename: the open is refused with an error that is not "no such
// table", the journal stays, and an open that can rename settles it.
TEST_P(FamilyJournalTest, ARecoveryThatCannotFinishRefusesTheOpenAndKeepsTheJournal) {
    const Change& change = GetParam();
    const auto [before, after] = BeforeAndAfter(change);
    int refused = 0;
    for (int n = 1;; ++n) {
        TempDir killed;
        MakeTables(killed.path());
        if (RunChild(change, killed.path(), n)) break;
        for (const bool persistent : {false, true}) {
            for (int k = 1;; ++k) {
                SCOPED_TRACE("killed at change " + std::to_string(n) + ", recovery's rename " +
                             std::to_string(k) + (persistent ? " and later ones" : "") +
                             " failing");
                TempDir dir;
                CopyFolder(killed.path(), dir.path());
                sys::FaultEnv env(sys::Env::Default());
                env.FailNth(sys::FaultOp::kRename, k, persistent);
                const std::string reading =
                    Reading(sys::JoinPath(dir.path(), MainFileName(change.tables[0])), &env);
                if (env.fired() == 0) break;
                ++refused;
                EXPECT_NE(reading.find("refused"), std::string::npos) << reading;
                EXPECT_NE(reading, RefusedWith(DBIERR_NOSUCHTABLE));
                EXPECT_EQ(CountNamesStartingWith(dir.path(), kJournalPrefix), 1);
                const std::string seen = Outcome(dir.path(), change.tables);
                EXPECT_TRUE(seen == before || seen == after) << seen;
                ASSERT_LT(k, 50);
            }
        }
        ASSERT_LT(n, 500);
    }
    EXPECT_GT(refused, 0);
}

// A change paused at each of its changes to the disk, alive: opening,
// deleting or copying onto its table meanwhile changes nothing it has done
// or will do, and once it goes on it ends as it would have.
TEST_P(FamilyJournalTest, AChangeStillRunningInAnotherProcessIsLeftAlone) {
    const Change& change = GetParam();
    const auto [before, after] = BeforeAndAfter(change);
    for (int n = 1;; ++n) {
        SCOPED_TRACE("paused at change " + std::to_string(n));
        TempDir dir;
        MakeTables(dir.path());
        int paused[2], go_on[2];
        ASSERT_EQ(pipe(paused), 0);
        ASSERT_EQ(pipe(go_on), 0);
        const auto wait_for_parent = [&] {
            char c = 'p';
            if (write(paused[1], &c, 1) != 1 || read(go_on[0], &c, 1) != 1) _exit(4);
        };
        const pid_t pid = fork();
        if (pid == 0) {
            close(paused[0]);
            close(go_on[1]);
            int code = 0;
            try {
                KillingEnv env(sys::Env::Default(), n, /*count_names=*/true, wait_for_parent);
                LockManager locks(sys::Env::Default());
                TableFamily family(&env, &locks);
                change.run(family, dir.path());
            } catch (...) {
                code = 3;
            }
            _exit(code);
        }
        close(paused[1]);
        close(go_on[0]);
        char c;
        const bool stopped = read(paused[0], &c, 1) == 1;
        if (stopped) {
            const std::vector<std::string> names = FileNames(dir.path());
            std::vector<FamilyBytes> bytes;
            for (const std::string& table : change.tables) {
                bytes.push_back(ReadFamily(dir.path(), table));
            }
            LockManager locks(sys::Env::Default());
            TableFamily family(sys::Env::Default(), &locks);
            for (const std::string& table : change.tables) {
                const std::string reading = Reading(sys::JoinPath(dir.path(), MainFileName(table)));
                // The table the change works on is out of reach; another one reads whole.
                if (reading.find("refused") == std::string::npos) {
                    EXPECT_NE(before.find(table + ": " + reading), std::string::npos) << reading;
                }
                EXPECT_NE(CodeOf([&] { family.Delete(dir.path(), table); }), DBIERR_NONE);
            }
            EXPECT_EQ(FileNames(dir.path()), names);
            for (size_t i = 0; i < change.tables.size(); ++i) {
                EXPECT_EQ(ReadFamily(dir.path(), change.tables[i]), bytes[i]);
            }
            c = 'g';
            EXPECT_EQ(write(go_on[1], &c, 1), 1);
        }
        close(paused[0]);
        close(go_on[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(Outcome(dir.path(), change.tables), after);
        if (!stopped) break;
        ASSERT_LT(n, 500);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryChange, FamilyJournalTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace diduriza::px
