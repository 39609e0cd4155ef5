#include "paradox/family/table_family.h"

#include <algorithm>
#include <cctype>

#include "paradox/errors.h"
#include "paradox/family/change_journal.h"
#include "paradox/family/change_recovery.h"
#include "paradox/family_name.h"
#include "paradox/status_error.h"
#include "system/path.h"

namespace diduriza::px {
namespace {

std::string TablePath(const std::string& directory, const std::string& table) {
    return sys::JoinPath(directory, table);
}

void RequireName(const std::string& directory, const std::string& table) {
    if (TableBaseName(table).empty()) {
        throw EngineError(DBIERR_INVALIDTABLENAME, {"Table: " + TablePath(directory, table)});
    }
}

// The files that take the old family's places keep its permissions: each
// the old file's of its extension, else the old .DB's (a table only its
// owner may read stays so). staged_base: the copies' base, or empty when
// the source's own files move.
void KeepPermissions(sys::Env* env, const std::string& directory,
                     const std::vector<FamilyMember>& old_files,
                     const std::vector<FamilyMember>& new_files, const std::string& staged_base) {
    const FamilyMember* old_main = nullptr;
    for (const FamilyMember& old : old_files) {
        if (old.is_main()) old_main = &old;
    }
    for (const FamilyMember& file : new_files) {
        const FamilyMember* model = old_main;
        for (const FamilyMember& old : old_files) {
            if (sys::EqualsIgnoreCase(old.extension, file.extension)) model = &old;
        }
        if (model == nullptr) continue;
        const std::string staged =
            staged_base.empty() ? file.name : MemberFileName(staged_base, file.extension);
        (void)env->CopyPermissions(sys::JoinPath(directory, model->name),
                                   sys::JoinPath(directory, staged));
    }
}

// The name a member of the new family takes: that of the old member of its
// kind as spelled on disk, so that a rewrite keeps the family's spelling
// (customer.db stays customer.db); a member new to the family takes the old
// .DB's base, and its extension in lower case when the .DB's is.
std::string InstalledName(const std::string& base, const std::string& extension,
                          const std::vector<FamilyMember>& old_files) {
    for (const FamilyMember& old : old_files) {
        if (sys::EqualsIgnoreCase(old.extension, extension)) return old.name;
    }
    const FamilyMember* main = FindMainFile(old_files);
    if (main == nullptr) return MemberFileName(base, extension);
    const std::string old_base = main->name.substr(0, main->name.size() - main->extension.size() - 1);
    const bool lower = std::none_of(main->extension.begin(), main->extension.end(),
                                    [](unsigned char c) { return std::isupper(c); });
    std::string spelled = extension;
    if (lower) {
        for (char& c : spelled) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return MemberFileName(old_base, spelled);
}

}  // namespace

std::vector<FamilyMember> TableFamily::List(const std::string& directory,
                                            const std::string& table) const {
    return ListFamilyFiles(env_, directory, table);
}

std::vector<FamilyMember> TableFamily::RequireTable(const std::string& directory,
                                                    const std::string& table) const {
    RequireName(directory, table);
    std::vector<FamilyMember> files = ListFamilyFiles(env_, directory, table);
    if (FindMainFile(files) == nullptr) {
        throw EngineError(DBIERR_NOSUCHTABLE,
                          {"Table: " + TableLocation::In(directory, table).MainFile()});
    }
    return files;
}

void TableFamily::RefuseExisting(const std::string& directory,
                                 const std::vector<FamilyMember>& files) const {
    if (files.empty()) return;
    if (const FamilyMember* main = FindMainFile(files)) {
        throw EngineError(DBIERR_TABLEEXISTS, {"Table: " + sys::JoinPath(directory, main->name)});
    }
    // Stray files of a table that no longer exists are not ours to replace
    // unasked.
    throw EngineError(DBIERR_FILEEXISTS, {"File: " + sys::JoinPath(directory, files[0].name)});
}

void TableFamily::RefuseReadOnly(const std::string& directory,
                                 const std::vector<FamilyMember>& files) const {
    for (const FamilyMember& file : files) {
        if (file.read_only) {
            throw EngineError(DBIERR_TABLEREADONLY,
                              {"File: " + sys::JoinPath(directory, file.name)});
        }
    }
}

void TableFamily::Delete(const std::string& directory, const std::string& table) {
    RequireName(directory, table);
    RecoverInterruptedChanges(env_, directory, table, locks_);
    const TableLock lock = locks_->AcquireExclusive(directory, table);
    const std::vector<FamilyMember> files = RequireTable(directory, table);
    RefuseReadOnly(directory, files);
    for (const FamilyMember& file : MainFileOrdered(files, /*main_first=*/true)) {
        const std::string path = sys::JoinPath(directory, file.name);
        if (sys::Status s = env_->Delete(path); !s.ok()) {
            throw EngineError(DBIERR_FILEDELETEFAIL, {"File: " + path, s.ToString()});
        }
    }
    if (sys::Status s = env_->SyncDirectory(directory); !s.ok()) {
        ThrowForStatus(s, DBIERR_FILEDELETEFAIL, directory);
    }
}

void TableFamily::Rename(const std::string& directory, const std::string& from,
                         const std::string& to) {
    RequireName(directory, from);
    RequireName(directory, to);
    const std::string from_base = TableBaseName(from);
    const std::string to_base = TableBaseName(to);
    const bool same_table = sys::EqualsIgnoreCase(from_base, to_base);
    RecoverInterruptedChanges(env_, directory, {from_base, to_base}, locks_);
    const TableLock from_lock = locks_->AcquireExclusive(directory, from);
    TableLock to_lock;
    if (!same_table) to_lock = locks_->AcquireExclusive(directory, to);
    const std::vector<FamilyMember> files = RequireTable(directory, from);

    ChangePlan plan;
    plan.tables = {from_base};
    const std::string token = UnusedToken(env_, directory, {kJournalPrefix, kParkedPrefix});
    if (same_table) {
        // A change of case only: the files stay what they are.
        for (const FamilyMember& file : MainFileOrdered(files, /*main_first=*/false)) {
            plan.moves.push_back({file.name, MemberFileName(to_base, file.extension)});
        }
    } else {
        RefuseExisting(directory, ListFamilyFiles(env_, directory, to));
        plan.tables.push_back(to_base);
        // The .DB leaves first under a name of no table and arrives last, so
        // neither name opens as a table while the companions are on the move.
        const FamilyMember& main = *FindMainFile(files);
        const std::string parked = MainFileName(kParkedPrefix + token);
        plan.moves.push_back({main.name, parked});
        for (const FamilyMember& file : files) {
            if (&file == &main) continue;
            plan.moves.push_back({file.name, MemberFileName(to_base, file.extension)});
        }
        plan.moves.push_back({parked, MemberFileName(to_base, main.extension)});
    }
    ChangeJournal journal(env_, directory, token, std::move(plan));
    journal.Apply();
    journal.Settle();
}

void TableFamily::Copy(const std::string& source_directory, const std::string& source,
                       const std::string& destination_directory, const std::string& destination,
                       bool overwrite) {
    PutInPlace(source_directory, source, destination_directory, destination, overwrite,
               /*move_source=*/false);
}

void TableFamily::Install(const std::string& directory, const std::string& staged,
                          const std::string& destination, bool overwrite) {
    PutInPlace(directory, staged, directory, destination, overwrite, /*move_source=*/true);
}

void TableFamily::PutInPlace(const std::string& source_directory, const std::string& source,
                             const std::string& to_dir, const std::string& destination,
                             bool overwrite, bool move_source) {
    RequireName(source_directory, source);
    RequireName(to_dir, destination);
    const std::string source_base = TableBaseName(source);
    const std::string destination_base = TableBaseName(destination);
    const bool same_directory =
        CanonicalDirectory(env_, source_directory) == CanonicalDirectory(env_, to_dir);
    if (sys::EqualsIgnoreCase(source_base, destination_base) && same_directory) {
        throw EngineError(DBIERR_INVALIDPARAM, {"Table: " + TablePath(to_dir, destination),
                                                "A table cannot be copied onto itself."});
    }
    if (same_directory) {
        RecoverInterruptedChanges(env_, to_dir, {source_base, destination_base}, locks_);
    } else {
        RecoverInterruptedChanges(env_, source_directory, source_base, locks_);
        RecoverInterruptedChanges(env_, to_dir, destination_base, locks_);
    }
    // A copy only reads its source: where the source's folder has no lock
    // file it makes none (an archive or a shared folder stays as it was).
    const TableLock source_lock =
        move_source ? locks_->AcquireExclusive(source_directory, source)
                    : locks_->AcquireOpen(source_directory, source, /*make_lock_file=*/false);
    const TableLock destination_lock = locks_->AcquireExclusive(to_dir, destination);
    const std::vector<FamilyMember> source_files = DistinctMembers(
        env_, source_directory, source_base, RequireTable(source_directory, source));
    const std::vector<FamilyMember> old_files = ListFamilyFiles(env_, to_dir, destination);
    if (!overwrite) RefuseExisting(to_dir, old_files);
    RefuseReadOnly(to_dir, old_files);

    // The old family moves aside under temporary names, its .DB first, and
    // the new files take their places, the .DB last: at every step the
    // destination is the old table, no table, or the complete new one. A copy
    // stages copies beside the destination first; the journal comes before
    // them, so that even a copy cut short while staging leaves nothing
    // behind after the next open. Installed files are the change's own: they
    // arrive, or go when it is undone.
    const std::string token =
        UnusedToken(env_, to_dir, {kJournalPrefix, kStagedPrefix, kBackupPrefix});
    const std::string staged_base = kStagedPrefix + token;
    ChangePlan plan;
    plan.tables = {destination_base};
    if (move_source) plan.tables.push_back(source_base);
    for (const FamilyMember& file : MainFileOrdered(old_files, /*main_first=*/true)) {
        const std::string backup = kBackupPrefix + token + "." + std::to_string(plan.moves.size());
        plan.moves.push_back({file.name, backup});
        plan.temporaries.push_back(backup);
    }
    for (const FamilyMember& file : MainFileOrdered(source_files, /*main_first=*/false)) {
        const std::string staged = move_source ? file.name : MemberFileName(staged_base, file.extension);
        plan.moves.push_back({staged, InstalledName(destination_base, file.extension, old_files)});
        plan.temporaries.push_back(staged);
    }
    ChangeJournal journal(env_, to_dir, token, std::move(plan));
    for (const FamilyMember& file : move_source ? std::vector<FamilyMember>() : source_files) {
        const std::string from = sys::JoinPath(source_directory, file.name);
        const std::string to = sys::JoinPath(to_dir, MemberFileName(staged_base, file.extension));
        if (sys::Status s = CopyToNewFile(env_, from, to); !s.ok()) {
            journal.Settle();  // a failed copy may have left a part
            ThrowForStatus(s, DBIERR_WRITEERR, from);
        }
    }
    KeepPermissions(env_, to_dir, old_files, source_files,
                    move_source ? std::string() : staged_base);
    try {
        journal.Apply();
    } catch (EngineError& error) {
        error.AddContext("Table: " + TablePath(to_dir, destination));
        throw;
    }
    // The change is complete; a backup that cannot be deleted only costs space.
    journal.Settle();
}

}  // namespace diduriza::px
