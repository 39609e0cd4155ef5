// Many processes on one table through TTable: writers editing, deleting and
// appending rows of a small key space (so that their keys collide), readers
// walking the primary and a secondary order, the integrity check in a loop
// and a batch copy onto other tables, all at once for a bounded time. Every
// writer logs each change it committed as the row it found and the row it
// left; at the end the table must be what those changes make of the seed
// rows, no reader or copy may have seen a row no one wrote, and no process
// may hang.
//
// DIDURIZA_STRESS_SECONDS sets how long the mixed run lasts (20 s unless
// set); the writer running alone first gets a quarter of it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "paradox/integrity.h"
#include "toolkit/dbi_errors.h"
#include "toolkit/exceptions.h"
#include "toolkit/table.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using diduriza::testing::TempDir;

// Every writer commits at least once in the mixed run. A writer's change
// holds the table alone while it writes; an engine whose writers wait for
// every other process to close the table fails this.
constexpr bool kExpectEveryWriterCommits = true;

// How often an operation refused with a lock error is tried again, and the
// longest pause between tries.
constexpr int kLockRetries = 40;
constexpr int kRetryPauseMicros = 3000;

// Keys 1..kKeys; the seed holds the odd ones.
constexpr int kKeys = 48;
constexpr const char* kAbsent = "-";

int MixedSeconds() {
    const char* text = std::getenv("DIDURIZA_STRESS_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 20;
}

// The check value of a row, so that a row made of two rows' bytes shows.
int32_t CheckOf(int id, const std::string& name, int value) {
    uint32_t h = 2166136261u;
    const std::string text = std::to_string(id) + "|" + name + "|" + std::to_string(value);
    for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return static_cast<int32_t>(h & 0x7fffffff);
}

std::string StateOf(int id, const std::string& name, int value) {
    return std::to_string(id) + "|" + name + "|" + std::to_string(value);
}

// The current row as a state; nullopt when its check value does not fit.
std::optional<std::string> RowState(TTable& table) {
    const int id = table.FieldByName("Id").AsInteger();
    const std::string name = table.FieldByName("Name").AsString();
    const int value = table.FieldByName("Val").AsInteger();
    if (table.FieldByName("Check").AsInteger() != CheckOf(id, name, value)) return std::nullopt;
    return StateOf(id, name, value);
}

void SetRow(TTable& table, int id, const std::string& name, int value) {
    table.FieldByName("Id").SetAsInteger(id);
    table.FieldByName("Name").SetAsString(name);
    table.FieldByName("Val").SetAsInteger(value);
    table.FieldByName("Check").SetAsInteger(CheckOf(id, name, value));
}

// The whole stack of an engine error, for the logs.
std::string Describe(const EDBEngineError& error) {
    char code[8];
    std::snprintf(code, sizeof code, "%04X", error.Errors(0).ErrorCode());
    std::string text = code;
    for (int i = 0; i < error.ErrorCount(); ++i) text += " | " + error.Errors(i).Message();
    return text;
}

bool IsLockError(const EDBEngineError& error) {
    return (error.Errors(0).ErrorCode() >> 8) == 0x28;
}

// Runs step, trying again on lock errors; false when they did not stop.
bool WithLockRetries(std::mt19937& random, const std::function<void()>& step, int* refusals) {
    for (int attempt = 0;; ++attempt) {
        try {
            step();
            return true;
        } catch (const EDBEngineError& error) {
            if (!IsLockError(error)) throw;
            ++*refusals;
            if (attempt == kLockRetries) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(
                std::uniform_int_distribution<int>(100, kRetryPauseMicros)(random)));
        }
    }
}

struct Paths {
    std::string dir;
    std::string table() const { return dir + "/STRESS.DB"; }
    std::string log(const std::string& who) const { return dir + "/" + who + ".log"; }
};

void OpenTable(TTable& table, const Paths& paths, const std::string& index) {
    table.SetTableName(paths.table());
    table.SetIndexName(index);
}

// --- The processes ---------------------------------------------------------

// A write refused with a lock error may leave the table closed (it could not
// open again); whether the write reached the table is then not known.
struct TableClosed {};

void PostOpen(TTable& table) {
    if (!table.Active()) throw TableClosed();
    table.Post();
}

// The row another writer changed or deleted before this one's write.
struct RowChanged {};

