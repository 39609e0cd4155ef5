// A small SZDD packer for the tests: greedy back-references over the 4096-byte
// ring, or literals only. Its output is what the expander must undo byte for
// byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "system/win/szdd_format.h"

namespace diduriza::win::testing {

// Writes the magic, the mode, a zero and then the size with its lowest byte first: 0x1234 becomes
// the bytes 34 12 00 00.
inline std::string SzddHeaderFor(uint32_t expanded_size, char mode = 'A') {
    std::string out(reinterpret_cast<const char*>(szdd::kMagic), sizeof szdd::kMagic);
    out += mode;
    out += '\0';  // missing character unknown
    for (int i = 0; i < 4; ++i) out += static_cast<char>((expanded_size >> (8 * i)) & 0xFF);
    return out;
}

// The packed data alone, without header.
inline std::string PackSzddData(std::string_view data, bool use_references = true) {
    std::string out;
    size_t control_at = 0;
    // Starting with a full group makes the first item open one, so empty data gives no control
    // byte at all.
    int items = szdd::kItemsPerGroup;
    // Has to run before the bytes of an item are appended, because it reserves the group's control
    // byte in front of them.
    auto begin_item = [&](bool literal) {
        if (items == szdd::kItemsPerGroup) {
            control_at = out.size();
            out += '\0';
            items = 0;
        }
        // A set bit marks a literal and a clear bit a reference; the first item of a group uses
        // bit 0.
        if (literal) out[control_at] = static_cast<char>(out[control_at] | (1 << items));
        ++items;
    };
    // Recent positions of each three-byte prefix, for quick match finding.
    std::unordered_map<uint32_t, std::vector<size_t>> recent;
    // Reads three bytes from i on, so both callers first check that kMinMatch bytes remain.
    auto key_at = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(data[i + 1])) << 8 |
               static_cast<uint8_t>(data[i + 2]);
    };
    size_t i = 0;
    while (i < data.size()) {
        size_t best_length = 0, best_from = 0;
        if (use_references && i + szdd::kMinMatch <= data.size()) {
            for (size_t from : recent[key_at(i)]) {
                if (i - from >= szdd::kRingSize - 1) continue;
                size_t length = 0;
                // The source may run into the bytes being matched: in "aaaaa" the match at 1 from
                // 0 is four long.
                while (length < szdd::kMaxMatch && i + length < data.size() &&
                       data[from + length] == data[i + length]) {
                    ++length;
                }
                if (length > best_length) {
                    best_length = length;
                    best_from = from;
                }
            }
        }
        size_t step = 1;
        if (best_length >= szdd::kMinMatch) {
            begin_item(false);
            // References name ring positions, not distances, so the data index is shifted by
            // kRingStart and wrapped.
            const size_t ring = (szdd::kRingStart + best_from) & szdd::kRingMask;
            out += static_cast<char>(ring & 0xFF);
            // Position 0xABC with a length of kMinMatch + 2 is written as 0xBC, 0xA2.
            out += static_cast<char>(((ring >> 4) & 0xF0) | (best_length - szdd::kMinMatch));
            step = best_length;
        } else {
            begin_item(true);
            out += data[i];
        }
        // Positions inside a match are indexed too, so later data can refer to them.
        for (size_t k = i; k < i + step; ++k) {
            if (k + szdd::kMinMatch > data.size()) break;
            auto& positions = recent[key_at(k)];
            positions.push_back(k);
            if (positions.size() > 16) positions.erase(positions.begin());
        }
        i += step;
    }
    return out;
}

inline std::string PackSzdd(std::string_view data, bool use_references = true) {
    return SzddHeaderFor(static_cast<uint32_t>(data.size())) + PackSzddData(data, use_references);
}

}  // namespace diduriza::win::testing
