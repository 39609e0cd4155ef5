#include "paradox/edit/transaction.h"

#include <algorithm>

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
    try {
        Rollback();
    } catch (const EngineError&) {
        // The journal stays for the next open.
    }
}

RollbackJournal* Transaction::Journal(const std::string& table_base) {
    if (!journal_) journal_ = std::make_unique<RollbackJournal>(env_, directory_, table_base, sync_);
    return journal_.get();
}

void Transaction::Join(const std::string& table_base) {
    const auto same = [&](const std::string& t) { return sys::EqualsIgnoreCase(t, table_base); };
    if (std::any_of(locked_.begin(), locked_.end(), same)) return;
    locks_->AcquirePersistent(directory_, table_base);
    locked_.push_back(table_base);
}

void Transaction::ReleaseLocks() noexcept {
    for (const std::string& table : locked_) {
        try {
            locks_->ReleasePersistent(directory_, table);
        } catch (const EngineError&) {
        }
    }
    locked_.clear();
}

void Transaction::Commit() {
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
    if (journal_) journal_->End();
    journal_.reset();
    ReleaseLocks();
}

void Transaction::Rollback() {
    try {
        if (journal_) journal_->Undo();
    } catch (const EngineError&) {
        journal_.reset();
        ReleaseLocks();
        throw;
    }
    journal_.reset();
    ReleaseLocks();
}

}  // namespace diduriza::px
