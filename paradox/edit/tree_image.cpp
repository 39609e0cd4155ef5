#include "paradox/edit/tree_image.h"

#include "paradox/bytes.h"
#include "paradox/edit/data_block.h"
#include "paradox/errors.h"
#include "paradox/format/db_format.h"
#include "paradox/format/index_format.h"

namespace diduriza::px {
namespace ix = index_format;
namespace df = db_format;

namespace {

constexpr int64_t kMaxShort = 32767;

std::string EncodeEntry(const TreeEntry& e) {
    if (e.count > static_cast<uint64_t>(kMaxShort)) {
        throw EngineError(DBIERR_TABLEFULL,
                          {"an index entry counts more records than its short holds"});
    }
    return e.key + EncodeDataInteger(e.block, 2) +
           EncodeDataInteger(static_cast<int64_t>(e.count), 2) + EncodeDataInteger(0, 2);
}

}  // namespace

TreeImage BuildTree(std::vector<TreeEntry> level, int key_bytes, int block_size) {
    TreeImage image;
    if (level.empty()) return image;
    const int entry_size = key_bytes + ix::kEntryTailSize;
    const auto capacity = static_cast<size_t>((block_size - df::kBlockHeadSize) / entry_size);
    if (capacity < 2) {
        throw EngineError(DBIERR_RECTOOBIG, {"an index block holds fewer than two keys"});
    }
    std::vector<std::vector<std::string>> groups;
    for (;;) {
        ++image.levels;
        image.entries += static_cast<uint32_t>(level.size());
        // A block of this level gets a parent entry unless it is the root,
        // and that entry's count is a short: a block closes when it is full
        // or when one more entry would count more records than a short holds.
        const bool root_level = level.size() <= capacity;
        std::vector<TreeEntry> above;
        for (size_t i = 0; i < level.size();) {
            TreeEntry parent;
            parent.key = level[i].key;
            std::vector<std::string> group;
            while (i < level.size() &&
                   (root_level || (group.size() < capacity &&
                                   (group.empty() || parent.count + level[i].count <=
                                                         static_cast<uint64_t>(kMaxShort))))) {
                parent.count += level[i].count;
                group.push_back(EncodeEntry(level[i]));
                ++i;
            }
            groups.push_back(std::move(group));
            if (groups.size() > df::kMaxBlocks) {
                throw EngineError(DBIERR_TABLEFULL, {"the index needs too many blocks"});
            }
            parent.block = static_cast<uint16_t>(groups.size());
            above.push_back(std::move(parent));
        }
        if (above.size() == 1) break;
        if (above.size() == level.size() || image.levels >= ix::kMaxTreeLevels) {
            throw EngineError(DBIERR_TABLEFULL, {"the index cannot count its records in shorts"});
        }
        level = std::move(above);
    }
    image.root = static_cast<uint16_t>(groups.size());
    image.blocks = EncodeFreshChain(groups, entry_size, block_size);
    return image;
}

}  // namespace diduriza::px
