/*
 * Packs a level's entries into index blocks and feeds the entry made for each block back in as the
 * next level's input, until one block covers everything; the chain is encoded only after the last
 * level is packed.
 */
#include "paradox/edit/tree_image.h"

#include "paradox/bytes.h"
#include "paradox/edit/data_block.h"
#include "paradox/errors.h"
#include "paradox/format/db_format.h"
#include "paradox/format/index_format.h"
#include "paradox/write/tree_levels.h"

namespace diduriza::px {
namespace ix = index_format;
namespace df = db_format;

TreeImage BuildTree(std::vector<TreeEntry> level, int key_bytes, int block_size) {
    TreeImage image;
    if (level.empty()) return image;
    const int entry_size = key_bytes + ix::kEntryTailSize;
    const auto capacity = static_cast<size_t>((block_size - df::kBlockHeadSize) / entry_size);
    // With one entry per block the level above would be as long as this one, so the loop would
    // never narrow to a root.
    if (capacity < 2) {
        throw EngineError(DBIERR_RECTOOBIG, {"an index block holds fewer than two keys"});
    }
    std::vector<std::vector<std::string>> blocks;
    std::vector<TreeEntry> above;
    for (;;) {
        ++image.levels;
        image.entries += static_cast<uint32_t>(level.size());
        const std::vector<TreeBlockGroup> groups = GroupTreeLevel(level, capacity, &above);
        for (size_t g = 0; g < groups.size(); ++g) {
            std::vector<std::string> entries;
            for (size_t k = groups[g].first; k < groups[g].first + groups[g].size; ++k)
                entries.push_back(EncodeTreeEntry(level[k]));
            blocks.push_back(std::move(entries));
            if (blocks.size() > df::kMaxBlocks) {
                throw EngineError(DBIERR_TABLEFULL, {"the index needs too many blocks"});
            }
            // Block numbers count from 1, so the list's size just after the push is the new
            // block's number: the third block pushed gets 3.
            above[g].block = static_cast<uint16_t>(blocks.size());
        }
        if (above.size() == 1) break;
        if (image.levels >= ix::kMaxTreeLevels) {
            throw EngineError(DBIERR_TABLEFULL, {"the index needs too many levels"});
        }
        level = std::move(above);
    }
    // The root is the last block made: levels of 3 blocks and 1 block give root 4.
    image.root = static_cast<uint16_t>(blocks.size());
    image.blocks = EncodeFreshChain(blocks, entry_size, block_size);
    return image;
}

}  // namespace diduriza::px
