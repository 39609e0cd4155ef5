// How the levels of an index tree (.PX, .Ynn/.YGn) are packed into blocks.
// Each block below the root has an entry one level up, and that entry
// counts the records under the block in a data-encoded short. So a block
// closes when it is full, or when one more entry would take its count past
// what a short holds: every stored count is then exact, for any reader,
// signed or not. The level that fits one block is the root, which needs no
// entry above it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "paradox/write/data_file_writer.h"

namespace diduriza::px {

inline constexpr uint64_t kMaxEntryCount = 32767;

// One block of a level: the entries [first, first + size).
struct TreeBlockGroup {
    size_t first = 0;
    size_t size = 0;
};

// The blocks of `level` (at most `capacity` entries each) and, in *above,
// the entries that stand for them one level up: the first key and the
// records below, the block number left to the caller. A single group is the
// root. Throws EngineError (TABLEFULL) when the level above would be no
// smaller than this one, so no tree of shorts can count these records.
std::vector<TreeBlockGroup> GroupTreeLevel(const std::vector<TreeEntry>& level, size_t capacity,
                                           std::vector<TreeEntry>* above);

// An entry as stored: key, block number, count, and the unused short.
std::string EncodeTreeEntry(const TreeEntry& entry);

}  // namespace diduriza::px
