// repair: the table opened as an application opens it, through the
// protection component with the options given; a table the engine refuses is
// repaired, after consent, and opened again. The consent question and the
// box about a lock another user holds are asked on the terminal; --yes
// consents without asking; without a terminal the answers are the cautious
// ones (no repair; the lock is not waited for). The log's records are shown
// on out as the component writes them.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "component/DIduriza.h"
#include "paradox/errors.h"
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
#include "tools/table_argument.h"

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

// The integrity check finds nothing (and can run).
bool Sound(const std::string& path) {
    px::OpenOptions options;
    options.passwords = Session.Passwords();
    try {
        return CallEngine([&] { return px::CheckIntegrity(path, options); }).ok();
    } catch (const EDBEngineError&) {
        return false;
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
    for (const char* work : {"KEYVIOL.DB", "PROBLEM.DB"}) {
        const std::string path = sys::JoinPath(directory, work);
        if (!sys::InstalledEnv()->Exists(path)) continue;
        px::OpenOptions options;
        options.passwords = Session.Passwords();
        int64_t rows = -1;  // cannot be read: it may hold rows all the same
        try {
            rows = static_cast<int64_t>(CallEngine([&] { return px::Table::Open(path, options); })
                                            ->Info()
                                            .record_count);
        } catch (const EDBEngineError&) {
        }
        if (rows != 0) moved.emplace_back(path, rows);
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

    TemporaryLog temporary;
    const std::string log =
        fs::absolute(arguments.Value("--log").value_or(temporary.path())).lexically_normal().string();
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
    ConsoleMessageService unattended(std::cin, std::cerr, false, mrYes);
    MessageService& standard = ConsoleMessageService::Standard();
    MessageService& boxes = arguments.Flag("--yes") ? unattended : standard;
    {
        // The earlier records of a --log file are not this repair's.
        LogTail tail(log, log_size, out);
        RepairMessages messages(boxes, tail);
        const ScopedMessageService installed(&messages);
        guard.ProtectedOpen();
        // The open reads no secondary index: a damaged one is met, and
        // repaired, where an application meets it, at the change to it.
        if (guard.Result() && !Sound(table.TablePath())) {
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
    const bool sound = opened && Sound(table.TablePath());
    if (sound) {
        out << (asked ? "repaired\t" : "sound\t") << table.TablePath() << "\n";
        if (!asked) return kExitOk;
        // Rows the rebuild moved aside are not back: named, and no plain success.
        const auto moved = RowsMovedAside(table);
        for (const auto& [path, rows] : moved) {
            out << "moved aside\t" << (rows < 0 ? std::string("?") : std::to_string(rows)) << "\t"
                << path << "\n";
        }
        return moved.empty() ? kExitOk : kExitDamaged;
    }
    out << "not repaired\t" << table.TablePath() << "\n";
    if (asked && !consented)
        err << "diduriza: the repair was declined (without a terminal the answer is No; --yes "
               "consents)\n";
    else if (consented && !rebuilt)
        err << "diduriza: the repair did not run: another user holds the table\n";
    return kExitDamaged;
}

}  // namespace diduriza::tool
