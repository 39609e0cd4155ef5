// The component's own repair of a damaged table: the readable rows are saved
// into FIX_BAK.DB beside it, its index files removed, a clean copy of the
// structure backup put in its place and the rows moved back.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "component/DIduriza.h"
#include "component/saved_rows.h"
#include "component/table_location.h"
#include "component/table_state.h"
#include "engines/idapi.h"
#include "paradox/salvage/rebuild.h"
#include "paradox/table.h"
#include "paradox/write/table_writer.h"
#include "system/env.h"
#include "system/path.h"
#include "system/win/file_ops.h"
#include "system/win/win_env.h"
#include "toolkit/application.h"
#include "toolkit/engine_error_conversion.h"
#include "toolkit/exceptions.h"
#include "toolkit/session.h"
#include "toolkit/table.h"

using diduriza::component::CloseIfOpen;
using diduriza::component::OpenIfClosed;

namespace {

const char kRepairTempName[] = "FIX_BAK.DB";
const char kRepairTempBase[] = "FIX_BAK";
// The damaged family kept beside a table whose rows were given up.
const char kDamagedFamilyBase[] = "FIX_DMG";

const char kNotMirroredTUtilFailed[] =
    "Protected table main .DB file is damaged. This data is not mirrored\n\r"
    "and the TUtility DLL failed to properly repair it .\n\r"
    "Data loss could result from internal repair procedure so repair has been terminated.";
const char kNotMirroredNoTUtil[] =
    "Protected table main .DB file is damaged. This data is not mirrored\n\r"
    "and either the DIdurizaor is not configured to use TUtility DLL for repair or TUtility DLL "
    "could not be loaded.\n\r"
    "Data loss could result from internal repair procedure so repair has been terminated.";

// Copies of the files the index removal deletes, taken before it: a rebuild
// that leaves the damaged table in place gives them back, so that a refused
// or failed repair loses no file of the family (its .VAL least of all).
// Before the structure backup is copied over the table the rest of the
// family is held too: a copy that fails part-way gives every file back, and
// the table is as it was. Once the copy has taken the table's place, with
// index and validity files of its own, the copies go.
class HeldFamilyFiles {
  public:
    HeldFamilyFiles(const std::string& directory, const std::string& base)
        : directory_(directory), base_(base) {
        Hold([](const std::string& name) {
            return diduriza::component::IsIndexFileExtension(
                diduriza::component::FoundFileExtension(name));
        });
    }
    HeldFamilyFiles(const HeldFamilyFiles&) = delete;
    HeldFamilyFiles& operator=(const HeldFamilyFiles&) = delete;
    ~HeldFamilyFiles() { Release(); }

    // Every file of the family not held yet.
    void HoldRest() {
        Hold([](const std::string&) { return true; });
    }

    // The structure's copy took the table's place.
    void Replaced() {
        KeepPermissions();
        for (const std::string& name : names_) (void)diduriza::win::DeleteFile(HeldPath(name));
        names_.clear();
    }

    // The structure's copy took the table's place without all of its rows:
    // the damaged family stays, whole, under the first free name of base
    // followed by a number, which is returned; empty when nothing was held.
    std::string KeepAs(const std::string& base) {
        if (names_.empty()) return std::string();
        KeepPermissions();
        const std::string kept = diduriza::component::FreeFamilyBase(directory_, base);
        diduriza::sys::Env* env = diduriza::sys::InstalledEnv();
        for (const std::string& name : names_) {
            (void)env->Rename(HeldPath(name),
                              directory_ + kept + "." + diduriza::component::FoundFileExtension(name));
        }
        names_.clear();
        return kept;
    }

    // A copy that failed: what it left at the family's names goes and the
    // held files take their names again; one that cannot stays held, as the
    // only copy.
    void GiveBack() noexcept {
        for (const std::string& name : diduriza::component::FindTableFiles(directory_, base_)) {
            if (std::find(names_.begin(), names_.end(), name) == names_.end()) {
                (void)diduriza::win::DeleteFile(directory_ + name);
            }
        }
        diduriza::sys::Env* env = diduriza::sys::InstalledEnv();
        for (const std::string& name : names_) {
            (void)env->Replace(HeldPath(name), directory_ + name);
        }
        names_.clear();
    }

