// Every block of a damaged data file, found by position and judged by its
// own head: empty, in use with a record count that fits the block, or with
// a head no writer leaves. The census also fixes the order the blocks are
// salvaged in: the used chain as far as its links hold, then every other
// block in file order, so that an unkeyed table keeps its row order.
#pragma once

#include <cstdint>
#include <vector>

#include "paradox/salvage/salvage_source.h"

namespace diduriza::px {

enum class BlockState : uint8_t {
    kEmpty,      // the head says no records
    kUsed,       // the head's count fits the block
    kRecounted,  // a bad head whose count the header's record count gives
    kDamaged,    // a bad head: which slots are live is not known
};

struct CensusBlock {
    BlockState state = BlockState::kEmpty;
    uint16_t records = 0;  // kUsed, kRecounted
    uint16_t next = 0;
};

class BlockCensus {
  public:
    // Reads every block's head once.
    explicit BlockCensus(const SalvageSource& source);

    uint32_t blocks() const { return static_cast<uint32_t>(blocks_.size()); }
    const CensusBlock& block(uint32_t n) const { return blocks_[n - 1]; }
    // Block numbers in the order to salvage them; each block once.
    const std::vector<uint16_t>& order() const { return order_; }

  private:
    void Recount(const SalvageSource& source);
    void Order(const SalvageSource& source);

    std::vector<CensusBlock> blocks_;
    std::vector<uint16_t> order_;
};

}  // namespace diduriza::px
