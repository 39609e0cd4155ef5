#include "paradox/family/change_journal.h"

#include <utility>
#include <vector>

#include "paradox/errors.h"
#include "paradox/family/family_files.h"
#include "paradox/family/rename_journal.h"
#include "paradox/status_error.h"
#include "system/path.h"

namespace diduriza::px {
namespace {

sys::Status WriteLocked(sys::File* file, const std::string& text) {
    if (sys::Status s = file->Lock(0, 1, /*exclusive=*/true); !s.ok()) return s;
    return file->WriteAt(0, text.data(), text.size());
}

}  // namespace

ChangeJournal::ChangeJournal(sys::Env* env, std::string directory, const std::string& token,
                             ChangePlan plan)
    : env_(env),
      directory_(std::move(directory)),
      plan_(std::move(plan)),
      path_(PathOf(JournalDraftFileName(token))),
      final_path_(PathOf(JournalFileName(token))) {
    sys::Status s = env_->Open(path_, sys::OpenMode::kCreateNew, &file_);
    if (s.ok()) s = WriteLocked(file_.get(), EncodeChangePlan(plan_));
    // A recovery that took the lock first removed the draft as a dead one's.
    if (s.ok() && !env_->Exists(path_)) {
        s = sys::Status::Error(sys::StatusCode::kNotFound,
                               path_ + ": removed before it was locked");
    }
    if (!s.ok()) {
        file_.reset();
        (void)env_->Delete(path_);
        ThrowForStatus(s, DBIERR_WRITEERR, path_);
    }
}

std::string ChangeJournal::PathOf(const std::string& name) const {
    return sys::JoinPath(directory_, name);
}

void ChangeJournal::Seal() {
    sys::Status s = file_->Sync();
    if (s.ok()) s = env_->Rename(path_, final_path_);
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path_);
    path_ = final_path_;
    // The journal and the staged files it names reach the disk before the
    // first rename does: a power cut then finds either no journal and the
    // old names, or the journal.
    s = env_->SyncDirectory(directory_);
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, directory_);
}

void ChangeJournal::Apply() {
    try {
        Seal();
    } catch (const EngineError&) {
        Settle();
        throw;
    }
    std::vector<FileMove> moves;
    for (const FileMove& move : plan_.moves) moves.push_back({PathOf(move.from), PathOf(move.to)});
    RenameJournal renames(env_);
    try {
        // Done only once the renames are on the disk; a failed directory
        // sync undoes them like a failed rename.
        renames.Run(moves, [&] { return env_->SyncDirectory(directory_); });
    } catch (EngineError& error) {
        if (!renames.undo_incomplete()) {
            Settle();
            throw;
        }
        file_.reset();
        error.AddContext("The change's journal " + path_ +
                         " is kept: the next open of the table finishes the undo.");
        throw;
    }
}

void ChangeJournal::Settle() {
    RemoveSettledChange(env_, directory_, path_, plan_);
    file_.reset();
}

void RemoveSettledChange(sys::Env* env, const std::string& directory, const std::string& journal,
                         const ChangePlan& plan) {
    std::vector<std::string> temporaries;
    for (const std::string& name : plan.temporaries) {
        temporaries.push_back(sys::JoinPath(directory, name));
    }
    // The journal goes while its writer still holds its lock (a recovery
    // waiting on the lock then finds no journal), and only with the last of
    // the files it names, so that none is left that nothing leads to.
    // The deletes reach the disk before the journal's does.
    if (DeleteQuietly(env, temporaries) && env->SyncDirectory(directory).ok()) {
        (void)env->Delete(journal);
    }
}

}  // namespace diduriza::px