// A refused Delete leaves the table on its first record: each try finds the
// row again, so that a retry never deletes another one.
void DeleteRow(TTable& table, int key, const std::string& state) {
    if (!table.Active()) throw TableClosed();
    if (!table.FindKey({key}) || RowState(table) != state) throw RowChanged();
    table.Delete();
}

// Writes "C key prev new" for a change known committed, "M key prev new" for
// one whose Post failed after its write may have reached the table (the
// table did not open again), then the counts.
int Writer(const Paths& paths, int number, Clock::time_point until) {
    std::mt19937 random(static_cast<unsigned>(number * 7919 + getpid()));
    std::ofstream log(paths.log("writer" + std::to_string(number)));
    TTable table(nullptr);
    OpenTable(table, paths, "");
    int commits = 0, attempts = 0, refusals = 0, gave_up = 0, conflicts = 0, unexpected = 0;
    int sequence = 0;
    while (Clock::now() < until) {
        ++attempts;
        try {
            if (!table.Active() && !WithLockRetries(random, [&] { table.Open(); }, &refusals)) {
                ++gave_up;
                continue;
            }
            const int key = std::uniform_int_distribution<int>(1, kKeys)(random);
            bool found = false;
            if (!WithLockRetries(random, [&] { found = table.FindKey({key}); }, &refusals)) {
                ++gave_up;
                continue;
            }
            const std::string tag = "w" + std::to_string(number) + "-" + std::to_string(++sequence);
            const int value = std::uniform_int_distribution<int>(0, 999)(random);
            std::string prev = kAbsent, next = kAbsent;
            const int choice = std::uniform_int_distribution<int>(0, 9)(random);
            std::function<void()> write;
            if (!found) {
                table.Append();
                SetRow(table, key, tag, value);
                next = StateOf(key, tag, value);
                write = [&] { PostOpen(table); };
            } else {
                const std::optional<std::string> state = RowState(table);
                if (!state) {
                    log << "T " << key << " torn row\n";
                    ++unexpected;
                    continue;
                }
                prev = *state;
                if (choice < 7) {
                    if (!WithLockRetries(random, [&] { table.Edit(); }, &refusals)) {
                        ++gave_up;
                        continue;
                    }
                    SetRow(table, key, tag, value);
                    next = StateOf(key, tag, value);
                    write = [&] { PostOpen(table); };
                } else {
                    write = [&] { DeleteRow(table, key, prev); };
                }
            }
            try {
                if (WithLockRetries(random, write, &refusals)) {
                    ++commits;
                    log << "C " << key << " " << prev << " " << next << "\n";
                } else {
                    ++gave_up;
                    if (table.Active()) table.Cancel();
                }
            } catch (const TableClosed&) {
                log << "M " << key << " " << prev << " " << next << "\n";
            } catch (const RowChanged&) {
                ++conflicts;
            } catch (const EDBEngineError& error) {
                const uint16_t code = error.Errors(0).ErrorCode();
                if (!table.Active()) {
                    // The table did not open again after the write: it may
                    // have been written.
                    log << "M " << key << " " << prev << " " << next << "\n";
                } else if (code == DBIERR_KEYVIOL || code == DBIERR_RECNOTFOUND) {
                    ++conflicts;  // another writer took the key or changed the row first
                    table.Cancel();
                } else {
                    throw;
                }
            }
            if (!table.Active()) continue;
        } catch (const EDBEngineError& error) {
            if (!IsLockError(error)) {
                ++unexpected;
                log << "E " << Describe(error) << "\n";
            } else {
                ++gave_up;
            }
            if (table.Active() && table.State() != dsBrowse) table.Cancel();
        } catch (const EDatabaseError& error) {
            ++unexpected;
            log << "E " << error.Message() << "\n";
            if (table.Active() && table.State() != dsBrowse) table.Cancel();
        }
    }
    log << "S " << commits << " " << attempts << " " << refusals << " " << gave_up << " "
        << conflicts << " " << unexpected << "\n";
    return log.good() ? 0 : 1;
}

// What a reading process keeps: its log, the rows it saw and its counts.
struct ReadTally {
    explicit ReadTally(const std::string& path) : log(path) {}
    // An engine error met on the way: a lock error is a refusal, any other
    // a fault.
    void Failed(const EDBEngineError& error) {
        if (IsLockError(error)) {
            ++refusals;
        } else {
            ++unexpected;
            log << "E " << Describe(error) << "\n";
        }
    }
    int Finish() {
        for (const std::string& state : seen) log << "R " << state << "\n";
        log << "S " << passes << " " << refusals << " " << unexpected << "\n";
        return log.good() ? 0 : 1;
    }
    std::ofstream log;
    std::set<std::string> seen;
    int passes = 0, refusals = 0, unexpected = 0;
};

