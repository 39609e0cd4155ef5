#include "paradox/edit/table_editor.h"

#include <algorithm>

#include "paradox/bytes.h"
#include "paradox/cipher.h"
#include "paradox/edit/blob_store.h"
#include "paradox/edit/edited_tree.h"
#include "paradox/edit/family_commit.h"
#include "paradox/edit/family_file_writer.h"
#include "paradox/edit/index_images.h"
#include "paradox/edit/record_blocks.h"
#include "paradox/edit/transaction.h"
#include "paradox/family/change_recovery.h"
#include "paradox/family_name.h"
#include "paradox/field_codec.h"
#include "paradox/format/db_format.h"
#include "paradox/format/index_format.h"
#include "paradox/index_tree.h"
#include "paradox/key_compare.h"
#include "paradox/lock/lock_manager.h"
#include "paradox/status_error.h"
#include "paradox/table_impl.h"
#include "system/env.h"
#include "system/path.h"

namespace diduriza::px {
namespace df = db_format;

class TableEditor::Impl {
  public:
    Impl(const std::string& db_path, const OpenOptions& options);

    const TableInfo& info() const { return table_->Info(); }
    const RecordBlocks& blocks() const { return blocks_; }
    std::optional<uint64_t> Find(const Row& key) const;
    // The table's write lock for one change. Nested in a hold the caller
    // took first (a Post, a batch of rows), it is counted and costs nothing.
    WriteLock LockForChange() const {
        return LockManager::Instance().AcquireWrite(location_.Directory(), location_.base);
    }
    // Whether another process changed the table since this editor read it:
    // its header on disk is no longer the one the editor last wrote or read.
    bool ChangedOnDisk() const;
    // DBIERR_FILECORRUPT once a write failed: the editor writes no more.
    void CheckUsable() const;
    uint64_t Insert(const Row& row);
    uint64_t Update(uint64_t position, const Row& row);
    void Delete(uint64_t position);

  private:
    const FileHeader& header() const { return ImplOf(*table_)->db->header(); }
    // TABLEREADONLY when the .DB cannot be opened for writing.
    void RefuseReadOnly() const;
    void CheckPosition(uint64_t position) const;
    // The record's bytes but its blob fields (left blank); takes an
    // auto-increment value for a blank auto-increment field.
    std::string EncodeFixed(const Row& row, int32_t* auto_increment) const;
    // The bytes of the row's blob values (converted, read), by field; none
    // for a field that is not a blob or is blank. Reads and converts before
    // anything changes, so that a value that fails changes nothing.
    std::vector<std::optional<std::string>> BlobData(const Row& row) const;
    void StoreBlobs(const std::vector<std::optional<std::string>>& data, std::string* record);
    // The transaction's lock on the table, from its first change until it ends.
    void JoinTransaction() {
        if (transaction_ != nullptr) transaction_->Join(location_.base);
    }
    // Everything after this may leave memory ahead of the disk: a failure
    // from here on makes the editor refuse further writes.
    void BeginChange() { failed_ = true; }
    void ReleaseBlobs(const std::string& record);
    std::string_view KeyOf(std::string_view record) const {
        return record.substr(0, static_cast<size_t>(key_bytes_));
    }
    // First position whose key is not less than `key`; *equal when it is the key.
    uint64_t LowerBound(std::string_view key, bool* equal) const;
    void LoadSecondaries();
    // KEYVIOL when a unique secondary index has the record's values for
    // another record than `except`.
    void RefuseTakenUniqueValues(std::string_view record, std::string_view except) const;
    void Commit(int32_t auto_increment);
    // The change's files written with no reader reading.
    void WriteChange(TableChange* change);

