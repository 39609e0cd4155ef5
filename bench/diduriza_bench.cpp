// The engine's speed and memory on generated tables of 8 fields in 60-byte
// rows (a primary key, a secondary and a composite secondary index), each
// scenario in a process of its own, against baselines measured in the same
// run on the same files (reading them from the page cache, copying them) and
// against peers on the same rows: SQLite, and pxlib's decode of every field.
// Every scan, ours and the peer's, must give the same checksum over every
// field, or the run fails.
//
//   diduriza_bench [--rows 100000,1000000,10000000] [--scenarios scan,edit,...]
//                  [--dir DIR] [--edit-ops N] [--update-ops N] [--process-runs N]
//                  [--pxlib-max-rows N] [--block-size B] [--repeat N] [--markdown]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_measure.h"
#include "bench/bench_scenarios.h"
#include "bench/bench_sqlite.h"
#include "bench/bench_table.h"

namespace {

namespace fs = std::filesystem;
namespace b = diduriza::bench;

// The command line after parsing. The operation counts are only handed on to the child processes;
// the sizes, the limits and the repeat count steer this process.
struct Options {
    std::vector<uint64_t> rows = {100000, 1000000};
    std::vector<std::string> scenarios;  // empty: all
    std::string dir;
    uint64_t edit_ops = 10000;
    uint64_t update_ops = 1000;
    uint64_t process_runs = 9;
    uint64_t pxlib_max_rows = 1000000;
    // 0 lets Description choose the size from the number of rows.
    int block_size = 0;
    int repeat = 1;  // runs of each scenario; the fastest counts
    bool markdown = false;
};

// Empty items are dropped, so "scan,,edit," gives scan and edit. An empty list for --scenarios
// means all of them.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

uint64_t Number(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // The whole text must be read as a number, so "10k" is refused, and so is 0. The exception
    // reaches main, which prints the usage and returns 2.
    if (text.empty() || *end != '\0' || value == 0) {
        throw std::invalid_argument(option + " takes a positive number, not \"" + text + "\"");
    }
    return value;
}

const char kUsage[] =
    "usage: diduriza_bench [--rows N,N,...] [--scenarios NAME,...] [--dir DIR] [--edit-ops N]\n"
    "                      [--update-ops N] [--process-runs N] [--pxlib-max-rows N]\n"
    "                      [--block-size BYTES] [--repeat N] [--markdown]\n"
    "scenarios: scan index-scan update transaction update-process copy test check dump export\n"
    "           bulk edit internal-rebuild mirror-restore salvage (each with its SQLite peer)\n";

Options ParseOptions(int argc, char** argv) {
    Options o;
    // Two folders above the program: from /src/build/bench this gives /src/bench-data. The ".."
    // parts are folded in the text alone, without looking at the disk.
    o.dir = (fs::path(b::ProgramFolder()) / ".." / ".." / "bench-data").lexically_normal().string();
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Takes the word after the option and moves i past it, so the loop does not read the value
        // as an option. Each branch may call it only once.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(word + " needs a value");
            return argv[++i];
        };
        if (word == "--rows") {
            o.rows.clear();
            for (const std::string& n : SplitList(value())) o.rows.push_back(Number(word, n));
        } else if (word == "--scenarios") {
            o.scenarios = SplitList(value());
        } else if (word == "--dir") {
            o.dir = fs::absolute(value()).string();
        } else if (word == "--edit-ops") {
            o.edit_ops = Number(word, value());
        } else if (word == "--update-ops") {
            o.update_ops = Number(word, value());
        } else if (word == "--process-runs") {
            o.process_runs = Number(word, value());
        } else if (word == "--pxlib-max-rows") {
            o.pxlib_max_rows = Number(word, value());
        } else if (word == "--block-size") {
            o.block_size = static_cast<int>(Number(word, value()));
        } else if (word == "--repeat") {
            o.repeat = static_cast<int>(Number(word, value()));
        } else if (word == "--markdown") {
            o.markdown = true;
        } else {
            throw std::invalid_argument("unknown option " + word);
        }
    }
    // Checked after all options are read, before any table is made. SQLite scenarios are refused
    // by name because they run as peers of ours, chosen by the lines of the table.
    for (const std::string& name : o.scenarios) {
        bool known = false;
        for (const b::ScenarioKind& kind : b::Scenarios()) {
            known = known || (name == kind.name && !b::IsSqliteScenario(name));
        }
        if (!known) throw std::invalid_argument("no scenario " + name);
    }
    return o;
}