// Walks the table in primary order or by Val, and writes every row state it
// saw ("R state"), rows out of order or torn ("T ...") and the counts.
int Reader(const Paths& paths, int number, Clock::time_point until) {
    std::mt19937 random(static_cast<unsigned>(number * 104729 + getpid()));
    ReadTally tally(paths.log("reader" + std::to_string(number)));
    const std::string index = number % 2 == 0 ? "" : "ByVal";
    while (Clock::now() < until) {
        TTable table(nullptr);
        OpenTable(table, paths, index);
        try {
            if (!WithLockRetries(random, [&] { table.Open(); }, &tally.refusals)) continue;
            int last_id = 0, last_value = -1;
            for (table.First(); !table.Eof(); table.Next()) {
                const std::optional<std::string> state = RowState(table);
                const int id = table.FieldByName("Id").AsInteger();
                const int value = table.FieldByName("Val").AsInteger();
                if (!state) {
                    tally.log << "T torn row " << id << "\n";
                } else if (index.empty() ? id <= last_id : value < last_value) {
                    tally.log << "T out of order " << *state << "\n";
                } else {
                    tally.seen.insert(*state);
                }
                last_id = id;
                last_value = value;
            }
            ++tally.passes;
        } catch (const EDBEngineError& error) {
            tally.Failed(error);
        }
    }
    return tally.Finish();
}

// The integrity check of the table, again and again.
int Checker(const Paths& paths, Clock::time_point until) {
    std::ofstream log(paths.log("checker"));
    int passes = 0, refused = 0;
    while (Clock::now() < until) {
        try {
            const diduriza::px::IntegrityReport report = diduriza::px::CheckIntegrity(paths.table());
            for (const diduriza::px::Problem& problem : report.problems)
                log << "T " << problem.ToString() << "\n";
            ++passes;
        } catch (const diduriza::px::EngineError&) {
            ++refused;  // the table was being written: the check could not open it
        }
    }
    log << "S " << passes << " " << refused << " 0\n";
    return log.good() ? 0 : 1;
}

// Copies the table onto another one and that copy onto a third; both must
// hold the same rows, each a row some writer left or the seed.
int Copier(const Paths& paths, Clock::time_point until) {
    std::mt19937 random(static_cast<unsigned>(getpid()));
    ReadTally tally(paths.log("copier"));
    const auto rows = [](TTable& table) {
        std::vector<std::string> out;
        table.Open();
        for (table.First(); !table.Eof(); table.Next()) {
            const std::optional<std::string> state = RowState(table);
            out.push_back(state ? *state : "torn");
        }
        table.Close();
        return out;
    };
    while (Clock::now() < until) {
        TTable source(nullptr), copy(nullptr), back(nullptr);
        source.SetTableName(paths.table());
        copy.SetTableName(paths.dir + "/COPY.DB");
        back.SetTableName(paths.dir + "/BACK.DB");
        try {
            if (!WithLockRetries(random, [&] { copy.BatchMove(source, batCopy); },
                                 &tally.refusals))
                continue;
            back.BatchMove(copy, batCopy);
            const std::vector<std::string> there = rows(copy);
            if (rows(back) != there) tally.log << "T the copy back differs from the copy\n";
            for (const std::string& state : there) {
                if (state == "torn") tally.log << "T torn row in the copy\n";
                tally.seen.insert(state);
            }
            ++tally.passes;
        } catch (const EDBEngineError& error) {
            tally.Failed(error);
        }
    }
    return tally.Finish();
}

// --- The run ---------------------------------------------------------------

struct Role {
    std::string name;
    std::function<int(Clock::time_point)> run;
};

