/*
 * Turns rows or stored records into the files of one table, the data placed first and each
 * secondary index sorted on its own. AddRow encodes a row for AddRecord, which stores the blobs,
 * notes the autoincrement value and calls Accept; from there a record waits in the primary sort,
 * goes through the order check or is placed directly. Place fixes its block and slot and feeds the
 * index sorters, so the index files can be written only in Finish, once the last record has its
 * place. Finish is called once, after the last row; until it succeeds, the destructor deletes the
 * files.
 */
#include "paradox/write/bulk_writer.h"


#include "paradox/bytes.h"
#include "paradox/collation/sort_order.h"
#include "paradox/errors.h"
#include "paradox/field_codec.h"
#include "paradox/index_tree.h"
#include "paradox/key_compare.h"
#include "paradox/write/blob_writer.h"
#include "paradox/write/data_file_writer.h"
#include "paradox/write/index_files.h"
#include "paradox/family/order_key.h"
#include "paradox/family/record_sorter.h"
#include "system/env.h"
#include "system/path.h"
#include "system/scope_guard.h"

namespace diduriza::px {

namespace {

// Change stamps a freshly written family carries: the .DB's header count
// (at least 2, or other programs call the index out of date) and structure
// count, copied into the index files as they expect (X 0x2E = DB 0x2E,
// X 0x2F = PX 0x2C, Y 0x2C = X 0x2D).
constexpr uint8_t kHeaderChangeCount = 2;
constexpr uint8_t kStructureChangeCount = 1;
constexpr uint8_t kSecondaryOwnStamp = 0xFF;

}  // namespace

// One secondary index while records arrive. tuple numbers the records placed, from 1; the layout
// is a copy of its own, whose header Finish stamps.
struct BulkWriter::IndexState {
    IndexState(const IndexLayout& l, const collation::SortOrder* sort, sys::Env* env,
               const std::string& dir, size_t budget, TempSeal seal)
        : layout(l), sorter(IndexSorter(l, sort, env, dir, budget, seal)) {}

    IndexLayout layout;
    std::unique_ptr<RecordSorter> sorter;
    uint32_t tuple = 0;
};

BulkWriter::BulkWriter(TableLocation files, FamilyLayout layout, const BulkOptions& options)
    : env_(sys::EnvOrInstalled(options.env)),
      files_(std::move(files)),
      layout_(std::move(layout)),
      options_(options),
      auto_increment_(layout_.db.auto_increment) {
    const collation::SortOrder& sort = SortOrderOf(layout_.db);
    sort_order_ = &sort;
    const bool sorts =
        layout_.db.key_fields > 0 && !options_.keys_in_order && !options_.keys_said_in_order;
    // Records said to be in order keep the share of the sort they may fall
    // back to: what the indexes hold is the same whichever way it goes.
    const bool may_sort = sorts || (layout_.db.key_fields > 0 && options_.keys_said_in_order);
    // The budget is split evenly: a keyed table with 3 indexes and 64 MiB has 4 shares of 16 MiB,
    // or 3 larger ones when keys_in_order alone rules the primary sort out. The floor of 1 keeps
    // an unkeyed table without indexes from dividing by zero.
    const size_t shares = std::max<size_t>(layout_.indexes.size() + (may_sort ? 1 : 0), 1);
    const size_t share = options_.memory_budget / shares;
    const TempSeal seal = TempSealFor(layout_.key);
    {
        // The destructor does not run for a constructor that throws, so this guard cleans up in
        // its place. The status of Delete is dropped because some of the files may not exist yet.
        const sys::OnFailure remove([&] {
            blobs_.reset();
            for (const std::string& f : Files()) (void)env_->Delete(f);
        });
        if (layout_.has_blobs)
            blobs_ = std::make_unique<BlobWriter>(env_, files_.Member(MemberKind::kBlobs), layout_.key);
        if (sorts) {
            primary_sort_ = MakeKeySorter(env_, files_.directory, layout_.db.record_size,
                                          DataKeyFields(layout_.db), {}, &sort, false, share, seal);
        }
        for (const IndexLayout& index : layout_.indexes) {
            indexes_.push_back(
                std::make_unique<IndexState>(index, &sort, env_, files_.directory, share, seal));
        }
        data_ = std::make_unique<DataFileWriter>(env_, files_.MainFile(), layout_.db, layout_.key);
    }
}

BulkWriter::~BulkWriter() {
    if (finished_) return;
    // The writers are let go before the files they write are deleted.
    blobs_.reset();
    data_.reset();
    for (const std::string& f : Files()) (void)env_->Delete(f);
}

// The names follow from the layout alone, whether or not the files exist, so cleanup can ask for
// them at any stage. A keyed table with two indexes and blobs gives 7: the .DB, the .PX, two pairs
// of X and Y, and the .MB.
std::vector<std::string> BulkWriter::Files() const {
    std::vector<std::string> files = {files_.MainFile()};
    if (layout_.db.key_fields > 0) files.push_back(files_.Member(MemberKind::kPrimaryIndex));
    for (const IndexLayout& index : layout_.indexes) {
        files.push_back(files_.Member(index.x_member));
        files.push_back(files_.Member(index.x_member.Tree()));
    }
    if (layout_.has_blobs) files.push_back(files_.Member(MemberKind::kBlobs));
    return files;
}

std::string EncodeRow(const FamilyLayout& layout, const std::vector<Value>& row,
                      int32_t* auto_increment, std::vector<std::string>* blobs) {
    const FileHeader& db = layout.db;
    if (row.size() != db.fields.size()) {
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"a row of " + std::to_string(row.size()) + " values for " +
                           std::to_string(db.fields.size()) + " fields"});
    }
    std::string record;
    record.reserve(db.record_size);
    blobs->clear();
    for (size_t i = 0; i < row.size(); ++i) {
        const FieldDesc& f = db.fields[i];
        const std::string& name = layout.field_names_utf8[i];
        if (IsBlobType(f.type)) {
            // Each blob field adds an entry, since AddRecord matches blobs to fields by position;
            // the zero bytes keep the fields after it at their offsets.
            blobs->push_back(BlobValueBytes(f, row[i], layout.code_page, name));
            record.append(static_cast<size_t>(f.bytes), '\0');
        } else if (f.type == FieldType::kAutoInc && row[i].is_null()) {
            // Raised before use: a counter at 41 gives the row 42. It stays raised if a later
            // field throws.
            record +=
                EncodeField(f, Value::Integer(f.type, ++*auto_increment), layout.code_page, name);
        } else {
            record += EncodeField(f, row[i], layout.code_page, name);
        }
    }
    return record;
}

