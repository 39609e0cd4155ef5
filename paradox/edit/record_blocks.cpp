#include "paradox/edit/record_blocks.h"

#include <algorithm>

#include "paradox/edit/data_block.h"
#include "paradox/errors.h"
#include "paradox/format/db_format.h"

namespace diduriza::px {
namespace df = db_format;

RecordBlocks::RecordBlocks(int record_size, int block_size, size_t key_bytes, size_t cache_bytes)
    : record_size_(record_size),
      block_size_(block_size),
      key_bytes_(key_bytes),
      budget_(cache_bytes) {
    if (record_size_ <= 0 || Capacity() < 1) {
        throw EngineError(DBIERR_RECTOOBIG, {"a record does not fit a block"});
    }
    if (key_bytes_ > static_cast<size_t>(record_size_))
        throw EngineError(DBIERR_INVALIDPARAM, {"the key is longer than the record"});
}

void RecordBlocks::Load(const FamilyFile& file, const Chain& chain, BlockFetch reader) {
    const FileHeader& h = file.header();
    reader_ = std::move(reader);
    Empty();
    file_blocks_ = h.file_blocks;
    for (const ChainBlock& b : chain.blocks()) {
        numbers_.push_back(b.number);
        counts_.push_back(b.records);
        count_ += b.records;
        keys_.append(key_bytes_, '\0');
        if (key_bytes_ > 0 && b.records > 0) SetKey(numbers_.size() - 1);
    }
    // The open already walked the free list; the bound only guards a cycle.
    for (uint32_t n = h.first_free_block, steps = 0; n != 0 && steps < h.file_blocks; ++steps) {
        const BlockHead head = file.ReadBlockHead(n);
        free_.push_back(static_cast<uint16_t>(n));
        free_prev_[static_cast<uint16_t>(n)] = head.prev;
        n = head.next;
    }
    Reindex();
    changes_.clear();
}

void RecordBlocks::Repack(const std::vector<std::string>& records) {
    for (uint16_t n = 1; n <= file_blocks_ && n != 0; ++n) dirty_.insert(n);
    const uint16_t old_blocks = file_blocks_;
    Empty();
    const auto capacity = static_cast<size_t>(Capacity());
    for (size_t i = 0; i < records.size(); i += capacity) {
        const uint16_t n = ++file_blocks_;
        const size_t end = std::min(records.size(), i + capacity);
        Cached& c = cache_[n];
        c.dirty = true;
        for (size_t r = i; r < end; ++r) c.records += records[r];
        cached_bytes_ += static_cast<size_t>(block_size_);
        numbers_.push_back(n);
        counts_.push_back(static_cast<uint16_t>(end - i));
        keys_.append(c.records, 0, key_bytes_);
        count_ += end - i;
        dirty_.insert(n);
    }
    // Blocks past the packed ones stay in the file as free blocks.
    for (uint16_t n = old_blocks; n > file_blocks_; --n) {
        free_.push_back(n);
        free_prev_[n] = 0;
    }
    file_blocks_ = std::max(file_blocks_, old_blocks);
    Reindex();
    Log(LeafChange::Kind::kReset, 0);
}

void RecordBlocks::Log(LeafChange::Kind kind, uint16_t block, uint16_t after) {
    // A block changed twice in a row is one change.
    if (kind == LeafChange::Kind::kChanged && !changes_.empty() &&
        changes_.back().kind == kind && changes_.back().block == block) {
        return;
    }
    changes_.push_back({kind, block, after});
}

void RecordBlocks::Empty() {
    numbers_.clear();
    counts_.clear();
    keys_.clear();
    cache_.clear();
    lru_.clear();
    cached_bytes_ = 0;
    free_.clear();
    free_prev_.clear();
    file_blocks_ = 0;
    count_ = 0;
}

void RecordBlocks::Reindex() {
    const size_t n = counts_.size();
    sums_.assign(n + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        sums_[i] += counts_[i - 1];
        const size_t up = i + (i & (~i + 1));
        if (up <= n) sums_[up] += sums_[i];
    }
    first_sort_keys_.assign(n, std::string());
    index_of_.assign(static_cast<size_t>(file_blocks_) + 1, 0);
    for (size_t k = 0; k < n; ++k) {
        if (numbers_[k] >= index_of_.size()) index_of_.resize(numbers_[k] + size_t{1}, 0);
        index_of_[numbers_[k]] = static_cast<uint32_t>(k + 1);
    }
}

void RecordBlocks::Count(size_t k, int delta) {
    Log(LeafChange::Kind::kChanged, numbers_[k]);
    counts_[k] = static_cast<uint16_t>(counts_[k] + delta);
    count_ = static_cast<uint64_t>(static_cast<int64_t>(count_) + delta);
    for (size_t i = k + 1; i < sums_.size(); i += i & (~i + 1))
        sums_[i] = static_cast<uint64_t>(static_cast<int64_t>(sums_[i]) + delta);
}

uint64_t RecordBlocks::StartOf(size_t k) const {
    uint64_t sum = 0;
    for (size_t i = k; i > 0; i -= i & (~i + 1)) sum += sums_[i];
    return sum;
}

RecordBlocks::Place RecordBlocks::Locate(uint64_t position) const {
    if (position >= count_) {
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"record " + std::to_string(position) + " is out of range"});
    }
    // Descends the Fenwick tree to the last block that starts at or before position.
    size_t k = 0;
    uint64_t left = position;
    size_t step = 1;
    while (step * 2 < sums_.size()) step *= 2;
    for (; step > 0; step /= 2) {
        if (k + step < sums_.size() && sums_[k + step] <= left) {
            k += step;
            left -= sums_[k];
        }
    }
    return {k, static_cast<size_t>(left)};
}

