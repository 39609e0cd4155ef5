#include <algorithm>
#include <string>
#include <vector>

#include "paradox/collation/driver_tables.h"
#include "paradox/collation/sort_order.h"

namespace diduriza::px::collation {

namespace {

// Separates the levels of a dictionary key. Every stored weight is written
// one up, so the separator is below all of them and a shorter level (a
// prefix) sorts first.
constexpr char kLevelEnd = '\0';

std::string_view UpToNul(std::string_view value) {
    return value.substr(0, std::min(value.find('\0'), value.size()));
}

// One weighed unit of a value: an expanded byte gives two of them, a
// contracted pair of bytes one.
struct Element {
    CharWeight weight;
    std::uint8_t own_secondary;  // the source byte's secondary, for the expansion tie-break
};

const Expansion* FindExpansion(const DriverTables& tables, std::uint8_t byte) {
    for (const Expansion& expansion : tables.expansions) {
        if (expansion.byte == byte) return &expansion;
    }
    return nullptr;
}

const Contraction* FindContraction(const DriverTables& tables, std::uint8_t first,
                                   std::uint8_t second) {
    for (const Contraction& contraction : tables.contractions) {
        if (contraction.first == first && contraction.second == second) return &contraction;
    }
    return nullptr;
}

std::vector<Element> Elements(const DriverTables& tables, std::string_view value) {
    std::vector<Element> elements;
    elements.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(value[i]);
        const CharWeight& weight = tables.weights[byte];
        const Contraction* contraction =
            (weight.flags & kContracts) != 0 && i + 1 < value.size()
                ? FindContraction(tables, byte, static_cast<std::uint8_t>(value[i + 1]))
                : nullptr;
        if (contraction != nullptr) {
            elements.push_back({contraction->weight, contraction->weight.secondary});
            ++i;
            continue;
        }
        const Expansion* expansion =
            (weight.flags & kExpands) != 0 ? FindExpansion(tables, byte) : nullptr;
        if (expansion == nullptr) {
            elements.push_back({weight, weight.secondary});
            continue;
        }
        elements.push_back({tables.weights[expansion->first], weight.secondary});
        elements.push_back({tables.weights[expansion->second], weight.secondary});
    }
    return elements;
}

void AppendWeight(std::string& key, std::uint8_t stored_rank) {
    // Stored ranks are already one up, but "none" (0) must stay above the separator.
    key.push_back(static_cast<char>(stored_rank + 1));
}

// Levels in turn: primary (ignorable bytes left out), secondary, tertiary,
// then the source bytes' own secondaries (so "ae" sorts before an a-umlaut
// that expands to it) and last the bytes themselves, which makes the order
// total: different values never compare equal.
std::string DictionaryKey(const DriverTables& tables, std::string_view value) {
    const std::vector<Element> elements = Elements(tables, value);
    std::string key;
    key.reserve(elements.size() * 4 + value.size() + 4);
    for (const Element& e : elements) {
        if (e.weight.primary != 0) key.push_back(static_cast<char>(e.weight.primary));
    }
    key.push_back(kLevelEnd);
    for (const Element& e : elements) AppendWeight(key, e.weight.secondary);
    key.push_back(kLevelEnd);
    for (const Element& e : elements) AppendWeight(key, e.weight.tertiary);
    key.push_back(kLevelEnd);
    for (const Element& e : elements) AppendWeight(key, e.own_secondary);
    key.push_back(kLevelEnd);
    key.append(value);
    return key;
}

// The primary weights of a value one by one, as DictionaryKey writes them
// (ignorable ones left out), without building the key.
class PrimaryWeights {
  public:
    PrimaryWeights(const DriverTables& tables, const UpperTable* fold, std::string_view value)
        : tables_(tables), fold_(fold), value_(value) {}

