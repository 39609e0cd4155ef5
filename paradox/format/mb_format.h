// On-disk layout of the .MB blob file: 4 KB units, not chained; every block
// starts with its type byte and a word giving its length in units.
//
// Type 0, header (offset 0):   00 | 01 00 | word modification counter at 3
// Type 2, one blob:            type | word units | dword length | word mod | data at +9
// Type 3, up to 64 small blobs: 12-byte head, then 64 slots of 5 bytes at 12:
//                               start/16 | chunks of 16 | word mod | bytes in last chunk
//                               (0 = deleted); data area from 0x150
// Type 4, free run:            type | word units
//
// A record's blob reference (after the leader, little-endian):
//   +0  4  offset in the .MB, low byte = index (0xFF: type 2, 0..63: type 3 slot)
//   +4  4  total length
//   +8  2  modification number
#pragma once

#include <cstdint>

namespace diduriza::px::mb_format {

inline constexpr uint32_t kUnitSize = 4096;

inline constexpr uint32_t kBlockType = 0;
inline constexpr uint32_t kBlockUnits = 1;
inline constexpr uint32_t kHeaderModCounter = 3;

inline constexpr uint8_t kTypeHeader = 0;
inline constexpr uint8_t kTypeSingle = 2;
inline constexpr uint8_t kTypeSuballocated = 3;
inline constexpr uint8_t kTypeFree = 4;

inline constexpr uint32_t kSingleLength = 3;
inline constexpr uint32_t kSingleMod = 7;
inline constexpr uint32_t kSingleData = 9;

inline constexpr uint32_t kSlotTable = 12;
inline constexpr uint32_t kSlotSize = 5;
inline constexpr uint32_t kSlotCount = 64;
inline constexpr uint32_t kSlotStart = 0;
inline constexpr uint32_t kSlotChunks = 1;
inline constexpr uint32_t kSlotMod = 2;
inline constexpr uint32_t kSlotLastBytes = 4;
inline constexpr uint32_t kChunkSize = 16;
inline constexpr uint32_t kSubDataStart = 0x150;

inline constexpr uint8_t kSingleIndex = 0xFF;

// The header block as writers make it: after the type, units and counter,
// fixed bytes at 5, the unit sizes, the chunk size, the slots per block and
// the threshold above which a blob gets a block of its own.
inline constexpr uint32_t kHeaderFixed = 5;
inline constexpr uint8_t kHeaderFixedBytes[] = {0x82, 0x73, 0x02, 0x00, 0x29, 0x00};
inline constexpr uint32_t kHeaderUnitSize1 = 0x0B;
inline constexpr uint32_t kHeaderUnitSize2 = 0x0D;
inline constexpr uint32_t kHeaderChunkSize = 0x10;
inline constexpr uint32_t kHeaderSlotsPerBlock = 0x11;
inline constexpr uint32_t kHeaderThreshold = 0x13;
inline constexpr uint32_t kHeaderTrailer = 0x29;
inline constexpr uint16_t kHeaderTrailerValue = 0x02A1;
inline constexpr uint32_t kSingleThreshold = 2048;  // longer blobs get a type 2 block

// Head of a suballocated block: type, then the word 1 (one unit).
inline constexpr uint32_t kSubHeadSize = 12;

inline constexpr int kRefSize = 10;
inline constexpr uint32_t kRefOffset = 0;
// The offset word: the offset in the .MB in the high 24 bits, the index in
// the low byte; so no block of the file starts past kRefOffsetMask.
inline constexpr uint32_t kRefOffsetMask = 0xFFFFFF00;
inline constexpr uint32_t kRefIndexMask = 0xFF;
inline constexpr uint32_t kRefLength = 4;
inline constexpr uint32_t kRefMod = 8;

// Graphic and OLE data start with 8 bytes: byte 3 = 01 (graphic) / 02 (OLE),
// then the payload's length (LE) at 4.
inline constexpr uint32_t kPrefixSize = 8;

// A formatted memo's blob starts with its table of formatting runs: a count
// (one more than the runs), the text's length with its NUL, the 6-byte runs,
// then the text.
inline constexpr uint32_t kFormattedCount = 0;
inline constexpr uint32_t kFormattedTextLength = 4;
inline constexpr uint32_t kFormattedRuns = 8;
inline constexpr uint32_t kFormattedRunSize = 6;

}  // namespace diduriza::px::mb_format
