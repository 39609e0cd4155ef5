/*
 * Holds the records of a secondary index as key-ordered blocks and turns their changes into file
 * images. The index starts from Attach() when its files agree with the table, or from Build() when
 * they do not; Add(), Remove() and RefreshHints() then follow the table's edits. Those touch only
 * the X blocks: the Y tree catches up in Images(). Written() makes the imaged state the base that
 * the next change is measured from.
 */
#include "paradox/edit/index_images.h"

#include <algorithm>

#include "paradox/bytes.h"
#include "paradox/chain.h"
#include "paradox/problem.h"
#include "paradox/edit/data_block.h"
#include "paradox/format/db_format.h"
#include "paradox/format/index_format.h"
#include "paradox/index_tree.h"
#include "paradox/write/header_encoder.h"

namespace diduriza::px {
namespace df = db_format;

// Overwrites fields in place, so h must already hold a whole header; its other bytes stay as they
// are.
void PatchChainCounts(std::string* h, uint32_t records, uint16_t blocks, uint16_t file_blocks,
                      uint16_t first, uint16_t last, uint16_t first_free) {
    PutU32LE(h, df::kNumRecords, records);
    PutU16LE(h, df::kBlocksInUse, blocks);
    PutU16LE(h, df::kFileBlocks, file_blocks);
    PutU16LE(h, df::kMaxBlocksCopy, file_blocks);
    PutU16LE(h, df::kFirstBlock, first);
    PutU16LE(h, df::kLastBlock, last);
    PutU16LE(h, df::kFirstFreeBlock, first_free);
}

std::string NewPrimaryIndexHeader(const FileHeader& table, const std::string& stored_name,
                                  uint32_t key, uint32_t now) {
    FileHeader px;
    px.kind = FileKind::kPrimaryIndex;
    px.file_type = df::kFileTypePrimaryIndex;
    px.version = table.version;
    px.level = table.level;
    px.has_extension = false;
    px.fields = DataKeyFields(table);
    px.record_size = static_cast<uint16_t>(table.KeyBytes() + index_format::kEntryTailSize);
    px.block_size = table.block_size;
    px.table_name = stored_name;
    px.sort_order = table.sort_order;
    px.code_page = table.code_page;
    px.encryption1 = key;
    px.index_root = 1;
    px.auto_increment = 1;
    return EncodeHeader(px, now);
}

namespace {

std::vector<FieldDesc> IndexedFields(const SecondaryFiles& files) {
    // The key of an X record is the indexed fields and then the primary key. With two indexed
    // fields and a one-field primary key, three fields are cut to two; the minimum keeps resize
    // from adding empty ones.
    std::vector<FieldDesc> keys = DataKeyFields(files.x);
    keys.resize(std::min(keys.size(), files.info.fields.size()));
    return keys;
}

}  // namespace

// The members are built in the order the class declares them, so files_ is filled before the
// comparers and blocks that read it; the parameter is moved from by then. table_ is a reference,
// so the table's header must outlive the index.
MaintainedIndex::MaintainedIndex(SecondaryFiles files, const FileHeader& table)
    : files_(std::move(files)),
      table_(table),
      order_(DataKeyFields(files_.x), files_.info.descending_fields, &SortOrderOf(table),
             files_.info.case_insensitive),
      fields_only_(IndexedFields(files_), files_.info.descending_fields, &SortOrderOf(table),
                   files_.info.case_insensitive),
      key_bytes_(static_cast<size_t>(order_.key_bytes())),
      field_bytes_(static_cast<size_t>(fields_only_.key_bytes())),
      x_(files_.x.record_size, static_cast<int>(files_.x.block_size), key_bytes_),
      y_(static_cast<int>(key_bytes_), static_cast<int>(files_.y.block_size)) {}

// The indexed fields lead the key, so records that share their values lie side by side and the
// scan can stop at the first that differs. An empty `except` makes one such record enough.
bool MaintainedIndex::Taken(std::string_view table_record, std::string_view except) const {
    if (!files_.info.unique) return false;
    const std::string x = XRecord(table_record, 0);
    const std::string_view fields = std::string_view(x).substr(0, field_bytes_);
    const std::string other = except.empty() ? std::string() : XRecord(except, 0);
    // The first record with these values or after them; the ones with them follow it.
    bool equal = false;
    for (uint64_t i = x_.LowerBound(fields, fields_only_, &equal); i < x_.record_count(); ++i) {
        const std::string at = x_.At(i);
        if (fields_only_.Compare(std::string_view(at).substr(0, field_bytes_), fields) != 0) break;
        // The same whole key means the record is `except` itself, which an update may keep or
        // replace.
        if (other.empty() || Key(at) != Key(other)) return true;
    }
    return false;
}

// A 10-byte indexed field and a 4-byte primary key give 10 + 4 + 2 = 16 bytes, the last two being
// the block hint. The primary key is copied from the front of the table record. The hint lies
// outside the key, so callers that only search pass 0.
std::string MaintainedIndex::XRecord(std::string_view r, uint16_t block) const {
    std::string x;
    for (int f : files_.info.fields) {
        const FieldDesc& fd = table_.fields[static_cast<size_t>(f)];
        x.append(r.substr(static_cast<size_t>(fd.offset), static_cast<size_t>(fd.bytes)));
    }
    x.append(r.substr(0, static_cast<size_t>(table_.KeyBytes())));
    x += EncodeDataInteger(block, 2);
    return x;
}

uint64_t MaintainedIndex::Position(std::string_view x_record, bool* equal) const {
    return x_.LowerBound(Key(x_record), order_, equal);
}

bool MaintainedIndex::Attach(const FamilyFile& x, const FamilyFile& y, BlockFetch reader,
                             uint64_t table_records, std::optional<uint8_t> px_stamp,
                             uint8_t db_stamp2) {
    // The X header carries copies of a .DB and a .PX stamp, and the Y header one of an X stamp. A
    // difference in one of them means that a file was written without the others.
    const FileHeader& xh = x.header();
    if (!px_stamp || xh.num_records != table_records ||
        GetU8(files_.x_head, df::kChangeCount2) != db_stamp2 ||
        GetU8(files_.x_head, df::kPrimaryStampCopy) != *px_stamp ||
        GetU8(files_.y_head, df::kIndexStamp) != GetU8(files_.x_head, df::kChangeCount1)) {
        return false;
    }
    Findings findings;
    const Chain chain = WalkChain(x, &findings);
    // The tree is checked against the chain, so only a chain without findings is worth checking it
    // with. Nothing is loaded before both checks pass, which keeps a refused index unchanged.
    if (findings.empty()) CheckIndexTree(y, x, chain, order_, &findings);
    if (!findings.empty()) return false;
    x_.Load(x, chain, std::move(reader));
    y_.Load(y);
    return true;
}

void MaintainedIndex::Build(const RecordBlocks& data) {
    std::vector<std::string> sorted;
    sorted.reserve(data.record_count());
    // Sorted on sort keys made once per record, not per comparison.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(data.record_count());
    data.ForEach([&](uint16_t block, std::string_view r) {
        sorted.push_back(XRecord(r, block));
        // The second value is the record's place in `sorted`. Without a collation the sort key
        // stays empty and the comparison below goes back to the record through that place.
        keys.emplace_back(order_.collated() ? order_.SortKey(Key(sorted.back())) : std::string(),
                          keys.size());
    });
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (order_.collated()) return a.first < b.first;
        return order_.Compare(Key(sorted[a.second]), Key(sorted[b.second])) < 0;
    });
    std::vector<std::string> in_order;
    in_order.reserve(sorted.size());
    for (const auto& k : keys) in_order.push_back(std::move(sorted[k.second]));
    sorted = std::move(in_order);
    // A new object instead of the old blocks: Repack() then numbers from 1, and no block is read
    // from the X file again.
    x_ = RecordBlocks(files_.x.record_size, static_cast<int>(files_.x.block_size), key_bytes_);
    x_.Repack(sorted);
}