    // The next non-zero primary weight; 0 at the end.
    std::uint8_t Next() {
        for (;;) {
            if (pending_ != 0) {
                const std::uint8_t w = pending_;
                pending_ = 0;
                return w;
            }
            if (i_ >= value_.size()) return 0;
            const std::uint8_t byte = At(i_);
            const CharWeight& weight = tables_.weights[byte];
            const Contraction* contraction =
                (weight.flags & kContracts) != 0 && i_ + 1 < value_.size()
                    ? FindContraction(tables_, byte, At(i_ + 1))
                    : nullptr;
            if (contraction != nullptr) {
                i_ += 2;
                if (contraction->weight.primary != 0) return contraction->weight.primary;
                continue;
            }
            ++i_;
            const Expansion* expansion =
                (weight.flags & kExpands) != 0 ? FindExpansion(tables_, byte) : nullptr;
            if (expansion == nullptr) {
                if (weight.primary != 0) return weight.primary;
                continue;
            }
            pending_ = tables_.weights[expansion->second].primary;
            const std::uint8_t first = tables_.weights[expansion->first].primary;
            if (first != 0) return first;
        }
    }

  private:
    std::uint8_t At(std::size_t i) const {
        const auto byte = static_cast<std::uint8_t>(value_[i]);
        return fold_ != nullptr ? (*fold_)[byte] : byte;
    }
    const DriverTables& tables_;
    const UpperTable* fold_;
    std::string_view value_;
    std::size_t i_ = 0;
    std::uint8_t pending_ = 0;
};

int CompareBytes(const SortOrder& order, std::string_view a, std::string_view b, bool fold) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        std::uint8_t x = static_cast<std::uint8_t>(a[i]);
        std::uint8_t y = static_cast<std::uint8_t>(b[i]);
        if (fold) {
            x = (*order.upper)[x];
            y = (*order.upper)[y];
        }
        if (x != y) return x < y ? -1 : 1;
    }
    return (a.size() > b.size()) - (a.size() < b.size());
}

}  // namespace

std::string FoldCase(const SortOrder& order, std::string_view value) {
    std::string folded(UpToNul(value));
    for (char& c : folded) c = static_cast<char>((*order.upper)[static_cast<std::uint8_t>(c)]);
    return folded;
}

std::string MakeSortKey(const SortOrder& order, std::string_view value, bool case_insensitive) {
    const std::string text =
        case_insensitive ? FoldCase(order, value) : std::string(UpToNul(value));
    if (order.kind == SortKind::kBytes || order.tables == nullptr) return text;
    return DictionaryKey(*order.tables, text);
}

int Compare(const SortOrder& order, std::string_view a, std::string_view b, bool case_insensitive) {
    if (order.kind == SortKind::kBytes || order.tables == nullptr) {
        // Byte order needs no key: compare in place, folding byte by byte.
        return CompareBytes(order, UpToNul(a), UpToNul(b), case_insensitive);
    }
    // The keys' first level decides most comparisons: compared weight by
    // weight, no key needs to be made.
    const std::string_view ua = UpToNul(a), ub = UpToNul(b);
    if (ua == ub) return 0;
    const UpperTable* fold = case_insensitive ? order.upper : nullptr;
    // A shared head weighs the same in both, up to a place where a letter
    // of two bytes cannot start: before it (keys with a common prefix are
    // what sorted neighbours are).
    std::size_t head = static_cast<std::size_t>(
        std::mismatch(ua.begin(), ua.begin() + static_cast<std::ptrdiff_t>(std::min(ua.size(), ub.size())),
                      ub.begin())
            .first -
        ua.begin());
    while (head > 0) {
        const auto byte = static_cast<std::uint8_t>(ua[head - 1]);
        if ((order.tables->weights[fold != nullptr ? (*fold)[byte] : byte].flags & kContracts) == 0)
            break;
        --head;
    }
    PrimaryWeights x(*order.tables, fold, ua.substr(head)), y(*order.tables, fold, ub.substr(head));
    for (;;) {
        const std::uint8_t p = x.Next(), q = y.Next();
        if (p != q) return p < q ? -1 : 1;
        if (p == 0) break;
    }
    // std::string compares its chars as unsigned bytes.
    const int result =
        MakeSortKey(order, a, case_insensitive).compare(MakeSortKey(order, b, case_insensitive));
    return (result > 0) - (result < 0);
}

}  // namespace diduriza::px::collation
