#include "paradox/family/change_recovery.h"

#include <algorithm>
#include <memory>

#include "paradox/errors.h"
#include "paradox/family/family_files.h"
#include "paradox/family/journal_format.h"
#include "paradox/family/table_name.h"
#include "paradox/lock/lock_key.h"
#include "paradox/lock/status_error.h"
#include "platform/system/path.h"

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

// A rename is done when its new name is there and its old one is not; asked
// newest first, once every later rename is undone, that is exact.
bool MoveDone(const Folder& folder, const std::string& journal, const FileMove& move) {
    const bool case_only = sys::EqualsIgnoreCase(move.from, move.to);
    return IsThere(folder, journal, move.to, case_only) &&
           !IsThere(folder, journal, move.from, case_only);
}

void SettlePlan(const Folder& folder, const std::string& journal, const ChangePlan& plan) {
    const bool committed = !plan.moves.empty() && MoveDone(folder, journal, plan.moves.back());
    if (!committed) {
        for (auto it = plan.moves.rbegin(); it != plan.moves.rend(); ++it) {
            if (!MoveDone(folder, journal, *it)) continue;
            const std::string to = folder.PathOf(it->to);
            const sys::Status s = folder.env->Rename(to, folder.PathOf(it->from));
            if (!s.ok()) CannotSettle(journal, to, s, DBIERR_WRITEERR);
        }
    }
    std::vector<std::string> temporaries;
    for (const std::string& name : plan.temporaries) temporaries.push_back(folder.PathOf(name));
    DeleteQuietly(folder.env, temporaries);
    (void)folder.env->Delete(journal);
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

// The staged copies of a change that did no rename.
void DeleteStagedCopies(const Folder& folder, const std::string& token) {
    std::vector<std::string> staged;
    for (const sys::DirEntry& entry : folder.entries) {
        if (IsFamilyMember(entry.name, kStagedPrefix + token))
            staged.push_back(folder.PathOf(entry.name));
    }
    DeleteQuietly(folder.env, staged);
}

void RecoverJournal(const Folder& folder, const std::string& name, JournalName kind,
                    const std::string& token, const std::vector<std::string>& tables,
                    LockManager* locks) {
    const std::string path = folder.PathOf(name);
    std::unique_ptr<sys::File> file;
    if (!folder.env->Open(path, sys::OpenMode::kReadWrite, &file).ok()) return;
    // Its writer holds this lock for as long as it lives. (A writer caught
    // between creating its draft and locking it finds its draft gone and
    // gives up before it has staged anything.)
    if (!file->Lock(0, 1, /*exclusive=*/true).ok()) return;
    if (!folder.env->Exists(path)) return;  // settled by its writer meanwhile
    std::string text;
    ChangePlan plan;
    // A draft: its writer died before the first rename. A torn journal: the
    // system went down before it was whole, so before the first rename too.
    if (kind == JournalName::kDraft ||
        (ReadWhole(file.get(), &text) && !DecodeChangePlan(text, &plan))) {
        DeleteStagedCopies(folder, token);
        (void)folder.env->Delete(path);
        return;
    }
    if (plan.tables.empty() || !Concerns(plan, tables)) return;
    std::vector<TableLock> held;
    if (!LockTables(folder, plan, locks, &held)) return;
    SettlePlan(folder, path, plan);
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
}

}  // namespace diduriza::px
