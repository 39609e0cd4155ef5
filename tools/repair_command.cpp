// repair: the table opened as an application opens it, through the
// protection component with the options given; a table the engine refuses is
// repaired, after consent, and opened again. The consent question and the
// box about a lock another user holds are asked on the terminal; --yes
// consents without asking; without a terminal the answers are the cautious
// ones (no repair; the lock is not waited for). The log's records go to the
// log file (--verbose shows them as they are written); out gets a short
// summary: what was found, the way of the repair, the rows before and after,
// where the work tables and the log are (--json: as one object; --quiet: none).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "component/DIduriza.h"
#include "component/saved_rows.h"
#include "paradox/errors.h"
#include "paradox/family_name.h"
#include "paradox/integrity.h"
#include "paradox/table.h"
#include "system/env.h"
#include "system/path.h"
#include "toolkit/console_message_service.h"
#include "toolkit/dialogs.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/exceptions.h"
#include "toolkit/index_defs.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/error_report.h"
#include "tools/progress.h"
#include "tools/report.h"
#include "tools/table_argument.h"
#include "tools/work_tables.h"

namespace diduriza::tool {
namespace {

namespace fs = std::filesystem;

// Copies what is added to the log file to out, every few milliseconds and
// whenever asked, until it is destroyed.
class LogTail {
  public:
    // shown: the bytes of the file that are not shown (an earlier run's records).
    LogTail(std::string path, uint64_t shown, std::ostream& out)
        : path_(std::move(path)), out_(out), shown_(shown), thread_([this] { Watch(); }) {}
    ~LogTail() {
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
        Show();
    }
    LogTail(const LogTail&) = delete;
    LogTail& operator=(const LogTail&) = delete;

    // What is new in the log, whole lines only.
    void Show() {
        const std::lock_guard<std::mutex> hold(show_mutex_);
        std::ifstream file(path_, std::ios::binary);
        if (!file) return;
        file.seekg(static_cast<std::streamoff>(shown_));
        std::string line;
        while (std::getline(file, line) && !file.eof()) {
            shown_ += line.size() + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out_ << line << "\n";
        }
        out_.flush();
    }

  private:
    void Watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (!stopping_) {
            wake_.wait_for(hold, std::chrono::milliseconds(50));
            hold.unlock();
            Show();
            hold.lock();
        }
    }

    std::string path_;
    std::ostream& out_;
    uint64_t shown_ = 0;
    std::mutex show_mutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// The boxes of the repair: the log so far is shown before each.
class RepairMessages : public MessageService {
  public:
    RepairMessages(MessageService& boxes, LogTail& log) : boxes_(boxes), log_(log) {}
    int Show(const MessageBoxRequest& request) override {
        log_.Show();
        return boxes_.Show(request);
    }

