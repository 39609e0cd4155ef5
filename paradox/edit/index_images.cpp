#include "paradox/edit/index_images.h"

#include <algorithm>
#include <ctime>

#include "paradox/bytes.h"
#include "paradox/edit/data_block.h"
#include "paradox/edit/tree_image.h"
#include "paradox/format/db_format.h"
#include "paradox/index_tree.h"
#include "paradox/key_compare.h"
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

std::vector<FileImage> SecondaryIndexImages(const RecordBlocks& data, const FileHeader& table,
                                            const SecondaryFiles& index, uint8_t db_stamp2, uint8_t px_stamp) {
    const auto pk_bytes = static_cast<size_t>(table.KeyBytes());
    std::vector<std::string> records;
    records.reserve(data.record_count());
    for (const RecordBlocks::Block& b : data.blocks()) {
        const std::string hint = EncodeDataInteger(b.number, 2);
        for (const std::string& r : b.records) {
            std::string x;
            for (int f : index.info.fields) {
                const FieldDesc& fd = table.fields[static_cast<size_t>(f)];
                x.append(r, static_cast<size_t>(fd.offset), static_cast<size_t>(fd.bytes));
            }
            x.append(r, 0, pk_bytes);
            x += hint;
            records.push_back(std::move(x));
        }
    }
    const collation::SortOrder& sort = SortOrderOf(table);
    const KeyComparer order(DataKeyFields(index.x), index.info.descending_fields, &sort,
                            index.info.case_insensitive);
    const auto key_bytes = static_cast<size_t>(order.key_bytes());
    std::stable_sort(records.begin(), records.end(), [&](const std::string& a, const std::string& b) {
        return order.Compare(std::string_view(a).substr(0, key_bytes), std::string_view(b).substr(0, key_bytes)) < 0;
    });

    const auto groups = GroupRecords(std::move(records), index.x.RecordsPerBlock());
    const auto n = static_cast<uint16_t>(groups.size());
    FileImage x;
    x.path = index.info.x_file;
    x.header = index.x_head;
    x.key = index.x.Key();
    x.blocks = EncodeFreshChain(groups, index.x.record_size, static_cast<int>(index.x.block_size));
    PatchChainCounts(&x.header, static_cast<uint32_t>(data.record_count()), n, n, n == 0 ? 0 : 1, n, 0);
    x.header[df::kChangeCount2] = static_cast<char>(db_stamp2);
    x.header[df::kPrimaryStampCopy] = static_cast<char>(px_stamp);

    std::vector<uint16_t> numbers(groups.size());
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<uint16_t>(i + 1);
    const TreeImage tree = BuildTree(LeafEntries(groups, numbers, key_bytes), static_cast<int>(key_bytes),
                                     static_cast<int>(index.y.block_size));
    FileImage y = TreeFile(tree, index.y_head, GetU8(index.x_head, df::kChangeCount1), index.y.Key());
    y.path = index.info.y_file;
    return {std::move(x), std::move(y)};
}

}  // namespace diduriza::px
