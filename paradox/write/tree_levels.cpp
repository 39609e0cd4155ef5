/*
 * Packs one level of an index tree into blocks and produces the entries for the level above, then
 * encodes entries for storage. Block numbers in the new entries stay 0 until the caller fills them
 * in, which has to happen before they are encoded.
 */
#include "paradox/write/tree_levels.h"

#include "paradox/bytes.h"
#include "paradox/errors.h"

namespace diduriza::px {

std::vector<TreeBlockGroup> GroupTreeLevel(const std::vector<TreeEntry>& level, size_t capacity,
                                           std::vector<TreeEntry>* above) {
    above->clear();
    std::vector<TreeBlockGroup> groups;
    if (level.empty()) return groups;
    // The root's total may exceed kMaxEntryCount, since no stored entry has to carry it.
    if (level.size() <= capacity) {
        groups.push_back({0, level.size()});
        uint64_t records = 0;
        for (const TreeEntry& e : level) records += e.count;
        above->push_back({level[0].key, 0, records});
        return groups;
    }
    for (size_t i = 0; i < level.size();) {
        TreeBlockGroup group{i, 0};
        TreeEntry parent{level[i].key, 0, 0};
        // The first entry is taken whatever its count, so each pass advances. With counts 20000,
        // 12000 and 1000, the first two share a block (32000) and the third opens another, as
        // 33000 would pass 32767.
        while (i < level.size() && group.size < capacity &&
               (group.size == 0 || parent.count + level[i].count <= kMaxEntryCount)) {
            parent.count += level[i].count;
            ++group.size;
            ++i;
        }
        groups.push_back(group);
        above->push_back(std::move(parent));
    }
    // One entry per block means the level above is just as long, and grouping would never reach a
    // root.
    if (groups.size() == level.size()) {
        throw EngineError(DBIERR_TABLEFULL, {"the index cannot count its records in shorts"});
    }
    return groups;
}

std::string EncodeTreeEntry(const TreeEntry& entry) {
    if (entry.count > kMaxEntryCount) {
        throw EngineError(DBIERR_TABLEFULL,
                          {"an index entry counts more records than its short holds"});
    }
    return entry.key + EncodeDataInteger(entry.block, 2) +
           EncodeDataInteger(static_cast<int64_t>(entry.count), 2) + EncodeDataInteger(0, 2);
}

}  // namespace diduriza::px
