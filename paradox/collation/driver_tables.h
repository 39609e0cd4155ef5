// Layout of a language driver's collation data.
//
// A driver orders text on up to three levels. Every byte of the code page has
// a primary weight (the letter), a secondary weight (accent and case within
// the letter) and a tertiary weight (a last distinction some drivers use).
// A byte may expand into two bytes that are weighed in its place ("ae" for a
// German a-umlaut), and two bytes may contract into one letter ("ch" and
// "ll" in traditional Spanish). Ranks are stored one up so that 0 can mean "none"; a
// primary of 0 marks a byte that is ignored on the first level.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace diduriza::px::collation {

inline constexpr std::uint8_t kExpands = 0x01;
inline constexpr std::uint8_t kContracts = 0x02;  // may start a two-byte letter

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

struct Contraction {
    std::uint8_t first;
    std::uint8_t second;
    CharWeight weight;
};

using UpperTable = std::array<std::uint8_t, 256>;
using WeightTable = std::array<CharWeight, 256>;

// Every driver here maps a-z to A-Z and leaves the other bytes below 0x80
// alone; beyond that each lists its own pairs.
struct UpperPair {
    std::uint8_t from;
    std::uint8_t to;
};
constexpr UpperTable MakeUpper(std::span<const UpperPair> beyond_ascii) {
    UpperTable upper{};
    for (int i = 0; i < 256; ++i) {
        upper[i] = static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - ('a' - 'A') : i);
    }
    for (const UpperPair& pair : beyond_ascii) upper[pair.from] = pair.to;
    return upper;
}

// Every driver here weighs the bytes below 'A' by their value, on the first
// level (a few give some of them a secondary too); the tables list the
// weights from 'A' (0x41) on.
inline constexpr std::size_t kFirstListedByte = 0x41;
using ListedWeights = std::array<CharWeight, 256 - kFirstListedByte>;
struct WeightBelowA {
    std::uint8_t byte;
    CharWeight weight;
};
constexpr WeightTable MakeWeights(const ListedWeights& listed,
                                  std::span<const WeightBelowA> below_a = {}) {
    WeightTable weights{};
    for (std::size_t i = 0; i < kFirstListedByte; ++i) {
        weights[i] = {static_cast<std::uint8_t>(i + 1), 0, 0, 0};
    }
    for (const WeightBelowA& entry : below_a) weights[entry.byte] = entry.weight;
    for (std::size_t i = 0; i < listed.size(); ++i) weights[kFirstListedByte + i] = listed[i];
    return weights;
}

struct DriverTables {
    const UpperTable& upper;
    const WeightTable& weights;
    std::span<const Expansion> expansions;
    std::span<const Contraction> contractions;
};

// Upper-case maps and weights of the drivers transcribed so far (one file each).
extern const UpperTable& kAsciiUpper;
extern const DriverTables kAnsiIntlTables;
extern const DriverTables kAnsiIntl850Tables;
extern const DriverTables kIntl437Tables;
extern const DriverTables kNordan40Tables;
extern const DriverTables kCyrr866Tables;
extern const DriverTables kAnsiSpanishTables;
extern const DriverTables kSwedFin437Tables;
extern const DriverTables kAnsiCyrillicTables;
extern const DriverTables kAnsiSwedFinTables;
extern const DriverTables kAnsiNordan4Tables;
extern const DriverTables kAnsiCzechTables;

}  // namespace diduriza::px::collation
