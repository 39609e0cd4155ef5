/*
 * Keeps fixed-size records in a chain of numbered blocks and edits them by position, splitting a
 * full block and freeing an empty one. dir_ holds the chain order and record counts, keys_ the
 * first key of a block, and cache_ the record bytes, read when needed. An edited block stays in
 * memory until ClearDirty(), so the caller writes the BlockBytes() of the dirty blocks before
 * calling it. Changes that an index tree must follow are logged in changes_, and moved_ notes
 * blocks that took over records of another.
 */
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
    // Later code divides by the record size and steps through blocks by it, so zero must not get
    // past here.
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
        const auto n = static_cast<uint16_t>(b.number);
        // The directory entry comes first, because Records() takes the number of bytes to keep
        // from its count.
        dir_.PushBack(n, b.records);
        KeySlot(n);
        // Reads the block once for its first key. The key outlives the block's stay in the cache,
        // so later searches can choose a block without reading others.
        if (key_bytes_ > 0 && b.records > 0) PutKey(n, Records(n));
    }
    // The open already walked the free list; the bound only guards a cycle.
    for (uint32_t n = h.first_free_block, steps = 0; n != 0 && steps < h.file_blocks; ++steps) {
        const BlockHead head = file.ReadBlockHead(n);
        free_.push_back(static_cast<uint16_t>(n));
        // Kept so that BlockBytes() can write the free block back with the prev word it had.
        free_prev_[static_cast<uint16_t>(n)] = head.prev;
        n = head.next;
    }
    changes_.clear();
}

void RecordBlocks::Repack(const std::vector<std::string>& records) {
    // With 65535 blocks ++n wraps to 0, and the test for 0 ends the loop. Old blocks are all
    // marked, since each is rewritten either packed or free.
    for (uint16_t n = 1; n <= file_blocks_ && n != 0; ++n) dirty_.insert(n);
    const uint16_t old_blocks = file_blocks_;
    Empty();
    const auto capacity = static_cast<size_t>(Capacity());
    // With room for 10 records a block, 25 records fill blocks 1 and 2 and put 5 in block 3. If
    // the file had five blocks, 5 and then 4 go on the free list.
    for (size_t i = 0; i < records.size(); i += capacity) {
        const uint16_t n = ++file_blocks_;
        const size_t end = std::min(records.size(), i + capacity);
        std::string packed;
        for (size_t r = i; r < end; ++r) packed += records[r];
        PutKey(n, Fresh(n, std::move(packed)).records);
        dir_.PushBack(n, static_cast<uint16_t>(end - i));
    }
    // Blocks past the packed ones stay in the file as free blocks.
    for (uint16_t n = old_blocks; n > file_blocks_; --n) {
        free_.push_back(n);
        free_prev_[n] = 0;
    }
    file_blocks_ = std::max(file_blocks_, old_blocks);
    Log(LeafChange::Kind::kReset, 0);
}

// Only the latest entry is compared, so changes to blocks 3, 4 and 3 again stay three entries in
// their order.
void RecordBlocks::Log(LeafChange::Kind kind, uint16_t block, uint16_t after) {
    // A block changed twice in a row is one change.
    if (kind == LeafChange::Kind::kChanged && !changes_.empty() &&
        changes_.back().kind == kind && changes_.back().block == block) {
        return;
    }
    changes_.push_back({kind, block, after});
}

// Leaves dirty_, moved_, changes_ and reader_ alone; callers that need those reset do it
// themselves.
void RecordBlocks::Empty() {
    dir_.Clear();
    keys_.clear();
    cache_.clear();
    lru_.clear();
    cached_bytes_ = 0;
    free_.clear();
    free_prev_.clear();
    file_blocks_ = 0;
}

void RecordBlocks::Count(uint16_t n, int delta) {
    Log(LeafChange::Kind::kChanged, n);
    dir_.SetCount(n, static_cast<uint16_t>(dir_.count(n) + delta));
}

RecordBlocks::Place RecordBlocks::Locate(uint64_t position) const {
    if (position >= dir_.records()) {
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"record " + std::to_string(position) + " is out of range"});
    }
    const auto [block, slot] = dir_.Locate(position);
    return {block, slot};
}

