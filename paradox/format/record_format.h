// Byte layouts of field values inside records that are not plain data
// encoding (paradox/bytes.h): logical bytes and the 17-byte BCD. Shared by
// the decoder and the encoder so that both read one description.
//
// Logical, 1 byte:  00 blank | 80 false | 81 true
// BCD, 17 bytes:    head: bit 7 = positive, bit 6 = written, bits 0-5 = decimals
//                   then 32 digits, a nibble each, high nibble first, the last
//                   `decimals` of them the fraction; negative values have
//                   bytes 1-16 inverted. Blank: all zero.
#pragma once

#include <cstdint>

namespace diduriza::px::record_format {

inline constexpr uint8_t kLogicalFalse = 0x80;
inline constexpr uint8_t kLogicalTrue = 0x81;

inline constexpr int kBcdBytes = 17;
inline constexpr int kBcdDigits = 32;
inline constexpr uint8_t kBcdPositive = 0x80;
inline constexpr uint8_t kBcdWritten = 0x40;
inline constexpr uint8_t kBcdDecimalsMask = 0x3F;

}  // namespace diduriza::px::record_format
