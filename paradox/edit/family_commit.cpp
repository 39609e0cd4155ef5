#include "paradox/edit/family_commit.h"

#include <memory>

#include "paradox/edit/blob_store.h"
#include "paradox/edit/family_file_writer.h"
#include "paradox/edit/record_blocks.h"
#include "paradox/edit/transaction.h"
#include "paradox/errors.h"
#include "paradox/family_name.h"
#include "paradox/format/db_format.h"
#include "paradox/status_error.h"
#include "system/env.h"
#include "system/path.h"
#include "system/scope_guard.h"

namespace diduriza::px {
namespace df = db_format;

namespace {

// The .PX and an X and a Y file for each of at most 255 secondary indexes.
constexpr size_t kMaxChangedFiles = 1 + 2 * 255;

std::string DirectoryOf(const std::string& path) {
    std::string directory, name;
    sys::SplitPath(path, &directory, &name);
    return directory.empty() ? "." : directory;
}

std::string NameOf(const std::string& path) {
    std::string directory, name;
    sys::SplitPath(path, &directory, &name);
    return name;
}

void QueueImage(FamilyFileWriter* w, FileImage* image) {
    const auto header_size = static_cast<uint32_t>(image->header.size());
    if (!image->header_written) w->Queue(0, std::move(image->header));
    for (auto& [number, bytes] : image->blocks)
        w->QueueBlock(header_size, number, std::move(bytes), image->key);
    if (image->truncate_to) w->QueueTruncate(*image->truncate_to);
}

}  // namespace

FamilyFiles::FamilyFiles(sys::Env* env, const std::string& db_path, bool sync,
                         Transaction* transaction)
    : env_(env),
      transaction_(transaction),
      own_journal_(transaction != nullptr ? nullptr
                                          : std::make_unique<RollbackJournal>(
                                                env, DirectoryOf(db_path),
                                                TableLocation::FromPath(db_path).base, sync)),
      journal_(transaction != nullptr ? transaction->Journal(TableLocation::FromPath(db_path).base)
                                      : own_journal_.get()) {
    if (transaction_) transaction_->Attach(this);
}

FamilyFiles::~FamilyFiles() {
    if (transaction_ == nullptr) return;
    try {
        WritePending();
    } catch (const EngineError&) {
        transaction_->MarkFailed();
    }
    transaction_->Detach(this);
}

void FamilyFiles::WritePending() {
    if (dropped_) return;
    journal_->Flush();
    for (auto& [path, writer] : open_) writer->Flush();
}

void FamilyFiles::DropPending() {
    dropped_ = true;
    for (auto& [path, writer] : open_) writer->DropQueued();
}

uint64_t FamilyFiles::pending_bytes() const {
    uint64_t bytes = 0;
    for (const auto& [path, writer] : open_) bytes += writer->queued_bytes();
    return bytes;
}

FamilyFileWriter& FamilyFiles::Get(const std::string& path, bool create) {
    std::unique_ptr<FamilyFileWriter>& w = open_[path];
    if (w == nullptr) {
        const sys::OnFailure forget([&] { open_.erase(path); });
        w = std::make_unique<FamilyFileWriter>(env_, path, create);
    }
    return *w;
}

namespace {

// The order of a change:
//   1. open every existing file it writes, so that a file that cannot be
//      opened changes nothing, and queue every piece it writes;
//   2. write the rollback journal: the bytes those pieces overwrite, each
//      file's length, the files the change creates; sync it and its
//      directory entry;
//   3. create the new files, write every piece in place, cut the files
//      that shrink, sync each file;
//   4. remove the journal and sync the directory: the change stands.
// A failure in step 3 puts the saved bytes back at once; should that fail
// too, the journal stays and the next open of the table rolls it back.
// In a transaction, steps 2 and 3 wait (the pieces stay queued) until the
// editor goes, its budget is spent or the transaction commits, and nothing
// is synced nor the journal removed before the transaction's Commit.
void WriteChange(FamilyFiles* files, TableChange* change) {
    Transaction* transaction = files->transaction();
    RollbackJournal& journal = files->journal();
    FamilyFileWriter& db = files->Get(change->db_path, false);
    FamilyFileWriter* mb = nullptr;
    if (change->blobs != nullptr && change->blobs->dirty())
        mb = &files->Get(change->blobs->path(), false);
    if (change->indexes.size() > kMaxChangedFiles)
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"Table: " + change->db_path, "too many index files"});
    FamilyFileWriter* index_files[kMaxChangedFiles] = {};
    for (size_t i = 0; i < change->indexes.size(); ++i) {
        if (!change->indexes[i].create)
            index_files[i] = &files->Get(change->indexes[i].path, false);
    }

