// The used blocks of a data file (a .DB or an X file) in chain order, with
// the records each holds, checked as they are walked: links, counts, the
// free list, cycles (at most as many steps as the file has blocks).
#pragma once

#include <cstdint>
#include <vector>

#include "paradox/family_file.h"
#include "paradox/problem.h"

namespace diduriza::px {

struct ChainBlock {
    uint16_t number = 0;
    uint16_t records = 0;
};

class Chain {
  public:
    const std::vector<ChainBlock>& blocks() const { return blocks_; }
    uint64_t total_records() const { return starts_.empty() ? 0 : starts_.back(); }
    // The block and slot of the record at 0-based position i in chain order.
    void Locate(uint64_t i, uint16_t* block, uint16_t* slot) const;
    // The chain index of the block that holds the record at position i.
    size_t IndexOf(uint64_t i) const;
    // Position in chain order of the first record of the block at chain index k.
    uint64_t StartOf(size_t k) const { return starts_[k]; }
    void Append(ChainBlock b);

    // Blocks of the file on neither the used chain nor the free list: lost
    // to both (they may hold records a salvage wants).
    const std::vector<uint16_t>& orphans() const { return orphans_; }
    void AddOrphan(uint16_t block) { orphans_.push_back(block); }

  private:
    std::vector<ChainBlock> blocks_;
    std::vector<uint64_t> starts_;  // starts_[k + 1] = records in blocks 0..k
    std::vector<uint16_t> orphans_;
};

// Walks the used chain from the header's first block and the free list, and
// reports into findings what does not hold together. The chain returned holds
// the blocks walked before the walk had to stop.
Chain WalkChain(const FamilyFile& file, Findings* findings);

// The same for the files of an index, whose every problem is index damage.
Chain WalkIndexChain(const FamilyFile& file, Findings* findings);

}  // namespace diduriza::px
