// salvage: the verify-and-rebuild library's rebuild, on a copy of the table's
// family in DIR, so that the table itself is never written. The library is
// loaded and driven as the component drives it: a session, the descriptor
// from the table's own structure (or from --backup, a structure backup, for a
// table whose header is too damaged to give one), the rebuild with its work
// tables in DIR.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engines/table_descriptor.h"
#include "engines/tutility.h"
#include "paradox/table.h"
#include "system/env.h"
#include "system/path.h"
#include "system/win/library_loader.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/session.h"
#include "toolkit/table.h"
#include "tools/commands.h"
#include "tools/progress.h"
#include "tools/table_argument.h"

namespace diduriza::tool {
namespace {

namespace fs = std::filesystem;

// The library's functions, looked up by their exported names.
struct Library {
    win::HMODULE module = 0;
    pfTUInit init = nullptr;
    pfTUExit exit = nullptr;
    pfTUGetCRTblDescCount count = nullptr;
    pfTUFillCRTblDesc fill = nullptr;
    pfTURebuildTable rebuild = nullptr;
    pfTUGetErrorString error_string = nullptr;
    pfTUSetProgressCallback set_progress = nullptr;

    template <typename F>
    bool Find(const char* name, F* function, std::string* missing) {
        *function = reinterpret_cast<F>(win::GetProcAddress(module, name));
        if (*function == nullptr) *missing = name;
        return *function != nullptr;
    }
    // False with *why set when the library or a function it needs is missing.
    bool Load(std::string* why) {
        module = win::LoadLibrary("TUTIL32.DLL");
        if (module == 0) {
            *why = "the rebuild library could not be loaded: " + win::LastLoadError();
            return false;
        }
        std::string missing;
        if (Find(kTUInit, &init, &missing) && Find(kTUExit, &exit, &missing) &&
            Find(kTUGetCRTblDescCount, &count, &missing) && Find(kTUFillCRTblDesc, &fill, &missing) &&
            Find(kTURebuildTable, &rebuild, &missing) &&
            Find(kTUGetErrorString, &error_string, &missing) &&
            Find(kTUSetProgressCallback, &set_progress, &missing))
            return true;
        *why = "the rebuild library has no function " + missing;
        return false;
    }
    std::string ErrorText(DBIResult code) const {
        char text[kTUErrorStringSize] = {};
        error_string(code, text);
        return std::string(text) + " [" + std::to_string(code) + "]";
    }
};

void CopyText(const std::string& text, char* field, size_t capacity) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

void ShowProgress(uint32_t done, uint32_t found, void* progress) {
    static_cast<Progress*>(progress)->Show(done, found);
}

// Every file of the family: the .DB's base name with any extension.
void CopyFamily(const std::string& db_path, const std::string& folder) {
    const fs::path db(db_path);
    for (const auto& entry : fs::directory_iterator(db.parent_path())) {
        if (entry.is_regular_file() &&
            sys::EqualsIgnoreCase(entry.path().stem().string(), db.stem().string()))
            fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename());
    }
}

// The rebuild's work tables beside the copy, named so that none is the
// copy itself (a table saved by an earlier repair is often FIX_BAK.DB).
struct WorkNames {
    std::string backup = "FIX_BAK.DB", key_violations = "KEYVIOL.DB", problems = "PROBLEM.DB",
                errors = "REBUILD.DB";
    explicit WorkNames(const std::string& table) {
        const std::string base = fs::path(table).stem().string();
        for (std::string* name : {&backup, &key_violations, &problems, &errors}) {
            const std::string stem = fs::path(*name).stem().string();
            if (sys::EqualsIgnoreCase(stem, base)) *name = stem + "_1.DB";
        }
    }
};

// The files a failed salvage made in its folder are removed again (the
// folder too when it made it): a rerun starts afresh, and nothing half
// made looks like a result.
class OutputFolder {
  public:
    explicit OutputFolder(const std::string& folder) : folder_(folder) {
        std::error_code ignored;
        created_ = !fs::exists(folder_, ignored);
        fs::create_directories(folder_);
        for (const auto& entry : fs::directory_iterator(folder_))
            before_.push_back(entry.path().filename().string());
    }
    void Keep() { keep_ = true; }
    // Whether the file is there and was not before.
    bool Made(const std::string& name) const {
        std::error_code ignored;
        if (!fs::exists(fs::path(folder_) / name, ignored)) return false;
        return std::none_of(before_.begin(), before_.end(),
                            [&](const std::string& b) { return sys::EqualsIgnoreCase(b, name); });
    }
    ~OutputFolder() {
        if (keep_) return;
        std::error_code ignored;
        if (created_) {
            fs::remove_all(folder_, ignored);
            return;
        }
        std::vector<fs::path> made;
        for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
            const std::string name = entry.path().filename().string();
            if (std::find(before_.begin(), before_.end(), name) == before_.end())
                made.push_back(entry.path());
        }
        for (const fs::path& path : made) fs::remove_all(path, ignored);
    }
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

