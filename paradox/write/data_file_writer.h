// Fills the data blocks of a .DB or an X file with records in the order
// given, each block full before the next begins, and keeps for each block
// the first key and record count its index tree needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "paradox/header.h"
#include "paradox/write/block_file_writer.h"
#include "system/env_fwd.h"

namespace diduriza::px {

// One entry of an index tree: the first key below it, the block it leads
// to and the records under it.
struct TreeEntry {
    std::string key;
    uint16_t block = 0;
    uint64_t count = 0;
};

struct TreeShape {
    uint16_t root = 1;  // an empty tree keeps root 1 and no levels
    uint8_t levels = 0;
    uint32_t entries = 0;
};

class DataFileWriter {
  public:
    // header: the file's layout (record size, block size, key fields, key).
    DataFileWriter(sys::Env* env, const std::string& path, const FileHeader& header, uint32_t key);

    // Where the record goes: block number (1-based) and slot.
    void Add(std::string_view record, uint16_t* block, uint16_t* slot);
    uint64_t records() const { return records_; }

    // Fills the counts of *header and writes it; the level-1 entries of the
    // file's tree come back in block order.
    std::vector<TreeEntry> Finish(FileHeader* header, uint32_t update_time);

  private:
    void CloseBlock();

    FileHeader layout_;
    BlockFileWriter file_;
    int per_block_;
    size_t key_bytes_;
    std::string current_;
    int in_current_ = 0;
    uint64_t records_ = 0;
    std::vector<TreeEntry> leaves_;
};

// Writes a tree bottom-up over the level-1 entries (.PX over a table's
// blocks, .Ynn over an X file's): blocks packed as tree_levels.h says, each
// level's blocks after the one below, the root last. Fills the counts of
// *header. Throws EngineError (TABLEFULL) for a tree too large for a file.
TreeShape WriteTree(sys::Env* env, const std::string& path, FileHeader* header, uint32_t key,
                    std::vector<TreeEntry> leaves, uint32_t update_time);

}  // namespace diduriza::px