// Uniqueness is not checked here; Taken() answers that beforehand.
void MaintainedIndex::Add(std::string_view table_record, uint16_t block) {
    std::string x = XRecord(table_record, block);
    bool equal = false;
    const uint64_t at = Position(x, &equal);
    x_.Insert(at, std::move(x));
}

// Needs the record with its old values, since the key is made from them. A key that is not found
// changes nothing.
void MaintainedIndex::Remove(std::string_view table_record) {
    bool equal = false;
    const uint64_t at = Position(XRecord(table_record, 0), &equal);
    if (equal) x_.Erase(at);
}

void MaintainedIndex::RefreshHints(const RecordBlocks& data) {
    for (uint16_t n : data.moved()) {
        data.ForEachIn(n, [&](std::string_view r) {
            std::string x = XRecord(r, n);
            bool equal = false;
            const uint64_t at = Position(x, &equal);
            // The hint is no part of the key, so replacing the record keeps the order. Records
            // whose hint is already right are skipped, which leaves their X blocks clean.
            if (equal && x_.At(at) != x) x_.Replace(at, std::move(x));
        });
    }
}

// The X blocks stay dirty here; Written() clears them once the files are on disk.
std::vector<FileImage> MaintainedIndex::Images(uint8_t db_stamp2, uint8_t px_stamp) {
    FileImage x;
    x.path = files_.info.x_file;
    x.header = files_.x_head;
    x.key = files_.x.Key();
    for (uint16_t n : x_.dirty()) x.blocks.emplace_back(n, x_.BlockBytes(n));
    // The first write cuts the file to its blocks; later ones only what an
    // emptied X file gave up.
    if (!x_file_blocks_ || x_.file_blocks() < *x_file_blocks_) {
        // If five blocks were written last time and the index is now empty, file_blocks() is 0 and
        // the file is cut to its header.
        x.truncate_to =
            x.header.size() + static_cast<uint64_t>(files_.x.block_size) * x_.file_blocks();
    }
    PatchChainCounts(&x.header, static_cast<uint32_t>(x_.record_count()),
                     static_cast<uint16_t>(x_.block_count()), x_.file_blocks(), x_.first_block(),
                     x_.last_block(), x_.first_free());
    // The stamps that Attach() compares when the files are next taken as they stand.
    x.header[df::kChangeCount2] = static_cast<char>(db_stamp2);
    x.header[df::kPrimaryStampCopy] = static_cast<char>(px_stamp);

    // Must come before the tree's image is made, or the Y file would describe the X blocks of the
    // previous write.
    y_.Apply(x_);
    FileImage y = y_.Image(files_.y_head, GetU8(files_.x_head, df::kChangeCount1), files_.y.Key());
    y.path = files_.info.y_file;
    return {std::move(x), std::move(y)};
}

void MaintainedIndex::Written() {
    // Remembered so that the next Images() can tell whether the X file has shrunk.
    x_file_blocks_ = x_.file_blocks();
    x_.ClearDirty();
    y_.Written();
}

}  // namespace diduriza::px
