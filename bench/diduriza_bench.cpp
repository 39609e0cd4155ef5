// The engine's speed and memory on generated tables of 8 fields in 60-byte
// rows (a primary key, a secondary and a composite secondary index), each
// scenario in a process of its own, against baselines measured in the same
// run on the same files: reading them from the page cache, copying them, and
// pxlib's decode of every field.
//
//   diduriza_bench [--rows 100000,1000000,10000000] [--scenarios scan,edit,...]
//                  [--dir DIR] [--edit-ops N] [--pxlib-max-rows N] [--block-size B]
//                  [--repeat N] [--markdown]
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
#include "bench/bench_table.h"

namespace {

namespace fs = std::filesystem;
namespace b = diduriza::bench;

// The defaults of a run without arguments; ParseOptions overwrites what the command line names.
// RunOne hands edit_ops on to the scenario's process, while the other fields steer the parent
// alone.
struct Options {
    std::vector<uint64_t> rows = {100000, 1000000};
    std::vector<std::string> scenarios;  // empty: all
    std::string dir;
    uint64_t edit_ops = 10000;
    // Tables with more rows than this get no pxlib column; a table of exactly this size still
    // does.
    uint64_t pxlib_max_rows = 1000000;
    // 0 leaves the choice of block size to b::Description; another value is passed on as the
    // forced size.
    int block_size = 0;
    int repeat = 1;  // runs of each scenario; the fastest counts
    bool markdown = false;
};

// Empty items are dropped, so "scan,,edit," gives scan and edit, and an empty text gives an empty
// list.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

// Takes the whole text or throws: "10k" leaves end at the k and is refused, and a word without
// digits is refused too. 0 counts as wrong for each option that comes through here, so none of
// them can be switched off by passing 0.
uint64_t Number(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value == 0) {
        throw std::invalid_argument(option + " takes a positive number, not \"" + text + "\"");
    }
    return value;
}

// The scenario names here are plain text. ParseOptions checks against b::Scenarios(), so a
// scenario added there has to be added to this list by hand.
const char kUsage[] =
    "usage: diduriza_bench [--rows N,N,...] [--scenarios NAME,...] [--dir DIR] [--edit-ops N]\n"
    "                      [--pxlib-max-rows N] [--block-size BYTES] [--repeat N] [--markdown]\n"
    "scenarios: scan index-scan test check dump bulk edit internal-rebuild mirror-restore salvage\n";

// Throws std::invalid_argument on a wrong command line, which main turns into the usage text and
// exit code 2. An option given twice keeps its last value.
Options ParseOptions(int argc, char** argv) {
    Options o;
    // Two levels above the program's folder: a program in /x/build/bench gets /x/bench-data. The
    // normalizing works on the text alone, so the folder need not exist yet.
    o.dir = (fs::path(b::ProgramFolder()) / ".." / ".." / "bench-data").lexically_normal().string();
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Takes the word after the option and moves i onto it, so that the loop's own step then
        // goes past it. It must be called just once per option, as each call consumes a word.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(word + " needs a value");
            return argv[++i];
        };
        if (word == "--rows") {
            // The first size given replaces the default sizes instead of adding to them.
            o.rows.clear();
            for (const std::string& n : SplitList(value())) o.rows.push_back(Number(word, n));
        } else if (word == "--scenarios") {
            o.scenarios = SplitList(value());
        } else if (word == "--dir") {
            // Made absolute here, because the table's path and the work folder built from it are
            // passed on to child processes.
            o.dir = fs::absolute(value()).string();
        } else if (word == "--edit-ops") {
            o.edit_ops = Number(word, value());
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
    // Checked before any work begins, so that a mistyped name fails at once and not after a large
    // table has been generated.
    for (const std::string& name : o.scenarios) {
        bool known = false;
        for (const b::ScenarioKind& kind : b::Scenarios()) known = known || name == kind.name;
        if (!known) throw std::invalid_argument("no scenario " + name);
    }
    return o;
}

