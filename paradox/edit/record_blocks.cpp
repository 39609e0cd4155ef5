#include "paradox/edit/record_blocks.h"

#include <algorithm>

#include "paradox/edit/data_block.h"
#include "paradox/errors.h"
#include "paradox/format/db_format.h"

namespace diduriza::px {
namespace df = db_format;

RecordBlocks::RecordBlocks(int record_size, int block_size)
    : record_size_(record_size), block_size_(block_size) {
    if (record_size_ <= 0 || Capacity() < 1) {
        throw EngineError(DBIERR_RECTOOBIG, {"a record does not fit a block"});
    }
}

void RecordBlocks::Load(const FamilyFile& file, const Chain& chain) {
    const FileHeader& h = file.header();
    file_blocks_ = h.file_blocks;
    chain_.clear();
    count_ = 0;
    for (const ChainBlock& b : chain.blocks()) {
        const std::string bytes = file.ReadBlock(b.number);
        Block block;
        block.number = b.number;
        for (uint16_t s = 0; s < b.records; ++s) {
            block.records.push_back(
                bytes.substr(df::kBlockHeadSize + static_cast<size_t>(s) * record_size_,
                             static_cast<size_t>(record_size_)));
        }
        count_ += b.records;
        chain_.push_back(std::move(block));
    }
    free_.clear();
    free_prev_.clear();
    // The open already walked the free list; the bound only guards a cycle.
    for (uint32_t n = h.first_free_block, steps = 0; n != 0 && steps < h.file_blocks; ++steps) {
        const BlockHead head = file.ReadBlockHead(n);
        free_.push_back(static_cast<uint16_t>(n));
        free_prev_[static_cast<uint16_t>(n)] = head.prev;
        n = head.next;
    }
}

void RecordBlocks::Repack(const std::vector<std::string>& records) {
    for (uint16_t n = 1; n <= file_blocks_ && n != 0; ++n) dirty_.insert(n);
    chain_.clear();
    free_.clear();
    free_prev_.clear();
    const uint16_t old_blocks = file_blocks_;
    file_blocks_ = 0;
    count_ = 0;
    const auto capacity = static_cast<size_t>(Capacity());
    for (size_t i = 0; i < records.size(); i += capacity) {
        Block b;
        b.number = ++file_blocks_;
        b.records.assign(
            records.begin() + static_cast<std::ptrdiff_t>(i),
            records.begin() + static_cast<std::ptrdiff_t>(std::min(records.size(), i + capacity)));
        count_ += b.records.size();
        dirty_.insert(b.number);
        chain_.push_back(std::move(b));
    }
    // Blocks past the packed ones stay in the file as free blocks.
    for (uint16_t n = old_blocks; n > file_blocks_; --n) {
        free_.push_back(n);
        free_prev_[n] = 0;
    }
    file_blocks_ = std::max(file_blocks_, old_blocks);
}

RecordBlocks::Place RecordBlocks::Locate(uint64_t position) const {
    uint64_t start = 0;
    for (size_t k = 0; k < chain_.size(); ++k) {
        const uint64_t n = chain_[k].records.size();
        if (position < start + n) return {k, static_cast<size_t>(position - start)};
        start += n;
    }
    throw EngineError(DBIERR_INVALIDPARAM,
                      {"record " + std::to_string(position) + " is out of range"});
}

const std::string& RecordBlocks::At(uint64_t position) const {
    const Place p = Locate(position);
    return chain_[p.index].records[p.slot];
}

uint16_t RecordBlocks::BlockOf(uint64_t position) const {
    return chain_[Locate(position).index].number;
}

uint16_t RecordBlocks::Allocate() {
    // Block 1 is never freed: in an empty table it waits for the first record.
    if (chain_.empty() && file_blocks_ >= 1 &&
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
    for (size_t k = index == 0 ? 0 : index - 1; k <= index + 1 && k < chain_.size(); ++k) {
        dirty_.insert(chain_[k].number);
    }
}

void RecordBlocks::AddAfter(size_t index, std::vector<std::string> records) {
    Block b;
    b.number = Allocate();
    b.records = std::move(records);
    chain_.insert(chain_.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(b));
    MarkAround(index + 1);
}

void RecordBlocks::Free(size_t index) {
    const uint16_t n = chain_[index].number;
    free_prev_[n] = index == 0 ? 0 : chain_[index - 1].number;
    free_.insert(free_.begin(), n);
    chain_.erase(chain_.begin() + static_cast<std::ptrdiff_t>(index));
    dirty_.insert(n);
    // Only the neighbours' links change.
    if (index > 0) dirty_.insert(chain_[index - 1].number);
    if (index < chain_.size()) dirty_.insert(chain_[index].number);
}

void RecordBlocks::Insert(uint64_t position, std::string record) {
    if (position > count_) throw EngineError(DBIERR_INVALIDPARAM, {"insert position out of range"});
    if (chain_.empty()) {
        Block b;
        b.number = Allocate();
        b.records.push_back(std::move(record));
        chain_.push_back(std::move(b));
        dirty_.insert(chain_.back().number);
        ++count_;
        return;
    }
    // The block of the predecessor in chain order (the first block when none).
    Place p{0, 0};
    if (position > 0) {
        p = Locate(position - 1);
        ++p.slot;
    }
    ++count_;
    std::vector<std::string>& records = chain_[p.index].records;
    dirty_.insert(chain_[p.index].number);
    if (static_cast<int>(records.size()) < Capacity()) {
        records.insert(records.begin() + static_cast<std::ptrdiff_t>(p.slot), std::move(record));
        return;
    }
    if (p.index + 1 == chain_.size()) {
        // The last block: what follows the new record moves to a new block.
        std::vector<std::string> tail(records.begin() + static_cast<std::ptrdiff_t>(p.slot),
                                      records.end());
        records.resize(p.slot);
        if (tail.empty()) {
            tail.push_back(std::move(record));
        } else {
            records.push_back(std::move(record));
        }
        AddAfter(p.index, std::move(tail));
        return;
    }
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(p.slot), std::move(record));
    const size_t keep = (records.size() + 1) / 2;
    std::vector<std::string> second(records.begin() + static_cast<std::ptrdiff_t>(keep),
                                    records.end());
    records.resize(keep);
    AddAfter(p.index, std::move(second));
}

void RecordBlocks::Replace(uint64_t position, std::string record) {
    const Place p = Locate(position);
    chain_[p.index].records[p.slot] = std::move(record);
    dirty_.insert(chain_[p.index].number);
}

void RecordBlocks::Erase(uint64_t position) {
    const Place p = Locate(position);
    Block& b = chain_[p.index];
    b.records.erase(b.records.begin() + static_cast<std::ptrdiff_t>(p.slot));
    dirty_.insert(b.number);
    --count_;
    if (!b.records.empty()) return;
    if (b.number != 1) {
        Free(p.index);
        return;
    }
    // Block 1 is never freed: a neighbour's records move into it instead.
    if (p.index + 1 < chain_.size()) {
        b.records = std::move(chain_[p.index + 1].records);
        Free(p.index + 1);
    } else if (p.index > 0) {
        b.records = std::move(chain_[p.index - 1].records);
        Free(p.index - 1);
    } else {
        // The last record went: an empty table is a header alone, with no
        // blocks used or free.
        chain_.clear();
        free_.clear();
        free_prev_.clear();
        dirty_.clear();
        file_blocks_ = 0;
    }
}

std::string RecordBlocks::BlockBytes(uint16_t n) const {
    for (size_t k = 0; k < chain_.size(); ++k) {
        if (chain_[k].number != n) continue;
        return EncodeDataBlock(k + 1 < chain_.size() ? chain_[k + 1].number : 0,
                               k > 0 ? chain_[k - 1].number : 0, chain_[k].records, record_size_,
                               block_size_);
    }
    // A free block (or an idle block 1): no records, the prev word it had.
    const auto it = std::find(free_.begin(), free_.end(), n);
    uint16_t next = 0, prev = 0;
    if (it != free_.end()) {
        if (it + 1 != free_.end()) next = *(it + 1);
        prev = free_prev_.at(n);
    }
    return EncodeDataBlock(next, prev, {}, record_size_, block_size_);
}

}  // namespace diduriza::px
