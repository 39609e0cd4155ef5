/*
 * Builds block images in memory: records are split into groups, each group is packed behind a
 * block head, and the heads chain the blocks by number. The lone block encoder underlies the
 * others, so the head layout is set in one place.
 */
#include "paradox/edit/data_block.h"

#include "paradox/bytes.h"
#include "paradox/format/db_format.h"

namespace diduriza::px {
namespace df = db_format;

std::string EncodePackedBlock(uint16_t next, uint16_t prev, std::string_view records,
                              int record_size, int block_size) {
    std::string bytes(static_cast<size_t>(block_size), '\0');
    PutU16LE(&bytes, df::kBlockNext, next);
    PutU16LE(&bytes, df::kBlockPrev, prev);
    const auto count = static_cast<int>(records.size() / static_cast<size_t>(record_size));
    // Three records of 100 bytes give 200. No records give minus one record size, stored as its
    // low 16 bits, which marks an empty block.
    PutU16LE(&bytes, df::kBlockLastOffset, static_cast<uint16_t>((count - 1) * record_size));
    // Equal lengths are swapped, so the block keeps its size as long as the records fit behind the
    // head.
    bytes.replace(df::kBlockHeadSize, records.size(), records);
    return bytes;
}

std::string EncodeDataBlock(uint16_t next, uint16_t prev, const std::vector<std::string>& records,
                            int record_size, int block_size) {
    std::string packed;
    for (const std::string& r : records) packed += r;
    return EncodePackedBlock(next, prev, packed, record_size, block_size);
}

std::vector<std::string> EncodeFreshChain(const std::vector<std::vector<std::string>>& groups,
                                          int record_size, int block_size) {
    std::vector<std::string> blocks;
    const size_t n = groups.size();
    for (size_t i = 0; i < n; ++i) {
        // Block numbers are i + 1: of three blocks, the first gets next 2 and prev 0, the last
        // next 0 and prev 2.
        const auto next = static_cast<uint16_t>(i + 1 < n ? i + 2 : 0);
        const auto prev = static_cast<uint16_t>(i);
        blocks.push_back(EncodeDataBlock(next, prev, groups[i], record_size, block_size));
    }
    return blocks;
}

// Seven records at capacity 3 give groups of 3, 3 and 1. The capacity is the loop's step, so it
// must be at least 1.
std::vector<std::vector<std::string>> GroupRecords(std::vector<std::string> records, int capacity) {
    std::vector<std::vector<std::string>> groups;
    const auto c = static_cast<size_t>(capacity);
    for (size_t i = 0; i < records.size(); i += c) {
        const size_t end = std::min(records.size(), i + c);
        groups.emplace_back(
            std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(i)),
            std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return groups;
}

}  // namespace diduriza::px
