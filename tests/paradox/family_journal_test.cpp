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
#include <list>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "paradox/edit/table_editor.h"
#include "paradox/errors.h"
#include "paradox/family/change_recovery.h"
#include "paradox/family/journal_format.h"
#include "paradox/family/staged_family.h"
#include "paradox/family/table_family.h"
#include "paradox/family_name.h"
#include "paradox/lock/lock_key.h"
#include "paradox/status_error.h"
#include "paradox/table.h"
#include "system/fault_env.h"
#include "system/path.h"
#include "tests/paradox/family_fixture.h"
#include "tests/support/killed_child.h"
#include "tests/support/killing_env.h"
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
    std::function<void(sys::Env*, TableFamily&, const std::string&)> run;
    std::vector<std::string> tables;  // read afterwards
    const char* consumed = nullptr;   // a family whose files the change takes for its own
    bool stages_unlocked = false;     // it writes its files before it locks any table
};

void PrintTo(const Change& change, std::ostream* out) {
    *out << change.name;
}

const Change kChanges[] = {
    {"CopyOverAnotherTable",
     [](sys::Env*, TableFamily& f, const std::string& d) { f.Copy(d, "NAME", d, "OTHER", true); },
     {"OTHER", "NAME"}},
    {"CopyToAFreeName",
     [](sys::Env*, TableFamily& f, const std::string& d) { f.Copy(d, "NAME", d, "FRESH", false); },
     {"FRESH"}},
    {"Rename",
     [](sys::Env*, TableFamily& f, const std::string& d) { f.Rename(d, "NAME", "MOVED"); },
     {"NAME", "MOVED"}},
    {"RenameCaseOnly",
     [](sys::Env*, TableFamily& f, const std::string& d) { f.Rename(d, "NAME", "name"); },
     {"NAME"}},
    {"StageThenInstall",
     [](sys::Env* env, TableFamily& f, const std::string& d) {
         StagedFamily staged(env, d, "OTHER");
         for (const FamilyMember& file : ListFamilyFiles(env, d, "NAME")) {
             const std::string to = sys::JoinPath(d, staged.base() + "." + file.extension);
             const std::string from = sys::JoinPath(d, file.name);
             if (sys::Status s = CopyToNewFile(env, from, to); !s.ok()) {
                 ThrowForStatus(s, DBIERR_WRITEERR, from);
             }
         }
         f.Install(d, staged.base(), "OTHER", true);
     },
     {"OTHER", "NAME"},
     nullptr,
     true},
    {"InstallOverAnotherTable",
     [](sys::Env*, TableFamily& f, const std::string& d) { f.Install(d, "NAME", "OTHER", true); },
     {"OTHER", "NAME"},
     "NAME"},
};

// How the folder may look once a change is settled.
struct Ends {
    std::string before;
    std::string after;
    std::string undone;  // undone once begun: before, without the family it consumed

    bool Either(const std::string& seen) const {
        return seen == before || seen == after || seen == undone;
    }
    bool NotDone(const std::string& seen) const { return seen == before || seen == undone; }
};

std::ostream& operator<<(std::ostream& out, const Ends& ends) {
    return out << "\n--- before:\n"
               << ends.before << "\n--- after:\n"
               << ends.after << "\n--- undone:\n"
               << ends.undone;
}

// The ends of the change, run whole in folders of their own.
Ends EndsOf(const Change& change) {
    Ends ends;
    TempDir dir;
    MakeTables(dir.path());
    ends.before = Outcome(dir.path(), change.tables);
    LockManager locks(sys::Env::Default());
    TableFamily family(sys::Env::Default(), &locks);
    change.run(sys::Env::Default(), family, dir.path());
    ends.after = Outcome(dir.path(), change.tables);
    ends.undone = ends.before;
    if (change.consumed != nullptr) {
        TempDir without;
        MakeTables(without.path());
        for (const FamilyMember& file :
             ListFamilyFiles(sys::Env::Default(), without.path(), change.consumed)) {
            fs::remove(sys::JoinPath(without.path(), file.name));
        }
        ends.undone = Outcome(without.path(), change.tables);
    }
    return ends;
}

