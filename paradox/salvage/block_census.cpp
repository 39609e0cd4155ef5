/*
 * Classifies every block of a table by its head, then lists the blocks in an order that follows
 * the chain first and takes the rest by number. Recount must run before Order, because the chain
 * walk passes through a recounted block but stops at a damaged one. Block numbers start at 1, so
 * block n is kept at index n - 1.
 */
#include "paradox/salvage/block_census.h"

#include <algorithm>

#include "paradox/family_file.h"

namespace diduriza::px {

BlockCensus::BlockCensus(const SalvageSource& source) {
    const int record_size = static_cast<int>(source.geometry().record_size);
    const int per_block = source.RecordsPerBlock();
    blocks_.resize(source.Blocks());
    std::string bytes;
    for (uint32_t n = 1; n <= blocks_.size(); ++n) {
        CensusBlock& b = blocks_[n - 1];
        if (source.ReadBlock(n, &bytes) < 6 || per_block == 0) {
            b.state = BlockState::kDamaged;  // its head is cut off
            continue;
        }
        const BlockHead head = ParseBlockHead(bytes);
        b.next = head.next;
        // A negative count marks a head that cannot be right; it is stored as 0 records below.
        const int records = HeadRecords(head.last_offset, record_size, per_block);
        b.state = records == 0  ? BlockState::kEmpty
                  : records > 0 ? BlockState::kUsed
                                : BlockState::kDamaged;
        b.records = static_cast<uint16_t>(std::max(records, 0));
    }
    Recount(source);
    Order(source);
}

// One block with a bad head among good ones: the header's record count,
// when it still reads, says how many records that block holds.
void BlockCensus::Recount(const SalvageSource& source) {
    const auto& total = source.geometry().header_records;
    if (!total) return;
    CensusBlock* damaged = nullptr;
    uint64_t counted = 0;
    for (CensusBlock& b : blocks_) {
        if (b.state == BlockState::kUsed) counted += b.records;
        if (b.state != BlockState::kDamaged) continue;
        // With two damaged blocks the missing records cannot be divided between them, so both stay
        // damaged.
        if (damaged != nullptr) return;
        damaged = &b;
    }
    if (damaged == nullptr || counted >= *total) return;
    const uint64_t rest = *total - counted;
    // More than one block can hold means the header's total does not fit either. With 50 in the
    // header, 42 counted and room for 10, the damaged block gets 8.
    if (rest > static_cast<uint64_t>(source.RecordsPerBlock())) return;
    damaged->state = BlockState::kRecounted;
    damaged->records = static_cast<uint16_t>(rest);
}

void BlockCensus::Order(const SalvageSource& source) {
    std::vector<bool> placed(blocks_.size() + 1, false);
    order_.reserve(blocks_.size());
    // The placed test ends a chain that loops: 3, 1, 3 stops at the second 3.
    for (uint32_t n = source.geometry().first_block;
         n >= 1 && n <= blocks_.size() && !placed[n];) {
        const CensusBlock& b = blocks_[n - 1];
        if (b.state != BlockState::kUsed && b.state != BlockState::kRecounted) break;
        placed[n] = true;
        order_.push_back(static_cast<uint16_t>(n));
        n = b.next;
    }
    // Blocks the chain did not reach, including the one that stopped it, follow in number order,
    // so each block is listed exactly once.
    for (uint32_t n = 1; n <= blocks_.size(); ++n) {
        if (!placed[n]) order_.push_back(static_cast<uint16_t>(n));
    }
}

}  // namespace diduriza::px
