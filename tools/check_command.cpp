// check: the engine's integrity check, one line per cause of the problems
// found (--all: per problem), "ok" for one sound table, on tables
// and on the tables of folders (-r: of their sub-folders too), several at a
// time with -j. With a folder or more than one table, a summary line ends the
// report; --json gives the same as one JSON document.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "paradox/foreign_file.h"
#include "paradox/integrity.h"
#include "paradox/lock/foreign_locks.h"
#include "system/path.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/error_report.h"
#include "tools/problem_groups.h"
#include "tools/progress.h"
#include "tools/table_argument.h"
#include "tools/text_forms.h"
#include "tools/work_tables.h"

namespace diduriza::tool {
namespace {

namespace fs = std::filesystem;

struct Checked {
    std::string path;
    bool from_folder = false;  // found in a folder, not named
    std::string foreign;       // what the file is when it is no Paradox table at all
    const WorkTable* work_table = nullptr;  // set for a repair's work table
    bool ran = false;
    std::string error;  // why the check could not run
    std::vector<px::Problem> problems;
    std::vector<px::Problem> notices;  // no damage: what the engine leaves so
};

// A file of a folder that is no Paradox table at all (another program's
// database, Windows' Thumbs.db): what it is, else "".
std::string ForeignKind(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string head(px::kForeignProbeBytes, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    std::error_code ignored;
    const uintmax_t size = fs::file_size(path, ignored);
    return px::ForeignFileKind(head, size == static_cast<uintmax_t>(-1) ? 0 : size);
}

bool IsTableFile(const fs::directory_entry& entry) {
    // A failed status query gives false instead of throwing, so such an entry is passed over.
    std::error_code ignored;
    return entry.is_regular_file(ignored) &&
           sys::EqualsIgnoreCase(entry.path().extension().string(), ".db");
}

// The tables of a folder in name order, so that reports compare between runs.
void AddFolder(const std::string& folder, bool recursive, std::vector<std::string>* paths) {
    // Sorting a separate list keeps the operands in the order given: the tables of a first folder
    // stay ahead of those of a second.
    std::vector<std::string> found;
    const auto add = [&](const fs::directory_entry& entry) {
        if (IsTableFile(entry)) found.push_back(entry.path().string());
    };
    if (recursive) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) add(entry);
    } else {
        for (const auto& entry : fs::directory_iterator(folder)) add(entry);
    }
    std::sort(found.begin(), found.end());
    paths->insert(paths->end(), found.begin(), found.end());
}

void CheckOne(const px::OpenOptions& options, Checked* checked) {
    checked->work_table = WorkTableOf(checked->path);
    if (checked->from_folder) {
        checked->foreign = ForeignKind(checked->path);
        if (!checked->foreign.empty()) return;
    }
    try {
        const px::IntegrityReport report =
            CallEngine([&] { return px::CheckIntegrity(checked->path, options); });
        checked->problems = report.problems;
        checked->notices = report.notices;
        checked->ran = true;
    } catch (const std::exception& failure) {
        checked->error = ErrorLine(failure);
    }
}

void CheckAll(std::vector<Checked>* tables, int jobs) {
    px::OpenOptions options;
    options.passwords = Session.Passwords();
    // Shared by all the threads: next++ hands out each index once, so no two threads work on the
    // same entry and a slow table does not hold up the others.
    std::atomic<size_t> next{0};
    Progress progress("check: tables");
    std::mutex progress_mutex;
    size_t finished = 0;
    const auto work = [&] {
        for (size_t i = next++; i < tables->size(); i = next++) {
            CheckOne(options, &(*tables)[i]);
            // The lock covers both the count and the display, so the numbers shown only rise.
            const std::lock_guard<std::mutex> hold(progress_mutex);
            progress.Show(++finished, tables->size());
        }
    };
    std::vector<std::thread> threads;
    // The calling thread works too, so the loop starts at 1: 4 jobs on 10 tables start 3 threads,
    // 4 jobs on 2 tables start one, and no tables start none.
    const size_t helpers = std::min<size_t>(static_cast<size_t>(jobs), tables->size());
    for (size_t i = 1; i < helpers; ++i) threads.emplace_back(work);
    work();
    // The threads use this function's locals by reference, so they must end before it returns.
    for (std::thread& thread : threads) thread.join();
}

struct Counts {
    size_t clean = 0, damaged = 0, failed = 0, foreign = 0;
    size_t tables() const { return clean + damaged + failed; }
};

Counts Count(const std::vector<Checked>& tables) {
    Counts counts;
    for (const Checked& t : tables) {
        if (!t.foreign.empty()) ++counts.foreign;
        else if (!t.ran) ++counts.failed;
        else if (t.problems.empty()) ++counts.clean;
        else ++counts.damaged;
    }
    return counts;
}

void WriteJson(const std::vector<Checked>& tables, const Counts& counts, std::ostream& out) {
    out << "{\"tables\":[";
    for (size_t i = 0; i < tables.size(); ++i) {
        const Checked& t = tables[i];
        out << (i > 0 ? "," : "") << "{\"table\":" << JsonString(t.path) << ",\"status\":\""
            << (!t.foreign.empty() ? "not-a-table"
                : !t.ran           ? "error"
                : t.problems.empty() ? "clean"
                                     : "damaged")
            << "\"";
        if (!t.foreign.empty()) out << ",\"what\":" << JsonString(t.foreign);
        else if (!t.ran) out << ",\"error\":" << JsonString(t.error);
        if (t.work_table != nullptr) out << ",\"work_table\":" << JsonString(t.work_table->prefix);
        out << ",\"problems\":[";
        for (size_t k = 0; k < t.problems.size(); ++k) {
            const px::Problem& p = t.problems[k];
            out << (k > 0 ? "," : "") << "{\"file\":" << JsonString(p.file)
                << ",\"block\":" << p.block << ",\"record\":" << p.record
                << ",\"code\":" << JsonString(HexCode(static_cast<uint16_t>(p.code)))
                << ",\"what\":" << JsonString(p.what) << "}";
        }
        out << "]";
        if (!t.notices.empty()) {
            out << ",\"notices\":[";
            for (size_t k = 0; k < t.notices.size(); ++k) {
                const px::Problem& n = t.notices[k];
                out << (k > 0 ? "," : "") << "{\"file\":" << JsonString(n.file)
                    << ",\"code\":" << n.code << ",\"what\":" << JsonString(n.what) << "}";
            }
            out << "]";
        }
        out << "}";
    }
    out << "],\"summary\":{\"checked\":" << counts.tables() << ",\"clean\":" << counts.clean
        << ",\"damaged\":" << counts.damaged << ",\"failed\":" << counts.failed
        << ",\"not_tables\":" << counts.foreign << "}}\n";
}

// The original engine's lock files beside the checked tables, each told once
// on standard error: a locked one means a program of that engine has the
// table (writes are refused meanwhile); an unlocked one was left by a program
// that ended and is ignored. Neither is damage.
void NoteForeignLockFiles(const std::vector<Checked>& tables, std::ostream& err) {
    std::set<std::string> told;
    for (const Checked& t : tables) {
        std::string directory, file;
        sys::SplitPath(t.path, &directory, &file);
        for (const px::ForeignLockFile& lock :
             px::FindForeignLockFiles(Session.Env(), directory, file)) {
            const std::string path = sys::JoinPath(directory, lock.name);
            if (!told.insert(path).second) continue;
            err << "diduriza: notice: " << path
                << (lock.locked ? ": locked by a program of the original engine; the table is "
                                  "in use by another program and writes to it are refused\n"
                                : ": a lock file of the original engine that no program holds "
                                  "(left by a program that ended); ignored\n");
        }
    }
}

}  // namespace