std::string& RecordBlocks::Records(size_t k) const {
    const uint16_t n = numbers_[k];
    const auto it = cache_.find(n);
    if (it != cache_.end()) {
        if (!it->second.dirty) lru_.splice(lru_.begin(), lru_, it->second.lru);
        return it->second.records;
    }
    if (!reader_) throw EngineError(DBIERR_FILECORRUPT, {"block " + std::to_string(n) + " lost"});
    const std::string bytes = reader_(n);
    const size_t used = static_cast<size_t>(counts_[k]) * static_cast<size_t>(record_size_);
    if (bytes.size() < df::kBlockHeadSize + used)
        throw EngineError(DBIERR_FILECORRUPT, {"block " + std::to_string(n) + " is short"});
    Cached& c = cache_[n];
    c.records = bytes.substr(df::kBlockHeadSize, used);
    lru_.push_front(n);
    c.lru = lru_.begin();
    cached_bytes_ += static_cast<size_t>(block_size_);
    Evict();
    return c.records;
}

void RecordBlocks::Evict() const {
    if (!reader_) return;
    // The block read last stays, so that what the caller asked for is there.
    while (cached_bytes_ > budget_ && lru_.size() > 1) {
        const auto it = cache_.find(lru_.back());
        cached_bytes_ -= static_cast<size_t>(block_size_);
        cache_.erase(it);
        lru_.pop_back();
    }
}

void RecordBlocks::Drop(uint16_t n) {
    const auto it = cache_.find(n);
    if (it == cache_.end()) return;
    if (!it->second.dirty) lru_.erase(it->second.lru);
    cached_bytes_ -= static_cast<size_t>(block_size_);
    cache_.erase(it);
}

std::string& RecordBlocks::Dirty(size_t k) {
    std::string& records = Records(k);
    Cached& c = cache_.at(numbers_[k]);
    if (!c.dirty) {
        lru_.erase(c.lru);
        c.dirty = true;
    }
    dirty_.insert(numbers_[k]);
    return records;
}

void RecordBlocks::ClearDirty() {
    for (uint16_t n : dirty_) {
        const auto it = cache_.find(n);
        if (it == cache_.end() || !it->second.dirty) continue;
        it->second.dirty = false;
        lru_.push_front(n);
        it->second.lru = lru_.begin();
    }
    dirty_.clear();
    changes_.clear();
    moved_.clear();
    Evict();
}

void RecordBlocks::SetKey(size_t k) {
    const std::string& records = Records(k);
    keys_.replace(k * key_bytes_, key_bytes_, records, 0, key_bytes_);
    if (k < first_sort_keys_.size()) first_sort_keys_[k].clear();
    Log(LeafChange::Kind::kChanged, numbers_[k]);
}

std::string RecordBlocks::At(uint64_t position) const {
    const Place p = Locate(position);
    return Records(p.index).substr(p.slot * static_cast<size_t>(record_size_),
                                   static_cast<size_t>(record_size_));
}

uint16_t RecordBlocks::BlockOf(uint64_t position) const {
    return numbers_[Locate(position).index];
}

void RecordBlocks::ForEach(const std::function<void(uint16_t, std::string_view)>& visit) const {
    const auto rs = static_cast<size_t>(record_size_);
    for (size_t k = 0; k < numbers_.size(); ++k) {
        // A copy: a visit may read other blocks, which may evict this one.
        const std::string records = Records(k);
        for (size_t at = 0; at < records.size(); at += rs)
            visit(numbers_[k], std::string_view(records).substr(at, rs));
    }
}