// One scenario in this process (the child's side): one line on stdout,
// "ok<TAB>seconds<TAB>peak KiB<TAB>ops<TAB>note" or "error<TAB>why".
int RunChildScenario(int argc, char** argv) {
    std::map<std::string, std::string> args;
    // argv[1] is --child, so the name and value pairs start at 2. A pair that is absent reads as
    // an empty string below, and as 0 for the numbers. RunOne must therefore pass a value after
    // each name, even an empty variant, or the later pairs would shift.
    for (int i = 2; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    b::ScenarioInput input;
    input.table = args["--table"];
    input.work = args["--work"];
    input.tools = args["--tools"];
    input.variant = args["--variant"];
    input.rows = std::strtoull(args["--rows"].c_str(), nullptr, 10);
    input.edit_ops = std::strtoull(args["--edit-ops"].c_str(), nullptr, 10);
    try {
        b::ScenarioResult r = b::RunScenario(args["--scenario"], input);
        // A scenario that leaves peak_kib at 0 gets the peak of this whole process. One that sets
        // it, for example for work done elsewhere, keeps its own number.
        if (r.peak_kib == 0) r.peak_kib = b::OwnPeakKib();
        // RunOne splits this line at the tabs in this order, so both sides have to change
        // together. The note comes last because it is read up to the end of the line, and the
        // status must be the first thing on stdout, or the parent would not recognize the result.
        std::printf("ok\t%.9f\t%llu\t%llu\t%s\n", r.seconds,
                    static_cast<unsigned long long>(r.peak_kib),
                    static_cast<unsigned long long>(r.ops), r.note.c_str());
        return 0;
    } catch (const std::exception& failure) {
        std::string why = failure.what();
        // The parent reads the reason up to the first newline, so a message of several lines would
        // otherwise lose all but its first.
        for (char& c : why) {
            if (c == '\n' || c == '\t') c = ' ';
        }
        std::printf("error\t%s\n", why.c_str());
        return 1;
    }
}

// One row of the result. RunOne fills it up to the note, and RunAll adds the baseline and pxlib
// fields afterwards. The fields from seconds on mean nothing while error is set, and an empty
// baseline text means there is none to show.
struct Measured {
    std::string scenario;  // with its variant
    uint64_t rows = 0;
    std::string error;     // empty when it ran
    double seconds = 0;
    uint64_t peak_kib = 0;
    uint64_t ops = 0;
    std::string note;
    std::string baseline;  // what the baseline did
    double baseline_seconds = 0;
    std::optional<double> pxlib_seconds;
    uint64_t pxlib_peak_kib = 0;
};

// Picks the unit by size, so that short and long runs keep readable digits: 0.0004 gives "400 µs",
// 0.0125 gives "12.5 ms" and 2 gives "2.00 s".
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
// Our time as a multiple of the base, with fewer decimals as it grows: 1 s against 4 s gives
// "0.25×", 3 s against 2 s "1.5×", 50 s against 2 s "25×". A base of 0 or less gives an empty
// text, which avoids the division.
std::string Ratio(double ours, double base) {
    if (base <= 0) return "";
    char text[32];
    const double r = ours / base;
    std::snprintf(text, sizeof text, r < 1 ? "%.2f×" : r < 10 ? "%.1f×" : "%.0f×", r);
    return text;
}

// The baselines of one table, each measured when first needed and once more
// when the table's scenarios are done, the faster of the two kept: other work
// on the machine comes and goes.
class Baselines {
  public:
    // db is the path of the .DB whose family is read. scratch is where the copying baseline
    // writes, and it lies inside this run's work folder.
    Baselines(std::string db, std::string scratch) : db_(std::move(db)), scratch_(std::move(scratch)) {}

    // What the baseline did and its time.
    std::pair<std::string, double> For(b::Baseline kind, const std::string& variant) {
        // The variant belongs to the key because kReadIndexOrder reads other files for each index.
        // Kinds that ignore the variant are then measured once for each variant.
        const std::string key = std::to_string(static_cast<int>(kind)) + variant;
        auto found = cache_.find(key);
        if (found == cache_.end()) found = cache_.emplace(key, Measure(kind, variant)).first;
        return {found->second.what, found->second.seconds};
    }
    // Goes over what For has cached and can only lower a time: 0.30 s then 0.25 s keeps 0.25, and
    // 0.30 s then 0.40 s keeps 0.30. Rows filled in before this call still hold the old time, so
    // RunAll asks For again afterwards.
    void MeasureAgain() {
        for (auto& [key, known] : cache_) {
            known.seconds = std::min(known.seconds, Measure(known.kind, known.variant).seconds);
        }
    }

  private:
    // kind and variant are kept beside the result so that MeasureAgain can repeat the measurement
    // without taking the key apart.
    struct Known {
        b::Baseline kind;
        std::string variant;
        std::string what;
        double seconds;
    };
    // Does the work anew at each call and leaves the cache alone; For and MeasureAgain decide what
    // is kept.
    Known Measure(b::Baseline kind, const std::string& variant) const {
        const std::vector<std::string> family = b::FamilyFiles(db_);
        switch (kind) {
            case b::Baseline::kNone:
                break;
            case b::Baseline::kReadTable:
                return {kind, variant, "read .DB " + Mib(b::TotalBytes({db_})),
                        b::ReadFromPageCache({db_})};
            // The variant serves as the index name here, so a scenario with this baseline must
            // name its variants after the table's indexes.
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
        // Reached for kNone. The empty text makes Report and Table leave the baseline out.
        return {kind, variant, "", 0};
    }

    std::string db_, scratch_;
    std::map<std::string, Known> cache_;
};

// pxlib's decode of every field of every record (pxbench times its own loop,
// its open left out); nullopt when pxbench is not built or failed.
std::optional<b::ChildRun> Pxlib(const std::string& db) {
    const std::string pxbench = b::ProgramFolder() + "/pxbench";
    // pxbench is optional: without it the pxlib columns stay empty and the scenarios run as usual.
    // A pxbench that is there but fails is reported on stderr.
    if (!fs::exists(pxbench)) return std::nullopt;
    b::ChildRun run = b::RunChild(pxbench, {db, "decode"}, true);
    const size_t at = run.out.find("seconds\t");
    if (run.exit_code != 0 || at == std::string::npos) {
        std::cerr << "pxbench failed (exit " << run.exit_code << "): " << run.out << "\n";
        return std::nullopt;
    }
    // Replaces the time of the whole child process with the one pxbench printed. The 8 skips
    // "seconds" and its tab, so "seconds", a tab and 0.125 gives 0.125.
    run.seconds = std::strtod(run.out.c_str() + at + 8, nullptr);
    return run;
}

// The scenarios' and baselines' work folders: runs of this program side by
// side (other sizes, other scenarios) keep apart.
fs::path Scratch(const Options& o) {
    // The process id keeps the name apart from other runs using the same --dir. It must be called
    // in the parent, since a child would get a different name; the scenario therefore receives its
    // folder as an argument.
    return fs::path(o.dir) / ("work-" + std::to_string(::getpid()));
}

// Runs one variant of a scenario once and turns the child's line into a Measured. A failure in the
// child comes back in the error field and is not thrown, so that the remaining scenarios still
// run.
Measured RunOne(const Options& o, const b::ScenarioKind& kind, const std::string& variant,
                const std::string& db, uint64_t rows) {
    Measured m;
    m.scenario = std::string(kind.name) + (variant.empty() ? "" : " (" + variant + ")");
    m.rows = rows;
    const fs::path work = Scratch(o) / kind.name;
    // The variants and repeats of a scenario share this folder name, so it is emptied before each
    // run. Runs follow one another, so none of them sees the folder in use.
    fs::remove_all(work);
    // Also creates the parent folder, which stays when the scenario's own folder is removed. The
    // copying baseline, measured after the scenario, writes there.
    fs::create_directories(work);
    // Starts this same program again, through the Linux link to the running executable. The
    // leading --child sends main to RunChildScenario, and a fresh process gives the scenario a
    // peak memory of its own.
    const b::ChildRun run = b::RunChild(
        "/proc/self/exe",
        {"--child", "--scenario", kind.name, "--variant", variant, "--table", db, "--work",
         work.string(), "--tools", b::ProgramFolder(), "--rows", std::to_string(rows),
         "--edit-ops", std::to_string(o.edit_ops)},
        true);
    fs::remove_all(work);
    std::istringstream line(run.out);
    std::string status;
    std::getline(line, status, '\t');
    if (status == "ok") {
        std::string seconds, peak, ops;
        std::getline(line, seconds, '\t');
        std::getline(line, peak, '\t');
        std::getline(line, ops, '\t');
        std::getline(line, m.note);
        m.seconds = std::strtod(seconds.c_str(), nullptr);
        m.peak_kib = std::strtoull(peak.c_str(), nullptr, 10);
        m.ops = std::strtoull(ops.c_str(), nullptr, 10);
    } else if (status == "error") {
        std::getline(line, m.error);
    } else {
        // Neither word was found, as when the process crashed or was killed before it printed its
        // line.
        m.error = "the scenario's process ended with " + std::to_string(run.exit_code) +
                  " and no result";
    }
    return m;
}

// The line for one result as soon as it is measured. RunAll sends it to stderr, which leaves
// stdout to the final table. The note appears here and not in Table.
void Report(const Measured& m, std::ostream& out) {
    out << m.scenario << " " << m.rows << " rows: ";
    if (!m.error.empty()) {
        out << "FAILED: " << m.error << "\n";
        return;
    }
    out << Duration(m.seconds) << ", peak " << Mib(m.peak_kib * 1024);
    // ops is 0 for a scenario that does not count operations, so the test also guards the
    // division. 2 s for 10000 operations gives "200 µs/op".
    if (m.ops > 0) out << ", " << Duration(m.seconds / static_cast<double>(m.ops)) << "/op";
    if (!m.baseline.empty()) {
        out << "; " << m.baseline << " " << Duration(m.baseline_seconds) << " = "
            << Ratio(m.seconds, m.baseline_seconds);
    }
    if (m.pxlib_seconds) {
        out << "; pxlib " << Duration(*m.pxlib_seconds) << " = " << Ratio(m.seconds, *m.pxlib_seconds);
    }
    if (!m.note.empty()) out << " [" << m.note << "]";
    out << "\n";
}

// Grouped by scenario, sizes in the order run, so that the cost's growth with the rows reads down.
void Table(std::vector<Measured> all, bool markdown, std::ostream& out) {
    // The scenario names in the order they first appear, used as the sort key below. all is a
    // copy, so the sorting leaves the caller's list as it was.
    std::vector<std::string> order;
    for (const Measured& m : all) {
        if (std::find(order.begin(), order.end(), m.scenario) == order.end()) order.push_back(m.scenario);
    }
    // Has to be a stable sort, since the order of sizes within a scenario comes from the input.
    // Scan and edit at 100000 rows followed by scan and edit at 1000000 become both scans, then
    // both edits, the smaller size first in each.
    std::stable_sort(all.begin(), all.end(), [&](const Measured& x, const Measured& y) {
        return std::find(order.begin(), order.end(), x.scenario) <
               std::find(order.begin(), order.end(), y.scenario);
    });
    // Each row of cells must have as many entries as this head, in the same order, because the
    // plain output pairs them by position. The Markdown rule line below needs the same number of
    // columns.
    const std::vector<std::string> head = {"scenario", "rows", "time", "peak memory", "per op",
                                           "baseline", "× baseline", "pxlib", "× pxlib"};
    std::vector<std::vector<std::string>> cells;
    for (const Measured& m : all) {
        if (!m.error.empty()) {
            // The reason takes the place of the time, and empty cells fill the row up to the
            // head's width.
            cells.push_back({m.scenario, std::to_string(m.rows), "failed: " + m.error, "", "", "",
                             "", "", ""});
            continue;
        }
        cells.push_back(
            {m.scenario, std::to_string(m.rows), Duration(m.seconds), Mib(m.peak_kib * 1024),
             m.ops > 0 ? Duration(m.seconds / static_cast<double>(m.ops)) : "",
             m.baseline.empty() ? "" : m.baseline + ": " + Duration(m.baseline_seconds),
             m.baseline.empty() ? "" : Ratio(m.seconds, m.baseline_seconds),
             m.pxlib_seconds ? Duration(*m.pxlib_seconds) : "",
             m.pxlib_seconds ? Ratio(m.seconds, *m.pxlib_seconds) : ""});
    }
    if (markdown) {
        const auto row = [&](const std::vector<std::string>& r) {
            out << "|";
            for (const std::string& c : r) out << " " << c << " |";
            out << "\n";
        };
        row(head);
        out << "|---|--:|--:|--:|--:|---|--:|--:|--:|\n";
        for (const auto& r : cells) row(r);
        return;
    }
    // Plain output repeats the column name before each value and skips empty cells, so a row
    // without a baseline is just shorter.
    for (const auto& r : cells) {
        for (size_t i = 0; i < r.size(); ++i) {
            if (!r[i].empty()) out << (i == 0 ? "" : "  ") << head[i] << ": " << r[i];
        }
        out << "\n";
    }
}

// The directory is a string literal joined into the command when compiling. Without git or a
// repository the error text is discarded, nothing is read and the result is empty, which drops the
// commit from the machine line.
std::string SourceCommit() {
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
        // The child sends one line: "ok", the seconds and the path, or "error" and the reason,
        // parted by tabs. The path comes last and is read up to the end of the line.
        std::string line;
        try {
            // Stays 0 for a cached table, and RunAll then leaves out the generation time.
            double seconds = 0;
            const std::string made = b::EnsureTable(o.dir, rows, o.block_size, &seconds);
            line = "ok\t" + std::to_string(seconds) + "\t" + made;
        } catch (const std::exception& failure) {
            line = std::string("error\t") + failure.what();
        }
        const ssize_t ignored = ::write(pipe_fds[1], line.data(), line.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its own copy of the write end by now. Without that the read below
    // would never see the end of the data, even after the child has gone.
    std::string line;
    char chunk[4096];
    // Reads until the end before waiting for the child, so that a child with more to write than
    // the pipe holds cannot block both. When fork failed, pid is negative, nothing is read and the
    // empty line is reported as a failure below.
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

// Takes the sizes one after another: make the table, run the chosen scenarios, then measure the
// baselines again. Progress goes to stderr and the summary to stdout. The result is the exit code,
// 1 when a measured scenario failed.
int RunAll(const Options& o) {
    const b::Machine machine = b::DescribeMachine();
    const std::string load_before = b::LoadAverage();
    std::vector<Measured> all;
    // kinds and variants run parallel to all, so the three must be appended to together. The
    // pointers are used after the loop over b::Scenarios() has ended, so the list they point into
    // has to outlive that loop.
    std::vector<const b::ScenarioKind*> kinds;  // of each of all
    std::vector<std::string> variants;
    std::vector<std::string> tables;
    for (const uint64_t rows : o.rows) {
        double generated = 0;
        std::string db;
        std::cerr << "table of " << rows << " rows in " << o.dir << " ...\n";
        if (!MakeTable(o, rows, &db, &generated)) continue;
        std::ostringstream about;
        about << rows << " rows: family " << Mib(b::TotalBytes(b::FamilyFiles(db))) << ", .DB "
              << Mib(b::TotalBytes({db})) << ", block size " << b::Description(rows, o.block_size).block_size;
        if (generated > 0) about << ", generated in " << Duration(generated);
        tables.push_back(about.str());
        std::cerr << about.str() << "\n";
        Baselines baselines(db, Scratch(o).string());
        // Where this table's rows begin in all. The second round of baselines must not touch the
        // rows of earlier tables, which belong to other files.
        const size_t first = all.size();
        std::optional<b::ChildRun> pxlib;
        // Remembers the attempt and not its success, so that an absent or failing pxbench is not
        // started again for each scenario of the table.
        bool pxlib_tried = false;
        for (const b::ScenarioKind& kind : b::Scenarios()) {
            if (!o.scenarios.empty() &&
                std::find(o.scenarios.begin(), o.scenarios.end(), kind.name) == o.scenarios.end())
                continue;
            for (const std::string& variant : kind.variants) {
                Measured m = RunOne(o, kind, variant, db, rows);
                // Stops at the first failure.
                for (int again = 1; again < o.repeat && m.error.empty(); ++again) {
                    Measured next = RunOne(o, kind, variant, db, rows);
                    // Takes over the whole run, so that time, peak and note belong together: 1.2
                    // s, 1.0 s and 1.1 s keep the second run. A failed repeat replaces an earlier
                    // success, so an unsteady scenario shows up as failed.
                    if (!next.error.empty() || next.seconds < m.seconds) m = next;
                }
                // A baseline that throws costs this row its comparison but not its own result,
                // which is still reported and stored.
                try {
                    if (kind.baseline != b::Baseline::kNone) {
                        std::tie(m.baseline, m.baseline_seconds) = baselines.For(kind.baseline, variant);
                    }
                    if (kind.pxlib && rows <= o.pxlib_max_rows) {
                        if (!pxlib_tried) pxlib = Pxlib(db);
                        pxlib_tried = true;
                        if (pxlib) m.pxlib_seconds = pxlib->seconds;
                    }
                } catch (const std::exception& failure) {
                    std::cerr << "baseline of " << m.scenario << ": " << failure.what() << "\n";
                }
                Report(m, std::cerr);
                all.push_back(m);
                kinds.push_back(&kind);
                variants.push_back(variant);
            }
        }
        // Measured a second time once the scenarios are through, then copied into the rows again,
        // so the final table can show a lower baseline than the progress lines did. If this
        // throws, rows not yet updated keep their first baseline.
        try {
            baselines.MeasureAgain();
            for (size_t i = first; i < all.size(); ++i) {
                if (kinds[i]->baseline == b::Baseline::kNone) continue;
                std::tie(all[i].baseline, all[i].baseline_seconds) =
                    baselines.For(kinds[i]->baseline, variants[i]);
            }
        } catch (const std::exception& failure) {
            std::cerr << "baselines measured again: " << failure.what() << "\n";
        }
    }
    // Removes what the copying baseline and the scenarios left behind. The tables themselves lie
    // outside this folder and stay for later runs.
    fs::remove_all(Scratch(o));
    const std::string commit = SourceCommit();
    // The memory is divided as whole numbers and so rounded down: 15900 MiB prints as 15 GiB. The
    // load before and after shows whether other work may have disturbed the times.
    std::cout << (o.markdown ? "Machine: " : "machine: ") << machine.cpu << ", " << machine.cores
              << " cores, " << machine.ram_mib / 1024 << " GiB RAM, " << machine.kernel
              << (commit.empty() ? "" : "; source " + commit) << "; load average " << load_before
              << " before the run, " << b::LoadAverage() << " after.\n";
    for (const std::string& t : tables) std::cout << (o.markdown ? "Table of " : "table of ") << t << ".\n";
    std::cout << (o.markdown ? "\n" : "");
    Table(all, o.markdown, std::cout);
    for (const Measured& m : all) {
        if (!m.error.empty()) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before ParseOptions, which would refuse --child as an unknown option.
    if (argc > 1 && std::string(argv[1]) == "--child") return RunChildScenario(argc, argv);
    try {
        return RunAll(ParseOptions(argc, argv));
    } catch (const std::invalid_argument& wrong) {
        std::cerr << "diduriza_bench: " << wrong.what() << "\n" << kUsage;
        return 2;
    }
}
