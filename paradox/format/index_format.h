// On-disk layout of index entries and secondary index definitions.
//
// .PX and .Ynn/.YGn entries (record size = key bytes + 6), stored like data:
//   key fields   data encoding
//   +0  short    level 1: .DB (or X) block; higher levels: index block
//   +2  short    records below this entry
//   +4  short    unused, encoded 0 (80 00)
//
// X file records: keyed table   [secondary fields][primary key]["Blk Num" S]
//                 unkeyed table [secondary fields]["Tup No" I]["Blk Num" S]["Tup Offset" S]
// The field-number array of an X file holds the table field numbers of the
// secondary fields first (bit 15 = descending), then positions in the X record.
#pragma once

#include <cstdint>

namespace diduriza::px::index_format {

inline constexpr int kEntryTailSize = 6;
inline constexpr int kEntryBlockOffset = 0;  // from the end of the key
inline constexpr int kEntryCountOffset = 2;
inline constexpr int kEntryUnusedOffset = 4;

inline constexpr uint16_t kDescendingFieldBit = 0x8000;

// Header 0x55 of X files (level 7).
inline constexpr uint8_t kIndexFlagCaseInsensitive = 0x01;
inline constexpr uint8_t kIndexFlagDescending = 0x10;
inline constexpr uint8_t kIndexFlagUnique = 0x20;

// Trailing fields of X records.
inline constexpr int kKeyedTailFields = 1;    // Blk Num
inline constexpr int kUnkeyedTailFields = 3;  // Tup No, Blk Num, Tup Offset

inline constexpr int kMaxTreeLevels = 16;

}  // namespace diduriza::px::index_format