void BulkWriter::AddRow(const std::vector<Value>& row) {
    // Counting on a copy means a row that fails to encode uses up no value. auto_increment_ itself
    // moves in NoteAutoIncrement, which reads the number back from the record.
    int32_t next_auto = auto_increment_;
    std::vector<std::string> blob_bytes;
    const std::string record = EncodeRow(layout_, row, &next_auto, &blob_bytes);
    AddRecord(record, blob_bytes);
}

void BulkWriter::AddRecord(std::string_view stored, const std::vector<std::string>& blobs) {
    const FileHeader& db = layout_.db;
    if (stored.size() != db.record_size) {
        throw EngineError(DBIERR_INVALIDPARAM, {"a record of " + std::to_string(stored.size()) +
                                                " bytes for " + std::to_string(db.record_size)});
    }
    // With no blob fields the caller's bytes go on uncopied, and the blobs argument is not looked
    // at.
    if (!layout_.has_blobs) {
        NoteAutoIncrement(stored);
        Accept(stored);
        return;
    }
    std::string& record = blob_record_;
    record.assign(stored);
    size_t blob = 0;
    for (const FieldDesc& f : db.fields) {
        if (IsBlobType(f.type)) {
            // A list shorter than the number of blob fields leaves the remaining ones blank;
            // surplus entries are ignored.
            const std::string_view bytes =
                blob < blobs.size() ? std::string_view(blobs[blob]) : std::string_view();
            ++blob;
            // Blobs are stored before the key is compared, so a record that ends in violations_
            // carries references into the new .MB as well.
            record.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.bytes),
                           blobs_->Add(bytes, f.type, f.bytes));
        }
    }
    NoteAutoIncrement(record);
    Accept(record);
}

void BulkWriter::NoteAutoIncrement(std::string_view record) {
    for (const FieldDesc& f : layout_.db.fields) {
        if (f.type != FieldType::kAutoInc) continue;
        const std::string_view v = record.substr(static_cast<size_t>(f.offset), 4);
        // Four zero bytes are a blank, not a number. The counter only rises: at 10, a record
        // holding 7 leaves it alone and one holding 12 makes it 12. AddRecord calls this before
        // Accept, so records refused for their key count too.
        if (!AllZero(v))
            auto_increment_ = std::max(auto_increment_, static_cast<int32_t>(DecodeDataInteger(v)));
    }
}