    // The family was put aside under kept by another step (the salvage's
    // rebuild keeps the damaged files it found): the held index and validity
    // files join it there, where that name is free.
    void JoinKept(const std::string& kept) {
        diduriza::sys::Env* env = diduriza::sys::InstalledEnv();
        for (const std::string& name : names_) {
            const std::string to =
                directory_ + kept + "." + diduriza::component::FoundFileExtension(name);
            if (!env->Exists(to)) (void)env->Rename(HeldPath(name), to);
        }
        KeepPermissions();
        for (const std::string& name : names_) (void)diduriza::win::DeleteFile(HeldPath(name));
        names_.clear();
    }

  private:
    // The files the copy made under the family's names (the index files the
    // removal took, made anew) get the modes the table's own had.
    void KeepPermissions() noexcept {
        diduriza::sys::Env* env = diduriza::sys::InstalledEnv();
        for (const std::string& name : names_) {
            if (env->Exists(directory_ + name)) (void)env->CopyPermissions(HeldPath(name), directory_ + name);
        }
    }
    std::string HeldPath(const std::string& name) const {
        return directory_ + kRepairTempBase + "_" + name;
    }
    // Nothing is removed or overwritten that could not be given back: a
    // copy that fails takes back this call's copies and raises.
    template <typename Wanted>
    void Hold(const Wanted& wanted) {
        const size_t held = names_.size();
        for (const std::string& name : diduriza::component::FindTableFiles(directory_, base_)) {
            if (!wanted(name) || std::find(names_.begin(), names_.end(), name) != names_.end())
                continue;
            names_.push_back(name);
            if (!diduriza::win::CopyFile(directory_ + name, HeldPath(name), diduriza::win::FALSE)) {
                for (size_t i = held; i < names_.size(); ++i) {
                    (void)diduriza::win::DeleteFile(HeldPath(names_[i]));
                }
                names_.resize(held);
                throw EDBEngineError(diduriza::px::DBIERR_WRITEERR, {"File: " + HeldPath(name)});
            }
        }
    }
    void Release() noexcept {
        using namespace diduriza::win;
        for (const std::string& name : names_) {
            // A file the removal left stays as it is; a copy that cannot be
            // given back stays too, as the only one.
            const bool done = CopyFile(HeldPath(name), directory_ + name, TRUE) ||
                              GetLastError() == ERROR_FILE_EXISTS;
            if (done) (void)DeleteFile(HeldPath(name));
        }
        names_.clear();
    }

    std::string directory_;
    std::string base_;
    std::vector<std::string> names_;
};

// Whether two files hold the same bytes, read a piece at a time.
bool SameBytes(diduriza::sys::Env* env, const std::string& a, const std::string& b) {
    std::unique_ptr<diduriza::sys::File> fa, fb;
    uint64_t size_a = 0, size_b = 0;
    if (!env->Open(a, diduriza::sys::OpenMode::kRead, &fa).ok() ||
        !env->Open(b, diduriza::sys::OpenMode::kRead, &fb).ok() || !fa->Size(&size_a).ok() ||
        !fb->Size(&size_b).ok() || size_a != size_b) {
        return false;
    }
    constexpr size_t kPiece = 1 << 16;
    std::string piece_a(kPiece, '\0'), piece_b(kPiece, '\0');
    for (uint64_t at = 0; at < size_a; at += kPiece) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, size_a - at));
        size_t got_a = 0, got_b = 0;
        if (!fa->ReadAt(at, piece_a.data(), n, &got_a).ok() ||
            !fb->ReadAt(at, piece_b.data(), n, &got_b).ok() || got_a != n || got_b != n ||
            piece_a.compare(0, n, piece_b, 0, n) != 0) {
            return false;
        }
    }
    return true;
}

// Whether the structure backup's data, index and validity files lie, byte
// for byte, under the table's names: the copy's test of the table cannot
// tell, since the damaged table without its index files may pass it.
bool StructureInPlace(TTable* structure, TTable* table) {
    using namespace diduriza::component;
    diduriza::sys::Env* env = diduriza::sys::InstalledEnv();
    const std::string from = TableDirectory(structure->DatabaseName());
    const std::string to =
        TableDirectory(table->DatabaseName()) + TableBaseName(table->TableName()) + ".";
    const std::vector<std::string> names =
        FindTableFiles(from, TableBaseName(structure->TableName()));
    for (const std::string& name : names) {
        const std::string extension = FoundFileExtension(name);
        if (!IsDataFileExtension(extension) && !IsIndexFileExtension(extension)) continue;
        if (!SameBytes(env, from + name, to + extension)) return false;
    }
    return !names.empty();
}

