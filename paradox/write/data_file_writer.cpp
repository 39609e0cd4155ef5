/*
 * Packs records into blocks and builds an index tree over the blocks' first keys. Add fills one
 * block at a time; CloseBlock hands it to the block file and notes its number and count in the
 * matching leaf. Finish closes a partial block, completes the header and gives up the leaves.
 * WriteTree takes such leaves and writes level upon level, each one indexing the blocks of the
 * level before, until a single block is left as the root.
 */
#include "paradox/write/data_file_writer.h"

#include "paradox/errors.h"
#include "paradox/format/index_format.h"
#include "paradox/write/header_encoder.h"
#include "paradox/write/tree_levels.h"

namespace diduriza::px {
namespace ix = index_format;

DataFileWriter::DataFileWriter(sys::Env* env, const std::string& path, const FileHeader& header,
                               uint32_t key)
    : layout_(header),
      file_(env, path, HeaderSizeFor(header), header.block_size, key),
      per_block_(header.RecordsPerBlock()),
      key_bytes_(static_cast<size_t>(header.KeyBytes())) {}

void DataFileWriter::Add(std::string_view record, uint16_t* block, uint16_t* slot) {
    // The leaf begins with the block's first record; its block and count stay 0 until CloseBlock.
    // The number handed out is the one Append will return: with 40 records per block, the 41st
    // record gets block 2, slot 0.
    if (in_current_ == 0) leaves_.push_back({std::string(record.substr(0, key_bytes_)), 0, 0});
    *block = static_cast<uint16_t>(file_.blocks() + 1);
    *slot = static_cast<uint16_t>(in_current_);
    current_.append(record);
    ++records_;
    if (++in_current_ == per_block_) CloseBlock();
}

void DataFileWriter::CloseBlock() {
    // Finish may come just after a block has filled, or with no records at all; neither may add an
    // empty block.
    if (in_current_ == 0) return;
    TreeEntry& leaf = leaves_.back();
    leaf.block = file_.Append(current_, in_current_, layout_.record_size);
    leaf.count = static_cast<uint64_t>(in_current_);
    current_.clear();
    in_current_ = 0;
}

std::vector<TreeEntry> DataFileWriter::Finish(FileHeader* header, uint32_t update_time) {
    CloseBlock();
    const auto blocks = static_cast<uint16_t>(file_.blocks());
    header->num_records = static_cast<uint32_t>(records_);
    header->blocks_in_use = blocks;
    header->file_blocks = blocks;
    header->first_block = blocks > 0 ? 1 : 0;
    header->last_block = blocks;
    file_.Finish(EncodeHeader(*header, update_time));
    return std::move(leaves_);
}

TreeShape WriteTree(sys::Env* env, const std::string& path, FileHeader* header, uint32_t key,
                    std::vector<TreeEntry> level, uint32_t update_time) {
    BlockFileWriter file(env, path, HeaderSizeFor(*header), header->block_size, key);
    TreeShape shape;
    const auto per_block = static_cast<size_t>(header->RecordsPerBlock());
    std::string entries;
    std::vector<TreeEntry> above;
    // Suppose 250 leaves fall into three groups: they fill blocks 1 to 3, the next level's three
    // entries go into block 4, and the loop ends with root 4, two levels and 253 entries. Without
    // leaves no block is written and the root stays 1.
    while (!level.empty()) {
        ++shape.levels;
        shape.entries += static_cast<uint32_t>(level.size());
        const std::vector<TreeBlockGroup> groups = GroupTreeLevel(level, per_block, &above);
        for (size_t g = 0; g < groups.size(); ++g) {
            entries.clear();
            for (size_t k = groups[g].first; k < groups[g].first + groups[g].size; ++k)
                entries += EncodeTreeEntry(level[k]);
            above[g].block =
                file.Append(entries, static_cast<int>(groups[g].size), header->record_size);
        }
        if (above.size() == 1) {
            shape.root = above[0].block;
            break;
        }
        // Reached only when yet another level is needed, so a tree of exactly kMaxTreeLevels still
        // passes.
        if (shape.levels >= ix::kMaxTreeLevels) {
            throw EngineError(DBIERR_TABLEFULL, {"the index needs too many levels"});
        }
        level = std::move(above);
    }
    static_assert(ix::kEntryTailSize == 6);
    header->num_records = shape.entries;
    header->blocks_in_use = static_cast<uint16_t>(file.blocks());
    header->file_blocks = static_cast<uint16_t>(file.blocks());
    header->first_block = file.blocks() > 0 ? 1 : 0;
    header->last_block = static_cast<uint16_t>(file.blocks());
    header->index_root = shape.root;
    header->index_levels = shape.levels;
    file.Finish(EncodeHeader(*header, update_time));
    return shape;
}

}  // namespace diduriza::px