int RunCheck(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.operands.empty()) {
        err << "diduriza: check takes one or more TABLE (a .DB path or ALIAS:NAME) or folders\n";
        return kExitCannotRun;
    }
    int jobs = 1;
    if (const std::optional<std::string> text = arguments.Value("--jobs")) {
        char* end = nullptr;
        const long value = std::strtol(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || value < 1 || value > 256) {
            err << "diduriza: --jobs takes a number from 1 to 256\n";
            return kExitCannotRun;
        }
        jobs = static_cast<int>(value);
    }
    std::vector<Checked> tables;
    bool folder_given = false;
    for (const std::string& operand : arguments.operands) {
        std::error_code ignored;
        if (fs::is_directory(operand, ignored)) {
            folder_given = true;
            std::vector<std::string> found;
            AddFolder(operand, arguments.Flag("--recursive"), &found);
            for (const std::string& path : found) {
                tables.emplace_back();
                tables.back().path = path;
                tables.back().from_folder = true;
            }
            continue;
        }
        TTable table(nullptr);
        PointTableAt(operand, &table);
        tables.emplace_back();
        tables.back().path = table.TablePath();
    }
    CheckAll(&tables, jobs);
    const Counts counts = Count(tables);
    if (arguments.Flag("--json")) {
        WriteJson(tables, counts, out);
    } else {
        for (const Checked& t : tables) {
            if (!t.foreign.empty()) {
                out << t.path << ": not a Paradox table: " << t.foreign << "\n";
                continue;
            }
            if (t.work_table != nullptr)
                out << t.path << ": a repair's work table: " << t.work_table->holds << "\n";
            if (!t.ran) err << "diduriza: " << t.path << ": " << t.error << "\n";
            if (arguments.Flag("--all")) {
                for (const px::Problem& problem : t.problems) out << problem.ToString() << "\n";
            } else {
                for (const std::string& line : GroupedProblemLines(t.problems)) out << line << "\n";
            }
            for (const px::Problem& notice : t.notices)
                out << notice.file << ": notice: " << notice.what << "\n";
        }
        // One table found sound, with nothing else to say, says so, as an
        // integrity check does.
        if (!folder_given && tables.size() == 1 && counts.clean == 1 && tables[0].notices.empty())
            out << "ok\n";
        NoteForeignLockFiles(tables, err);
        if (folder_given || tables.size() > 1) {
            out << "checked " << counts.tables() << " tables: " << counts.clean << " clean, "
                << counts.damaged << " damaged, " << counts.failed << " could not be checked";
            if (counts.foreign > 0)
                out << "; " << counts.foreign << " file(s) not Paradox tables";
            out << "\n";
        }
    }
    if (counts.failed > 0) return kExitCannotRun;
    return counts.damaged > 0 ? kExitDamaged : kExitOk;
}

}  // namespace diduriza::tool