  private:
    MessageService& boxes_;
    LogTail& log_;
};

// A refusal that no repair mends: the table is missing, or the password
// wrong or not given.
bool CannotBeRepaired(const EDBEngineError& error) {
    if (error.ErrorCount() == 0) return false;
    switch (error.Errors(0).ErrorCode()) {
        case px::DBIERR_NOSUCHTABLE:
        case px::DBIERR_NOSUCHFILE:
        case px::DBIERR_INVALIDFILENAME:
        case px::DBIERR_OBJNOTFOUND:
        case px::DBIERR_DIRNOACCESS:
        case px::DBIERR_INVALIDPASSWORD:
        case px::DBIERR_NOTSUFFTABLERIGHTS:
            return true;
        default:
            return false;
    }
}

// What the integrity check says of the table, or why it cannot run.
struct Examined {
    bool ran = false;
    std::string error;
    px::IntegrityReport report;
    bool sound() const { return ran && report.ok(); }
};

Examined Examine(const std::string& path) {
    px::OpenOptions options;
    options.passwords = Session.Passwords();
    Examined examined;
    try {
        examined.report = CallEngine([&] { return px::CheckIntegrity(path, options); });
        examined.ran = true;
    } catch (const EDBEngineError& error) {
        examined.error = ErrorLine(error);
    }
    return examined;
}

// The ways the component took, as its records of this run tell them.
std::vector<std::string> WaysTaken(const std::string& logged, bool tutil) {
    const auto has = [&](const char* text) { return logged.find(text) != std::string::npos; };
    std::vector<std::string> ways;
    bool internal = !tutil;
    if (tutil) {
        ways.push_back(has("TUtility repair procedure failed")
                           ? "the verify-and-rebuild library (failed)"
                           : "the verify-and-rebuild library");
        internal = has("will now try internal repair procedures");
    }
    if (has("(using data mirrored copy)")) {
        ways.push_back("the data mirror");
    } else if (internal) {
        ways.push_back("the rebuild after the structure backup");
    }
    return ways;
}

// Why the component gave up: the note of its last record written by the
// repair itself (not by the opens around it), its lines joined.
std::string LastNote(const std::string& logged) {
    const std::string label = "Other Info: ", caller = "Calling procedure: ";
    std::string note;
    for (size_t at = logged.find(label); at != std::string::npos; at = logged.find(label, at + 1)) {
        const size_t end = logged.find(caller, at);
        if (end == std::string::npos) break;
        const size_t by = end + caller.size();
        if (logged.compare(by, 9, "OpenTable") == 0 || logged.compare(by, 9, "TestTable") == 0)
            continue;
        note = logged.substr(at + label.size(), end - at - label.size());
    }
    std::string joined;
    for (const char c : note) {
        const bool space = c == ' ' || c == '\r' || c == '\n';
        if (space && (joined.empty() || joined.back() == ' ')) continue;
        joined += space ? ' ' : c;
    }
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    return joined;
}

// The bytes the file has past offset: this run's records of a log.
std::string ReadFrom(const std::string& path, uint64_t offset) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::string();
    file.seekg(static_cast<std::streamoff>(offset));
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// At most this many of the check's findings are named; the count tells the rest.
constexpr size_t kFindingsShown = 5;

void AddFindings(const Examined& before, Report* report) {
    report->AddRecordList("found");
    if (!before.ran) {
        report->AddRecord("found", "found", {{"file", None{}}, {"what", before.error}});
        return;
    }
    report->Add("problems", static_cast<int64_t>(before.report.problems.size()));
    for (size_t i = 0; i < before.report.problems.size() && i < kFindingsShown; ++i) {
        const px::Problem& problem = before.report.problems[i];
        report->AddRecord("found", "found",
                          {{"file", problem.file},
                           {"what", problem.what},
                           {"code", HexCode(static_cast<uint16_t>(problem.code))}});
    }
}

// A log file of its own for a repair without --log, removed afterwards.
class TemporaryLog {
  public:
    TemporaryLog() {
        std::string pattern = (fs::temp_directory_path() / "diduriza-repair-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
            path_ = pattern;
        }
    }
    ~TemporaryLog() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    TemporaryLog(const TemporaryLog&) = delete;
    TemporaryLog& operator=(const TemporaryLog&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The component's rebuild through the library makes the table's folder the
// current one: every table it is given is named from the root, so that the
// backup and the log stay where the user named them.
void AnchorDirectory(TTable* table) {
    const std::string& database = table->DatabaseName();
    if (!database.empty() && Session.IsAlias(database)) return;
    table->SetDatabaseName(
        fs::absolute(database.empty() ? fs::path(".") : fs::path(database)).lexically_normal().string());
}

// The rows the repair moved to its work tables beside the table (the
// component keeps those of earlier repairs under other names): a table
// without them is no table with every row back.
std::vector<std::pair<std::string, int64_t>> RowsMovedAside(const TTable& table) {
    std::vector<std::pair<std::string, int64_t>> moved;
    std::string directory, name;
    sys::SplitPath(table.TablePath(), &directory, &name);
    directory += sys::kPathSeparator;  // a table's directory ends with it
    for (const char* work : {"KEYVIOL", "PROBLEM"}) {
        // -1: it cannot be read, and may hold rows all the same.
        const int64_t rows = component::RowsSetAside(directory, work);
        if (rows != 0) moved.emplace_back(sys::JoinPath(directory, std::string(work) + ".DB"), rows);
    }
    return moved;
}

}  // namespace

int RunRepair(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    std::string operand;
    if (!TableOperand(arguments, err, &operand)) return kExitCannotRun;
    const std::optional<std::string> backup_operand = arguments.Value("--backup");
    if (!backup_operand) {
        err << "diduriza: repair needs --backup STRUCTURE, the table's empty structure backup\n";
        return kExitCannotRun;
    }
    TTable table(nullptr), backup(nullptr), mirror(nullptr);
    PointTableAt(operand, &table);
    PointTableAt(*backup_operand, &backup);
    const std::optional<std::string> mirror_operand = arguments.Value("--mirror");
    if (mirror_operand) PointTableAt(*mirror_operand, &mirror);
    for (TTable* each : {&table, &backup, &mirror}) AnchorDirectory(each);
    for (const TTable* needed : {&table, &backup}) {
        std::string found;  // the file, whatever the case of its name
        if (!sys::InstalledEnv()->Resolve(needed->TablePath(), &found).ok())
            throw EDBEngineError(px::DBIERR_NOSUCHTABLE, {"Table: " + needed->TablePath()});
    }
    // A missing table or a wrong password is reported, not "repaired".
    try {
        table.Open();
        table.Close();
    } catch (const EDBEngineError& error) {
        if (CannotBeRepaired(error)) throw;
    }

    const bool quiet = arguments.Flag("--quiet");
    const bool verbose = arguments.Flag("--verbose") && !quiet;
    const Examined before = Examine(table.TablePath());
    TemporaryLog temporary;
    const std::optional<std::string> kept_log = arguments.Value("--log");
    // Absolute: the library's rebuild makes the table's folder current.
    const std::string log =
        fs::absolute(kept_log.value_or(temporary.path())).lexically_normal().string();
    std::error_code ignored;
    const uint64_t log_size = fs::exists(log, ignored) ? fs::file_size(log, ignored) : 0;

    DIdurizaor guard(nullptr);
    guard.SetProtectedTable(&table);
    guard.SetStructureBackUp(&backup);
    if (mirror_operand) guard.SetDataMirrorTable(&mirror);
    guard.SetIsKillData(arguments.Flag("--kill-data"));
    guard.SetErrorLogFile(log);
    guard.SetTUtilDLLinstalled(arguments.Flag("--tutil"));
    guard.SetUseTUtilForRepair(arguments.Flag("--tutil"));
    // The library opens the table itself and needs the password given.
    if (!Session.Passwords().empty()) guard.SetPassword(Session.Passwords().front());

    bool asked = false, consented = false, rebuilt = false;
    guard.SetOnStartRebuild([&](TTable* protected_table, bool& go_on) {
        asked = true;
        go_on = MessageDlg("The table " + protected_table->TablePath() +
                               " is damaged. Repair it now (other users are locked out "
                               "meanwhile)?",
                           mtConfirmation, mbYesNo) == mrYes;
        consented = go_on;
    });
    guard.SetOnEndRebuild([&](TTable*, const bool) { rebuilt = true; });
    Progress progress("repair");
    guard.SetOnRebuildProgress([&](uint32_t done, uint32_t found) { progress.Show(done, found); });

    // --yes answers Yes unasked; a lock box, which has no Yes, then takes Ignore.
    // Quiet, the boxes answered unasked are not shown either.
    std::ostream silent(nullptr);
    ConsoleMessageService unattended(std::cin, quiet ? silent : std::cerr, false, mrYes);
    MessageService& standard = ConsoleMessageService::Standard();
    MessageService& boxes = arguments.Flag("--yes") ? unattended : standard;
    {
        // The earlier records of a --log file are not this repair's; without
        // --verbose they are shown to nobody.
        std::ostream unshown(nullptr);
        LogTail tail(log, log_size, verbose ? out : unshown);
        RepairMessages messages(boxes, tail);
        const ScopedMessageService installed(&messages);
        guard.ProtectedOpen();
        // The open reads no secondary index: a damaged one is met, and
        // repaired, where an application meets it, at the change to it.
        if (guard.Result() && !Examine(table.TablePath()).sound()) {
            std::vector<std::string> indexes;
            for (int i = 0; i < table.IndexDefs().Count(); ++i) {
                const TIndexDef& index = table.IndexDefs().Items(i);
                if (!index.Options().Contains(ixPrimary)) indexes.push_back(index.Name());
            }
            indexes.push_back("");  // back to the primary order
            table.Close();
            for (const std::string& index : indexes) {
                guard.SetNewIndexName(index);
                guard.ChangeIndex();
            }
        }
    }
    const bool opened = guard.Result();
    table.Close();
    // Opened is not enough: the table the tool calls sound passes the check.
    const Examined after = opened ? Examine(table.TablePath()) : Examined();
    const bool sound = after.sound();
    const char* result = sound ? (asked ? "repaired" : "sound") : "not repaired";

    Report report;
    report.Add("table", table.TablePath());
    report.Add("result", std::string(result));
    if (!before.sound()) AddFindings(before, &report);
    const std::string logged = ReadFrom(log, log_size);
    std::vector<ReportValue> ways;
    if (consented && rebuilt) {
        std::vector<std::string> taken = WaysTaken(logged, arguments.Flag("--tutil"));
        if (!sound && !taken.empty() && taken.back().find("(failed)") == std::string::npos)
            taken.back() += " (failed)";
        for (std::string& way : taken) ways.emplace_back(std::move(way));
    }
    report.AddList("way", std::move(ways));
    // Rows the rebuild moved aside are not back: named, and no plain success.
    const std::vector<std::pair<std::string, int64_t>> moved =
        sound && asked ? RowsMovedAside(table) : std::vector<std::pair<std::string, int64_t>>();
    report.AddRecordList("movedaside");
    for (const auto& [path, rows] : moved) {
        report.AddRecord("moved aside", "movedaside",
                         {{"rows", rows < 0 ? ReportValue(None{}) : ReportValue(rows)},
                          {"path", path}});
    }
    report.Add("rowsbefore", before.ran ? ReportValue(static_cast<int64_t>(before.report.records_checked))
                                        : ReportValue(None{}));
    report.Add("rowsafter", after.ran ? ReportValue(static_cast<int64_t>(after.report.records_checked))
                                      : ReportValue(None{}));
    std::vector<ReportValue> work_tables;
    for (std::string& path : WorkTablesBeside(table.TablePath())) work_tables.emplace_back(std::move(path));
    report.AddList("worktables", std::move(work_tables));
    const bool log_kept = kept_log && fs::exists(log, ignored) && fs::file_size(log, ignored) > 0;
    report.Add("log", log_kept ? ReportValue(log) : ReportValue(None{}));
    if (!quiet) report.Write(arguments.Flag("--json"), out);
    if (sound) return moved.empty() ? kExitOk : kExitDamaged;
    if (quiet) return kExitDamaged;
    if (asked && !consented)
        err << "diduriza: the repair was declined (without a terminal the answer is No; --yes "
               "consents)\n";
    else if (consented && !rebuilt)
        err << "diduriza: the repair did not run: another user holds the table\n";
    else if (consented && !LastNote(logged).empty())
        err << "diduriza: the repair did not mend the table: " << LastNote(logged) << "\n";
    return kExitDamaged;
}

}  // namespace diduriza::tool
