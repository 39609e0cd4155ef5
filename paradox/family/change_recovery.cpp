#include "paradox/family/change_recovery.h"

#include <algorithm>
#include <memory>

#include "paradox/errors.h"
#include "paradox/family/change_journal.h"
#include "paradox/family/family_files.h"
#include "paradox/family/journal_format.h"
#include "paradox/family/rollback_journal.h"
#include "paradox/family/temporary_files.h"
#include "paradox/lock/lock_key.h"
#include "paradox/status_error.h"
#include "system/path.h"

namespace diduriza::px {
namespace {

struct Folder {
    sys::Env* env;
    std::string directory;
    std::vector<sys::DirEntry> entries;  // as listed before recovery began

    std::string PathOf(const std::string& name) const { return sys::JoinPath(directory, name); }
};

[[noreturn]] void CannotSettle(const std::string& journal, const std::string& file,
                               const sys::Status& s, DBIResult fallback) {
    throw EngineError(CodeForStatus(s, fallback),
                      {"File: " + file, s.ToString(),
                       "An interrupted change of the table could not be undone; its journal " +
                           journal + " is kept for the next open."});
}

// Whether name is in the folder as the Env finds names or, for the two ends
// of a change of case, under exactly that spelling.
bool IsThere(const Folder& folder, const std::string& journal, const std::string& name,
             bool exact) {
    const std::string path = folder.PathOf(name);
    std::string actual, directory, found;
    const sys::Status s = folder.env->Resolve(path, &actual);
    if (s.code() == sys::StatusCode::kNotFound) return false;
    if (!s.ok()) CannotSettle(journal, path, s, DBIERR_READERR);
    sys::SplitPath(actual, &directory, &found);
    return !exact || found == name;
}

bool CaseOnly(const FileMove& move) {
    return sys::EqualsIgnoreCase(move.from, move.to);
}

// The change stands once its last rename (the new .DB arriving) is done: its
// new name there, its old one gone.
bool Committed(const Folder& folder, const std::string& journal, const ChangePlan& plan) {
    if (plan.moves.empty()) return true;
    const FileMove& last = plan.moves.back();
    return IsThere(folder, journal, last.to, CaseOnly(last)) &&
           !IsThere(folder, journal, last.from, CaseOnly(last));
}

// Renames are done in order and undone newest first, so the done ones are
// the first few. Until the change stands, every new name but the last is
// one nobody else holds once the renames before it are done (backups and
// the parked .DB are names of the change's own, the old family has left
// the names the new one takes), so a rename is done exactly when its new
// name is there and all before it are done. Old names are no evidence: a
// staged copy deleted by a cleanup cut short leaves its old name empty.
size_t DoneRenames(const Folder& folder, const std::string& journal, const ChangePlan& plan) {
    size_t done = 0;
    while (done < plan.moves.size() &&
           IsThere(folder, journal, plan.moves[done].to, CaseOnly(plan.moves[done]))) {
        ++done;
    }
    return done;
}

void SettlePlan(const Folder& folder, const std::string& journal, const ChangePlan& plan) {
    if (!Committed(folder, journal, plan)) {
        for (size_t i = DoneRenames(folder, journal, plan); i-- > 0;) {
            const std::string to = folder.PathOf(plan.moves[i].to);
            const sys::Status s = folder.env->Rename(to, folder.PathOf(plan.moves[i].from));
            if (!s.ok()) CannotSettle(journal, to, s, DBIERR_WRITEERR);
        }
    }
    RemoveSettledChange(folder.env, folder.directory, journal, plan);
}

bool ReadWhole(sys::File* file, std::string* text) {
    uint64_t size = 0;
    if (!file->Size(&size).ok()) return false;
    text->resize(size);
    size_t got = 0;
    if (!file->ReadAt(0, text->data(), text->size(), &got).ok()) return false;
    text->resize(got);
    return true;
}

bool Concerns(const ChangePlan& plan, const std::vector<std::string>& tables) {
    return std::any_of(plan.tables.begin(), plan.tables.end(), [&](const std::string& t) {
        return std::any_of(tables.begin(), tables.end(), [&](const std::string& wanted) {
            return TableLockKey(t) == TableLockKey(wanted);
        });
    });
}

// Every table of the plan, exclusively; false (nothing held) when one is
// refused: its change is live in another process, or this process has the
// table open.
bool LockTables(const Folder& folder, const ChangePlan& plan, LockManager* locks,
                std::vector<TableLock>* held) {
    std::vector<std::string> keys;
    try {
        for (const std::string& table : plan.tables) {
            const std::string key = TableLockKey(table);
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
            keys.push_back(key);
            held->push_back(locks->AcquireExclusive(folder.directory, table));
        }
    } catch (const EngineError&) {
        held->clear();
        return false;
    }
    return true;
}

void RecoverJournal(const Folder& folder, const std::string& name, JournalName kind,
                    const std::string& token, const std::vector<std::string>& tables,
                    LockManager* locks) {
    const std::string path = folder.PathOf(name);
    std::unique_ptr<sys::File> file;
    if (!folder.env->Open(path, sys::OpenMode::kReadWrite, &file).ok()) return;
    // Its writer holds this lock for as long as it lives. (A writer caught
    // between creating its draft and locking it finds its draft gone, or
    // held, and makes it again once it is gone, before it stages anything.)
    if (!file->Lock(0, 1, /*exclusive=*/true).ok()) return;
    if (!folder.env->Exists(path)) return;  // settled by its writer meanwhile
    std::string text;
    if (!ReadWhole(file.get(), &text)) return;
    ChangePlan plan;
    const std::string staged = kStagedPrefix + token;
    if (!DecodeChangePlan(text, &plan)) {
        // A draft cut short, or a journal torn by the system going down
        // before it was whole: either way before the first rename, so only
        // the staged files of its token may be there.
        if (DeleteFamilyQuietly(folder.env, folder.directory, staged)) {
            (void)folder.env->Delete(path);
        }
        return;
    }
    if (!Concerns(plan, tables)) return;
    std::vector<TableLock> held;
    if (!LockTables(folder, plan, locks, &held)) return;
    if (kind == JournalName::kDraft) {
        // Its writer died before the first rename: what it staged goes.
        if (DeleteFamilyQuietly(folder.env, folder.directory, staged)) {
            RemoveSettledChange(folder.env, folder.directory, path, plan);
        }
        return;
    }
    SettlePlan(folder, path, plan);
}

// Earlier writers put a staged .VAL through a whole-file write, whose hidden
// temporary (".~~DZS<token>.VAL.<pid>.tmp") a kill left behind: once no
// journal of its token is left, no change owns it.
void RemoveOrphanedStagedWrites(const Folder& folder) {
    const std::string_view prefix = kStagedPrefix;
    for (const sys::DirEntry& entry : folder.entries) {
        const std::string target = sys::WholeFileWriteTarget(entry.name);
        if (entry.is_directory || target.size() <= prefix.size() ||
            !sys::EqualsIgnoreCase(std::string_view(target).substr(0, prefix.size()), prefix)) {
            continue;
        }
        const std::string token = target.substr(prefix.size(), target.find('.') - prefix.size());
        if (token.empty() || folder.env->Exists(folder.PathOf(JournalFileName(token))) ||
            folder.env->Exists(folder.PathOf(JournalDraftFileName(token)))) {
            continue;
        }
        (void)folder.env->Delete(folder.PathOf(entry.name));
    }
}

}  // namespace

void RecoverInterruptedChanges(sys::Env* env, const std::string& directory,
                               const std::vector<std::string>& tables, LockManager* locks) {
    Folder folder{env, directory.empty() ? "." : directory, {}};
    if (!env->List(folder.directory, &folder.entries).ok()) return;
    for (const sys::DirEntry& entry : folder.entries) {
        std::string token;
        const JournalName kind = ParseJournalFileName(entry.name, &token);
        if (kind == JournalName::kNone || entry.is_directory) continue;
        RecoverJournal(folder, entry.name, kind, token, tables, locks);
    }
    // A row change a dead writer left half done is undone.
    for (const std::string& table : tables)
        SettleRollbackJournal(env, folder.directory, table, folder.entries, locks);
    RemoveOrphanedStagedWrites(folder);
    RemoveDeadTemporaryFiles(env, folder.directory, folder.entries);
}

}  // namespace diduriza::px