// The reference holds only while the block stays cached: reading another block may evict it unless
// it is dirty.
std::string& RecordBlocks::Records(uint16_t n) const {
    const auto it = cache_.find(n);
    if (it != cache_.end()) {
        // Dirty blocks are not in lru_, so their stored iterator must not be used.
        if (!it->second.dirty) lru_.splice(lru_.begin(), lru_, it->second.lru);
        return it->second.records;
    }
    // With no reader the cache is the only place a block's records live.
    if (!reader_) throw EngineError(DBIERR_FILECORRUPT, {"block " + std::to_string(n) + " lost"});
    const std::string bytes = reader_(n);
    const size_t used = static_cast<size_t>(dir_.count(n)) * static_cast<size_t>(record_size_);
    if (bytes.size() < df::kBlockHeadSize + used)
        throw EngineError(DBIERR_FILECORRUPT, {"block " + std::to_string(n) + " is short"});
    Cached& c = cache_[n];
    c.records.assign(bytes, df::kBlockHeadSize, used);
    lru_.push_front(n);
    c.lru = lru_.begin();
    cached_bytes_ += static_cast<size_t>(block_size_);
    Evict();
    return c.records;
}

// Dirty blocks count towards the budget but are not in lru_, so they are never evicted and the
// cache can stay above its budget. Without a reader nothing is evicted, as it could not be read
// back.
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

// Gives a block new contents without reading the old ones. Dropping the old entry first keeps
// cached_bytes_ from counting the block twice.
RecordBlocks::Cached& RecordBlocks::Fresh(uint16_t n, std::string records) {
    Drop(n);
    Cached& c = cache_[n];
    c.dirty = true;
    c.records = std::move(records);
    cached_bytes_ += static_cast<size_t>(block_size_);
    dirty_.insert(n);
    return c;
}

// The way to get records for changing: it takes the block off lru_, so the reference survives
// reads of other blocks. Counts and keys are the caller's to update.
std::string& RecordBlocks::Dirty(uint16_t n) {
    std::string& records = Records(n);
    Cached& c = cache_.at(n);
    if (!c.dirty) {
        lru_.erase(c.lru);
        c.dirty = true;
    }
    dirty_.insert(n);
    return records;
}

void RecordBlocks::ClearDirty() {
    for (uint16_t n : dirty_) {
        const auto it = cache_.find(n);
        // A freed block is dirty but has no cache entry.
        if (it == cache_.end() || !it->second.dirty) continue;
        it->second.dirty = false;
        lru_.push_front(n);
        it->second.lru = lru_.begin();
    }
    dirty_.clear();
    changes_.clear();
    moved_.clear();
    // Blocks just released can now be evicted, which is right only if the file already holds their
    // new bytes.
    Evict();
}

void RecordBlocks::KeySlot(uint16_t n) {
    // Slots are found by block number, with slot 0 unused. With 8-byte keys block 3 has bytes 24
    // to 31, so the string must be 32 long.
    const size_t end = (n + size_t{1}) * key_bytes_;
    if (keys_.size() >= end) return;
    // By doubling, up to the most blocks a file can have.
    keys_.resize(std::min(std::max(end, keys_.size() * 2), (size_t{UINT16_MAX} + 1) * key_bytes_),
                 '\0');
}

void RecordBlocks::PutKey(uint16_t n, const std::string& records) {
    if (key_bytes_ == 0) return;
    KeySlot(n);
    if (records.size() < key_bytes_)
        throw EngineError(DBIERR_FILECORRUPT, {"block " + std::to_string(n) + " is short"});
    keys_.replace(n * key_bytes_, key_bytes_, records, 0, key_bytes_);
}

// Also logs the change, even when the first key turns out to be the same.
void RecordBlocks::SetKey(uint16_t n) {
    PutKey(n, Records(n));
    Log(LeafChange::Kind::kChanged, n);
}

std::string RecordBlocks::At(uint64_t position) const {
    const Place p = Locate(position);
    return Records(p.block).substr(p.slot * static_cast<size_t>(record_size_),
                                   static_cast<size_t>(record_size_));
}

uint16_t RecordBlocks::BlockOf(uint64_t position) const {
    return Locate(position).block;
}

void RecordBlocks::ForEach(const std::function<void(uint16_t, std::string_view)>& visit) const {
    const auto rs = static_cast<size_t>(record_size_);
    // The next block is looked up after the visits, so a visit must not take block n out of the
    // chain.
    for (uint16_t n = dir_.first(); n != 0; n = dir_.next(n)) {
        // A copy: a visit may read other blocks, which may evict this one.
        const std::string records = Records(n);
        for (size_t at = 0; at < records.size(); at += rs)
            visit(n, std::string_view(records).substr(at, rs));
    }
}

