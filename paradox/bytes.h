// All byte coding of the engine in one place: little-endian words of the
// headers and block heads, and the data encoding of values inside records
// (big-endian with the sign flipped, so that unsigned byte order is numeric
// order).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace diduriza::px {

inline uint8_t GetU8(std::string_view b, size_t off) {
    return static_cast<uint8_t>(b[off]);
}

inline uint16_t GetU16LE(std::string_view b, size_t off) {
    return static_cast<uint16_t>(GetU8(b, off) | (GetU8(b, off + 1) << 8));
}
inline int16_t GetS16LE(std::string_view b, size_t off) {
    return static_cast<int16_t>(GetU16LE(b, off));
}
inline uint32_t GetU32LE(std::string_view b, size_t off) {
    return static_cast<uint32_t>(GetU16LE(b, off)) |
           (static_cast<uint32_t>(GetU16LE(b, off + 2)) << 16);
}
inline uint64_t GetU64LE(std::string_view b, size_t off) {
    return static_cast<uint64_t>(GetU32LE(b, off)) |
           (static_cast<uint64_t>(GetU32LE(b, off + 4)) << 32);
}

inline void PutU16LE(std::string* b, size_t off, uint16_t v) {
    (*b)[off] = static_cast<char>(v & 0xFF);
    (*b)[off + 1] = static_cast<char>(v >> 8);
}
inline void PutU32LE(std::string* b, size_t off, uint32_t v) {
    PutU16LE(b, off, static_cast<uint16_t>(v & 0xFFFF));
    PutU16LE(b, off + 2, static_cast<uint16_t>(v >> 16));
}
inline void PutU64LE(std::string* b, size_t off, uint64_t v) {
    PutU32LE(b, off, static_cast<uint32_t>(v & 0xFFFFFFFF));
    PutU32LE(b, off + 4, static_cast<uint32_t>(v >> 32));
}

// Copies n bytes with a few word moves, the last overlapping the one before,
// instead of a library call: the copies of fields are short.
inline void CopyShortBytes(char* to, const char* from, size_t n) {
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) std::memcpy(to + i, from + i, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Eight bytes tested at once: the high bit of a byte of the result is set
// where that byte of w is 0; the lowest set bit marks the first zero byte
// exactly (bits above it may be set for bytes that are not zero).
inline constexpr uint64_t kEveryByte1 = 0x0101010101010101u;
inline constexpr uint64_t kEveryByteHigh = 0x8080808080808080u;
inline uint64_t ZeroBytes(uint64_t w) { return (w - kEveryByte1) & ~w & kEveryByteHigh; }

inline bool AllZero(std::string_view b) {
    // A word at a time: scans test every field of every record for blank.
    const char* p = b.data();
    size_t n = b.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (w != 0) return false;
    }
    for (; n > 0; ++p, --n) {
        if (*p != 0) return false;
    }
    return true;
}

// Data-encoded integers of 1..8 bytes: big-endian, top bit inverted. The
// caller tests for the all-zero blank first.
inline int64_t DecodeDataInteger(std::string_view b) {
    uint64_t v = 0;
    switch (b.size()) {
        // The widths fields have, as one load each.
        case 2: {
            uint16_t w;
            std::memcpy(&w, b.data(), 2);
            return static_cast<int16_t>(__builtin_bswap16(w) ^ 0x8000u);
        }
        case 4: {
            uint32_t w;
            std::memcpy(&w, b.data(), 4);
            return static_cast<int32_t>(__builtin_bswap32(w) ^ 0x80000000u);
        }
        case 8: {
            std::memcpy(&v, b.data(), 8);
            return static_cast<int64_t>(__builtin_bswap64(v) ^ (uint64_t{1} << 63));
        }
        default:
            break;
    }
    for (char c : b) v = (v << 8) | static_cast<uint8_t>(c);
    const unsigned bits = static_cast<unsigned>(b.size() * 8);
    v ^= uint64_t{1} << (bits - 1);
    if (bits < 64 && (v >> (bits - 1)) != 0) v |= ~uint64_t{0} << bits;  // sign-extend
    return static_cast<int64_t>(v);
}

inline std::string EncodeDataInteger(int64_t value, size_t bytes) {
    uint64_t v = static_cast<uint64_t>(value);
    v ^= uint64_t{1} << (bytes * 8 - 1);
    std::string out(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        out[bytes - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// Block numbers and record counts kept in data-encoded shorts run to 65535:
// read the short's 16 bits as an unsigned word.
inline uint16_t DecodeDataWord(std::string_view b) {
    return static_cast<uint16_t>(DecodeDataInteger(b.substr(0, 2)));
}

// Data-encoded doubles: non-negative values have the top bit set, negative
// ones have every byte inverted.
inline double DecodeDataDouble(std::string_view b) {
    uint64_t v;
    std::memcpy(&v, b.data(), 8);
    v = __builtin_bswap64(v);
    if (v & (uint64_t{1} << 63)) {
        v &= ~(uint64_t{1} << 63);
    } else {
        v = ~v;
    }
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

inline std::string EncodeDataDouble(double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    if (v & (uint64_t{1} << 63)) {
        v = ~v;
    } else {
        v |= uint64_t{1} << 63;
    }
    std::string out(8, '\0');
    for (size_t i = 0; i < 8; ++i) out[7 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

}  // namespace diduriza::px