// Rebuilds the table in place from what the salvage reads of its data file,
// record by record, with the structure backup's description; the damaged
// family is kept as kept_base, refused records go to PROBLEM.DB and taken
// keys to KEYVIOL.DB. Raises EDBEngineError when no rebuild can be made
// (the table is then as it was).
diduriza::px::RebuildReport SalvageTable(TTable* table, TTable* structure,
                                         const std::string& password,
                                         const std::string& directory,
                                         const std::string& kept_base) {
    using namespace diduriza;
    return CallEngine([&] {
        px::OpenOptions options;
        options.passwords = Session.Passwords();
        if (!password.empty()) options.passwords.insert(options.passwords.begin(), password);
        const std::string backup_path =
            component::TableDirectory(structure->DatabaseName()) + structure->TableName();
        px::TableDescription description = px::DescribeTable(*px::Table::Open(backup_path, options));
        if (description.password.empty() && !options.passwords.empty() &&
            description.password_checksum != 0) {
            description.password = options.passwords.front();
        }
        const px::RebuildPaths paths{directory + table->TableName(), directory + kept_base + ".DB",
                                     directory + "KEYVIOL.DB", directory + "PROBLEM.DB"};
        // The backup's geometry and password decide where a damaged header's
        // fields cannot.
        px::RebuildOptions rebuild;
        rebuild.structure_from = backup_path;
        const px::RebuildReport report = px::RebuildTable(paths, description, rebuild);
        // The rebuild makes the data, blob and index files; the validity
        // checks are the structure backup's, as its copy would bring them.
        const std::string table_base = component::TableBaseName(table->TableName());
        for (const std::string& name :
             component::FindTableFiles(component::TableDirectory(structure->DatabaseName()),
                                       component::TableBaseName(structure->TableName()))) {
            const std::string extension = component::FoundFileExtension(name);
            if (!sys::EqualsIgnoreCase(extension, "VAL")) continue;
            (void)win::CopyFile(component::TableDirectory(structure->DatabaseName()) + name,
                                directory + table_base + "." + extension, win::TRUE);
        }
        return report;
    });
}

std::string Rows(uint64_t rows) {
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

}  // namespace

