#include "paradox/block_reader.h"

#include <algorithm>

namespace diduriza::px {

BlockReader::BlockReader(const FamilyFile* file, size_t budget)
    : file_(file),
      block_size_(file->header().block_size),
      slots_(static_cast<uint32_t>(std::clamp<uint64_t>(
          std::min<uint64_t>(budget / std::max<size_t>(block_size_, 1), file->PhysicalBlocks()), 1,
          UINT32_MAX))),
      buffer_(new char[static_cast<size_t>(slots_) * block_size_]),
      held_(slots_, 0) {}

std::string_view BlockReader::Get(uint32_t n, uint32_t run) {
    const uint32_t slot = n % slots_;
    char* at = buffer_.get() + static_cast<size_t>(slot) * block_size_;
    if (held_[slot] != n) {
        const uint32_t physical = file_->PhysicalBlocks();
        uint32_t count = std::max<uint32_t>(run, 1);
        count = std::min(count, slots_ - slot);
        if (n >= 1 && n <= physical) count = std::min(count, physical - n + 1);
        // A failed read leaves none of the slots it was filling behind.
        std::fill_n(held_.begin() + slot, count, 0);
        file_->ReadBlocks(n, count, at);
        for (uint32_t i = 0; i < count; ++i) held_[slot + i] = n + i;
    }
    return {at, block_size_};
}

}  // namespace diduriza::px
