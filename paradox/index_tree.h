// Checks of an index tree (.PX, or .Ynn/.YGn) against the data file it
// indexes (the table, or the X file): its header against the data's key
// fields, its own block chain, and a walk from the root in which every
// level-1 entry must name the next data block of the chain with that
// block's first key and record count, and every higher entry the first key
// and record sum of its child.
#pragma once

#include "paradox/chain.h"
#include "paradox/family_file.h"
#include "paradox/key_compare.h"
#include "paradox/problem.h"

namespace diduriza::px {

struct TreeStats {
    uint64_t entries = 0;
};

TreeStats CheckIndexTree(const FamilyFile& tree, const FamilyFile& data, const Chain& data_chain,
                         const KeyComparer& order, Findings* findings);

// The data key fields the tree must describe: the leading key fields of the
// data file (a table: its primary key; an X file: all but its tail).
std::vector<FieldDesc> DataKeyFields(const FileHeader& data);

}  // namespace diduriza::px

namespace diduriza::px {

// Descends the tree from its root to the data block where records with keys
// not below `key` (a key or a key prefix) begin: at each level the last entry
// whose key is below it, else the first. 0 when the tree is empty or does not
// lead to a block (a damaged tree; the caller falls back to a search of the data).
uint32_t FindDataBlock(const FamilyFile& tree, std::string_view key, const KeyComparer& order);

}  // namespace diduriza::px