DIdurizaor::RebuildOutcome DIdurizaor::InternalRebuild(std::string& Info, const std::string& trail,
                                                       TTable* mirror_rows) {
    TTable* temp = FtblRepairTemp;
    TTable* table = FProtectedTable;
    // A rebuild of this table cut short had saved every row before it began
    // to replace the table: those rows, set aside at the start of this
    // repair, go back at its end, whatever is left of the table now.
    const bool interrupted =
        std::any_of(FSetAside.begin(), FSetAside.end(),
                    [](const SetAsideFamily& family) { return family.interrupted; });

    Info = "Error creating a temporary table";
    CloseIfOpen(temp);
    temp->SetDatabaseName(table->DatabaseName());
    temp->SetTableName(kRepairTempName);
    // What the library's rebuild of this repair kept there may be the only
    // copy of rows: it moves aside, not away.
    SetAsideSavedRows(kRepairTempBase, false);
    temp->BatchMove(*FStructure, batCopy);
    Application.ProcessMessages();

    Info = "Error deleting indexes from damaged table";
    table->SetIndexName("");
    Application.ProcessMessages();
    CloseIfOpen(table);
    const std::string directory = diduriza::component::TableDirectory(table->DatabaseName());
    HeldFamilyFiles held(directory, diduriza::component::TableBaseName(table->TableName()));
    // The mark goes when the rebuild ends other than with saved rows not back.
    struct Unmark {
        const std::string& directory;
        bool keep = false;
        ~Unmark() {
            if (!keep) diduriza::component::ClearRebuildMark(directory, kRepairTempBase);
        }
    } unmark{directory};
    // The structure backup over the table; false, the table as it was, when
    // the copy failed. rows_given_up: the table's rows are not all saved, so
    // the damaged family stays beside it under a name of its own, and a
    // note names it.
    const std::string table_base = diduriza::component::TableBaseName(table->TableName());
    const auto copy_structure = [&](bool rows_given_up) {
        // From here until every saved row is back the table is partial.
        diduriza::component::MarkRebuildUnderWay(directory, kRepairTempBase, table_base);
        held.HoldRest();
        bool copied = false;
        try {
            copied = CopyTable(FStructure, table, trail) && StructureInPlace(FStructure, table);
        } catch (...) {
            held.GiveBack();
            throw;
        }
        if (!copied) {
            held.GiveBack();
        } else if (!rows_given_up) {
            held.Replaced();
        } else if (const std::string kept = held.KeepAs(kDamagedFamilyBase); !kept.empty()) {
            LogRepair("The damaged files of " + table->TableName() + " kept as " + kept + ".DB",
                      trail);
        }
        return copied;
    };
    DeleteIndexFiles(table, trail);
    Application.ProcessMessages();

    bool dbOK = true;
    uint64_t rows = 0;  // the damaged table's, as it opened
    try {
        OpenIfClosed(table);
        rows = static_cast<uint64_t>(std::max(table->RecordCount(), 0));
        Application.ProcessMessages();
    } catch (const EDBEngineError& error) {
        Info = FTUtilDLLinstalled && FUseTUtilForRepair ? kNotMirroredTUtilFailed
                                                        : kNotMirroredNoTUtil;
        LogDBError(error, Info, trail);
        dbOK = false;
    }
    CloseIfOpen(table);
    Application.ProcessMessages();

    if (!dbOK) {
        // No row can be saved: only IsKillData lets the empty structure take
        // its place, and the damaged files stay beside it. So does a repair
        // cut short after it had saved every row: its rows, set aside from
        // FIX_BAK.DB at the start of this repair, go back at its end.
        if (FIsKillData || interrupted) {
            // What the salvage can read of the data file, record by record,
            // comes first; the empty structure only when it reads nothing.
            if (!interrupted) {
                Info = "Error saving the rows the salvage reads from damaged table:" +
                       table->TableName();
                try {
                    const std::string kept =
                        diduriza::component::FreeFamilyBase(directory, kDamagedFamilyBase);
                    const diduriza::px::RebuildReport report =
                        SalvageTable(table, FStructure, fPassword, directory, kept);
                    held.JoinKept(kept);
                    std::string note = "The damaged files of " + table->TableName() +
                                       " kept as " + kept + ".DB; the salvage read " +
                                       Rows(static_cast<uint64_t>(std::max<int64_t>(
                                           diduriza::component::TableRows(
                                               directory, diduriza::component::TableBaseName(
                                                              table->TableName())),
                                           0))) +
                                       " of them into " + table->TableName();
                    if (report.key_violations > 0) note += ", " + Rows(report.key_violations) + " to KEYVIOL.DB";
                    if (report.problem_rows > 0) note += ", " + Rows(report.problem_rows) + " to PROBLEM.DB";
                    LogRepair(note, trail);
                    return RebuildOutcome::kDone;
                } catch (const EDBEngineError& error) {
                    LogDBError(error, Info, trail);
                }
            }
            try {
                Application.ProcessMessages();
                Info = "Error copying backup structure over damaged table";
                copy_structure(true);
                Application.ProcessMessages();
            } catch (const EDBEngineError& error) {
                LogDBError(error, Info, trail);
            }
        }
        return RebuildOutcome::kDone;
    }

    Info = "Error moving data into temp table from damaged table:" + table->TableName();
    // The rows moved out and then back, told as done of both moves' rows.
    const auto tell_moved = [this](TTable* into, uint64_t before, uint64_t whole) {
        if (!FOnRebuildProgress) return;
        into->SetOnBatchMoveProgress([this, before, whole](uint64_t done, uint64_t) {
            FOnRebuildProgress(static_cast<uint32_t>(std::min(before + done, whole)),
                               static_cast<uint32_t>(whole));
        });
    };
    // The tables outlive this rebuild; what they tell of later moves is not its.
    struct Quiet {
        TTable* temp;
        TTable* table;
        ~Quiet() {
            temp->SetOnBatchMoveProgress(nullptr);
            table->SetOnBatchMoveProgress(nullptr);
        }
    } quiet{temp, table};
    tell_moved(temp, 0, 2 * rows);
    // Rows the move refused or did not reach are not in FIX_BAK.DB: then the
    // table may be overwritten only with IsKillData.
    bool all_saved = true;
    std::exception_ptr move_failure;
    try {
        all_saved = temp->BatchMove(*table, batAppend).key_violations == 0;
        temp->SetOnBatchMoveProgress(nullptr);
        if (mirror_rows != nullptr) {
            // The mirror's copy of a row takes the place of the table's.
            temp->BatchMove(*mirror_rows, batAppendUpdate);
            CloseIfOpen(mirror_rows);
        }
    } catch (const EDBEngineError&) {
        all_saved = false;
        move_failure = std::current_exception();
    }
    Application.ProcessMessages();
    OpenIfClosed(temp);
    OpenIfClosed(table);
    Application.ProcessMessages();

    const int saved = temp->RecordCount();
    const int reported = table->RecordCount();
    const bool overwrite = FIsKillData || interrupted || reported == 0 || (saved > 0 && all_saved);
    // Rows the damaged table reports that FIX_BAK.DB lacks.
    const bool rows_given_up = !all_saved || saved < reported;
    bool complete = true;
    if (overwrite) {
        complete = false;
        try {
            CloseIfOpen(table);
            Application.ProcessMessages();
            Info = "Error copying backup structure over damaged table";
            const bool copied = copy_structure(rows_given_up);
            Application.ProcessMessages();
            // A failed copy leaves the table as it was: its rows stay in
            // FIX_BAK.DB, none is moved into what the copy left.
            bool restored = copied;
            if (copied && saved > 0) {
                Info = "Error batch-moving data from temporary table to repaired table";
                tell_moved(table, rows, rows + static_cast<uint64_t>(saved));
                // A table without a key takes the rows as they come: there
                // is no key by which a saved row could update one.
                OpenIfClosed(table);
                const bool keyed = table->EngineInfo().key_field_count > 0;
                CloseIfOpen(table);
                const TBatchMoveResult back =
                    table->BatchMove(*temp, keyed ? batAppendUpdate : batAppend);
                restored = back.key_violations == 0 && back.moved == saved;
                Application.ProcessMessages();
            }
            CloseIfOpen(temp);
            // FIX_BAK.DB goes only once every saved row is back in the table.
            complete = restored;
            if (restored) {
                try {
                    temp->DeleteTable();
                } catch (...) {
                    // A FIX_BAK.DB left behind is settled by the next repair.
                }
            }
        } catch (const EDBEngineError& error) {
            LogDBError(error, Info, trail);
            if (FIsKillData) {
                CloseIfOpen(table);
                Application.ProcessMessages();
                try {
                    copy_structure(true);
                } catch (const EDBEngineError& hold_error) {
                    LogDBError(hold_error, Info, trail);
                }
            }
            Application.ProcessMessages();
        }
    }
    // Saved rows not back in a table the structure replaced: the mark stays,
    // and the next open finishes the repair.
    if (overwrite && !complete) unmark.keep = true;
    if (move_failure != nullptr) {
        if (!interrupted) std::rethrow_exception(move_failure);
        try {
            std::rethrow_exception(move_failure);
        } catch (const EDBEngineError& error) {
            // What is left of the table after the cut-short rebuild is kept
            // beside it; its rows are in the set-aside FIX_BAK.
            LogDBError(error, "Error moving data into temp table from damaged table:" +
                                  table->TableName(),
                       trail);
        }
    }
    // Rows that could not all be saved (keys held twice in the damaged data
    // file) leave the table as it was, its indexes gone: that is no repair,
    // though the table may open without them.
    if (!overwrite) {
        // An empty FIX_BAK.DB is no backup; the repair's end removes it.
        if (saved == 0) CloseIfOpen(temp);
        return RebuildOutcome::kRefused;
    }
    // With IsKillData the rows left in FIX_BAK.DB are given up, as permitted.
    if (complete || FIsKillData || interrupted) return RebuildOutcome::kDone;
    return RebuildOutcome::kRowsNotBack;
}
