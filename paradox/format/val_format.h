// On-disk layout of the .VAL header (level 4+ files; Paradox 3 files have
// version byte 1 and are not checked further).
//
//   off  size
//   00   1   copy of the .DB header byte 0x2E (the stamp)
//   01   1   version byte (0x09..0x0B; 0x01 in Paradox 3)
//   02   1   number of field check entries
//   09   4   offset of the footer
//   0D   4   offset of the referential-integrity part, 0 = none
//
// The footer, at its offset, ends the file: a word field count n, 4 bytes,
// n field ids (words), n (type, size) byte pairs, the table's path (the
// table-name length of the version's level), then n NUL-terminated names.
#pragma once

#include <cstdint>

namespace diduriza::px::val_format {

inline constexpr uint32_t kStamp = 0x00;
inline constexpr uint32_t kVersion = 0x01;
inline constexpr uint32_t kCheckCount = 0x02;
inline constexpr uint32_t kFooterOffset = 0x09;
inline constexpr uint32_t kIntegrityOffset = 0x0D;
inline constexpr uint32_t kMinSize = 0x11;
inline constexpr uint32_t kFooterFieldsAt = 6;  // after the count and 4 bytes

inline constexpr uint8_t kParadox3Version = 0x01;
inline constexpr uint8_t kFirstStampedVersion = 0x09;

}  // namespace diduriza::px::val_format
