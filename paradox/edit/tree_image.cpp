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
    const int capacity = (block_size - df::kBlockHeadSize) / entry_size;
    if (capacity < 2)
        throw EngineError(DBIERR_RECTOOBIG, {"an index block holds fewer than two keys"});
    std::vector<std::vector<std::string>> groups;
    for (;;) {
        ++image.levels;
        image.entries += static_cast<uint32_t>(level.size());
        std::vector<TreeEntry> above;
        for (size_t i = 0; i < level.size(); i += static_cast<size_t>(capacity)) {
            const size_t end = std::min(level.size(), i + static_cast<size_t>(capacity));
            TreeEntry parent;
            parent.key = level[i].key;
            std::vector<std::string> group;
            for (size_t j = i; j < end; ++j) {
                parent.count += level[j].count;
                group.push_back(EncodeEntry(level[j]));
            }
            groups.push_back(std::move(group));
            if (groups.size() > df::kMaxBlocks)
                throw EngineError(DBIERR_TABLEFULL, {"the index needs too many blocks"});
            parent.block = static_cast<uint16_t>(groups.size());
            above.push_back(std::move(parent));
        }
        if (above.size() == 1) break;
        if (image.levels >= ix::kMaxTreeLevels)
            throw EngineError(DBIERR_TABLEFULL, {"the index needs too many levels"});
        level = std::move(above);
    }
    image.root = static_cast<uint16_t>(groups.size());
    image.blocks = EncodeFreshChain(groups, entry_size, block_size);
    return image;
}

}  // namespace diduriza::px