    sys::Env* env_;
    Transaction* transaction_;
    FamilyFiles files_;
    TableLocation location_;  // as the editor was given it, for its locks
    TableLock lock_;
    // Held while the editor reads the table: never half of another's change.
    TableLock reading_;
    std::unique_ptr<Table> table_;
    RecordBlocks blocks_;
    std::unique_ptr<KeyComparer> primary_;
    std::unique_ptr<EditedTree> px_tree_;
    int key_bytes_ = 0;
    std::string db_head_;
    std::string px_path_;
    std::string px_head_;
    bool px_missing_ = false;
    FileHeader px_header_;
    std::vector<std::unique_ptr<MaintainedIndex>> secondaries_;
    std::unique_ptr<BlobStore> blobs_;
    int code_page_ = 0;
    int32_t auto_increment_ = 0;     // the last value handed out
    uint16_t committed_blocks_ = 0;  // blocks the .DB holds on disk
    bool failed_ = false;
};

namespace {

// The editor's open lock, taken once a whole-table change a dead process
// left half done is settled: the open lock would keep that recovery out.
TableLock SettleAndAcquireOpen(sys::Env* env, const std::string& directory,
                               const std::string& table) {
    RecoverInterruptedChanges(env, directory, table, &LockManager::Instance());
    return LockManager::Instance().AcquireOpen(directory, table);
}

// The blocks of a family file read through a handle of its own: the open's
// view of the file does not see the blocks the editor adds.
BlockFetch OwnBlockReader(sys::Env* env, const std::string& path, uint32_t header_size,
                          uint32_t block_size, uint32_t key) {
    std::unique_ptr<sys::File> file;
    const sys::Status s = env->Open(path, sys::OpenMode::kRead, &file);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, path);
    std::shared_ptr<sys::File> shared(std::move(file));
    return [shared, path, header_size, block_size, key](uint16_t n) {
        std::string block(block_size, '\0');
        size_t got = 0;
        const sys::Status r = shared->ReadAt(header_size + (n - uint64_t{1}) * block_size,
                                             block.data(), block_size, &got);
        if (!r.ok()) ThrowForStatus(r, DBIERR_READERR, path);
        if (key != 0) DecryptBlock(key, n, &block);
        return block;
    };
}

}  // namespace

TableEditor::Impl::Impl(const std::string& db_path, const OpenOptions& options)
    : env_(sys::EnvOrInstalled(options.env)),
      transaction_(options.transaction),
      files_(env_, db_path, options.sync, transaction_),
      location_(TableLocation::FromPath(db_path)),
      lock_(SettleAndAcquireOpen(env_, location_.Directory(), location_.base)),
      reading_(LockManager::Instance().AcquireRead(location_.Directory(), location_.base)),
      table_(Table::Open(db_path, options)),
      blocks_(header().record_size, static_cast<int>(header().block_size),
              info().keyed ? static_cast<size_t>(header().KeyBytes()) : 0) {
    Table::Impl* t = ImplOf(*table_);
    const FileHeader& h = header();
    RefuseReadOnly();
    db_head_ = t->db->ReadRaw(0, h.header_size);
    blocks_.Load(*t->db, t->chain,
                 OwnBlockReader(env_, t->db->path(), h.header_size, h.block_size, t->db->key()));
    committed_blocks_ = blocks_.file_blocks();
    code_page_ = t->decode.text_code_page;
    auto_increment_ = h.auto_increment;
    if (info().has_blob_fields)
        blobs_ = std::make_unique<BlobStore>(env_, t->blobs->path(), t->db->key());
    if (!info().keyed) {
        reading_.Release();
        return;
    }

    key_bytes_ = h.KeyBytes();
    primary_ = std::make_unique<KeyComparer>(DataKeyFields(h), std::vector<bool>{}, &SortOrderOf(h),
                                             false);
    if (t->px) {
        px_path_ = t->px->path();
        px_header_ = t->px->header();
        px_head_ = t->px->ReadRaw(0, px_header_.header_size);
        px_tree_ =
            std::make_unique<EditedTree>(key_bytes_, static_cast<int>(px_header_.block_size));
        px_tree_->Load(*t->px);
    } else {
        // No primary index: the first write makes one, over records put in
        // key order first (the chain need not be after the index was lost).
        px_missing_ = true;
        px_path_ = t->location.Member(MemberKind::kPrimaryIndex);
        px_head_ =
            NewPrimaryIndexHeader(h, MemberFileName(t->location.base, {MemberKind::kPrimaryIndex}),
                                  t->db->key(), env_->NowSeconds());
        px_header_ = ParseHeader(px_head_, px_head_.size(), FileKind::kPrimaryIndex, px_path_);
        std::vector<std::string> records;
        records.reserve(blocks_.record_count());
        blocks_.ForEach([&](uint16_t, std::string_view r) { records.emplace_back(r); });
        const auto less = [&](const std::string& a, const std::string& b) {
            return primary_->Compare(KeyOf(a), KeyOf(b)) < 0;
        };
        if (!std::is_sorted(records.begin(), records.end(), less)) {
            std::stable_sort(records.begin(), records.end(), less);
            blocks_.Repack(records);
        }
        px_tree_ =
            std::make_unique<EditedTree>(key_bytes_, static_cast<int>(px_header_.block_size));
        px_tree_->Rebuild(blocks_);
    }
    LoadSecondaries();
    reading_.Release();
}