    // The new header goes with the blocks: every byte a change alters in it
    // lies in its first sector, next to block 1.
    db.Queue(0, std::move(change->db_header));
    for (uint16_t n : change->blocks->dirty())
        db.QueueBlock(change->header_size, n, change->blocks->BlockBytes(n), change->key);
    if (change->db_truncate_to) db.QueueTruncate(*change->db_truncate_to);
    if (mb) change->blobs->Flush(mb);
    for (size_t i = 0; i < change->indexes.size(); ++i) {
        if (index_files[i]) QueueImage(index_files[i], &change->indexes[i]);
    }

    if (DirectoryOf(db.path()) != journal.directory() &&
        DirectoryOf(change->db_path) != journal.directory()) {
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"Table: " + change->db_path,
                           "a transaction changes the tables of its own directory only"});
    }
    db.SaveOverwritten(&journal, NameOf(db.path()));
    if (mb) mb->SaveOverwritten(&journal, NameOf(mb->path()));
    for (size_t i = 0; i < change->indexes.size(); ++i) {
        if (index_files[i]) {
            index_files[i]->SaveOverwritten(&journal, NameOf(index_files[i]->path()));
        } else {
            journal.SaveCreated(NameOf(change->indexes[i].path));
        }
    }
    bool creates = false;
    for (const FileImage& image : change->indexes) creates = creates || image.create;
    // A transaction's change waits in memory, unless it makes a file or the
    // transaction's budget is spent.
    if (transaction != nullptr && !creates) {
        if (files->pending_bytes() > transaction->memory_budget()) files->WritePending();
        return;
    }
    journal.Flush();
    const bool sync = journal.sync() && transaction == nullptr;
    try {
        const auto finish = [&](FamilyFileWriter* w) {
            w->Flush();
            if (sync) w->Sync();
        };
        for (size_t i = 0; i < change->indexes.size(); ++i) {
            if (index_files[i] == nullptr) {
                index_files[i] = &files->Get(change->indexes[i].path, true);
                QueueImage(index_files[i], &change->indexes[i]);
            }
        }
        if (transaction != nullptr) {
            files->WritePending();
            return;
        }
        for (size_t i = 0; i < change->indexes.size(); ++i) finish(index_files[i]);
        if (mb) finish(mb);
        finish(&db);
        journal.End();
    } catch (const EngineError&) {
        // A transaction is undone whole, by its owner.
        if (transaction == nullptr) {
            try {
                journal.Undo();
            } catch (const EngineError&) {
                // Left for the next open of the table to roll back.
            }
        }
        throw;
    }
}

}  // namespace

void CommitChange(sys::Env* /*env*/, FamilyFiles* files, TableChange* change) {
    Transaction* transaction = files->transaction();
    if (transaction == nullptr) {
        WriteChange(files, change);
        return;
    }
    transaction->CheckOpen();
    try {
        WriteChange(files, change);
    } catch (const EngineError&) {
        // Part of the change may wait with the others: none of them is
        // written now, and only a rollback of the transaction is left.
        files->DropPending();
        transaction->MarkFailed();
        throw;
    }
}

}  // namespace diduriza::px
