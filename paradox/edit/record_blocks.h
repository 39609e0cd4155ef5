// The used blocks of a data file held in memory, in chain order, with the
// free list: the block-level rules of record changes (a keyed insert goes
// into its predecessor's block, a full last block gets a new block after it,
// any other full block splits half and half; an emptied block is freed,
// except block 1, which takes over the next block's records; a table that
// loses its last record gives up every block). Every block
// whose bytes change is marked dirty, so that only those are written.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "paradox/chain.h"
#include "paradox/family_file.h"
#include "paradox/format/db_format.h"

namespace diduriza::px {

class RecordBlocks {
  public:
    struct Block {
        uint16_t number = 0;
        std::vector<std::string> records;
    };

    RecordBlocks(int record_size, int block_size);

    // Reads every block of the chain and the free list of `file`.
    void Load(const FamilyFile& file, const Chain& chain);
    // Lays out `records` anew, packed from block 1 on, nothing free (used
    // when the chain has to be put into key order first).
    void Repack(const std::vector<std::string>& records);

    uint64_t record_count() const { return count_; }
    const std::vector<Block>& blocks() const { return chain_; }
    const std::string& At(uint64_t position) const;
    // The block holding the record at `position`.
    uint16_t BlockOf(uint64_t position) const;

    // Inserts so that the record ends up at `position` of chain order
    // (record_count() appends).
    void Insert(uint64_t position, std::string record);
    void Replace(uint64_t position, std::string record);
    void Erase(uint64_t position);

    uint16_t file_blocks() const { return file_blocks_; }
    uint16_t first_free() const { return free_.empty() ? 0 : free_.front(); }
    uint16_t first_block() const { return chain_.empty() ? 0 : chain_.front().number; }
    uint16_t last_block() const { return chain_.empty() ? 0 : chain_.back().number; }

    // Blocks whose bytes changed since the last ClearDirty().
    const std::set<uint16_t>& dirty() const { return dirty_; }
    void ClearDirty() { dirty_.clear(); }
    // The plain bytes of block n as they now stand (a used or a free block).
    std::string BlockBytes(uint16_t n) const;

  private:
    struct Place {
        size_t index = 0;  // in chain_
        size_t slot = 0;
    };
    Place Locate(uint64_t position) const;
    int Capacity() const { return (block_size_ - db_format::kBlockHeadSize) / record_size_; }
    uint16_t Allocate();
    void Free(size_t index);
    // Puts a new block with `records` into the chain after index.
    void AddAfter(size_t index, std::vector<std::string> records);
    void MarkAround(size_t index);

    int record_size_;
    int block_size_;
    std::vector<Block> chain_;
    std::vector<uint16_t> free_;              // head first
    std::map<uint16_t, uint16_t> free_prev_;  // the prev word each free block keeps
    uint16_t file_blocks_ = 0;
    uint64_t count_ = 0;
    std::set<uint16_t> dirty_;
};

}  // namespace diduriza::px