// Starts every role in its own process, waits for them all (each a while
// past its end), kills and names the ones that hang.
void RunProcesses(const std::vector<Role>& roles, int seconds) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    std::map<pid_t, std::string> running;
    for (const Role& role : roles) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int code = 3;
            try {
                code = role.run(until);
            } catch (...) {
                code = 2;
            }
            _exit(code);
        }
        running[pid] = role.name;
    }
    // A process still there this long after the end hangs.
    const Clock::time_point limit = until + std::chrono::seconds(60 + seconds);
    while (!running.empty()) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << running[pid] << " ended with status " << status;
            running.erase(pid);
            continue;
        }
        if (Clock::now() > limit) {
            for (const auto& [hung, name] : running) {
                ADD_FAILURE() << name << " hangs";
                kill(hung, SIGKILL);
                waitpid(hung, nullptr, 0);
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct Change {
    int key;
    std::string prev, next;
    bool certain;
};

struct Logs {
    std::vector<Change> changes;
    std::set<std::string> seen;       // by readers and copies
    std::vector<std::string> faults;  // torn or out-of-order rows, unexpected errors
    std::map<std::string, std::vector<long>> counts;  // the "S" line of each process
};

Logs ReadLogs(const Paths& paths, const std::vector<Role>& roles) {
    Logs logs;
    for (const Role& role : roles) {
        std::ifstream in(paths.log(role.name));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "C" || kind == "M") {
                Change change;
                words >> change.key >> change.prev >> change.next;
                change.certain = kind == "C";
                logs.changes.push_back(change);
            } else if (kind == "R") {
                std::string state;
                words >> state;
                logs.seen.insert(state);
            } else if (kind == "S") {
                long n = 0;
                while (words >> n) logs.counts[role.name].push_back(n);
            } else {
                logs.faults.push_back(role.name + ": " + line);
            }
        }
        EXPECT_EQ(logs.counts.count(role.name), 1u) << role.name << " wrote no counts";
    }
    return logs;
}

// What the logged changes make of the seed, key by key. Each change leads
// from the row it found to the row it left; every row but the absent one is
// unique (a writer's tag), so from a row at most one change may lead on (two
// would be a lost update). A change that may have been written counts when
// what it left is found by another change or is at the end (a delete: when
// nothing else leads on from its row and that row is not at the end). From
// the absent row, the appends whose changes come back to it go first, then
// at most one that stays: its last row is the key's end. Every committed
// change must be on that path. The rows the changes left come back in
// *written.
struct Replayed {
    std::map<int, std::string> rows;
    std::vector<std::string> problems;
};

Replayed Replay(const std::map<int, std::string>& seed, const std::vector<Change>& changes,
                const std::map<int, std::string>& final_rows, std::set<std::string>* written) {
    Replayed replayed;
    std::map<int, std::string>& result = replayed.rows;
    const auto problem = [&](int key, const std::string& what) {
        replayed.problems.push_back("key " + std::to_string(key) + ": " + what);
    };
    std::map<int, std::vector<Change>> by_key;
    for (const Change& c : changes) by_key[c.key].push_back(c);
    for (int key = 1; key <= kKeys; ++key) {
        const auto at = seed.find(key);
        const std::string start = at == seed.end() ? kAbsent : at->second;
        const auto end = final_rows.find(key);
        const std::string last = end == final_rows.end() ? kAbsent : end->second;
        std::multimap<std::string, size_t> from;  // row -> the changes leading on from it
        std::vector<Change> taken;
        for (const Change& c : by_key[key]) {
            if (c.certain) taken.push_back(c);
        }
        for (const Change& c : taken) from.emplace(c.prev, &c - taken.data());
        for (const Change& c : by_key[key]) {
            if (c.certain) continue;
            const bool happened = c.next != kAbsent
                                      ? c.next == last || from.count(c.next) > 0
                                      : from.count(c.prev) == 0 && c.prev != last;
            if (happened) {
                taken.push_back(c);
                from.emplace(c.prev, taken.size() - 1);
            }
        }
        for (const auto& [prev, i] : from) {
            if (prev != kAbsent && from.count(prev) > 1) {
                problem(key, "two changes from " + prev);
                break;
            }
        }
        std::vector<bool> used(taken.size(), false);
        // Follows the changes from change i on, to the absent row or to a
        // row nothing leads on from.
        const auto follow = [&](size_t i, bool mark) {
            std::string state;
            for (;;) {
                if (mark) used[i] = true;
                state = taken[i].next;
                if (mark && state != kAbsent) written->insert(state);
                const auto next = from.find(state);
                if (state == kAbsent || next == from.end() || used[next->second]) return state;
                i = next->second;
            }
        };
        std::string state = start;
        if (state != kAbsent) {
            const auto next = from.find(state);
            if (next != from.end()) state = follow(next->second, true);
        }
        if (state == kAbsent) {
            std::optional<size_t> staying;
            const auto [lo, hi] = from.equal_range(kAbsent);
            for (auto it = lo; it != hi; ++it) {
                if (used[it->second]) continue;
                if (follow(it->second, false) == kAbsent) {
                    follow(it->second, true);
                } else if (staying) {
                    problem(key, "two appended rows stay");
                } else {
                    staying = it->second;
                }
            }
            if (staying) state = follow(*staying, true);
        }
        for (size_t i = 0; i < taken.size(); ++i) {
            if (!used[i])
                problem(key, "the committed change " + taken[i].prev + " -> " + taken[i].next +
                                 " is not in the table's history");
        }
        if (state != kAbsent) result[key] = state;
    }
    return replayed;
}