// Runs the change in a child process killed at its n-th change to the disk;
// true when the child got through.
bool RunChild(const Change& change, const std::string& dir, int n) {
    return RunKilledChild([&] {
        KillingEnv env(sys::Env::Default(), n, /*count_names=*/true);
        LockManager locks(sys::Env::Default());
        TableFamily family(&env, &locks);
        change.run(&env, family, dir);
    });
}

int FinalJournals(const std::string& dir) {
    int n = 0;
    std::string token;
    for (const std::string& name : FileNames(dir)) {
        n += ParseJournalFileName(name, &token) == JournalName::kFinal;
    }
    return n;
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
    const Ends ends = EndsOf(change);
    int before_seen = 0, after_seen = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at change " + std::to_string(n));
        TempDir dir;  // a fresh folder: no lock file shared with a child
        MakeTables(dir.path());
        const bool finished = RunChild(change, dir.path(), n);
        ExpectSealedJournalsFindTheirFiles(dir.path());
        const std::string seen = Outcome(dir.path(), change.tables);
        if (finished) {
            EXPECT_EQ(seen, ends.after);
            break;
        }
        ASSERT_TRUE(ends.Either(seen)) << seen << ends;
        ++(seen == ends.after ? after_seen : before_seen);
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
    bool and_a_delete = false;  // and, in turn, each delete that follows
};

const Fault kFaults[] = {
    {sys::FaultOp::kRename, false, false, "Rename"},
    {sys::FaultOp::kRename, false, true, "RenameAndFirstUndo"},
    {sys::FaultOp::kRename, true, false, "RenameAndEveryUndo"},
    {sys::FaultOp::kDelete, true, false, "EveryDelete"},
    {sys::FaultOp::kAny, true, false, "EverythingFromThenOn"},
    {sys::FaultOp::kRename, false, false, "RenameAndADelete", true},
};

// A change that reports failure is undone (at once, or by the next open when
// the undo failed too); one that reports success stands. Either way nothing
// of it stays once the tables are opened.
TEST_P(FamilyJournalTest, AChangeThatFailsIsUndoneByTheNextOpenAtTheLatest) {
    const Change& change = GetParam();
    const Ends ends = EndsOf(change);
    for (const Fault& fault : kFaults) {
        for (int k = 1;; ++k) {
            bool met = false;
            for (int d = fault.and_a_delete ? 1 : 0;; ++d) {
                SCOPED_TRACE(std::string(fault.name) + " fault at operation " + std::to_string(k) +
                             (d > 0 ? ", delete " + std::to_string(d) : ""));
                TempDir dir;
                MakeTables(dir.path());
                sys::FaultEnv env(sys::Env::Default());
                LockManager locks(sys::Env::Default());
                TableFamily family(&env, &locks);
                env.FailNth(fault.op, k, fault.persistent);
                if (fault.twice) env.FailNth(fault.op, k + 1);
                if (d > 0) env.FailNth(sys::FaultOp::kDelete, d);
                const DBIResult code = CodeOf([&] { change.run(&env, family, dir.path()); });
                met = env.count(fault.op) >= k;
                const bool delete_met = env.count(sys::FaultOp::kDelete) >= d;
                const std::string seen = Outcome(dir.path(), change.tables);
                EXPECT_TRUE(code == DBIERR_NONE ? seen == ends.after : ends.NotDone(seen))
                    << "code " << std::hex << code << std::dec << "\n"
                    << seen << ends;
                if (!met) {
                    EXPECT_EQ(code, DBIERR_NONE);
                }
                if (!met || !delete_met || d == 0) break;
                ASSERT_LT(d, 100);
            }
            if (!met) break;
            ASSERT_LT(k, 300);
        }
    }
}

// Killed where the change has to be undone, and the undo failing at its
// k-th rename: the open is refused with an error that is not "no such
// table", the journal stays, and an open that can rename settles it.
TEST_P(FamilyJournalTest, ARecoveryThatCannotFinishRefusesTheOpenAndKeepsTheJournal) {
    const Change& change = GetParam();
    const Ends ends = EndsOf(change);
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
                EXPECT_EQ(FinalJournals(dir.path()), 1);
                const std::string seen = Outcome(dir.path(), change.tables);
                EXPECT_TRUE(ends.Either(seen)) << seen << ends;
                ASSERT_LT(k, 50);
            }
        }
        ASSERT_LT(n, 500);
    }
    EXPECT_GT(refused, 0);
}

