#include "paradox/collation/sort_order.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "paradox/collation/driver_tables.h"

namespace diduriza::px::collation {

namespace {

// Case folding for drivers whose tables are not known here: ASCII letters only,
// which every code page of the format shares.
constexpr std::array<std::uint8_t, 256> MakeAsciiLetterUpper() {
    std::array<std::uint8_t, 256> upper{};
    for (int i = 0; i < 256; ++i) {
        upper[i] = static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - ('a' - 'A') : i);
    }
    return upper;
}
constexpr std::array<std::uint8_t, 256> kAsciiLetterUpper = MakeAsciiLetterUpper();

struct Entry {
    SortOrder order;
    std::uint16_t code_page;  // the driver's code page, 0 = any
};

// The "ascii" driver sorts by byte value; its upper-case map is the code page
// 437 one, which also holds for the letters code page 850 shares with it.
// Built on first use: the tables live in other files, whose static data
// must be ready before this list points into it.
const std::array<Entry, 12>& Entries() {
    static const std::array<Entry, 12> entries = {{
        {{"ascii", 0x00, SortKind::kBytes, &kAsciiUpper, nullptr, true}, 0},
        {{"ANSIINTL", 0x62, SortKind::kDictionary, &kAnsiIntlTables.upper, &kAnsiIntlTables, true},
         1252},
        {{"ANSII850", 0x11, SortKind::kDictionary, &kAnsiIntl850Tables.upper, &kAnsiIntl850Tables,
          true},
         1252},
        {{"intl", 0xB7, SortKind::kDictionary, &kIntl437Tables.upper, &kIntl437Tables, true}, 437},
        {{"nordan40", 0xE6, SortKind::kDictionary, &kNordan40Tables.upper, &kNordan40Tables, true},
         865},
        {{"cyrr", 0xC0, SortKind::kDictionary, &kCyrr866Tables.upper, &kCyrr866Tables, true}, 866},
        {{"ANSISPAN", 0x5D, SortKind::kDictionary, &kAnsiSpanishTables.upper, &kAnsiSpanishTables,
          true},
         1252},
        {{"swedfin", 0xF0, SortKind::kDictionary, &kSwedFin437Tables.upper, &kSwedFin437Tables,
          true},
         437},
        {{"ancyrr", 0x8F, SortKind::kDictionary, &kAnsiCyrillicTables.upper, &kAnsiCyrillicTables,
          true},
         1251},
        {{"ANSISWFN", 0x69, SortKind::kDictionary, &kAnsiSwedFinTables.upper, &kAnsiSwedFinTables,
          true},
         1252},
        {{"ANSINOR4", 0x4E, SortKind::kDictionary, &kAnsiNordan4Tables.upper, &kAnsiNordan4Tables,
          true},
         1252},
        {{"anczech", 0xDC, SortKind::kDictionary, &kAnsiCzechTables.upper, &kAnsiCzechTables, true},
         1250},
    }};
    return entries;
}

// Unknown drivers fall back to plain byte order, marked as not exact.
const SortOrder kFallback = {"", 0x00, SortKind::kBytes, &kAsciiLetterUpper, nullptr, false};

bool SameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Level 3 tables record neither a driver name nor (often) a code page.
bool CodePageFits(const Entry& entry, std::uint16_t code_page) {
    return entry.code_page == 0 || code_page == 0 || entry.code_page == code_page;
}

}  // namespace

const SortOrder& FindSortOrder(std::string_view name, std::uint8_t id, std::uint16_t code_page) {
    for (const Entry& entry : Entries()) {
        // The byte is shared by several drivers, so it decides only when no name is given.
        const bool match = name.empty() ? entry.order.id == id && CodePageFits(entry, code_page)
                                        : SameName(entry.order.name, name);
        if (match) return entry.order;
    }
    return kFallback;
}

}  // namespace diduriza::px::collation
