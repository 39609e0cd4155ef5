/*
 * Groups the changes of several editors into one unit that either reaches the files whole or is
 * undone from one rollback journal. Join locks a table and begins the journal if one exists;
 * attached editors' files keep pending changes until Commit writes them out or Rollback drops
 * them. Both endings set ended_ and release the locks, after which CheckOpen refuses further use.
 */
#include "paradox/edit/transaction.h"

#include <algorithm>

#include "paradox/edit/family_commit.h"
#include "paradox/status_error.h"
#include "system/env.h"
#include "system/path.h"

namespace diduriza::px {

Transaction::Transaction(sys::Env* env, std::string directory, bool sync, LockManager* locks)
    : env_(sys::EnvOrInstalled(env)),
      directory_(directory.empty() ? "." : std::move(directory)),
      sync_(sync),
      locks_(locks) {}

Transaction::~Transaction() {
    if (ended_) return;
    // An exception leaving a destructor would terminate the process, so a failed undo stops here.
    try {
        Rollback();
    } catch (const EngineError&) {
        // The journal stays for the next open.
    }
}

void Transaction::Attach(FamilyFiles* files) {
    attached_.push_back(files);
}

void Transaction::Detach(FamilyFiles* files) {
    std::erase(attached_, files);
}

void Transaction::CheckOpen() const {
    if (ended_)
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"Folder: " + directory_, "the transaction has ended"});
}

RollbackJournal* Transaction::Journal(const std::string& table_base) {
    if (!journal_)
        journal_ = std::make_unique<RollbackJournal>(env_, directory_, table_base, sync_);
    return journal_.get();
}

bool Transaction::Holds(const std::string& table_base) const {
    // Case is ignored, so after joining "ORDERS" a Join of "orders" returns early and takes no
    // second lock.
    const auto same = [&](const std::string& t) { return sys::EqualsIgnoreCase(t, table_base); };
    return std::any_of(locked_.begin(), locked_.end(), same);
}

void Transaction::Join(const std::string& table_base) {
    CheckOpen();
    if (Holds(table_base)) return;
    locks_->AcquirePersistent(directory_, table_base);
    // Recorded before the journal begins, so that ReleaseLocks frees this lock even if Begin
    // throws.
    locked_.push_back(table_base);
    // The journal is there from the first change on, so that no other
    // change of this process goes under it meanwhile.
    try {
        if (journal_) journal_->Begin();
    } catch (const EngineError&) {
        failed_ = true;
        throw;
    }
}

void Transaction::ReleaseLocks() noexcept {
    for (const std::string& table : locked_) {
        // One failed release must not keep the remaining tables locked.
        try {
            locks_->ReleasePersistent(directory_, table);
        } catch (const EngineError&) {
        }
    }
    locked_.clear();
}

void Transaction::Commit() {
    CheckOpen();
    if (failed_) {
        throw EngineError(DBIERR_WRITEERR, {"Folder: " + directory_,
                                            "a change of the transaction could not be written; "
                                            "roll it back"});
    }
    for (FamilyFiles* files : attached_) {
        try {
            files->WritePending();
        } catch (const EngineError&) {
            failed_ = true;
            throw;
        }
    }
    // The data must be on disk before End gives up the journal, the only means of undoing it.
    if (journal_ && sync_) {
        for (const std::string& name : journal_->Files()) {
            const std::string path = sys::JoinPath(directory_, name);
            std::unique_ptr<sys::File> file;
            sys::Status s = env_->Open(path, sys::OpenMode::kReadWrite, &file);
            if (s.ok()) s = file->Sync();
            if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path);
            (void)file->Close();
        }
    }
    // If anything up to here throws, ended_ is still false and Rollback, or the destructor, can
    // undo the changes.
    if (journal_) journal_->End();
    ended_ = true;
    ReleaseLocks();
}

void Transaction::Rollback() {
    CheckOpen();
    // Set first, so that the destructor does not repeat an undo that threw.
    ended_ = true;
    for (FamilyFiles* files : attached_) files->DropPending();
    try {
        if (journal_) journal_->Undo();
    } catch (const EngineError&) {
        ReleaseLocks();
        throw;
    }
    ReleaseLocks();
}

}  // namespace diduriza::px
