// Changes of several edits, to one or more tables of one directory, made
// one: each edit writes in place as it goes (its editor and later ones of
// the same connection see it), under a single rollback journal that holds the
// old bytes of everything the transaction overwrites. Commit syncs every file
// it wrote and removes the journal; Rollback puts the saved bytes back. A kill
// or a crash before the journal is gone leaves it for the next open, which
// undoes the whole transaction.
//
//   px::Transaction t(env, "/data");
//   OpenOptions options;
//   options.transaction = &t;
//   auto editor = px::TableEditor::Open("/data/ORDERS.DB", options);
//   editor->Insert(row);  ...  t.Commit();
//
// From its first change of a table until it ends, the transaction holds the
// table's persistent exclusive lock: no other process opens the table
// meanwhile, so none sees a change before Commit. Connections of this process
// are not kept out and read the changes as they are made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "paradox/family/rollback_journal.h"
#include "paradox/lock/lock_manager.h"
#include "system/env_fwd.h"

namespace diduriza::px {

class Transaction {
  public:
    // sync false: nothing is synced; a committed transaction then survives a
    // kill of the process, not a crash of the machine.
    Transaction(sys::Env* env, std::string directory, bool sync = true,
                LockManager* locks = &LockManager::Instance());
    // Rolls back what is neither committed nor rolled back.
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const std::string& directory() const { return directory_; }
    bool sync() const { return sync_; }

    // The journal of the transaction, named after the first table to ask.
    RollbackJournal* Journal(const std::string& table_base);
    // Before each change of table: takes the table's lock the first time
    // (DBIERR_LOCKED while another process has the table open or locked).
    void Join(const std::string& table_base);

    // Makes every change durable and ends the transaction. Throws
    // EngineError when a file cannot be synced: the transaction is then still
    // open, to be rolled back.
    void Commit();
    // Undoes every change and ends the transaction. Throws EngineError when
    // a file cannot be put back: the journal then stays for the next open,
    // which undoes the transaction, and the locks go.
    void Rollback();

  private:
    void ReleaseLocks() noexcept;

    sys::Env* env_;
    std::string directory_;
    bool sync_;
    LockManager* locks_;
    std::unique_ptr<RollbackJournal> journal_;
    std::vector<std::string> locked_;
};

}  // namespace diduriza::px