// A change paused at each of its changes to the disk, alive: opening or
// deleting its tables meanwhile changes nothing it has done or will do, and
// once it goes on it ends as it would have.
TEST_P(FamilyJournalTest, AChangeStillRunningInAnotherProcessIsLeftAlone) {
    const Change& change = GetParam();
    const Ends ends = EndsOf(change);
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
                change.run(&env, family, dir.path());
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
                // A table there before and after is never missing meanwhile:
                // the reader waits for the lock instead.
                const std::string missing = table + ": " + RefusedWith(DBIERR_NOSUCHTABLE) + "\n";
                if (ends.before.find(missing) == std::string::npos &&
                    ends.after.find(missing) == std::string::npos) {
                    EXPECT_NE(reading, RefusedWith(DBIERR_NOSUCHTABLE));
                }
                // A table the change holds is out of reach; one it does not reads whole.
                if (reading.find("refused") == std::string::npos) {
                    const std::string line = table + ": " + reading + "\n";
                    EXPECT_TRUE(ends.before.find(line) != std::string::npos ||
                                ends.after.find(line) != std::string::npos)
                        << reading;
                }
                if (!change.stages_unlocked) {
                    EXPECT_NE(CodeOf([&] { family.Delete(dir.path(), table); }), DBIERR_NONE);
                }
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
        EXPECT_EQ(Outcome(dir.path(), change.tables), ends.after);
        if (!stopped) break;
        ASSERT_LT(n, 500);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryChange, FamilyJournalTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& param) {
                             return std::string(param.param.name);
                         });

TEST(FamilyJournalFormat, NamesOfEveryByteComeBackAndNoDamagedJournalIsTakenForAPlan) {
    ChangePlan plan;
    plan.tables = {"Orders", "with space", "per%cent"};
    plan.moves = {
        {"A.DB", "~DZB1.0"}, {"tab\there", "new\nline"}, {std::string("\x7f\x01", 2), "B"}};
    plan.temporaries = {"~DZB1.0", "%41"};
    const std::string text = EncodeChangePlan(plan);
    ChangePlan back;
    ASSERT_TRUE(DecodeChangePlan(text, &back));
    EXPECT_EQ(back.tables, plan.tables);
    ASSERT_EQ(back.moves.size(), plan.moves.size());
    for (size_t i = 0; i < plan.moves.size(); ++i) {
        EXPECT_EQ(back.moves[i].from, plan.moves[i].from);
        EXPECT_EQ(back.moves[i].to, plan.moves[i].to);
    }
    EXPECT_EQ(back.temporaries, plan.temporaries);
    for (size_t cut = 0; cut < text.size(); ++cut) {
        EXPECT_FALSE(DecodeChangePlan(text.substr(0, cut), &back)) << "cut at " << cut;
    }
    for (size_t at = 0; at < text.size(); ++at) {
        std::string damaged = text;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        EXPECT_FALSE(DecodeChangePlan(damaged, &back)) << "byte " << at << " changed";
    }
    EXPECT_FALSE(DecodeChangePlan(text + "table\tMORE\n", &back));
}