std::map<int, std::string> TableRows(const Paths& paths) {
    TTable table(nullptr);
    OpenTable(table, paths, "");
    table.Open();
    std::map<int, std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        const std::optional<std::string> state = RowState(table);
        EXPECT_TRUE(state.has_value()) << "torn row at the end";
        if (state) rows[table.FieldByName("Id").AsInteger()] = *state;
    }
    return rows;
}

std::map<int, std::string> Seed(const Paths& paths) {
    TTable table(nullptr);
    table.SetTableName(paths.table());
    table.FieldDefs().Add("Id", ftInteger);
    table.FieldDefs().Add("Name", ftString, 24);
    table.FieldDefs().Add("Val", ftInteger);
    table.FieldDefs().Add("Check", ftInteger);
    table.IndexDefs().Add("", "Id", {ixPrimary});
    table.IndexDefs().Add("ByVal", "Val", {});
    table.CreateTable();
    table.Open();
    std::map<int, std::string> seed;
    for (int key = 1; key <= kKeys; key += 2) {
        const std::string name = "seed-" + std::to_string(key);
        table.Append();
        SetRow(table, key, name, key * 7 % 1000);
        table.Post();
        seed[key] = StateOf(key, name, key * 7 % 1000);
    }
    return seed;
}

// One run of the roles; returns the writers' commits, by writer.
std::map<std::string, long> RunMix(int writers, int readers, bool check_and_copy, int seconds) {
    TempDir dir;
    const Paths paths{dir.path()};
    const std::map<int, std::string> seed = Seed(paths);
    std::vector<Role> roles;
    for (int i = 0; i < writers; ++i)
        roles.push_back({"writer" + std::to_string(i),
                         [&paths, i](Clock::time_point until) { return Writer(paths, i, until); }});
    for (int i = 0; i < readers; ++i)
        roles.push_back({"reader" + std::to_string(i),
                         [&paths, i](Clock::time_point until) { return Reader(paths, i, until); }});
    if (check_and_copy) {
        roles.push_back({"checker", [&paths](Clock::time_point until) { return Checker(paths, until); }});
        roles.push_back({"copier", [&paths](Clock::time_point until) { return Copier(paths, until); }});
    }
    RunProcesses(roles, seconds);
    const Logs logs = ReadLogs(paths, roles);
    for (const std::string& fault : logs.faults) ADD_FAILURE() << fault;

    const std::map<int, std::string> final_rows = TableRows(paths);
    std::set<std::string> written;
    for (const auto& [key, state] : seed) written.insert(state);
    const Replayed replayed = Replay(seed, logs.changes, final_rows, &written);
    for (const std::string& problem : replayed.problems) ADD_FAILURE() << problem;
    if (!replayed.problems.empty()) {
        // What the writers logged for the first key found wrong, to judge by.
        const int key = std::atoi(replayed.problems.front().c_str() + 4);
        std::string history;
        for (const Change& c : logs.changes) {
            if (c.key == key)
                history += (c.certain ? "  " : "  maybe ") + c.prev + " -> " + c.next + "\n";
        }
        const auto start = seed.find(key);
        const auto end = final_rows.find(key);
        ADD_FAILURE() << "key " << key << " from " << (start == seed.end() ? kAbsent : start->second)
                      << " to " << (end == final_rows.end() ? kAbsent : end->second)
                      << ", writer by writer:\n" << history;
    }
    EXPECT_EQ(replayed.rows, final_rows)
        << "the table is not what the committed changes make of the seed";
    for (const std::string& state : logs.seen)
        EXPECT_EQ(written.count(state), 1u) << "a reader saw a row no one wrote: " << state;
    const diduriza::px::IntegrityReport report = diduriza::px::CheckIntegrity(paths.table());
    EXPECT_TRUE(report.ok()) << report.problems.front().ToString();

    std::map<std::string, long> commits;
    std::printf("%d writers, %d readers%s, %d s:\n", writers, readers,
                check_and_copy ? ", check and copy" : "", seconds);
    for (const auto& [name, counts] : logs.counts) {
        std::string line;
        for (const long n : counts) line += " " + std::to_string(n);
        if (name.rfind("writer", 0) == 0) {
            commits[name] = counts.empty() ? 0 : counts[0];
            std::printf("  %-8s commits %ld (commits, attempts, lock refusals, gave up, "
                        "conflicts, errors:%s)\n",
                        name.c_str(), commits[name], line.c_str());
        } else {
            std::printf("  %-8s passes, refusals, errors:%s\n", name.c_str(), line.c_str());
        }
    }
    long total = 0;
    for (const auto& [name, n] : commits) total += n;
    std::printf("  committed changes in all: %ld\n", total);
    std::fflush(stdout);
    return commits;
}

