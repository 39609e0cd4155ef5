// One change of a table family put on disk under a rollback journal, so
// that a kill or a crash at any point leaves a table that opens with the
// change or, once the journal is rolled back, without it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paradox/edit/file_image.h"
#include "paradox/family/rollback_journal.h"
#include "system/env_fwd.h"

namespace diduriza::px {

class BlobStore;
class FamilyFileWriter;
class RecordBlocks;
class Transaction;

struct TableChange {
    std::string db_path;
    std::string db_header;  // the new header, with the rebuild flag clear
    uint32_t header_size = 0;
    uint32_t key = 0;
    const RecordBlocks* blocks = nullptr;    // its dirty blocks are written
    std::optional<uint64_t> db_truncate_to;  // when the table gave up blocks
    BlobStore* blobs = nullptr;              // may be null
    std::vector<FileImage> indexes;
};

// The family's files as an editor writes them, each opened by the first
// change that writes it and kept open until the editor goes: a change then
// costs no path lookups, opens or closes. Safe because the editor holds the
// table open, which keeps every whole-table operation (the only kind that
// replaces a family file) away, in this process and in others.
class FamilyFiles {
  public:
    // sync false: nothing is synced, so a change survives a kill of the
    // process but not a crash of the machine.
    // transaction: the changes go under the transaction's journal instead
    // and wait in memory (queued on the writers) until the transaction
    // commits, the editor goes or they pass the transaction's budget.
    FamilyFiles(sys::Env* env, const std::string& db_path, bool sync,
                Transaction* transaction = nullptr);
    ~FamilyFiles();
    FamilyFiles(const FamilyFiles&) = delete;
    FamilyFiles& operator=(const FamilyFiles&) = delete;

    // create: the file does not exist yet and is made (once).
    FamilyFileWriter& Get(const std::string& path, bool create);
    RollbackJournal& journal() { return *journal_; }
    Transaction* transaction() const { return transaction_; }

    // A transaction's changes waiting in memory go to the journal (synced),
    // then to the files (not synced: the transaction's Commit syncs them).
    void WritePending();
    // The transaction is rolled back: what waits is forgotten, and every
    // later change refused.
    void DropPending();
    uint64_t pending_bytes() const;

  private:
    sys::Env* env_;
    Transaction* transaction_;
    std::unique_ptr<RollbackJournal> own_journal_;
    RollbackJournal* journal_;
    bool dropped_ = false;
    std::map<std::string, std::unique_ptr<FamilyFileWriter>> open_;
};

// Throws EngineError when a write fails; the table is then as it was, or
// its journal is left for the next open to roll back. Takes the bytes of the
// change's images (they are left empty).
void CommitChange(sys::Env* env, FamilyFiles* files, TableChange* change);

}  // namespace diduriza::px
