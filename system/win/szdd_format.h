// On-disk layout of a file packed by the LZ "SZDD" scheme. All numbers are
// little-endian.
//
//   offset  size  field
//        0     8  magic: 'S' 'Z' 'D' 'D' 0x88 0xF0 0x27 0x33
//        8     1  compression mode: 'A' (the only one defined)
//        9     1  last character of the unpacked file's name, 0 when unknown
//       10     4  size of the unpacked data
//       14     -  packed data
//
// The packed data is a run of groups: one control byte, then eight items,
// one for each bit of the control byte from the lowest on. A set bit is a
// literal byte; a clear bit is a two-byte back-reference into a 4096-byte
// ring of the latest output: position = b0 | (b1 & 0xF0) << 4, length =
// (b1 & 0x0F) + 3. The ring starts filled with spaces and output is written
// into it from position 4096 - 16 on. The last group may stop early.
#pragma once

#include <cstddef>
#include <cstdint>

namespace diduriza::win::szdd {

inline constexpr uint8_t kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
inline constexpr size_t kMagicOffset = 0;
inline constexpr size_t kModeOffset = 8;
inline constexpr size_t kMissingCharOffset = 9;
inline constexpr size_t kExpandedSizeOffset = 10;
inline constexpr size_t kHeaderSize = 14;

inline constexpr uint8_t kModeA = 'A';

inline constexpr size_t kRingSize = 4096;
inline constexpr size_t kRingMask = kRingSize - 1;
inline constexpr size_t kRingStart = kRingSize - 16;
inline constexpr uint8_t kRingFill = ' ';
inline constexpr size_t kMinMatch = 3;
inline constexpr size_t kMaxMatch = 0x0F + kMinMatch;
inline constexpr int kItemsPerGroup = 8;

}  // namespace diduriza::win::szdd
