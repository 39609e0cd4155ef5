#include "paradox/edit/family_commit.h"

#include <memory>

#include "paradox/edit/blob_store.h"
#include "paradox/edit/family_file_writer.h"
#include "paradox/edit/record_blocks.h"
#include "paradox/errors.h"
#include "paradox/format/db_format.h"
#include "paradox/status_error.h"
#include "system/env.h"
#include "system/path.h"
#include "system/scope_guard.h"

namespace diduriza::px {
namespace df = db_format;

namespace {

constexpr char kRebuildRequired = 1;
// The .PX and an X and a Y file for each of at most 255 secondary indexes.
constexpr size_t kMaxChangedFiles = 1 + 2 * 255;

void WriteImage(FamilyFileWriter* w, FileImage* image) {
    const auto header_size = static_cast<uint32_t>(image->header.size());
    if (!image->header_written) w->Queue(0, std::move(image->header));
    for (auto& [number, bytes] : image->blocks)
        w->QueueBlock(header_size, number, std::move(bytes), image->key);
    w->Flush();
    if (image->truncate_to) w->Truncate(*image->truncate_to);
}

}  // namespace

FamilyFiles::FamilyFiles(sys::Env* env) : env_(env) {}
FamilyFiles::~FamilyFiles() = default;

FamilyFileWriter& FamilyFiles::Get(const std::string& path, bool create) {
    std::unique_ptr<FamilyFileWriter>& w = open_[path];
    if (w == nullptr) {
        const sys::OnFailure forget([&] { open_.erase(path); });
        w = std::make_unique<FamilyFileWriter>(env_, path, create);
    }
    return *w;
}

// The order of a change:
//   1. open every file not yet open, so that a file that cannot be opened changes nothing;
//   2. set the .DB's "rebuild required" byte and sync: from here until step 4
//      the open refuses the table, whatever state a crash leaves;
//   3. write the data blocks, the blob file and the index files, and sync
//      each file;
//   4. sync the directory when an index file was made, write the .DB's new
//      header, which clears the flag, and sync.
// A failure after step 2 leaves the flag set (written again, as far as the
// system lets us, in case the failure was the clearing itself), so the table
// is refused rather than read half changed.
void CommitChange(sys::Env* env, FamilyFiles* files, TableChange* change) {
    FamilyFileWriter& db = files->Get(change->db_path, false);
    FamilyFileWriter* mb = nullptr;
    if (change->blobs != nullptr && change->blobs->dirty())
        mb = &files->Get(change->blobs->path(), false);
    FamilyFileWriter* index_files[kMaxChangedFiles];
    if (change->indexes.size() > kMaxChangedFiles)
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"Table: " + change->db_path, "too many index files"});
    for (size_t i = 0; i < change->indexes.size(); ++i)
        index_files[i] = &files->Get(change->indexes[i].path, change->indexes[i].create);

    const std::string flag_set(1, kRebuildRequired);
    db.WriteAt(df::kModifiedFlags1, flag_set);
    const sys::OnFailure keep_flag([&] {
        db.WriteAt(df::kModifiedFlags1, flag_set);
        db.Sync();
    });
    db.Sync();
    for (uint16_t n : change->blocks->dirty())
        db.QueueBlock(change->header_size, n, change->blocks->BlockBytes(n), change->key);
    db.Flush();
    if (change->db_truncate_to) db.Truncate(*change->db_truncate_to);
    db.Sync();
    if (mb) {
        change->blobs->Flush(mb);
        mb->Sync();
    }
    for (size_t i = 0; i < change->indexes.size(); ++i) {
        WriteImage(index_files[i], &change->indexes[i]);
        index_files[i]->Sync();
    }
    // An index file made by this change is on the disk before the flag
    // that guards the change goes.
    bool created = false;
    for (const FileImage& image : change->indexes) created = created || image.create;
    if (created) {
        std::string directory, name;
        sys::SplitPath(change->db_path, &directory, &name);
        const sys::Status s = env->SyncDirectory(directory.empty() ? "." : directory);
        if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, directory);
    }
    // The new header clears the flag in the same write: every byte a
    // change alters lies in its first sector.
    db.WriteAt(0, change->db_header);
    db.Sync();
}

}  // namespace diduriza::px
