// The used blocks of a data file (a .DB or an X file) in chain order, with
// the records each holds, checked as they are walked: links, counts, the
// free list, cycles (at most as many steps as the file has blocks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

    // The leading bytes of each block's first record, where the walk kept
    // them (FirstKeyBytes() != 0), so that the check of the primary index
    // compares its leaves without reading the table a second time.
    size_t FirstKeyBytes() const { return first_key_bytes_; }
    std::string_view FirstKey(size_t k) const {
        return std::string_view(first_keys_).substr(k * first_key_bytes_, first_key_bytes_);
    }
    void KeepFirstKeys(size_t bytes) { first_key_bytes_ = bytes; }
    void AppendFirstKey(std::string_view key) { first_keys_.append(key); }
    void DropFirstKeys() {
        first_key_bytes_ = 0;
        std::string().swap(first_keys_);
    }

  private:
    std::vector<ChainBlock> blocks_;
    std::vector<uint64_t> starts_;  // starts_[k + 1] = records in blocks 0..k
    std::vector<uint16_t> orphans_;
    size_t first_key_bytes_ = 0;
    std::string first_keys_;  // first_key_bytes_ for each block, in chain order
};

// Walks the used chain from the header's first block and the free list, and
// reports into findings what does not hold together. The chain returned holds
// the blocks walked before the walk had to stop. With first_key_bytes set it
// also keeps that many leading bytes of each block's first record, unless
// they would take more than a small budget.
Chain WalkChain(const FamilyFile& file, Findings* findings, size_t first_key_bytes = 0);

// The same for the files of an index, whose every problem is index damage.
Chain WalkIndexChain(const FamilyFile& file, Findings* findings);

}  // namespace diduriza::px
