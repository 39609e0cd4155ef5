// The chain of a file's used blocks as an edit sees it: each block's record
// count and neighbours, by block number, and the chain order kept in runs of
// a few hundred blocks, so that a block joining or leaving the chain, or a
// count changing, costs the length of one run and the number of runs, never
// the whole chain (which may hold 65535 blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace diduriza::px {

class ChainDirectory {
  public:
    void Clear();
    // Appends block n (not on the chain) at the end.
    void PushBack(uint16_t n, uint16_t records) { InsertAfter(last_, n, records); }
    // Puts block n (not on the chain) after block `after` (0: at the front).
    void InsertAfter(uint16_t after, uint16_t n, uint16_t records);
    void Remove(uint16_t n);

    size_t size() const { return blocks_; }
    uint64_t records() const { return records_; }
    bool Contains(uint16_t n) const { return n < run_of_.size() && run_of_[n] != kNone; }
    uint16_t count(uint16_t n) const { return count_[n]; }
    void SetCount(uint16_t n, uint16_t records);
    uint16_t next(uint16_t n) const { return next_[n]; }
    uint16_t prev(uint16_t n) const { return prev_[n]; }
    uint16_t first() const { return first_; }
    uint16_t last() const { return last_; }

    // The block holding the record at `position` (< records()) and its slot there.
    std::pair<uint16_t, size_t> Locate(uint64_t position) const;
    // The records of the blocks before block n in chain order.
    uint64_t StartOf(uint16_t n) const;
    // The k-th block of chain order.
    uint16_t At(size_t k) const;

    // The last block of chain order for which below(block) holds, where
    // below holds for a leading part of the chain only; 0 when it holds for
    // none. Asks below() for about log2(size) blocks.
    template <class Below>
    uint16_t LastBelow(const Below& below) const {
        size_t lo = 0, hi = order_.size();  // runs whose first block is below
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (below(runs_[order_[mid]].blocks.front())) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo == 0) return 0;
        const std::vector<uint16_t>& run = runs_[order_[lo - 1]].blocks;
        size_t a = 1, b = run.size();
        while (a < b) {
            const size_t mid = a + (b - a) / 2;
            if (below(run[mid])) {
                a = mid + 1;
            } else {
                b = mid;
            }
        }
        return run[a - 1];
    }

  private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr size_t kRunBlocks = 256;  // a run above twice this splits
    struct Run {
        std::vector<uint16_t> blocks;
        uint64_t records = 0;
    };
    void Grow(uint16_t n);
    // An empty run's id (a spare one, or a new one).
    uint32_t NewRun();
    // Makes q follow p (0: p is the chain's end, q its start).
    void Link(uint16_t p, uint16_t q);
    size_t OrderOf(uint32_t run) const;

    std::vector<Run> runs_;         // by run id
    std::vector<uint32_t> spare_;   // ids of emptied runs
    std::vector<uint32_t> order_;   // run ids in chain order
    std::vector<uint32_t> run_of_;  // by block number
    std::vector<uint16_t> count_;   // by block number
    std::vector<uint16_t> next_;    // by block number
    std::vector<uint16_t> prev_;    // by block number
    uint16_t first_ = 0;
    uint16_t last_ = 0;
    size_t blocks_ = 0;
    uint64_t records_ = 0;
};

}  // namespace diduriza::px