void RecordBlocks::ForEachIn(uint16_t n, const std::function<void(std::string_view)>& visit) const {
    // A block noted as moved may have been freed since; it then has no records to visit.
    if (!dir_.Contains(n)) return;
    const std::string records = Records(n);
    const auto rs = static_cast<size_t>(record_size_);
    for (size_t at = 0; at < records.size(); at += rs) visit(std::string_view(records).substr(at, rs));
}

uint64_t RecordBlocks::LowerBound(std::string_view key, const KeyComparer& order,
                                  bool* equal) const {
    *equal = false;
    // Keys are compared in place: under a collation most comparisons are
    // decided by the first weights, with no sort key made.
    const auto compare = [&](std::string_view probe) { return order.Compare(probe, key); };
    const auto compare_first = [&](uint16_t n) { return order.Compare(key_of(n), key); };
    // Blocks whose first key is below `key`: the answer is in the last of them
    // or at the start of the next.
    const uint16_t k = dir_.LastBelow([&](uint16_t n) { return compare_first(n) < 0; });
    if (k == 0) {
        *equal = dir_.size() > 0 && compare_first(dir_.first()) == 0;
        return 0;
    }
    const std::string& records = Records(k);
    const auto rs = static_cast<size_t>(record_size_);
    const size_t count = dir_.count(k);
    size_t a = 1, b = count;  // slot 0 is below the key
    while (a < b) {
        const size_t mid = a + (b - a) / 2;
        if (compare(std::string_view(records).substr(mid * rs, key_bytes_)) < 0) {
            a = mid + 1;
        } else {
            b = mid;
        }
    }
    // When a equals count, each record of block k is below the key and the position is that of the
    // next block's first record, whose key is at hand in keys_.
    if (a < count) {
        *equal = compare(std::string_view(records).substr(a * rs, key_bytes_)) == 0;
    } else if (dir_.next(k) != 0) {
        *equal = compare_first(dir_.next(k)) == 0;
    }
    return dir_.StartOf(k) + a;
}

uint16_t RecordBlocks::Allocate() {
    // Block 1 is never freed: in an empty table it waits for the first record.
    if (dir_.size() == 0 && file_blocks_ >= 1 &&
        std::find(free_.begin(), free_.end(), 1) == free_.end()) {
        return 1;
    }
    // Free() puts blocks at the front, so the one freed last is used first. Taking the head leaves
    // the links of the remaining free blocks right, so none of them needs rewriting.
    if (!free_.empty()) {
        const uint16_t n = free_.front();
        free_.erase(free_.begin());
        free_prev_.erase(n);
        return n;
    }
    // Block numbers have 16 bits; one more would wrap to 0, which stands for no block.
    if (file_blocks_ >= df::kMaxBlocks)
        throw EngineError(DBIERR_TABLEFULL, {"the file has 65535 blocks"});
    return ++file_blocks_;
}

// The links are stored in the blocks themselves, so a new block means rewriting both neighbours.
// It must already be in dir_ for them to be found.
void RecordBlocks::MarkAround(uint16_t n) {
    if (dir_.prev(n) != 0) (void)Dirty(dir_.prev(n));
    (void)Dirty(n);
    if (dir_.next(n) != 0) (void)Dirty(dir_.next(n));
}

void RecordBlocks::AddAfter(uint16_t after, std::string records) {
    const uint16_t n = Allocate();
    // Counted before the bytes are moved away below.
    const auto count = static_cast<uint16_t>(records.size() / static_cast<size_t>(record_size_));
    PutKey(n, Fresh(n, std::move(records)).records);
    dir_.InsertAfter(after, n, count);
    moved_.insert(n);
    Log(LeafChange::Kind::kAdded, n, after);
    MarkAround(n);
}

void RecordBlocks::Free(uint16_t n) {
    // Only the neighbours' links change.
    const uint16_t prev = dir_.prev(n), next = dir_.next(n);
    // Done while n is still in the chain, since its neighbours are looked up through it.
    if (prev != 0) (void)Dirty(prev);
    if (next != 0) (void)Dirty(next);
    free_prev_[n] = prev;
    free_.insert(free_.begin(), n);
    dir_.Remove(n);
    Drop(n);
    // Marked again although its records are dropped: BlockBytes() then writes it as an empty block
    // on the free list.
    dirty_.insert(n);
    Log(LeafChange::Kind::kRemoved, n);
}