TEST(FamilyJournalFormat, JournalNamesAreKnownWhateverTheirCase) {
    const struct {
        const char* name;
        JournalName kind;
        const char* token;
    } cases[] = {
        {"~DZJ0A1B2C3D.JNL", JournalName::kFinal, "0A1B2C3D"},
        {"~dzj0a1b2c3d.jnl", JournalName::kFinal, "0a1b2c3d"},
        {"~DZJ0A1B2C3D.TMP", JournalName::kDraft, "0A1B2C3D"},
        {"~DZJ0A1B2C3D.DB", JournalName::kNone, ""},
        {"~DZJ.JNL", JournalName::kNone, ""},
        {"~DZS0A1B2C3D.JNL", JournalName::kNone, ""},
        {"ORDERS.JNL", JournalName::kNone, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string token;
        EXPECT_EQ(ParseJournalFileName(c.name, &token), c.kind);
        if (c.kind != JournalName::kNone) {
            EXPECT_EQ(token, c.token);
        }
    }
    std::string token;
    EXPECT_EQ(ParseJournalFileName(JournalFileName("77"), &token), JournalName::kFinal);
    EXPECT_EQ(ParseJournalFileName(JournalDraftFileName("77"), &token), JournalName::kDraft);
}

// A folder in which a copy onto OTHER was killed with OTHER's .DB moved
// aside: no table stands at the name until the change is settled.
class FamilyJournalHalfwayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const Change& copy = kChanges[0];
        before_ = EndsOf(copy).before;
        for (int n = 1;; ++n) {
            fs::remove_all(killed_.path());
            fs::create_directory(killed_.path());
            MakeTables(killed_.path());
            ASSERT_FALSE(RunChild(copy, killed_.path(), n)) << "no point left OTHER.DB away";
            if (!fs::exists(killed_.file("OTHER.DB"))) break;
        }
        ASSERT_EQ(CountNamesStartingWith(killed_.path(), kJournalPrefix), 1);
        ReadingOf(before_, "OTHER", &old_other_);
        ReadingOf(before_, "NAME", &source_);
    }

    // A fresh copy of the killed folder.
    std::string Fresh() {
        rounds_.emplace_back();
        CopyFolder(killed_.path(), rounds_.back().path());
        return rounds_.back().path();
    }

    // The reading of a table in an outcome.
    static void ReadingOf(const std::string& outcome, const std::string& table,
                          std::string* reading) {
        const std::string key = table + ": ";
        const size_t at = outcome.find(key);
        ASSERT_NE(at, std::string::npos);
        *reading = outcome.substr(at + key.size(), outcome.find('\n', at) - at - key.size());
    }

    TempDir killed_;
    std::list<TempDir> rounds_;
    std::string before_, old_other_, source_;
    LockManager locks_{sys::Env::Default()};
};