void TableEditor::Impl::LoadSecondaries() {
    for (const IndexInfo& index : table_->Indexes()) {
        if (index.primary || !index.maintained || index.y_file.empty()) continue;
        // An index whose files cannot be read is left as it is: it stays
        // refused when chosen, rather than being rebuilt over unknown bytes.
        try {
            SecondaryFiles s;
            s.info = index;
            auto x =
                FamilyFile::Open(env_, index.x_file, FileKind::kSecondaryData, DBIERR_NOSUCHINDEX);
            auto y =
                FamilyFile::Open(env_, index.y_file, FileKind::kSecondaryTree, DBIERR_INDEXCORRUPT);
            s.x = x->header();
            s.y = y->header();
            s.x_head = x->ReadRaw(0, s.x.header_size);
            s.y_head = y->ReadRaw(0, s.y.header_size);
            size_t expected = static_cast<size_t>(key_bytes_) + 2;
            for (int f : index.fields)
                expected += static_cast<size_t>(header().fields[static_cast<size_t>(f)].bytes);
            // The Y tree's entries: the X key (all but the hint) and the entry tail.
            if (s.x.record_size != expected || s.x.RecordsPerBlock() < 1 ||
                s.y.record_size != expected - 2 + index_format::kEntryTailSize) {
                continue;
            }
            x->SetKey(s.x.Key());
            y->SetKey(s.y.Key());
            auto maintained = std::make_unique<MaintainedIndex>(std::move(s), header());
            // An index in step with the table is taken as it stands, read
            // as edits need its blocks; any other is laid out anew.
            bool attached = false;
            try {
                const std::optional<uint8_t> px_stamp =
                    px_missing_ ? std::nullopt
                                : std::optional<uint8_t>(GetU8(px_head_, df::kIndexStamp));
                attached = maintained->Attach(
                    *x, *y,
                    OwnBlockReader(env_, x->path(), x->header().header_size, x->header().block_size,
                                   x->key()),
                    blocks_.record_count(), px_stamp, GetU8(db_head_, df::kChangeCount2));
            } catch (const EngineError& e) {
                if (e.code() == DBIERR_READERR || e.code() == DBIERR_OSEACCES ||
                    e.code() == DBIERR_OSSHAREVIOL) {
                    throw;
                }
            }
            if (!attached) maintained->Build(blocks_);
            secondaries_.push_back(std::move(maintained));
        } catch (const EngineError& e) {
            // A damaged index is left out of date, as the engine leaves one;
            // one the file layer failed to read would be left so by chance.
            if (e.code() == DBIERR_READERR || e.code() == DBIERR_OSEACCES ||
                e.code() == DBIERR_OSSHAREVIOL) {
                throw;
            }
            continue;
        }
    }
}