// The replay that judges a run finds what a lost, invented or reordered
// change leaves.
TEST(EditsStressReplay, FindsWhatTheChangesDoNotExplain) {
    const std::map<int, std::string> seed = {{1, "1|seed|0"}};
    const struct {
        const char* what;
        std::vector<Change> changes;
        std::map<int, std::string> end;  // the table at the end
        bool faulty;                     // the changes themselves do not fit
        bool explained;                  // the replay ends where the table does
    } cases[] = {
        {"an edit, a delete and two appends",
         {{1, "1|seed|0", "1|a|1", true}, {2, "-", "2|b|2", true}, {1, "1|a|1", "-", true},
          {1, "-", "1|c|3", true}, {2, "2|b|2", "2|d|4", true}},
         {{1, "1|c|3"}, {2, "2|d|4"}}, false, true},
        {"appends that come back first",
         {{2, "-", "2|x|1", true}, {2, "-", "2|y|2", true}, {2, "2|y|2", "-", true}},
         {{1, "1|seed|0"}, {2, "2|x|1"}}, false, true},
        {"a change that may have been written and was",
         {{1, "1|seed|0", "1|a|1", false}, {1, "1|a|1", "1|b|2", true}},
         {{1, "1|b|2"}}, false, true},
        {"a change that may have been written and was not",
         {{1, "1|seed|0", "1|a|1", false}, {1, "1|seed|0", "1|b|2", true}},
         {{1, "1|b|2"}}, false, true},
        {"a delete that may have been written and was",
         {{1, "1|seed|0", "-", false}}, {}, false, true},
        {"a lost update: two edits of one row",
         {{1, "1|seed|0", "1|a|1", true}, {1, "1|seed|0", "1|b|2", true}},
         {{1, "1|b|2"}}, true, false},
        {"a committed change lost from the table",
         {{1, "1|seed|0", "1|a|1", true}}, {{1, "1|seed|0"}}, false, false},
        {"a row no change wrote",
         {}, {{1, "1|seed|0"}, {3, "3|zz|9"}}, false, false},
        {"a change from a row no one wrote",
         {{1, "1|zz|9", "1|a|1", true}}, {{1, "1|a|1"}}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string> written;
        const Replayed replayed = Replay(seed, c.changes, c.end, &written);
        EXPECT_EQ(!replayed.problems.empty(), c.faulty);
        EXPECT_EQ(replayed.rows == c.end, c.explained);
    }
}

TEST(EditsStress, OneWriterAlone) {
    const std::map<std::string, long> commits = RunMix(1, 0, false, std::max(3, MixedSeconds() / 4));
    EXPECT_GT(commits.at("writer0"), 0);
}

// Writers whose keys collide, with no one else on the table.
TEST(EditsStress, TwoWritersAlone) {
    const std::map<std::string, long> commits = RunMix(2, 0, false, std::max(3, MixedSeconds() / 4));
    EXPECT_GT(commits.at("writer0") + commits.at("writer1"), 0);
}

TEST(EditsStress, EightWritersFourReadersCheckAndCopy) {
    const std::map<std::string, long> commits = RunMix(8, 4, true, MixedSeconds());
    if (kExpectEveryWriterCommits) {
        for (const auto& [name, n] : commits) EXPECT_GT(n, 0) << name << " never committed";
    }
}

}  // namespace