TEST_F(FamilyJournalHalfwayTest, EveryWayToATableByNameSettlesTheChangeFirst) {
    const struct {
        const char* name;
        std::function<void(sys::Env*, TableFamily&, const std::string&)> action;
        const char* table;        // read afterwards
        bool reads_old_other;     // else: reads as the source
        bool other_gone = false;  // the action deletes OTHER
    } cases[] = {
        {"TableOpen", [](sys::Env*, TableFamily&, const std::string&) {}, "OTHER", true},
        {"TableEditor",
         [](sys::Env*, TableFamily&, const std::string& d) {
             EXPECT_GT(TableEditor::Open(sys::JoinPath(d, "OTHER.DB"))->RecordCount(), 0u);
         },
         "OTHER", true},
        {"Delete", [](sys::Env*, TableFamily& f, const std::string& d) { f.Delete(d, "OTHER"); },
         "OTHER", false, true},
        {"RenameAway",
         [](sys::Env*, TableFamily& f, const std::string& d) { f.Rename(d, "other", "THIRD"); },
         "THIRD", true},
        {"CopyFrom",
         [](sys::Env*, TableFamily& f, const std::string& d) {
             f.Copy(d, "OTHER", d, "FOURTH", false);
         },
         "FOURTH", true},
        {"CopyOntoIt",
         [](sys::Env*, TableFamily& f, const std::string& d) {
             f.Copy(d, "NAME", d, "OTHER", true);
         },
         "OTHER", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = Fresh();
        TableFamily family(sys::Env::Default(), &locks_);
        ASSERT_EQ(CodeOf([&] { c.action(sys::Env::Default(), family, dir); }), DBIERR_NONE);
        const std::string reading = Reading(sys::JoinPath(dir, MainFileName(c.table)));
        if (c.other_gone) {
            EXPECT_EQ(reading, RefusedWith(DBIERR_NOSUCHTABLE));
            EXPECT_TRUE(ReadFamily(dir, "OTHER").empty());
        } else {
            EXPECT_EQ(reading, c.reads_old_other ? old_other_ : source_);
        }
        EXPECT_EQ(CountNamesStartingWith(dir, "~"), 0);
    }
}

TEST_F(FamilyJournalHalfwayTest, AnOpenOfAnotherTableLeavesTheChangeToItsOwnTable) {
    const std::string dir = Fresh();
    EXPECT_EQ(Reading(sys::JoinPath(dir, "NAME.DB")), source_);
    EXPECT_EQ(CountNamesStartingWith(dir, kJournalPrefix), 1);
    EXPECT_EQ(Outcome(dir, {"OTHER", "NAME"}), before_);
}

// The dead change's table held by another process: left alone, the files
// untouched, until that process lets go.
TEST_F(FamilyJournalHalfwayTest, ATableHeldByAnotherProcessIsLeftAlone) {
    const std::string dir = Fresh();
    LockPeer peer;
    const std::vector<std::string> names = FileNames(dir);
    ASSERT_EQ(peer.Persist(dir, "OTHER"), DBIERR_NONE);
    EXPECT_NE(Reading(sys::JoinPath(dir, "OTHER.DB")), old_other_);
    TableFamily family(sys::Env::Default(), &locks_);
    EXPECT_EQ(CodeOf([&] { family.Delete(dir, "OTHER"); }), DBIERR_FILELOCKED);
    EXPECT_EQ(FileNames(dir), names);
    ASSERT_EQ(peer.Release(dir, "OTHER"), DBIERR_NONE);
    EXPECT_EQ(Outcome(dir, {"OTHER", "NAME"}), before_);
}

// A change that reports success but could delete none of its leftovers; its
// table open in this process keeps the cleanup out until it is closed.
// One process copies two tables in turn over T while another reads T: each
// read finds the one table or the other, or is told T is locked; never that
// there is no table.
TEST(FamilyJournal, AReaderNeverFindsNoTableWhileAnotherProcessReplacesIt) {
    TempDir dir;
    MakeTables(dir.path());
    const std::string t = dir.file("T.DB");
    std::set<std::string> allowed = {RefusedWith(DBIERR_FILELOCKED)};
    for (const char* source : {"NAME", "OTHER"}) {
        TempDir alone;
        MakeTables(alone.path());
        allowed.insert(Reading(alone.file(std::string(source) + ".DB")));
    }
    {
        LockManager locks(sys::Env::Default());
        TableFamily(sys::Env::Default(), &locks).Copy(dir.path(), "NAME", dir.path(), "T", false);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 0;
        try {
            LockManager locks(sys::Env::Default());
            TableFamily family(sys::Env::Default(), &locks);
            // A copy over T while the reader has it open is refused, and one
            // whose fresh journal the reader's settling took for a dead one's
            // gives up before changing anything: either tries again.
            int tries = 0;
            for (int i = 0; i < 150 && tries < 100000; ++tries) {
                try {
                    family.Copy(dir.path(), i % 2 == 0 ? "OTHER" : "NAME", dir.path(), "T", true);
                    ++i;
                } catch (const EngineError& e) {
                    if (e.code() != DBIERR_FILELOCKED && e.code() != DBIERR_OSENOENT) throw;
                }
            }
            if (tries == 100000) code = 4;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "copy failed: %s\n", e.what());
            code = 3;
        } catch (...) {
            code = 3;
        }
        _exit(code);
    }
    int status = 0;
    int reads = 0;
    std::map<std::string, int> seen;
    while (waitpid(pid, &status, WNOHANG) == 0 && reads < 100000) {
        const std::string reading = Reading(t);
        ++seen[reading];
        ++reads;
        if (allowed.count(reading) == 0) {
            ADD_FAILURE() << "read " << reads << ": " << reading;
            break;
        }
    }
    if (reads == 100000 || HasFailure()) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(allowed.count(Reading(t)) > 0);
}

