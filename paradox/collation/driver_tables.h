// Layout of a language driver's collation data.
//
// A driver orders text on up to three levels. Every byte of the code page has
// a primary weight (the letter), a secondary weight (accent and case within
// the letter) and a tertiary weight (a last distinction some drivers use).
// A byte may expand into two bytes that are weighed in its place ("ae" for a
// German a-umlaut). Ranks are stored one up so that 0 can mean "none"; a
// primary of 0 marks a byte that is ignored on the first level.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace diduriza::px::collation {

inline constexpr std::uint8_t kExpands = 0x01;

struct CharWeight {
    std::uint8_t primary;
    std::uint8_t secondary;
    std::uint8_t tertiary;
    std::uint8_t flags;
};

struct Expansion {
    std::uint8_t byte;
    std::uint8_t first;
    std::uint8_t second;
};

using UpperTable = std::array<std::uint8_t, 256>;
using WeightTable = std::array<CharWeight, 256>;

struct DriverTables {
    const UpperTable& upper;
    const WeightTable& weights;
    std::span<const Expansion> expansions;
};

// Upper-case maps and weights of the drivers transcribed so far (one file each).
extern const UpperTable& kAsciiUpper;
extern const DriverTables kAnsiIntlTables;
extern const DriverTables kAnsiIntl850Tables;
extern const DriverTables kIntl437Tables;
extern const DriverTables kNordan40Tables;
extern const DriverTables kCyrr866Tables;

}  // namespace diduriza::px::collation
