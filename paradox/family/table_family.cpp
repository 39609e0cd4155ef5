#include "paradox/family/table_family.h"

#include "paradox/errors.h"
#include "paradox/family/rename_journal.h"
#include "paradox/family/table_name.h"
#include "paradox/lock/status_error.h"
#include "platform/system/path.h"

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

std::string MemberName(const std::string& base, const FamilyMember& file) {
    return base + "." + file.extension;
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
                          {"Table: " + TablePath(directory, MainFileName(TableBaseName(table)))});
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
    const TableLock lock = locks_->AcquireExclusive(directory, table);
    const std::vector<FamilyMember> files = RequireTable(directory, table);
    RefuseReadOnly(directory, files);
    for (const FamilyMember& file : MainFileOrdered(files, /*main_first=*/true)) {
        const std::string path = sys::JoinPath(directory, file.name);
        if (sys::Status s = env_->Delete(path); !s.ok()) {
            throw EngineError(DBIERR_FILEDELETEFAIL, {"File: " + path, s.ToString()});
        }
    }
}

void TableFamily::Rename(const std::string& directory, const std::string& from,
                         const std::string& to) {
    RequireName(directory, to);
    const std::string to_base = TableBaseName(to);
    const bool same_table = sys::EqualsIgnoreCase(TableBaseName(from), to_base);
    const TableLock from_lock = locks_->AcquireExclusive(directory, from);
    TableLock to_lock;
    if (!same_table) to_lock = locks_->AcquireExclusive(directory, to);
    const std::vector<FamilyMember> files = RequireTable(directory, from);

    std::vector<FileMove> moves;
    if (same_table) {
        // A change of case only: the files stay what they are.
        for (const FamilyMember& file : files) {
            moves.push_back({sys::JoinPath(directory, file.name),
                             sys::JoinPath(directory, MemberName(to_base, file))});
        }
    } else {
        RefuseExisting(directory, ListFamilyFiles(env_, directory, to));
        // The .DB leaves first under a name of no table and arrives last, so
        // neither name opens as a table while the companions are on the move.
        const FamilyMember& main = *FindMainFile(files);
        const std::string parked =
            sys::JoinPath(directory, MainFileName(UnusedBaseName(env_, directory, "~DZR")));
        moves.push_back({sys::JoinPath(directory, main.name), parked});
        for (const FamilyMember& file : files) {
            if (&file == &main) continue;
            moves.push_back({sys::JoinPath(directory, file.name),
                             sys::JoinPath(directory, MemberName(to_base, file))});
        }
        moves.push_back({parked, sys::JoinPath(directory, MemberName(to_base, main))});
    }
    RenameJournal(env_).Run(moves);
}

void TableFamily::Copy(const std::string& source_directory, const std::string& source,
                       const std::string& destination_directory, const std::string& destination,
                       bool overwrite) {
    const std::string& to_dir = destination_directory;
    RequireName(source_directory, source);
    RequireName(to_dir, destination);
    const std::string source_base = TableBaseName(source);
    const std::string destination_base = TableBaseName(destination);
    if (sys::EqualsIgnoreCase(source_base, destination_base) &&
        CanonicalDirectory(env_, source_directory) == CanonicalDirectory(env_, to_dir)) {
        throw EngineError(DBIERR_INVALIDPARAM, {"Table: " + TablePath(to_dir, destination),
                                                "A table cannot be copied onto itself."});
    }
    const TableLock source_lock = locks_->AcquireOpen(source_directory, source);
    const TableLock destination_lock = locks_->AcquireExclusive(to_dir, destination);
    const std::vector<FamilyMember> source_files = DistinctMembers(
        env_, source_directory, source_base, RequireTable(source_directory, source));
    const std::vector<FamilyMember> old_files = ListFamilyFiles(env_, to_dir, destination);
    if (!overwrite) RefuseExisting(to_dir, old_files);
    RefuseReadOnly(to_dir, old_files);

    // Every file is copied to a temporary name beside the destination first:
    // a copy cut short then leaves temporary files only, and the destination
    // as it was.
    const std::string staged_base = UnusedBaseName(env_, to_dir, "~DZS");
    std::vector<std::string> staged;
    for (const FamilyMember& file : source_files) {
        const std::string from = sys::JoinPath(source_directory, file.name);
        staged.push_back(sys::JoinPath(to_dir, MemberName(staged_base, file)));
        if (sys::Status s = CopyToNewFile(env_, from, staged.back()); !s.ok()) {
            DeleteQuietly(env_, staged);  // a failed copy may have left a part
            ThrowForStatus(s, DBIERR_WRITEERR, from);
        }
    }

    // Then the old family moves aside under temporary names, its .DB first,
    // and the new files take their places, the .DB last: at every step the
    // destination is the old table, no table, or the complete new one.
    const std::string backup_base = UnusedBaseName(env_, to_dir, "~DZB");
    std::vector<std::string> backups;
    std::vector<FileMove> moves;
    for (const FamilyMember& file : MainFileOrdered(old_files, /*main_first=*/true)) {
        backups.push_back(
            sys::JoinPath(to_dir, backup_base + "." + std::to_string(backups.size())));
        moves.push_back({sys::JoinPath(to_dir, file.name), backups.back()});
    }
    for (const FamilyMember& file : MainFileOrdered(source_files, /*main_first=*/false)) {
        moves.push_back({sys::JoinPath(to_dir, MemberName(staged_base, file)),
                         sys::JoinPath(to_dir, MemberName(destination_base, file))});
    }
    try {
        RenameJournal(env_).Run(moves);
    } catch (EngineError& error) {
        DeleteQuietly(env_, staged);
        error.AddContext("Table: " + TablePath(to_dir, destination));
        throw;
    }
    // The copy is complete; a backup that cannot be deleted only costs space.
    DeleteQuietly(env_, backups);
}

}  // namespace diduriza::px
