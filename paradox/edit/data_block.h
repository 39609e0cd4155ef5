// The bytes of one block of a data or index file: the 6-byte head (next,
// prev, offset of the last record) and the records back to back, the rest
// zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diduriza::px {

std::string EncodeDataBlock(uint16_t next, uint16_t prev, const std::vector<std::string>& records,
                            int record_size, int block_size);
// The same with the records already back to back.
std::string EncodePackedBlock(uint16_t next, uint16_t prev, std::string_view records,
                              int record_size, int block_size);

// Groups of records as blocks 1..n of a fresh file, chained in that order.
std::vector<std::string> EncodeFreshChain(const std::vector<std::vector<std::string>>& groups,
                                          int record_size, int block_size);

// Splits records into groups of at most `capacity`.
std::vector<std::vector<std::string>> GroupRecords(std::vector<std::string> records, int capacity);

}  // namespace diduriza::px