// One scenario in this process (the child's side): one line on stdout,
// "ok<TAB>seconds<TAB>peak KiB<TAB>ops<TAB>checksum<TAB>note", "skipped<TAB>why"
// or "error<TAB>why".
int RunChildScenario(int argc, char** argv) {
    std::map<std::string, std::string> args;
    // The arguments after --child are name and value pairs, as RunOne writes them, in any order. A
    // name that is absent reads as an empty string below, and as 0 for the numbers.
    for (int i = 2; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    b::ScenarioInput input;
    input.table = args["--table"];
    input.work = args["--work"];
    input.tools = args["--tools"];
    input.variant = args["--variant"];
    input.rows = std::strtoull(args["--rows"].c_str(), nullptr, 10);
    input.edit_ops = std::strtoull(args["--edit-ops"].c_str(), nullptr, 10);
    input.update_ops = std::strtoull(args["--update-ops"].c_str(), nullptr, 10);
    input.process_runs = std::strtoull(args["--process-runs"].c_str(), nullptr, 10);
    // Tabs separate the fields of the reply and a newline ends it, so a message holding either
    // would be cut short when RunOne reads it.
    const auto one_line = [](std::string why) {
        for (char& c : why) {
            if (c == '\n' || c == '\t') c = ' ';
        }
        return why;
    };
    try {
        b::ScenarioResult r = b::RunScenario(args["--scenario"], input);
        // A peak of 0 means that the scenario measured none itself; the peak of this whole process
        // then stands in for it, which is one reason for running a single scenario per process.
        if (r.peak_kib == 0) r.peak_kib = b::OwnPeakKib();
        std::printf("ok\t%.9f\t%llu\t%llu\t%llu\t%s\n", r.seconds,
                    static_cast<unsigned long long>(r.peak_kib),
                    static_cast<unsigned long long>(r.ops),
                    static_cast<unsigned long long>(r.checksum), r.note.c_str());
        return 0;
    } catch (const b::ScenarioSkipped& skipped) {
        // Handled apart from failures: a skipped scenario shows its reason in the table but does
        // not make the whole run fail. RunOne tells the two apart by the first word, not by the
        // exit code.
        std::printf("skipped\t%s\n", one_line(skipped.what()).c_str());
        return 0;
    } catch (const std::exception& failure) {
        std::printf("error\t%s\n", one_line(failure.what()).c_str());
        return 1;
    }
}

// The outcome of one scenario and variant, in one of three states: it ran, it was skipped, or it
// failed. The figures mean something only when ran() is true. RunOne fills everything but the
// baseline, which RunAll adds, and sets again once the baselines have been measured a second time.
struct Measured {
    std::string scenario, variant;
    uint64_t rows = 0;
    std::string error;    // empty when it ran
    std::string skipped;  // why it did not run, when it did not
    // The time of all operations together; PerOp divides it.
    double seconds = 0;
    uint64_t peak_kib = 0;
    // 0 when the scenario is timed as a whole, without counting operations.
    uint64_t ops = 0;
    // 0 when the scenario gives no checksum; SameChecksums then leaves it out of the comparison.
    uint64_t checksum = 0;
    std::string note;
    std::string baseline;  // what the baseline did
    double baseline_seconds = 0;

    bool ran() const { return error.empty() && skipped.empty(); }
    // Scenarios of many operations compare by the operation.
    double PerOp() const { return ops > 0 ? seconds / static_cast<double>(ops) : seconds; }
    std::string Label() const { return scenario + (variant.empty() ? "" : " (" + variant + ")"); }
};

// What a line of the table must show to meet its goal.
struct Goal {
    // Picks what limit is compared with. kBaseline sets the whole time against the baseline's,
    // kPeer the time of an operation against the peer's, and kPerOp the time of an operation
    // against limit itself, in seconds.
    enum class Against { kNone, kBaseline, kPeer, kPerOp };
    Against against = Against::kNone;
    double limit = 0;      // the ratio, or kPerOp: the seconds an operation
    uint64_t min_rows = 0; // the goal holds from this size on
    const char* text = "";
};

// One line of the table: our scenario, the peer it is set beside (a SQLite
// scenario, "pxlib", or another of ours), and the goal.
struct Line {
    // The lines are built by position, so the order of these fields is part of the table in Lines.
    // Scenario and variant together are also the key under which the run is kept, for ours and for
    // the peer alike.
    const char* label;
    const char* scenario;
    const char* variant;
    const char* peer;  // nullptr: none
    const char* peer_variant;
    Goal goal;
    uint64_t memory_budget_mib = 32;  // the memory goal at 10M rows
};

using A = Goal::Against;
const std::vector<Line>& Lines() {
    // The order here is both the order of the runs and the order of the report. Lines that name
    // the same scenario and variant share one run, as the three export lines share the dump they
    // are set against. A variant is passed to the scenario unchanged, so its spelling must be one
    // the scenario accepts. A last number of 16 replaces the usual memory budget of 32 MiB.
    static const std::vector<Line> lines = {
        {"scan", "scan", "", "sqlite-scan", "", {A::kBaseline, 3, 0, "≤ 3× page cache"}},
        {"scan", "scan", "", "pxlib", "", {}},
        {"index-scan (City)", "index-scan", b::kCityIndex, "sqlite-scan", b::kCityIndex,
         {A::kBaseline, 8, 1000000, "≤ 8× page cache"}, 16},
        {"index-scan (CityName)", "index-scan", b::kCompositeIndex, "sqlite-scan", b::kCompositeIndex,
         {A::kBaseline, 8, 1000000, "≤ 8× page cache"}, 16},
        {"update by key, sync", "update", "sync", "sqlite-update", "rollback FULL",
         {A::kPeer, 1, 1000000, "≤ rollback + FULL"}},
        {"update by key, sync", "update", "sync", "sqlite-update", "WAL FULL",
         {A::kPeer, 2, 1000000, "≤ 2× WAL + FULL"}},
        {"update by key, no sync", "update", "no sync", "sqlite-update", "WAL NORMAL",
         {A::kPeer, 1, 0, "≤ WAL + NORMAL"}},
        {"transaction of 1,000 updates, per update", "transaction", "", "sqlite-transaction", "WAL FULL",
         {A::kPerOp, 20e-6, 0, "≤ 20 µs"}},
        {"one update as a whole process", "update-process", "", "sqlite-update-process", "rollback FULL",
         {A::kPeer, 3, 10000000, "≤ 3× SQLite"}},
        {"copy with indexes", "copy", "", "sqlite-vacuum-into", "", {A::kPeer, 1, 0, "≤ VACUUM INTO"}, 16},
        {"test", "test", "", nullptr, "", {A::kBaseline, 5, 0, "≤ 5× family read"}},
        {"check", "check", "", nullptr, "", {A::kBaseline, 5, 0, "≤ 5× family read"}},
        {"dump", "dump", "", nullptr, "", {A::kBaseline, 10, 0, "≤ 10× .DB read"}},
        {"export (csv)", "export", "csv", "dump", "", {A::kPeer, 1.5, 0, "≤ 1.5× dump"}},
        {"export (json)", "export", "json", "dump", "", {A::kPeer, 1.5, 0, "≤ 1.5× dump"}},
        {"export (sql)", "export", "sql", "dump", "", {A::kPeer, 1.5, 0, "≤ 1.5× dump"}},
        {"bulk build", "bulk", "", nullptr, "", {A::kBaseline, 10, 0, "≤ 10× family copy"}},
        {"internal rebuild", "internal-rebuild", "", nullptr, "", {A::kBaseline, 10, 0, "≤ 10× family copy"}},
        {"mirror restore", "mirror-restore", "", nullptr, "", {}},
        {"salvage", "salvage", "", nullptr, "", {A::kBaseline, 10, 0, "≤ 10× family copy"}},
        {"edit mix, no sync", "edit", "no sync", nullptr, "", {}},
        {"edit mix, sync", "edit", "sync", nullptr, "", {}},
    };
    return lines;
}

const b::ScenarioKind& Kind(const std::string& name) {
    for (const b::ScenarioKind& kind : b::Scenarios()) {
        if (name == kind.name) return kind;
    }
    throw std::invalid_argument("no scenario " + name);
}

std::string Duration(double seconds) {
    char text[32];
    if (seconds < 1e-3) std::snprintf(text, sizeof text, "%.0f µs", seconds * 1e6);
    else if (seconds < 1) std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    else std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}
std::string Mib(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}
// Without a base time there is nothing to divide by, and the empty text leaves the cell blank.
// Otherwise 1.5 against 2 gives "0.75×", 12.34 against 1 gives "12.3×" and 250 against 1 gives
// "250×".
std::string Ratio(double ours, double base) {
    if (base <= 0) return "";
    char text[32];
    const double r = ours / base;
    // One decimal up to 100, so that a figure near its goal reads on the right side of it.
    std::snprintf(text, sizeof text, r < 1 ? "%.2f×" : r < 100 ? "%.1f×" : "%.0f×", r);
    return text;
}

// The baselines of one table, each measured when first needed and once more
// when the table's scenarios are done, the faster of the two kept: other work
// on the machine comes and goes.
class Baselines {
  public:
    Baselines(std::string db, std::string scratch) : db_(std::move(db)), scratch_(std::move(scratch)) {}

    // What the baseline did and its time.
    std::pair<std::string, double> For(b::Baseline kind, const std::string& variant) {
        // The variant belongs to the key because the index-order baseline reads other files for
        // each index. The other kinds get an entry for each variant too, though they read the same
        // files.
        const std::string key = std::to_string(static_cast<int>(kind)) + variant;
        auto found = cache_.find(key);
        // Measure runs before anything is stored, so a baseline that throws leaves no entry and is
        // tried again at the next request.
        if (found == cache_.end()) found = cache_.emplace(key, Measure(kind, variant)).first;
        return {found->second.what, found->second.seconds};
    }
    void MeasureAgain() {
        // Touches only the baselines some scenario has asked for. Results that already copied a
        // time keep the old one until For is called again, which RunAll does right after this.
        for (auto& [key, known] : cache_) {
            known.seconds = std::min(known.seconds, Measure(known.kind, known.variant).seconds);
        }
    }

  private:
    struct Known {
        b::Baseline kind;
        std::string variant;
        std::string what;
        double seconds;
    };
    Known Measure(b::Baseline kind, const std::string& variant) const {
        const std::vector<std::string> family = b::FamilyFiles(db_);
        switch (kind) {
            case b::Baseline::kNone:
                break;
            case b::Baseline::kReadTable:
                return {kind, variant, "read .DB " + Mib(b::TotalBytes({db_})),
                        b::ReadFromPageCache({db_})};
            // Here the variant is the name of the index, and IndexOrderFiles throws when the table
            // has no such index.
            case b::Baseline::kReadIndexOrder: {
                const std::vector<std::string> files = b::IndexOrderFiles(db_, variant);
                return {kind, variant, "read .DB+index " + Mib(b::TotalBytes(files)),
                        b::ReadFromPageCache(files)};
            }
            case b::Baseline::kReadFamily:
                return {kind, variant, "read family " + Mib(b::TotalBytes(family)),
                        b::ReadFromPageCache(family)};
            case b::Baseline::kCopyFamily:
                return {kind, variant, "copy family " + Mib(b::TotalBytes(family)),
                        b::CopyFromPageCache(family, scratch_)};
        }
        return {kind, variant, "", 0};
    }

    std::string db_, scratch_;
    std::map<std::string, Known> cache_;
};

// pxlib's decode of every field of every record (pxbench times its own loop,
// its open left out); nullopt when pxbench is not built or failed.
std::optional<b::ChildRun> Pxlib(const std::string& db) {
    const std::string pxbench = b::ProgramFolder() + "/pxbench";
    if (!fs::exists(pxbench)) return std::nullopt;
    b::ChildRun run = b::RunChild(pxbench, {db, "decode"}, true);
    // The figure that follows this word replaces the time of the whole process, so starting
    // pxbench and opening the table do not count. The 8 below is the length of "seconds" and its
    // tab. The peak memory is still that of the whole process.
    const size_t at = run.out.find("seconds\t");
    if (run.exit_code != 0 || at == std::string::npos) {
        std::cerr << "pxbench failed (exit " << run.exit_code << "): " << run.out << "\n";
        return std::nullopt;
    }
    run.seconds = std::strtod(run.out.c_str() + at + 8, nullptr);
    return run;
}

// The scenarios' and baselines' work folders: runs of this program side by
// side (other sizes, other scenarios) keep apart.
fs::path Scratch(const Options& o) {
    return fs::path(o.dir) / ("work-" + std::to_string(::getpid()));
}

// Runs one scenario in a fresh copy of this program and turns its one-line reply into a Measured.
// A failure comes back in error rather than as an exception, so the remaining scenarios still run.
Measured RunOne(const Options& o, const b::ScenarioKind& kind, const std::string& variant,
                const std::string& db, uint64_t rows) {
    Measured m;
    m.scenario = kind.name;
    m.variant = variant;
    m.rows = rows;
    const fs::path work = Scratch(o) / kind.name;
    // Variants and repeats of a scenario share this folder, so it is emptied before each run and
    // removed after it: no run finds files left by another.
    fs::remove_all(work);
    fs::create_directories(work);
    const b::ChildRun run = b::RunChild(
        "/proc/self/exe",
        {"--child", "--scenario", kind.name, "--variant", variant, "--table", db, "--work",
         work.string(), "--tools", b::ProgramFolder(), "--rows", std::to_string(rows),
         "--edit-ops", std::to_string(o.edit_ops), "--update-ops", std::to_string(o.update_ops),
         "--process-runs", std::to_string(o.process_runs)},
        true);
    fs::remove_all(work);
    // A reply such as "ok", 0.125000000, 20480, 1000, 0 and a note, with tabs between, means 0.125
    // s for 1000 operations at a peak of 20 MiB and no checksum.
    std::istringstream line(run.out);
    std::string status;
    std::getline(line, status, '\t');
    if (status == "ok") {
        std::string seconds, peak, ops, checksum;
        std::getline(line, seconds, '\t');
        std::getline(line, peak, '\t');
        std::getline(line, ops, '\t');
        std::getline(line, checksum, '\t');
        // The note comes last and is read to the end of the line, so it may be empty or hold tabs.
        std::getline(line, m.note);
        m.seconds = std::strtod(seconds.c_str(), nullptr);
        m.peak_kib = std::strtoull(peak.c_str(), nullptr, 10);
        m.ops = std::strtoull(ops.c_str(), nullptr, 10);
        m.checksum = std::strtoull(checksum.c_str(), nullptr, 10);
    } else if (status == "skipped") {
        std::getline(line, m.skipped);
    } else if (status == "error") {
        std::getline(line, m.error);
    } else {
        // A child that crashed or was killed leaves no known first word, and its exit code is all
        // there is to report.
        m.error = "the scenario's process ended with " + std::to_string(run.exit_code) +
                  " and no result";
    }
    return m;
}

// One line of progress as soon as a scenario is done. Its baseline is the one known at that
// moment; the final table may show a faster one.
void Report(const Measured& m, std::ostream& out) {
    out << m.Label() << " " << m.rows << " rows: ";
    if (!m.error.empty()) {
        out << "FAILED: " << m.error << "\n";
        return;
    }
    if (!m.skipped.empty()) {
        out << "skipped: " << m.skipped << "\n";
        return;
    }
    out << Duration(m.seconds) << ", peak " << Mib(m.peak_kib * 1024);
    if (m.ops > 0) out << ", " << Duration(m.PerOp()) << "/op";
    if (!m.baseline.empty()) {
        out << "; " << m.baseline << " " << Duration(m.baseline_seconds) << " = "
            << Ratio(m.seconds, m.baseline_seconds);
    }
    if (!m.note.empty()) out << " [" << m.note << "]";
    out << "\n";
}

// The runs of one table size, each scenario and variant run once (and kept
// the fastest of --repeat) however many lines show it.
struct SizeRuns {
    uint64_t rows = 0;
    std::string about;  // the table's files
    std::map<std::string, Measured> runs;  // by "scenario/variant"
    // Gives nullptr for a run that was not made, such as pxlib above its row limit. The pointer
    // leads into runs and lasts as long as that entry.
    const Measured* Find(const std::string& scenario, const std::string& variant) const {
        const auto found = runs.find(scenario + "/" + variant);
        return found == runs.end() ? nullptr : &found->second;
    }
};

std::string PerOpText(const Measured& m) {
    return Duration(m.PerOp()) + (m.ops > 0 ? "/op" : "");
}

// The line must have a peer. "sqlite-update" with "WAL FULL" reads "SQLite WAL FULL", while a peer
// of our own, such as "dump", keeps its name.
std::string PeerName(const Line& line) {
    const std::string peer = line.peer;
    if (peer.rfind("sqlite-", 0) == 0) {
        return std::string("SQLite") + (*line.peer_variant != '\0' ? std::string(" ") + line.peer_variant : "");
    }
    return peer;
}

std::string Mark(bool met) { return met ? " ✓" : " ✗"; }

// The goal's cell: its text and whether it is met, or from what size it holds.
std::string GoalCell(const Line& line, const Measured& ours, const Measured* peer) {
    std::string cell;
    // A goal gets a mark only when it can be judged. If the baseline or the peer is absent or did
    // not run, its text stands alone.
    const Goal& g = line.goal;
    if (g.against != A::kNone) {
        cell = g.text;
        if (ours.rows < g.min_rows) {
            // Whole millions only: 10000000 shows as "from 10M rows".
            cell += " (from " + std::to_string(g.min_rows / 1000000) + "M rows)";
        } else if (g.against == A::kBaseline && ours.baseline_seconds > 0) {
            cell += Mark(ours.seconds <= g.limit * ours.baseline_seconds);
        } else if (g.against == A::kPeer && peer != nullptr && peer->ran()) {
            // Compares by the operation, since the two sides may have done different numbers of
            // them. With a limit of 2, 30 µs against a peer's 20 µs meets the goal, as 30 is at
            // most 40.
            cell += Mark(ours.PerOp() <= g.limit * peer->PerOp());
        } else if (g.against == A::kPerOp) {
            cell += Mark(ours.PerOp() <= g.limit);
        }
    }
    // The memory budget is judged from 10 million rows on, also for lines without a speed goal. It
    // is given in MiB and the peak in KiB, so 32 becomes 32768.
    if (ours.rows >= 10000000) {
        cell += std::string(cell.empty() ? "" : "; ") + "memory ≤ " +
                std::to_string(line.memory_budget_mib) + " MiB" +
                Mark(ours.peak_kib <= line.memory_budget_mib * 1024);
    }
    return cell;
}

// Prints the same cells in either form. Markdown needs align as the row under the heading, with
// one entry for each column of head. The plain form puts a row on one line as "heading: value"
// pairs and leaves out empty cells. No row may be longer than head.
void Rows(const std::vector<std::string>& head, const std::vector<std::vector<std::string>>& cells,
          const std::string& align, bool markdown, std::ostream& out) {
    if (markdown) {
        const auto row = [&](const std::vector<std::string>& r) {
            out << "|";
            for (const std::string& c : r) out << " " << c << " |";
            out << "\n";
        };
        row(head);
        out << align << "\n";
        for (const auto& r : cells) row(r);
        return;
    }
    for (const auto& r : cells) {
        for (size_t i = 0; i < r.size(); ++i) {
            if (!r[i].empty()) out << (i == 0 ? "" : "  ") << head[i] << ": " << r[i];
        }
        out << "\n";
    }
}

// Asks about our scenarios only. A chosen scenario brings its peer along: --scenarios export also
// runs dump, though the line of dump itself is not shown.
bool Selected(const Options& o, const std::string& scenario) {
    return o.scenarios.empty() ||
           std::find(o.scenarios.begin(), o.scenarios.end(), scenario) != o.scenarios.end();
}

void Table(const Options& o, const SizeRuns& size, std::ostream& out) {
    const std::vector<std::string> head = {"scenario", "ours", "page cache / baseline", "× baseline",
                                           "SQLite / peer", "× peer", "memory (ours / peer)", "goal"};
    std::vector<std::vector<std::string>> cells;
    for (const Line& line : Lines()) {
        if (!Selected(o, line.scenario)) continue;
        const Measured* ours = size.Find(line.scenario, line.variant);
        if (ours == nullptr) continue;
        const Measured* peer = line.peer != nullptr ? size.Find(line.peer, line.peer_variant) : nullptr;
        // pxlib is left out above --pxlib-max-rows.
        if (line.peer != nullptr && peer == nullptr && std::string(line.peer) == "pxlib") continue;
        // Starts with every cell empty, so whatever does not apply to this line stays blank and
        // the row still fits the heading.
        std::vector<std::string> r(head.size());
        r[0] = line.label;
        if (!ours->error.empty()) r[1] = "failed: " + ours->error;
        else if (!ours->skipped.empty()) r[1] = "skipped: " + ours->skipped;
        else r[1] = PerOpText(*ours);
        if (ours->ran() && !ours->baseline.empty()) {
            r[2] = ours->baseline + ": " + Duration(ours->baseline_seconds);
            r[3] = Ratio(ours->seconds, ours->baseline_seconds);
        }
        if (line.peer != nullptr) {
            if (peer == nullptr) r[4] = PeerName(line) + ": not run";
            else if (!peer->error.empty()) r[4] = PeerName(line) + ": failed: " + peer->error;
            else r[4] = PeerName(line) + ": " + PerOpText(*peer);
            // A ratio needs both times, so a failed or skipped side leaves the cell blank.
            if (peer != nullptr && peer->ran() && ours->ran()) r[5] = Ratio(ours->PerOp(), peer->PerOp());
        }
        if (ours->ran()) {
            r[6] = Mib(ours->peak_kib * 1024);
            // A peak of 0 means the peer's memory is not known, and only ours is shown.
            if (peer != nullptr && peer->ran() && peer->peak_kib > 0) r[6] += " / " + Mib(peer->peak_kib * 1024);
            r[7] = GoalCell(line, *ours, peer);
        }
        cells.push_back(r);
    }
    Rows(head, cells, "|---|--:|---|--:|---|--:|--:|---|", o.markdown, out);
}

// How the time of each of our scenarios grows from one size to ten times it
// (an operation's time, for scenarios of many).
void Growth(const Options& o, const std::vector<SizeRuns>& sizes, std::ostream& out) {
    const std::vector<std::string> head = {"scenario", "rows", "from", "to", "growth", "goal"};
    std::vector<std::vector<std::string>> cells;
    for (const SizeRuns& small : sizes) {
        for (const SizeRuns& large : sizes) {
            // Compares only sizes exactly ten times apart: 100000 and 1000000 make a pair, 100000
            // and 500000 do not.
            if (large.rows != small.rows * 10) continue;
            std::vector<std::string> seen;
            for (const Line& line : Lines()) {
                // A scenario that stands on several lines, beside different peers, has one run and
                // so gets one row here.
                const std::string key = std::string(line.scenario) + "/" + line.variant;
                if (!Selected(o, line.scenario) ||
                    std::find(seen.begin(), seen.end(), key) != seen.end())
                    continue;
                seen.push_back(key);
                const Measured* a = small.Find(line.scenario, line.variant);
                const Measured* z = large.Find(line.scenario, line.variant);
                if (a == nullptr || z == nullptr || !a->ran() || !z->ran()) continue;
                // The second factor turns the ratio of whole times into one of times per
                // operation. From 2 s for 1000 operations to 3 s for 1500, it is 1.5 * 1000 / 1500
                // = 1. A scan from 0.2 s to 2.1 s grows 10.5 times, within the 11 allowed.
                const double growth = z->seconds / a->seconds *
                                      (a->ops > 0 && z->ops > 0 ? static_cast<double>(a->ops) / z->ops : 1.0);
                cells.push_back({z->Label(), std::to_string(small.rows) + " → " + std::to_string(large.rows),
                                 PerOpText(*a), PerOpText(*z), Ratio(growth, 1),
                                 small.rows < 1000000 ? std::string("(≤ 11× from 1M rows on)")
                                                      : std::string("≤ 11×") + Mark(growth <= 11)});
            }
        }
    }
    if (cells.empty()) return;
    out << (o.markdown ? "\nGrowth with the rows:\n\n" : "\ngrowth with the rows:\n");
    Rows(head, cells, "|---|---|--:|--:|--:|---|", o.markdown, out);
}

// Every scan of one size, ours in each order and SQLite's, must fold to the same checksum.
bool SameChecksums(const SizeRuns& size, std::string* text) {
    // Groups the runs by their checksum, so one group means agreement and several show who differs
    // from whom.
    std::map<uint64_t, std::vector<std::string>> by_sum;
    for (const auto& [key, m] : size.runs) {
        if (m.ran() && m.checksum != 0) by_sum[m.checksum].push_back(m.Label());
    }
    // With no checksum to compare, there is no disagreement either, and text stays as the caller
    // left it.
    if (by_sum.empty()) return true;
    std::ostringstream line;
    if (by_sum.size() == 1) {
        line << "checksum over every field " << by_sum.begin()->first << ", the same in "
             << by_sum.begin()->second.size() << " scans (ours and SQLite's)";
    } else {
        line << "CHECKSUMS DIFFER:";
        for (const auto& [sum, labels] : by_sum) {
            line << " " << sum << " from";
            for (const std::string& label : labels) line << " " << label << ";";
        }
    }
    *text = line.str();
    return by_sum.size() == 1;
}

std::string SourceCommit() {
    // The folder is a string literal joined into the command when compiling. Errors from git are
    // discarded; without git or a repository nothing is read, and the report leaves the commit
    // out.
    std::FILE* pipe = ::popen("git -C '" DIDURIZA_SOURCE_DIR "' rev-parse --short HEAD 2>/dev/null", "r");
    if (pipe == nullptr) return "";
    char text[64] = {};
    const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
    ::pclose(pipe);
    std::string commit = read ? text : "";
    while (!commit.empty() && commit.back() == '\n') commit.pop_back();
    return commit;
}

// The table of `rows` rows, made in a child process when it is not cached,
// so that this process stays small: the tool's peak memory, as wait4 gives
// it, counts the peak of the process that started it.
bool MakeTable(const Options& o, uint64_t rows, std::string* db, double* generated) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string line;
        // No exception may leave this block: the child would go on running the parent's code. Its
        // message goes through the pipe instead.
        try {
            double seconds = 0;
            const std::string made = b::EnsureTable(o.dir, rows, o.block_size, &seconds);
            // Made here as well, so that when RunAll asks for the database again in the parent, it
            // is already there.
            b::EnsureSqliteDatabase(made, rows);
            // A cached table sends 0.000000 seconds, by which RunAll knows to leave out "generated
            // in".
            line = "ok\t" + std::to_string(seconds) + "\t" + made;
        } catch (const std::exception& failure) {
            line = std::string("error\t") + failure.what();
        }
        const ssize_t ignored = ::write(pipe_fds[1], line.data(), line.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The write end is closed in the parent first; held open, it would keep the loop below from
    // reaching the end of the data. Reading comes before waiting, so the child cannot be stuck on
    // a full pipe while the parent waits for it. If fork failed, the line stays empty and the
    // message says that the generator did not finish.
    std::string line;
    char chunk[4096];
    for (ssize_t n; pid > 0 && (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) {
        line.append(chunk, static_cast<size_t>(n));
    }
    ::close(pipe_fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    std::istringstream fields(line);
    std::string status, seconds;
    std::getline(fields, status, '\t');
    if (status != "ok") {
        std::cerr << "could not make the table of " << rows << " rows: "
                  << (line.empty() ? "the generator did not finish" : line.substr(status.size() + 1))
                  << "\n";
        return false;
    }
    std::getline(fields, seconds, '\t');
    std::getline(fields, *db);
    *generated = std::strtod(seconds.c_str(), nullptr);
    return true;
}

// Works through the sizes one after another: make the table, run the lines with their peers,
// measure the baselines again, then keep the results. The report is printed only when all sizes
// are done, since the growth table needs them together. Progress goes to stderr and the report to
// stdout, so the report can be redirected alone.
int RunAll(const Options& o) {
    const b::Machine machine = b::DescribeMachine();
    const std::string load_before = b::LoadAverage();
    std::vector<SizeRuns> sizes;
    // Set by a table that could not be made, by a scenario that failed or by checksums that
    // differ. It becomes exit code 1, but does not stop the remaining work.
    bool failed = false;
    for (const uint64_t rows : o.rows) {
        double generated = 0;
        std::string db;
        std::cerr << "table of " << rows << " rows in " << o.dir << " ...\n";
        if (!MakeTable(o, rows, &db, &generated)) {
            failed = true;
            continue;
        }
        SizeRuns size;
        size.rows = rows;
        std::ostringstream about;
        about << rows << " rows: family " << Mib(b::TotalBytes(b::FamilyFiles(db))) << ", .DB "
              << Mib(b::TotalBytes({db})) << ", block size " << b::Description(rows, o.block_size).block_size
              << "; SQLite " << Mib(b::TotalBytes({b::EnsureSqliteDatabase(db, rows)}));
        if (generated > 0) about << ", generated in " << Duration(generated);
        size.about = about.str();
        std::cerr << size.about << "\n";
        Baselines baselines(db, Scratch(o).string());
        // Runs a scenario and variant once for this size and stores the result, so a later line
        // with the same pair costs nothing. When pxlib is over its limit or gives no result, no
        // entry is stored.
        const auto run = [&](const std::string& scenario, const std::string& variant) {
            const std::string key = scenario + "/" + variant;
            if (size.runs.count(key) != 0) return;
            Measured m;
            if (scenario == "pxlib") {
                if (rows > o.pxlib_max_rows) return;
                const std::optional<b::ChildRun> pxlib = Pxlib(db);
                if (!pxlib) return;
                m.scenario = scenario;
                m.rows = rows;
                m.seconds = pxlib->seconds;
                m.peak_kib = pxlib->peak_kib;
            } else {
                const b::ScenarioKind& kind = Kind(scenario);
                m = RunOne(o, kind, variant, db, rows);
                for (int again = 1; again < o.repeat && m.ran(); ++again) {
                    Measured next = RunOne(o, kind, variant, db, rows);
                    // Keeps the fastest run: 0.30, 0.25 and 0.28 s give 0.25. A repeat that does
                    // not run replaces the good result and ends the loop, so a failure that comes
                    // and goes is not hidden.
                    if (!next.ran() || next.seconds < m.seconds) m = next;
                }
                try {
                    if (kind.baseline != b::Baseline::kNone && m.ran()) {
                        std::tie(m.baseline, m.baseline_seconds) = baselines.For(kind.baseline, variant);
                    }
                } catch (const std::exception& failure) {
                    // A baseline that cannot be measured costs only the comparison; the scenario's
                    // own time stands and the run is not marked as failed.
                    std::cerr << "baseline of " << m.Label() << ": " << failure.what() << "\n";
                }
            }
            Report(m, std::cerr);
            size.runs.emplace(key, m);
        };
        for (const Line& line : Lines()) {
            if (!Selected(o, line.scenario)) continue;
            // Our scenario and its peer run one right after the other, unless an earlier line has
            // already run either.
            run(line.scenario, line.variant);
            if (line.peer != nullptr) run(line.peer, line.peer_variant);
        }
        try {
            baselines.MeasureAgain();
            for (auto& [key, m] : size.runs) {
                // pxlib is not in the list of scenarios, so Kind would throw for it and end this
                // loop early.
                if (m.scenario == "pxlib" || !m.ran()) continue;
                const b::ScenarioKind& kind = Kind(m.scenario);
                if (kind.baseline == b::Baseline::kNone) continue;
                std::tie(m.baseline, m.baseline_seconds) = baselines.For(kind.baseline, m.variant);
            }
        } catch (const std::exception& failure) {
            std::cerr << "baselines measured again: " << failure.what() << "\n";
        }
        for (const auto& [key, m] : size.runs) failed = failed || !m.error.empty();
        sizes.push_back(std::move(size));
    }
    // Removes the work folder of this process alone. The tables and the SQLite databases stay for
    // later runs.
    fs::remove_all(Scratch(o));
    const std::string commit = SourceCommit();
    std::cout << (o.markdown ? "Machine: " : "machine: ") << machine.cpu << ", " << machine.cores
              << " cores, " << machine.ram_mib / 1024 << " GiB RAM, " << machine.kernel
              << (commit.empty() ? "" : "; source " + commit) << "; load average " << load_before
              << " before the run, " << b::LoadAverage() << " after.\n";
    for (const SizeRuns& size : sizes) {
        std::string checksums;
        // The call stands on the left on purpose: with failed first, an earlier failure would skip
        // it and the checksum text would be lost.
        failed = !SameChecksums(size, &checksums) || failed;
        std::cout << (o.markdown ? "\nTable of " : "\ntable of ") << size.about
                  << (checksums.empty() ? "" : "; " + checksums) << ".\n" << (o.markdown ? "\n" : "");
        Table(o, size, std::cout);
    }
    Growth(o, sizes, std::cout);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The two child modes are recognised before any option is parsed, as ParseOptions would reject
    // these words.
    if (argc > 1 && std::string(argv[1]) == "--child") return RunChildScenario(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "--update-once") return b::RunUpdateOnce(argc, argv);
    try {
        return RunAll(ParseOptions(argc, argv));
    } catch (const std::invalid_argument& wrong) {
        // Exit code 2 marks a wrong command line, apart from the 1 that RunAll returns for a
        // failed run.
        std::cerr << "diduriza_bench: " << wrong.what() << "\n" << kUsage;
        return 2;
    }
}
