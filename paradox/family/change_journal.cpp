#include "paradox/family/change_journal.h"

#include <chrono>
#include <thread>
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

constexpr int kDraftAttempts = 5;

// A recovery that holds a draft removes it and then lets it go; waits for
// that a bounded time.
void WaitUntilGone(sys::Env* env, const std::string& path) {
    for (int i = 0; i < 200 && env->Exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

ChangeJournal::ChangeJournal(sys::Env* env, std::string directory, const std::string& token,
                             ChangePlan plan)
    : env_(env),
      directory_(std::move(directory)),
      plan_(std::move(plan)),
      path_(PathOf(JournalDraftFileName(token))),
      final_path_(PathOf(JournalFileName(token))) {
    // Another process's recovery may find the draft between its creation and
    // its lock, take it for a dead writer's torn draft and remove it: the
    // draft is then made again, once that recovery is done with it.
    sys::Status s;
    for (int attempt = 0; attempt < kDraftAttempts; ++attempt) {
        s = env_->Open(path_, sys::OpenMode::kCreateNew, &file_);
        if (s.ok()) s = WriteLocked(file_.get(), EncodeChangePlan(plan_));
        // Locked first by a recovery, or removed by one before the lock.
        const bool taken = s.code() == sys::StatusCode::kLocked || (s.ok() && !env_->Exists(path_));
        if (!taken) break;
        file_.reset();
        s = sys::Status::Error(sys::StatusCode::kNotFound,
                               path_ + ": removed by a recovery before it was locked");
        WaitUntilGone(env_, path_);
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