bool TableEditor::Impl::ChangedOnDisk() const {
    // A transaction that holds the table keeps every other writer away, and
    // its own changes may wait in memory, ahead of the header on disk.
    if (transaction_ != nullptr && transaction_->Holds(location_.base)) return false;
    std::unique_ptr<sys::File> file;
    sys::Status s = env_->Open(info().path, sys::OpenMode::kRead, &file);
    std::string head(db_head_.size(), '\0');
    size_t got = 0;
    if (s.ok()) s = file->ReadAt(0, head.data(), head.size(), &got);
    if (!s.ok()) ThrowForStatus(s, DBIERR_READERR, info().path);
    head.resize(got);
    return ChangeMark(head) != ChangeMark(db_head_);
}

void TableEditor::Impl::RefuseReadOnly() const {
    try {
        FamilyFileWriter probe(env_, info().path, false);
    } catch (const EngineError& e) {
        if (e.code() != DBIERR_OSEACCES) throw;
        throw EngineError(DBIERR_TABLEREADONLY, {"Table: " + info().path});
    }
}

void TableEditor::Impl::CheckUsable() const {
    if (failed_) {
        throw EngineError(DBIERR_FILECORRUPT, {"Table: " + info().path,
                                               "an earlier write failed; open the table again"});
    }
}

void TableEditor::Impl::CheckPosition(uint64_t position) const {
    if (position >= blocks_.record_count()) {
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"Table: " + info().path, "no record " + std::to_string(position)});
    }
}

std::string TableEditor::Impl::EncodeFixed(const Row& row, int32_t* auto_increment) const {
    const FileHeader& h = header();
    if (row.size() != h.fields.size()) {
        throw EngineError(
            DBIERR_INVALIDPARAM,
            {"Table: " + info().path, "the row has " + std::to_string(row.size()) + " values for " +
                                          std::to_string(h.fields.size()) + " fields"});
    }
    std::string record(h.record_size, '\0');
    for (size_t i = 0; i < h.fields.size(); ++i) {
        const FieldDesc& f = h.fields[i];
        if (IsBlobType(f.type)) continue;
        Value v = row[i];
        if (f.type == FieldType::kAutoInc) {
            if (v.is_null()) {
                v = Value::Integer(FieldType::kAutoInc, ++*auto_increment);
            } else if (v.kind() == Value::Kind::kInteger && v.integer() > *auto_increment &&
                       v.integer() <= INT32_MAX) {
                *auto_increment = static_cast<int32_t>(v.integer());
            }
        }
        record.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes),
                       EncodeField(f, v, code_page_, info().fields[i].name));
    }
    return record;
}

std::vector<std::optional<std::string>> TableEditor::Impl::BlobData(const Row& row) const {
    const FileHeader& h = header();
    std::vector<std::optional<std::string>> data(h.fields.size());
    for (size_t i = 0; i < h.fields.size(); ++i) {
        const FieldDesc& f = h.fields[i];
        if (IsBlobType(f.type) && !row[i].is_null())
            data[i] = BlobValueBytes(f, row[i], code_page_, info().fields[i].name);
    }
    return data;
}

void TableEditor::Impl::StoreBlobs(const std::vector<std::optional<std::string>>& data,
                                   std::string* record) {
    const FileHeader& h = header();
    for (size_t i = 0; i < h.fields.size(); ++i) {
        if (!data[i]) continue;
        const FieldDesc& f = h.fields[i];
        record->replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes),
                        blobs_->Store(*data[i], f.type, f.bytes));
    }
}

void TableEditor::Impl::ReleaseBlobs(const std::string& record) {
    if (!blobs_) return;
    for (const FieldDesc& f : header().fields) {
        if (IsBlobType(f.type))
            blobs_->Release(std::string_view(record).substr(static_cast<size_t>(f.offset),
                                                            static_cast<size_t>(f.bytes)));
    }
}

uint64_t TableEditor::Impl::LowerBound(std::string_view key, bool* equal) const {
    return blocks_.LowerBound(key, *primary_, equal);
}

