#include "paradox/block_reader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace diduriza::px {

namespace {

constexpr size_t kPage = 4096;

// Slots for the budget, at least one; a multiple of 4 where there are more,
// so that slot n % slots lies at block n's offset in a page (block sizes are
// multiples of 1024).
uint32_t SlotsFor(const FamilyFile& file, size_t block_size, size_t budget) {
    uint64_t slots =
        std::min<uint64_t>(budget / std::max<size_t>(block_size, 1), file.PhysicalBlocks());
    if (slots > 4) slots -= slots % 4;
    return static_cast<uint32_t>(std::clamp<uint64_t>(slots, 1, UINT32_MAX));
}

}  // namespace

BlockReader::BlockReader(const FamilyFile* file, size_t budget)
    : file_(file),
      block_size_(file->header().block_size),
      slots_(SlotsFor(*file, block_size_, budget)),
      buffer_(new char[static_cast<size_t>(slots_) * block_size_ + 2 * kPage]),
      held_(slots_, 0) {
    // Block n is at header_size + (n - 1) * block_size in the file and at
    // slot0_ + (n % slots) * block_size here.
    const size_t in_page =
        (file->header().header_size + kPage - block_size_ % kPage) % kPage;
    const auto at = reinterpret_cast<uintptr_t>(buffer_.get());
    slot0_ = buffer_.get() + ((kPage - at % kPage) % kPage + in_page);
    AdviseHugePages();
}

// A large buffer read at random (an index-order walk) spends its time in TLB
// misses on 4 KiB pages; huge pages where the kernel grants them on request.
void BlockReader::AdviseHugePages() {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const size_t size = static_cast<size_t>(slots_) * block_size_ + 2 * kPage;
    const auto begin = reinterpret_cast<uintptr_t>(buffer_.get());
    const uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t last = (begin + size) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::string_view BlockReader::Get(uint32_t n, uint32_t run) {
    const uint32_t slot = n % slots_;
    char* at = slot0_ + static_cast<size_t>(slot) * block_size_;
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