void RecordBlocks::ForEachIn(uint16_t n, const std::function<void(std::string_view)>& visit) const {
    if (n >= index_of_.size() || index_of_[n] == 0) return;
    const std::string records = Records(index_of_[n] - 1);
    const auto rs = static_cast<size_t>(record_size_);
    for (size_t at = 0; at < records.size(); at += rs) visit(std::string_view(records).substr(at, rs));
}

uint64_t RecordBlocks::LowerBound(std::string_view key, const KeyComparer& order,
                                  bool* equal) const {
    *equal = false;
    // Under a collation the key searched for becomes its sort key once.
    const std::string target = order.collated() ? order.SortKey(key) : std::string();
    const auto compare = [&](std::string_view probe) {
        if (!order.collated()) return order.Compare(probe, key);
        const int c = order.SortKey(probe).compare(target);
        return (c > 0) - (c < 0);
    };
    if (order.collated() && sort_keys_order_ != &order) {
        first_sort_keys_.assign(numbers_.size(), std::string());
        sort_keys_order_ = &order;
    }
    const auto compare_first = [&](size_t k) {
        if (!order.collated()) return order.Compare(first_key(k), key);
        std::string& made = first_sort_keys_[k];
        if (made.empty()) made = order.SortKey(first_key(k));
        const int c = made.compare(target);
        return (c > 0) - (c < 0);
    };
    // Blocks whose first key is below `key`: the answer is in the last of them
    // or at the start of the next.
    size_t lo = 0, hi = numbers_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (compare_first(mid) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == 0) {
        *equal = !numbers_.empty() && compare_first(0) == 0;
        return 0;
    }
    const size_t k = lo - 1;
    const std::string& records = Records(k);
    const auto rs = static_cast<size_t>(record_size_);
    size_t a = 1, b = counts_[k];  // slot 0 is below the key
    while (a < b) {
        const size_t mid = a + (b - a) / 2;
        if (compare(std::string_view(records).substr(mid * rs, key_bytes_)) < 0) {
            a = mid + 1;
        } else {
            b = mid;
        }
    }
    if (a < counts_[k]) {
        *equal = compare(std::string_view(records).substr(a * rs, key_bytes_)) == 0;
    } else if (k + 1 < numbers_.size()) {
        *equal = compare_first(k + 1) == 0;
    }
    return StartOf(k) + a;
}

uint16_t RecordBlocks::Allocate() {
    // Block 1 is never freed: in an empty table it waits for the first record.
    if (numbers_.empty() && file_blocks_ >= 1 &&
        std::find(free_.begin(), free_.end(), 1) == free_.end()) {
        return 1;
    }
    if (!free_.empty()) {
        const uint16_t n = free_.front();
        free_.erase(free_.begin());
        free_prev_.erase(n);
        return n;
    }
    if (file_blocks_ >= df::kMaxBlocks)
        throw EngineError(DBIERR_TABLEFULL, {"the file has 65535 blocks"});
    return ++file_blocks_;
}

void RecordBlocks::MarkAround(size_t index) {
    for (size_t k = index == 0 ? 0 : index - 1; k <= index + 1 && k < numbers_.size(); ++k) {
        (void)Dirty(k);
    }
}

void RecordBlocks::AddAfter(size_t index, std::string records) {
    const uint16_t n = Allocate();
    const size_t at = index + 1;
    Drop(n);
    Cached& c = cache_[n];
    c.dirty = true;
    c.records = std::move(records);
    cached_bytes_ += static_cast<size_t>(block_size_);
    numbers_.insert(numbers_.begin() + static_cast<std::ptrdiff_t>(at), n);
    counts_.insert(counts_.begin() + static_cast<std::ptrdiff_t>(at),
                   static_cast<uint16_t>(c.records.size() / static_cast<size_t>(record_size_)));
    keys_.insert(at * key_bytes_, c.records, 0, key_bytes_);
    dirty_.insert(n);
    moved_.insert(n);
    Reindex();
    Log(LeafChange::Kind::kAdded, n, numbers_[index]);
    MarkAround(at);
}

