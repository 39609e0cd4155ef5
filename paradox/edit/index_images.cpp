#include "paradox/edit/index_images.h"

#include <algorithm>
#include <ctime>

#include "paradox/bytes.h"
#include "paradox/edit/data_block.h"
#include "paradox/edit/tree_image.h"
#include "paradox/format/db_format.h"
#include "paradox/index_tree.h"
#include "paradox/write/header_encoder.h"

namespace diduriza::px {
namespace df = db_format;

void PatchChainCounts(std::string* h, uint32_t records, uint16_t blocks, uint16_t file_blocks, uint16_t first,
                      uint16_t last, uint16_t first_free) {
    PutU32LE(h, df::kNumRecords, records);
    PutU16LE(h, df::kBlocksInUse, blocks);
    PutU16LE(h, df::kFileBlocks, file_blocks);
    PutU16LE(h, df::kMaxBlocksCopy, file_blocks);
    PutU16LE(h, df::kFirstBlock, first);
    PutU16LE(h, df::kLastBlock, last);
    PutU16LE(h, df::kFirstFreeBlock, first_free);
}

namespace {

// Header and blocks of a tree file over `tree`; the stamp goes to 0x2C.
FileImage TreeFile(const TreeImage& tree, std::string head, uint8_t stamp, uint32_t key) {
    const auto n = static_cast<uint16_t>(tree.blocks.size());
    PatchChainCounts(&head, tree.entries, n, n, n == 0 ? 0 : 1, n, 0);
    PutU16LE(&head, df::kIndexRoot, tree.root);
    head[df::kIndexLevels] = static_cast<char>(tree.levels);
    head[df::kIndexStamp] = static_cast<char>(stamp);
    FileImage image;
    image.header = std::move(head);
    image.blocks = tree.blocks;
    image.key = key;
    return image;
}

std::vector<TreeEntry> LeafEntries(const std::vector<std::vector<std::string>>& groups,
                                   const std::vector<uint16_t>& numbers, size_t key_bytes) {
    std::vector<TreeEntry> entries;
    for (size_t i = 0; i < groups.size(); ++i) {
        entries.push_back({groups[i].front().substr(0, key_bytes), numbers[i], groups[i].size()});
    }
    return entries;
}

}  // namespace

std::string NewPrimaryIndexHeader(const FileHeader& table, const std::string& stored_name, uint32_t key) {
    FileHeader px;
    px.kind = FileKind::kPrimaryIndex;
    px.file_type = df::kFileTypePrimaryIndex;
    px.version = table.version;
    px.level = table.level;
    px.has_extension = false;
    px.fields = DataKeyFields(table);
    px.record_size = static_cast<uint16_t>(table.KeyBytes() + 6);
    px.block_size = table.block_size;
    px.table_name = stored_name;
    px.sort_order = table.sort_order;
    px.code_page = table.code_page;
    px.encryption1 = key;
    px.index_root = 1;
    px.auto_increment = 1;
    return EncodeHeader(px, static_cast<uint32_t>(std::time(nullptr)));
}

FileImage PrimaryIndexImage(const RecordBlocks& data, const FileHeader& table, const FileHeader& px,
                            std::string head, uint8_t stamp) {
    const auto key_bytes = static_cast<size_t>(table.KeyBytes());
    std::vector<TreeEntry> entries;
    for (const RecordBlocks::Block& b : data.blocks()) {
        entries.push_back({b.records.front().substr(0, key_bytes), b.number, b.records.size()});
    }
    const TreeImage tree = BuildTree(std::move(entries), static_cast<int>(key_bytes), static_cast<int>(px.block_size));
    return TreeFile(tree, std::move(head), stamp, px.Key());
}

namespace {

std::vector<FieldDesc> IndexedFields(const SecondaryFiles& files) {
    std::vector<FieldDesc> keys = DataKeyFields(files.x);
    keys.resize(std::min(keys.size(), files.info.fields.size()));
    return keys;
}

}  // namespace

MaintainedIndex::MaintainedIndex(SecondaryFiles files, const FileHeader& table)
    : files_(std::move(files)),
      table_(table),
      order_(DataKeyFields(files_.x), files_.info.descending_fields, &SortOrderOf(table), files_.info.case_insensitive),
      fields_only_(IndexedFields(files_), files_.info.descending_fields, &SortOrderOf(table),
                   files_.info.case_insensitive),
      key_bytes_(static_cast<size_t>(order_.key_bytes())),
      field_bytes_(static_cast<size_t>(fields_only_.key_bytes())) {}

bool MaintainedIndex::Taken(std::string_view table_record, std::string_view except) const {
    if (!files_.info.unique) return false;
    const std::string x = XRecord(table_record, 0);
    const std::string_view fields = std::string_view(x).substr(0, field_bytes_);
    const std::string other = except.empty() ? std::string() : XRecord(except, 0);
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), fields, [&](const std::string& a, std::string_view f) {
        return fields_only_.Compare(std::string_view(a).substr(0, field_bytes_), f) < 0;
    });
    for (; it != sorted_.end() && fields_only_.Compare(std::string_view(*it).substr(0, field_bytes_), fields) == 0; ++it) {
        if (other.empty() || it->compare(0, key_bytes_, other, 0, key_bytes_) != 0) return true;
    }
    return false;
}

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

