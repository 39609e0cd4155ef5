// Changes of several edits, to one or more tables of one directory, made
// one, under a single rollback journal that holds the old bytes of
// everything the transaction overwrites. An editor's changes wait in memory
// (its own reads see them) and go to the journal, then in place, when the
// editor goes, when they pass the memory budget, or at Commit; Commit then
// syncs every file written and removes the journal. Rollback forgets what
// waits and puts the saved bytes back. A kill or a crash before the journal
// is gone leaves it for the next open, which undoes the whole transaction.
// The editors joined to a transaction must go before it.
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

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "paradox/family/rollback_journal.h"
#include "paradox/lock/lock_manager.h"
#include "system/env_fwd.h"

namespace diduriza::px {

class FamilyFiles;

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
    // Whether the transaction holds the table (it joined it): no other
    // process changes it until the transaction ends.
    bool Holds(const std::string& table_base) const;

    // What an editor's changes may hold in memory before they go to the files.
    uint64_t memory_budget() const { return memory_budget_; }
    void set_memory_budget(uint64_t bytes) { memory_budget_ = bytes; }

    // The files of an editor joined to the transaction, while it lives.
    void Attach(FamilyFiles* files);
    void Detach(FamilyFiles* files);
    // A change could not be written: only Rollback is left.
    void MarkFailed() { failed_ = true; }
    // DBIERR_INVALIDPARAM once the transaction has ended.
    void CheckOpen() const;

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
    uint64_t memory_budget_ = 8u << 20;
    std::unique_ptr<RollbackJournal> journal_;
    std::vector<std::string> locked_;
    std::vector<FamilyFiles*> attached_;
    bool failed_ = false;
    bool ended_ = false;
};

}  // namespace diduriza::px
