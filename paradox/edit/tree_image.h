// A whole index tree, in memory, (.PX, .Ynn/.YGn) built bottom-up from its level-1
// entries: one entry per data block (its first key, number and record
// count), packed into index blocks, and further levels over those blocks
// until one block, the root, is left. Blocks are numbered and chained in
// the order they are made, as the engine's files have them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paradox/write/data_file_writer.h"

namespace diduriza::px {

struct TreeImage {
    std::vector<std::string> blocks;  // plain bytes of blocks 1..n
    uint16_t root = 1;                // an empty tree: root 1, no levels
    uint8_t levels = 0;
    uint32_t entries = 0;  // on all levels
};

// Throws EngineError (TABLEFULL) when a count does not fit its short or the
// tree needs more blocks than a file can hold.
TreeImage BuildTree(std::vector<TreeEntry> level1, int key_bytes, int block_size);

}  // namespace diduriza::px