void TableEditor::Impl::RefuseTakenUniqueValues(std::string_view record,
                                                std::string_view except) const {
    for (const auto& index : secondaries_) {
        if (index->Taken(record, except)) {
            throw EngineError(DBIERR_KEYVIOL,
                              {"Table: " + info().path, "a unique index holds these values"});
        }
    }
}

std::optional<uint64_t> TableEditor::Impl::Find(const Row& key) const {
    if (!primary_)
        throw EngineError(DBIERR_NOTINDEXED, {"Table: " + info().path, "the table has no key"});
    const FileHeader& h = header();
    if (key.size() != h.key_fields) {
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"Table: " + info().path, "a key needs one value per key field"});
    }
    std::string bytes;
    for (size_t i = 0; i < key.size(); ++i)
        bytes += EncodeField(h.fields[i], key[i], code_page_, info().fields[i].name);
    bool equal = false;
    const uint64_t at = LowerBound(bytes, &equal);
    return equal ? std::optional<uint64_t>(at) : std::nullopt;
}

uint64_t TableEditor::Impl::Insert(const Row& row) {
    CheckUsable();
    JoinTransaction();
    int32_t counter = auto_increment_;
    std::string record = EncodeFixed(row, &counter);
    uint64_t position = blocks_.record_count();
    if (primary_) {
        bool taken = false;
        position = LowerBound(KeyOf(record), &taken);
        if (taken) throw EngineError(DBIERR_KEYVIOL, {"Table: " + info().path});
    }
    RefuseTakenUniqueValues(record, {});
    const auto blob_data = BlobData(row);
    BeginChange();
    if (blobs_) StoreBlobs(blob_data, &record);
    blocks_.Insert(position, record);
    for (const auto& index : secondaries_) index->Add(record, blocks_.BlockOf(position));
    Commit(counter);
    return position;
}

uint64_t TableEditor::Impl::Update(uint64_t position, const Row& row) {
    CheckUsable();
    CheckPosition(position);
    JoinTransaction();
    int32_t counter = auto_increment_;
    std::string record = EncodeFixed(row, &counter);
    const std::string old = blocks_.At(position);
    // Compared as the index orders keys: bytes after an Alpha value's end
    // may differ without the key changing.
    const bool moves = primary_ && primary_->Compare(KeyOf(record), KeyOf(old)) != 0;
    if (moves) {
        bool taken = false;
        (void)LowerBound(KeyOf(record), &taken);
        if (taken) throw EngineError(DBIERR_KEYVIOL, {"Table: " + info().path});
    }
    RefuseTakenUniqueValues(record, old);
    const auto blob_data = BlobData(row);
    BeginChange();
    ReleaseBlobs(old);
    if (blobs_) StoreBlobs(blob_data, &record);
    for (const auto& index : secondaries_) index->Remove(old);
    if (moves) {
        blocks_.Erase(position);
        bool taken = false;
        position = LowerBound(KeyOf(record), &taken);
        blocks_.Insert(position, record);
    } else {
        blocks_.Replace(position, record);
    }
    for (const auto& index : secondaries_) index->Add(record, blocks_.BlockOf(position));
    Commit(counter);
    return position;
}

void TableEditor::Impl::Delete(uint64_t position) {
    CheckUsable();
    CheckPosition(position);
    JoinTransaction();
    BeginChange();
    const std::string old = blocks_.At(position);
    ReleaseBlobs(old);
    for (const auto& index : secondaries_) index->Remove(old);
    blocks_.Erase(position);
    Commit(auto_increment_);
}