void RecordBlocks::Free(size_t index) {
    const uint16_t n = numbers_[index];
    // Only the neighbours' links change.
    if (index > 0) (void)Dirty(index - 1);
    if (index + 1 < numbers_.size()) (void)Dirty(index + 1);
    free_prev_[n] = index == 0 ? 0 : numbers_[index - 1];
    free_.insert(free_.begin(), n);
    numbers_.erase(numbers_.begin() + static_cast<std::ptrdiff_t>(index));
    counts_.erase(counts_.begin() + static_cast<std::ptrdiff_t>(index));
    keys_.erase(index * key_bytes_, key_bytes_);
    Drop(n);
    dirty_.insert(n);
    Reindex();
    Log(LeafChange::Kind::kRemoved, n);
}

void RecordBlocks::Insert(uint64_t position, std::string record) {
    if (position > count_) throw EngineError(DBIERR_INVALIDPARAM, {"insert position out of range"});
    const auto rs = static_cast<size_t>(record_size_);
    if (numbers_.empty()) {
        const uint16_t n = Allocate();
        Drop(n);
        Cached& c = cache_[n];
        c.dirty = true;
        c.records = std::move(record);
        cached_bytes_ += static_cast<size_t>(block_size_);
        numbers_.push_back(n);
        counts_.push_back(1);
        keys_.assign(c.records, 0, key_bytes_);
        count_ = 1;
        dirty_.insert(n);
        Reindex();
        Log(LeafChange::Kind::kAdded, n, 0);
        return;
    }
    // The block of the predecessor in chain order (the first block when none).
    Place p{0, 0};
    if (position > 0) {
        p = Locate(position - 1);
        ++p.slot;
    }
    std::string& records = Dirty(p.index);
    if (counts_[p.index] < Capacity()) {
        records.insert(p.slot * rs, record);
        Count(p.index, 1);
        if (p.slot == 0) SetKey(p.index);
        return;
    }
    std::string moved;
    if (p.index + 1 == numbers_.size()) {
        // The last block: what follows the new record moves to a new block.
        moved = records.substr(p.slot * rs);
        records.resize(p.slot * rs);
        if (moved.empty()) {
            moved = std::move(record);
        } else {
            records += record;
        }
    } else {
        records.insert(p.slot * rs, record);
        const size_t keep = (records.size() / rs + 1) / 2;
        moved = records.substr(keep * rs);
        records.resize(keep * rs);
    }
    count_ += 1;  // Reindex below takes the counts as they now stand
    counts_[p.index] = static_cast<uint16_t>(records.size() / rs);
    SetKey(p.index);
    AddAfter(p.index, std::move(moved));
}

void RecordBlocks::Replace(uint64_t position, std::string record) {
    const Place p = Locate(position);
    Dirty(p.index).replace(p.slot * static_cast<size_t>(record_size_),
                           static_cast<size_t>(record_size_), record);
    if (p.slot == 0) SetKey(p.index);
}

void RecordBlocks::Erase(uint64_t position) {
    const Place p = Locate(position);
    const auto rs = static_cast<size_t>(record_size_);
    std::string& records = Dirty(p.index);
    records.erase(p.slot * rs, rs);
    Count(p.index, -1);
    if (!records.empty()) {
        if (p.slot == 0) SetKey(p.index);
        return;
    }
    if (numbers_[p.index] != 1) {
        Free(p.index);
        return;
    }
    // Block 1 is never freed: a neighbour's records move into it instead.
    if (p.index + 1 < numbers_.size() || p.index > 0) {
        const size_t other = p.index + 1 < numbers_.size() ? p.index + 1 : p.index - 1;
        records = Records(other);
        moved_.insert(numbers_[p.index]);
        counts_[p.index] = counts_[other];
        SetKey(p.index);
        Free(other);
        return;
    }
    // The last record went: an empty table is a header alone, with no
    // blocks used or free.
    dirty_.clear();
    Empty();
    Reindex();
    Log(LeafChange::Kind::kReset, 0);
}

std::string RecordBlocks::BlockBytes(uint16_t n) const {
    if (n < index_of_.size() && index_of_[n] != 0) {
        const size_t k = index_of_[n] - 1;
        return EncodePackedBlock(k + 1 < numbers_.size() ? numbers_[k + 1] : 0,
                                 k > 0 ? numbers_[k - 1] : 0, Records(k), record_size_,
                                 block_size_);
    }
    // A free block (or an idle block 1): no records, the prev word it had.
    const auto it = std::find(free_.begin(), free_.end(), n);
    uint16_t next = 0, prev = 0;
    if (it != free_.end()) {
        if (it + 1 != free_.end()) next = *(it + 1);
        prev = free_prev_.at(n);
    }
    return EncodePackedBlock(next, prev, {}, record_size_, block_size_);
}

}  // namespace diduriza::px
