/*
 * Holds the chain order twice and keeps both in step: as links between neighbouring blocks, and as
 * a list of run ids whose runs hold the block numbers. InsertAfter and Remove change both views
 * together with the record totals of the run and of the chain, while SetCount touches the counts
 * alone. Locate, StartOf and At pass over whole runs before they look at single blocks. run_of_
 * leads from a block to its run and also tells whether the block is on the chain.
 */
#include "paradox/edit/chain_directory.h"

#include <algorithm>

#include "paradox/errors.h"

namespace diduriza::px {

void ChainDirectory::Clear() {
    runs_.clear();
    spare_.clear();
    order_.clear();
    run_of_.clear();
    count_.clear();
    next_.clear();
    prev_.clear();
    first_ = last_ = 0;
    blocks_ = 0;
    records_ = 0;
}

void ChainDirectory::Grow(uint16_t n) {
    if (n < run_of_.size()) return;
    // By doubling: a file that grows block by block does not copy every time.
    const size_t size = std::min<size_t>(std::max<size_t>(n + size_t{1}, run_of_.size() * 2),
                                         size_t{UINT16_MAX} + 1);
    // New slots must start as kNone, since Contains reads anything else as a block on the chain; 0
    // is a valid run id.
    run_of_.resize(size, kNone);
    count_.resize(size, 0);
    next_.resize(size, 0);
    prev_.resize(size, 0);
}

uint32_t ChainDirectory::NewRun() {
    if (spare_.empty()) {
        runs_.emplace_back();
        return static_cast<uint32_t>(runs_.size() - 1);
    }
    // A spare run needs no reset: Remove took out its last block and that block's count, so it
    // holds no blocks and no records.
    const uint32_t id = spare_.back();
    spare_.pop_back();
    return id;
}

// Remove calls this with both 0 when the only block leaves, which clears both ends and so empties
// the chain.
void ChainDirectory::Link(uint16_t p, uint16_t q) {
    if (p == 0) {
        first_ = q;
    } else {
        next_[p] = q;
    }
    if (q == 0) {
        last_ = p;
    } else {
        prev_[q] = p;
    }
}

size_t ChainDirectory::OrderOf(uint32_t run) const {
    return static_cast<size_t>(std::find(order_.begin(), order_.end(), run) - order_.begin());
}

void ChainDirectory::InsertAfter(uint16_t after, uint16_t n, uint16_t records) {
    if (n == 0 || Contains(n) || (after != 0 && !Contains(after)))
        throw EngineError(DBIERR_FILECORRUPT,
                          {"block " + std::to_string(n) + " cannot join the chain"});
    Grow(n);
    uint32_t id;
    size_t at;  // in the run
    if (after == 0 && order_.empty()) {
        id = NewRun();
        order_.push_back(id);
        at = 0;
    } else if (after == 0) {
        id = order_.front();
        at = 0;
    } else {
        id = run_of_[after];
        const std::vector<uint16_t>& blocks = runs_[id].blocks;
        at = static_cast<size_t>(std::find(blocks.begin(), blocks.end(), after) - blocks.begin()) +
             1;
    }
    Run& run = runs_[id];
    run.blocks.insert(run.blocks.begin() + static_cast<std::ptrdiff_t>(at), n);
    run.records += records;
    run_of_[n] = id;
    count_[n] = records;
    // Read before the links change: Link(after, n) overwrites the very field that names the
    // following block.
    const uint16_t following = after == 0 ? first_ : next_[after];
    Link(after, n);
    Link(n, following);
    ++blocks_;
    records_ += records;
    // At 513 blocks the run keeps its first 256 and the new run takes the other 257, so neither is
    // near the limit again.
    if (run.blocks.size() <= 2 * kRunBlocks) return;
    // The run splits in halves; the new one follows it.
    const uint32_t half = NewRun();
    Run& from = runs_[id];  // runs_ may have moved
    Run& to = runs_[half];
    to.blocks.assign(from.blocks.begin() + static_cast<std::ptrdiff_t>(kRunBlocks),
                     from.blocks.end());
    from.blocks.resize(kRunBlocks);
    to.records = 0;
    for (uint16_t b : to.blocks) {
        run_of_[b] = half;
        to.records += count_[b];
    }
    from.records -= to.records;
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(OrderOf(id) + 1), half);
}

void ChainDirectory::Remove(uint16_t n) {
    if (!Contains(n))
        throw EngineError(DBIERR_FILECORRUPT,
                          {"block " + std::to_string(n) + " is not on the chain"});
    const uint32_t id = run_of_[n];
    Run& run = runs_[id];
    run.blocks.erase(std::find(run.blocks.begin(), run.blocks.end(), n));
    run.records -= count_[n];
    if (run.blocks.empty()) {
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(OrderOf(id)));
        spare_.push_back(id);
    }
    // The neighbours are joined while n's own links still stand; they are zeroed only below.
    Link(prev_[n], next_[n]);
    records_ -= count_[n];
    --blocks_;
    run_of_[n] = kNone;
    count_[n] = next_[n] = prev_[n] = 0;
}

// Block n must be on the chain, because its run id is used as an index unchecked.
void ChainDirectory::SetCount(uint16_t n, uint16_t records) {
    Run& run = runs_[run_of_[n]];
    run.records = run.records - count_[n] + records;
    records_ = records_ - count_[n] + records;
    count_[n] = records;
}

std::pair<uint16_t, size_t> ChainDirectory::Locate(uint64_t position) const {
    uint64_t left = position;
    for (uint32_t id : order_) {
        const Run& run = runs_[id];
        if (left >= run.records) {
            left -= run.records;
            continue;
        }
        for (uint16_t b : run.blocks) {
            // Empty blocks are passed over, as nothing is less than a count of 0: with counts 3,
            // 0, 5, position 3 gives slot 0 of the third block.
            if (left < count_[b]) return {b, static_cast<size_t>(left)};
            left -= count_[b];
        }
    }
    throw EngineError(DBIERR_INVALIDPARAM,
                      {"record " + std::to_string(position) + " is out of range"});
}

uint64_t ChainDirectory::StartOf(uint16_t n) const {
    const uint32_t id = run_of_[n];
    uint64_t sum = 0;
    for (uint32_t r : order_) {
        if (r == id) break;
        sum += runs_[r].records;
    }
    for (uint16_t b : runs_[id].blocks) {
        if (b == n) break;
        sum += count_[b];
    }
    return sum;
}

uint16_t ChainDirectory::At(size_t k) const {
    for (uint32_t id : order_) {
        const std::vector<uint16_t>& blocks = runs_[id].blocks;
        if (k < blocks.size()) return blocks[k];
        k -= blocks.size();
    }
    throw EngineError(DBIERR_INVALIDPARAM, {"no block " + std::to_string(k) + " on the chain"});
}

}  // namespace diduriza::px