std::vector<std::string>::iterator MaintainedIndex::Position(std::string_view x_record) {
    const std::string_view key = x_record.substr(0, key_bytes_);
    return std::lower_bound(sorted_.begin(), sorted_.end(), key, [&](const std::string& a, std::string_view k) {
        return order_.Compare(std::string_view(a).substr(0, key_bytes_), k) < 0;
    });
}

void MaintainedIndex::Build(const RecordBlocks& data) {
    sorted_.clear();
    sorted_.reserve(data.record_count());
    for (const RecordBlocks::Block& b : data.blocks()) {
        for (const std::string& r : b.records) sorted_.push_back(XRecord(r, b.number));
    }
    std::stable_sort(sorted_.begin(), sorted_.end(), [&](const std::string& a, const std::string& b) {
        return order_.Compare(std::string_view(a).substr(0, key_bytes_), std::string_view(b).substr(0, key_bytes_)) < 0;
    });
}

void MaintainedIndex::Add(std::string_view table_record) {
    std::string x = XRecord(table_record, 0);
    const auto at = Position(x);
    sorted_.insert(at, std::move(x));
}

void MaintainedIndex::Remove(std::string_view table_record) {
    const std::string x = XRecord(table_record, 0);
    const auto at = Position(x);
    if (at != sorted_.end() && at->compare(0, key_bytes_, x, 0, key_bytes_) == 0) sorted_.erase(at);
}

void MaintainedIndex::RefreshHints(const RecordBlocks& data) {
    for (const RecordBlocks::Block& b : data.blocks()) {
        if (data.dirty().count(b.number) == 0) continue;
        for (const std::string& r : b.records) {
            const std::string x = XRecord(r, b.number);
            const auto at = Position(x);
            if (at != sorted_.end() && at->compare(0, key_bytes_, x, 0, key_bytes_) == 0) *at = x;
        }
    }
}

std::vector<FileImage> MaintainedIndex::Images(uint8_t db_stamp2, uint8_t px_stamp) const {
    const auto groups = GroupRecords(sorted_, files_.x.RecordsPerBlock());
    const auto n = static_cast<uint16_t>(groups.size());
    FileImage x;
    x.path = files_.info.x_file;
    x.header = files_.x_head;
    x.key = files_.x.Key();
    x.blocks = EncodeFreshChain(groups, files_.x.record_size, static_cast<int>(files_.x.block_size));
    PatchChainCounts(&x.header, static_cast<uint32_t>(sorted_.size()), n, n, n == 0 ? 0 : 1, n, 0);
    x.header[df::kChangeCount2] = static_cast<char>(db_stamp2);
    x.header[df::kPrimaryStampCopy] = static_cast<char>(px_stamp);

    std::vector<uint16_t> numbers(groups.size());
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<uint16_t>(i + 1);
    const TreeImage tree = BuildTree(LeafEntries(groups, numbers, key_bytes_), static_cast<int>(key_bytes_),
                                     static_cast<int>(files_.y.block_size));
    FileImage y = TreeFile(tree, files_.y_head, GetU8(files_.x_head, df::kChangeCount1), files_.y.Key());
    y.path = files_.info.y_file;
    return {std::move(x), std::move(y)};
}

}  // namespace diduriza::px