void BulkWriter::Accept(std::string_view record) {
    // Nothing is placed yet on this path: key_violations() and records_written() do not reflect
    // these records until Finish drains the sort.
    if (primary_sort_) {
        primary_sort_->Add(record);
    } else if ((options_.keys_in_order || options_.keys_said_in_order) &&
               layout_.db.key_fields > 0) {
        AcceptInOrder(record);
    } else {
        Place(record);
    }
}

// The one check of a sorted input and the sorted path share: a key equal to
// the one before is a key violation.
void BulkWriter::AcceptInOrder(std::string_view record) {
    if (!primary_) {
        const FileHeader& db = layout_.db;
        primary_ = std::make_unique<KeyComparer>(DataKeyFields(db), std::vector<bool>{},
                                                 &SortOrderOf(db), false);
    }
    if (have_previous_) {
        // With keys 3, 5, 5, 4 the first two are placed, the second 5 goes to violations_ without
        // a slot or index records, and the 4 ends the write.
        const int c = primary_->Compare(previous_key_, record);
        if (c == 0) {
            violations_.emplace_back(record);
            return;
        }
        // A type of its own lets BuildFamily tell this from other errors and run the fill again
        // with a writer that sorts.
        if (c > 0 && options_.keys_said_in_order)
            throw KeysOutOfOrder(files_.MainFile() + ": a record below the one before");
        if (c > 0) {
            throw EngineError(DBIERR_INVALIDPARAM,
                              {"File: " + files_.MainFile(), "records given out of key order"});
        }
    }
    Place(record);
    // The whole record is kept, because the comparer takes its key fields from a record; it is
    // copied since the view's bytes may be reused for the next one.
    previous_key_.assign(record);
    have_previous_ = true;
}

// A record's place is final here: its block and slot go into every X record.
void BulkWriter::Place(std::string_view record) {
    uint16_t block = 0, slot = 0;
    data_->Add(record, &block, &slot);
    ++written_;
    const FileHeader& db = layout_.db;
    for (auto& index : indexes_) {
        // Every index counts once per placed record, so a record has the same number in all of
        // them.
        MakeXRecord(db, index->layout, *sort_order_, record, block, slot, ++index->tuple,
                    &x_record_);
        index->sorter->Add(x_record_);
    }
}

// Takes its records from the index's sorter, so it must follow the last Place.
void BulkWriter::WriteIndex(IndexState* index, uint32_t now) {
    IndexLayout& l = index->layout;
    WriteIndexFiles(env_, files_.Member(l.x_member), files_.Member(l.x_member.Tree()), &l,
                    index->sorter.get(), sort_order_, layout_.key, now);
}

// The order of the writes: every file of the family is complete and synced
// before Finish returns, and all of them carry a base name no table has, so a
// failure at any point leaves the destination untouched (the caller then
// deletes these files); only InstallFamily makes them the table.
void BulkWriter::Finish() {
    const uint32_t now = env_->NowSeconds();
    FileHeader& db = layout_.db;
    // Draining comes first because it places the sorted records, which fills both the data blocks
    // and the index sorters that the steps below use up. The sorter is released before the index
    // files are written.
    if (primary_sort_) {
        std::string record;
        while (primary_sort_->Next(&record)) AcceptInOrder(record);
        primary_sort_.reset();
    }
    // Set before data_->Finish, which writes this header.
    db.change_count1 = kHeaderChangeCount;
    db.change_count2 = kStructureChangeCount;
    db.auto_increment = auto_increment_;
    std::vector<TreeEntry> leaves = data_->Finish(&db, now);
    uint8_t primary_stamp = db.change_count1;
    if (db.key_fields > 0) {
        layout_.px.index_stamp = db.change_count1;
        primary_stamp = layout_.px.index_stamp;
        WriteTree(env_, files_.Member(MemberKind::kPrimaryIndex), &layout_.px, layout_.key, std::move(leaves), now);
    }
    // The stamps form a chain: the .DB's count of 2 becomes the .PX's index_stamp, and each X
    // carries it as change_count1 and primary_stamp_copy beside its own 0xFF.
    for (auto& index : indexes_) {
        FileHeader& x = index->layout.x;
        x.index_stamp = kSecondaryOwnStamp;
        x.change_count1 = db.change_count1;
        x.change_count2 = db.change_count2;
        x.primary_stamp_copy = primary_stamp;
        WriteIndex(index.get(), now);
    }
    if (blobs_) blobs_->Finish();
    // Set last, so that an exception from any write above leaves the files to the destructor.
    finished_ = true;
}

}  // namespace diduriza::px