  private:
    std::string folder_;
    bool created_ = false;
    bool keep_ = false;
    std::vector<std::string> before_;
};

// The records of a work table the rebuild made; 0 when it made none.
uint64_t WorkRecords(const std::string& path, const px::OpenOptions& options) {
    std::error_code ignored;
    if (!fs::exists(path, ignored)) return 0;
    return CallEngine([&] { return px::Table::Open(path, options)->Info().record_count; });
}

}  // namespace

int RunSalvage(const Arguments& arguments, std::ostream& out, std::ostream& err) {
    std::string operand;
    if (!TableOperand(arguments, err, &operand)) return kExitCannotRun;
    const std::optional<std::string> out_dir = arguments.Value("--out");
    if (!out_dir) {
        err << "diduriza: salvage needs --out DIR, the folder the rebuilt table goes to\n";
        return kExitCannotRun;
    }
    TTable table(nullptr);
    PointTableAt(operand, &table);
    std::string source;  // as spelled on disk: the table open finds it whatever its case
    if (!sys::InstalledEnv()->Resolve(table.TablePath(), &source).ok())
        throw EDBEngineError(px::DBIERR_NOSUCHTABLE, {"Table: " + table.TablePath()});
    const std::string folder = fs::absolute(*out_dir).lexically_normal().string();
    const std::string name = fs::path(source).filename().string();
    const std::string copy = sys::JoinPath(folder, name);
    if (fs::exists(copy)) {
        err << "diduriza: " << copy << " exists; salvage makes a new table\n";
        return kExitCannotRun;
    }
    Library library;
    std::string why;
    if (!library.Load(&why)) {
        err << "diduriza: " << why << "\n";
        return kExitCannotRun;
    }
    OutputFolder output(folder);
    CopyFamily(source, folder);
    const WorkNames names(name);

    hTUses session = 0;
    if (DBIResult code = library.init(&session); code != 0) {
        err << "diduriza: the rebuild library did not start: " << library.ErrorText(code) << "\n";
        return kExitCannotRun;
    }
    const std::vector<std::string> passwords = Session.Passwords();
    const char* password = passwords.empty() ? nullptr : passwords.front().c_str();
    Progress progress("salvage: blocks");
    library.set_progress(session, ShowProgress, &progress);
    std::string structure_source = copy;
    if (const std::optional<std::string> backup = arguments.Value("--backup")) {
        TTable backup_table(nullptr);
        PointTableAt(*backup, &backup_table);
        structure_source = fs::absolute(backup_table.TablePath()).string();
    }
    TUTableDescriptor structure;
    uint16_t counts[7] = {};
    const auto work = [&](const std::string& table_name) { return sys::JoinPath(folder, table_name); };
    DBIResult code = library.count(session, structure_source.c_str(), &counts[0], &counts[1], &counts[2],
                                   &counts[3], &counts[4], &counts[5], &counts[6]);
    std::string step = "reading the structure";
    if (code == 0) {
        structure.Size(counts);
        code = library.fill(session, &structure.desc, structure_source.c_str(), password);
    }
    if (code == 0) {
        step = "rebuilding";
        CopyText(copy, structure.desc.szTblName, sizeof structure.desc.szTblName);
        CopyText("PARADOX", structure.desc.szTblType, sizeof structure.desc.szTblType);
        CopyText(work(names.errors), structure.desc.szErrTblName, sizeof structure.desc.szErrTblName);
        code = library.rebuild(session, copy.c_str(), "PARADOX", work(names.backup).c_str(),
                               work(names.key_violations).c_str(), work(names.problems).c_str(),
                               &structure.desc);
    }
    library.exit(session);
    px::OpenOptions options;
    options.passwords = passwords;
    // A rebuild that put its table in place without making it whole (an
    // index lost with its header) has said why in the problem table, which
    // this salvage made: its result is kept, and is not a clean one.
    uint64_t problems = 0;
    if (code != 0 && step == "rebuilding" && output.Made(names.problems)) {
        try {
            problems = WorkRecords(work(names.problems), options);
        } catch (const EDBEngineError&) {
            problems = 0;
        }
    }
    if (code != 0) {
        err << "diduriza: " << step << (problems > 0 ? ": the table is not whole: " : " failed: ")
            << library.ErrorText(code) << "\n";
        if (problems == 0) return kExitCannotRun;
    }
    output.Keep();
    const uint64_t key_violations = WorkRecords(work(names.key_violations), options);
    problems = WorkRecords(work(names.problems), options);
    // The rebuilt table, whatever case the rebuild gave its name.
    const std::unique_ptr<px::Table> rebuilt =
        CallEngine([&] { return px::Table::Open(copy, options); });
    out << "table\t" << rebuilt->Info().path << "\n";
    out << "kept\t" << rebuilt->Info().record_count << "\n";
    out << "keyviol\t" << key_violations << "\n";
    out << "problem\t" << problems << "\n";
    return key_violations == 0 && problems == 0 ? kExitOk : kExitDamaged;
}

}  // namespace diduriza::tool