void RecordBlocks::Insert(uint64_t position, std::string record) {
    if (position > dir_.records())
        throw EngineError(DBIERR_INVALIDPARAM, {"insert position out of range"});
    const auto rs = static_cast<size_t>(record_size_);
    if (dir_.size() == 0) {
        const uint16_t n = Allocate();
        PutKey(n, Fresh(n, std::move(record)).records);
        dir_.PushBack(n, 1);
        Log(LeafChange::Kind::kAdded, n, 0);
        return;
    }
    // The block of the predecessor in chain order (the first block when none).
    Place p{dir_.first(), 0};
    // Going by the predecessor puts a record that falls between two blocks at the end of the
    // first. With 10 records in each, position 10 becomes slot 10 of the first block, not slot 0
    // of the second.
    if (position > 0) {
        p = Locate(position - 1);
        ++p.slot;
    }
    std::string& records = Dirty(p.block);
    if (dir_.count(p.block) < Capacity()) {
        records.insert(p.slot * rs, record);
        Count(p.block, 1);
        if (p.slot == 0) SetKey(p.block);
        return;
    }
    std::string moved;
    // Appending to a full last block moves nothing and puts the new record alone in a new block,
    // so records added in order leave full blocks behind. At slot 4 of 10, five records stay, the
    // new one last, and six move.
    if (p.block == dir_.last()) {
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
        // A full block of 10 becomes 11 with the new record: 6 stay and 5 move.
        const size_t keep = (records.size() / rs + 1) / 2;
        moved = records.substr(keep * rs);
        records.resize(keep * rs);
    }
    dir_.SetCount(p.block, static_cast<uint16_t>(records.size() / rs));
    // SetCount() does not log, so this call also reports the new count.
    SetKey(p.block);
    AddAfter(p.block, std::move(moved));
}

// The record stays at its position, so its key must still fit between its neighbours. Only a new
// first record matters to the tree, so other slots log nothing.
void RecordBlocks::Replace(uint64_t position, std::string record) {
    const Place p = Locate(position);
    Dirty(p.block).replace(p.slot * static_cast<size_t>(record_size_),
                           static_cast<size_t>(record_size_), record);
    if (p.slot == 0) SetKey(p.block);
}

void RecordBlocks::Erase(uint64_t position) {
    const Place p = Locate(position);
    const auto rs = static_cast<size_t>(record_size_);
    std::string& records = Dirty(p.block);
    records.erase(p.slot * rs, rs);
    Count(p.block, -1);
    // The first key is refreshed only when slot 0 went; the count was logged above.
    if (!records.empty()) {
        if (p.slot == 0) SetKey(p.block);
        return;
    }
    if (p.block != 1) {
        Free(p.block);
        return;
    }
    // Block 1 is never freed: a neighbour's records move into it instead.
    const uint16_t other = dir_.next(1) != 0 ? dir_.next(1) : dir_.prev(1);
    if (other != 0) {
        // In the chain 1, 4, 2 block 1 takes the records of 4, and 4 is freed, leaving 1, 2. As
        // block 1 is empty and next to the other, the order holds when it takes from the previous
        // block too. Block 1 is dirty, so reading the other cannot evict it.
        records = Records(other);
        moved_.insert(1);
        dir_.SetCount(1, dir_.count(other));
        SetKey(1);
        Free(other);
        return;
    }
    // The last record went: an empty table is a header alone, with no
    // blocks used or free.
    dirty_.clear();
    // This sets file_blocks_ to 0, so the next insert starts again with block 1.
    Empty();
    Log(LeafChange::Kind::kReset, 0);
}

// Links are taken from dir_ and free_ at the time of the call, so the bytes are to be made after
// the last edit of a change.
std::string RecordBlocks::BlockBytes(uint16_t n) const {
    if (dir_.Contains(n))
        return EncodePackedBlock(dir_.next(n), dir_.prev(n), Records(n), record_size_, block_size_);
    // A free block (or an idle block 1): no records, the prev word it had.
    const auto it = std::find(free_.begin(), free_.end(), n);
    // With the free list 5, 3, 8, block 3 points to 8 and block 8 to 0, the end.
    uint16_t next = 0, prev = 0;
    if (it != free_.end()) {
        if (it + 1 != free_.end()) next = *(it + 1);
        prev = free_prev_.at(n);
    }
    return EncodePackedBlock(next, prev, {}, record_size_, block_size_);
}

}  // namespace diduriza::px