void TableEditor::Impl::Commit(int32_t auto_increment) {
    const FileHeader& h = header();
    PatchChainCounts(&db_head_, static_cast<uint32_t>(blocks_.record_count()),
                     static_cast<uint16_t>(blocks_.block_count()), blocks_.file_blocks(),
                     blocks_.first_block(), blocks_.last_block(), blocks_.first_free());
    PutU32LE(&db_head_, df::kAutoIncrement, static_cast<uint32_t>(auto_increment));
    // The change count goes up with every data change; index files copy it.
    // Below 2 the index counts as out of date, so a wrap skips 0 and 1.
    auto stamp = static_cast<uint8_t>(GetU8(db_head_, df::kChangeCount1) + 1);
    if (stamp < 2) stamp = 2;
    db_head_[df::kChangeCount1] = static_cast<char>(stamp);
    db_head_[df::kModifiedFlags1] = 0;

    TableChange change;
    change.db_path = info().path;
    change.db_header = db_head_;
    change.header_size = h.header_size;
    change.key = ImplOf(*table_)->db->key();
    change.blocks = &blocks_;
    if (blocks_.file_blocks() < committed_blocks_) {
        change.db_truncate_to =
            h.header_size + static_cast<uint64_t>(h.block_size) * blocks_.file_blocks();
    }
    change.blobs = blobs_.get();
    if (primary_) {
        px_tree_->Apply(blocks_);
        FileImage px = px_tree_->Image(px_head_, stamp, px_header_.Key());
        px.path = px_path_;
        px.create = px_missing_;
        px_head_ = px.header;
        change.indexes.push_back(std::move(px));
        for (const auto& index : secondaries_) {
            index->RefreshHints(blocks_);
            for (FileImage& image : index->Images(GetU8(db_head_, df::kChangeCount2), stamp)) {
                change.indexes.push_back(std::move(image));
            }
        }
    }
    WriteChange(&change);
    if (px_tree_) px_tree_->Written();
    px_missing_ = false;
    blocks_.ClearDirty();
    for (const auto& index : secondaries_) index->Written();
    if (blobs_) blobs_->ClearDirty();
    auto_increment_ = auto_increment;
    committed_blocks_ = blocks_.file_blocks();
    failed_ = false;
}

void TableEditor::Impl::WriteChange(TableChange* change) {
    WriteLock write = LockForChange();
    write.ExcludeReaders();
    CommitChange(env_, &files_, change);
}

TableEditor::TableEditor(std::unique_ptr<Impl> impl, std::string db_path, OpenOptions options)
    : impl_(std::move(impl)), db_path_(std::move(db_path)), options_(std::move(options)) {}

WriteLock TableEditor::LockForChange(bool by_position) {
    // An editor whose write failed stays refused, also where the table was
    // put back meanwhile: reading it again is the caller's open.
    impl_->CheckUsable();
    WriteLock write = impl_->LockForChange();
    if (!impl_->ChangedOnDisk()) return write;
    // Another process changed the table since this editor read it: read it
    // again, under the lock, before anything is written over its change.
    impl_ = std::make_unique<Impl>(db_path_, options_);
    if (by_position) {
        throw EngineError(DBIERR_RECNOTFOUND,
                          {"Table: " + impl_->info().path,
                           "the table was changed by another user; find the record again"});
    }
    return write;
}
TableEditor::~TableEditor() = default;

std::unique_ptr<TableEditor> TableEditor::Open(const std::string& db_path,
                                               const OpenOptions& options) {
    return std::unique_ptr<TableEditor>(
        new TableEditor(std::make_unique<Impl>(db_path, options), db_path, options));
}

const TableInfo& TableEditor::Info() const {
    return impl_->info();
}
uint64_t TableEditor::RecordCount() const {
    return impl_->blocks().record_count();
}
std::string TableEditor::RecordBytes(uint64_t position) const {
    return impl_->blocks().At(position);
}
std::optional<uint64_t> TableEditor::Find(const Row& key) const {
    return impl_->Find(key);
}
uint64_t TableEditor::Insert(const Row& row) {
    const WriteLock write = LockForChange(false);
    return impl_->Insert(row);
}
uint64_t TableEditor::Update(uint64_t position, const Row& row) {
    const WriteLock write = LockForChange(true);
    return impl_->Update(position, row);
}
void TableEditor::Delete(uint64_t position) {
    const WriteLock write = LockForChange(true);
    impl_->Delete(position);
}

}  // namespace diduriza::px