TEST(FamilyJournal, ATableOpenInThisProcessIsLeftAloneUntilClosed) {
    TempDir dir;
    MakeTables(dir.path());
    LockManager locks(sys::Env::Default());
    sys::FaultEnv env(sys::Env::Default());
    TableFamily(&env, &locks).Copy(dir.path(), "NAME", dir.path(), "OTHER", true);
    env.Reset();
    env.FailNth(sys::FaultOp::kDelete, 1, /*persistent=*/true);
    TableFamily(&env, &locks).Copy(dir.path(), "NAME", dir.path(), "FRESH", false);
    ASSERT_GT(env.fired(), 0);
    TableFamily(&env, &locks).Copy(dir.path(), "FRESH", dir.path(), "OTHER", true);
    const int leftovers = CountNamesStartingWith(dir.path(), "~DZ");
    ASSERT_GT(leftovers, 2);  // the journals and the old OTHER's backups
    {
        const TableLock open = locks.AcquireOpen(dir.path(), "OTHER");
        RecoverInterruptedChanges(sys::Env::Default(), dir.path(), "OTHER", &locks);
        EXPECT_EQ(CountNamesStartingWith(dir.path(), "~DZ"), leftovers);
    }
    RecoverInterruptedChanges(sys::Env::Default(), dir.path(), "OTHER", &locks);
    EXPECT_EQ(CountNamesStartingWith(dir.path(), kJournalPrefix), 1);  // FRESH's
    RecoverInterruptedChanges(sys::Env::Default(), dir.path(), "fresh.db", &locks);
    EXPECT_EQ(CountNamesStartingWith(dir.path(), "~"), 0);
    EXPECT_EQ(ReadFamily(dir.path(), "OTHER"), ReadFamily(dir.path(), "NAME"));
    EXPECT_EQ(ReadFamily(dir.path(), "FRESH"), ReadFamily(dir.path(), "NAME"));
}

// What a change that died before its first rename leaves: a draft, or a
// journal torn by the system going down, and some staged copies. A whole
// draft goes, with the files it names, at the next open of its table; one
// cut short, or a torn journal, at any open in the folder, with the staged
// copies of its token. The tables stay as they were.
TEST(FamilyJournal, ADraftOrATornJournalGoesWithItsStagedCopies) {
    const std::string token = "0BADF00D";
    ChangePlan plan;
    plan.tables = {"OTHER"};
    plan.moves = {{"OTHER.DB", "~DZB0BADF00D.0"},
                  {"~DZS0BADF00D.PX", "OTHER.PX"},
                  {"~DZS0BADF00D.DB", "OTHER.DB"}};
    plan.temporaries = {"~DZB0BADF00D.0", "~DZS0BADF00D.PX", "~DZS0BADF00D.DB"};
    const std::string text = EncodeChangePlan(plan);
    const struct {
        const char* name;
        std::string file;
        std::string bytes;
        const char* opened;  // the open that removes it
    } cases[] = {
        {"draft", JournalDraftFileName(token), text, "OTHER"},
        {"empty draft", JournalDraftFileName(token), "", "NAME"},
        {"draft cut short", JournalDraftFileName(token), text.substr(0, 30), "NAME"},
        {"empty journal", JournalFileName(token), "", "NAME"},
        {"journal cut short", JournalFileName(token), text.substr(0, text.size() / 2), "NAME"},
        {"journal without its end", JournalFileName(token), text.substr(0, text.rfind("end")),
         "NAME"},
        {"journal with a changed byte", JournalFileName(token),
         text.substr(0, 40) + "X" + text.substr(41), "NAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        MakeTables(dir.path());
        const std::string before = Outcome(dir.path(), {"OTHER", "NAME"});
        WriteBytes(dir.file(c.file), c.bytes);
        WriteBytes(dir.file("~DZS0BADF00D.DB"), ReadBytes(dir.file("NAME.DB")));
        WriteBytes(dir.file("~dzs0badf00d.px"), ReadBytes(dir.file("NAME.PX")));
        WriteBytes(dir.file("~DZS0BADF00E.DB"), "another change's");
        EXPECT_NE(Reading(dir.file(MainFileName(c.opened))).find("rows"), std::string::npos);
        EXPECT_EQ(CountNamesStartingWith(dir.path(), kJournalPrefix), 0);
        EXPECT_EQ(CountNamesStartingWith(dir.path(), "~DZS0BADF00D"), 0);
        EXPECT_EQ(CountNamesStartingWith(dir.path(), "~dzs0badf00d"), 0);
        // Another change's file is not this one's to remove.
        EXPECT_TRUE(fs::exists(dir.file("~DZS0BADF00E.DB")));
        fs::remove(dir.file("~DZS0BADF00E.DB"));
        EXPECT_EQ(Outcome(dir.path(), {"OTHER", "NAME"}), before);
    }
}

}  // namespace
}  // namespace diduriza::px
