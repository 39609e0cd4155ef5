// Blocks of one family file for a walk over it: slots within a byte budget,
// each block in the slot of its number (so a table that fits the budget is
// read once however it is walked), filled by runs of consecutive blocks in
// one read. Unlike BlockCache it builds no string per block.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "paradox/family_file.h"

namespace diduriza::px {

class BlockReader {
  public:
    // What a cursor may keep of a table's blocks.
    static constexpr size_t kDefaultBudget = size_t{64} << 20;
    // What a cursor in index order keeps of a table (blocks, and its window
    // of records): a table larger than this is walked in windows; tests make
    // it small so that small tables take the path of large ones.
    static constexpr size_t kDefaultWalkBudget = size_t{16} << 20;
    static size_t WalkBudget() { return walk_budget_; }
    static void SetWalkBudget(size_t budget) { walk_budget_ = budget; }

    explicit BlockReader(const FamilyFile* file, size_t budget = kDefaultBudget);

    // Block n (1..PhysicalBlocks()), decrypted; when it is not held, up to
    // `run` blocks from n on come with it in the same read. The view holds
    // until the next call.
    std::string_view Get(uint32_t n, uint32_t run = 1);
    // Whether block n is held, so that Get(n) reads nothing.
    bool Holds(uint32_t n) const { return held_[n % slots_] == n; }

  private:
    static inline size_t walk_budget_ = kDefaultWalkBudget;
    void AdviseHugePages();
    const FamilyFile* file_;
    size_t block_size_;
    uint32_t slots_;
    std::unique_ptr<char[]> buffer_;  // left uninitialised: pages are taken as blocks come
    // Where slot 0 starts in buffer_: each block lands at the same offset
    // within a page as it has in the file. The system's copy from the page
    // cache runs several times slower when the two differ by a few bytes
    // (the loads then wait on the stores they seem to alias).
    char* slot0_;
    std::vector<uint32_t> held_;      // the block in each slot; 0 for none
};

}  // namespace diduriza::px
