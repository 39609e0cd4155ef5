#include <algorithm>
#include <cstring>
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

// Calls visit(element) for each weighed unit of the value in turn.
template <class Visit>
void ForEachElement(const DriverTables& tables, std::string_view value, Visit&& visit) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(value[i]);
        const CharWeight& weight = tables.weights[byte];
        if ((weight.flags & (kContracts | kExpands)) == 0) {
            visit(Element{weight, weight.secondary});
            continue;
        }
        const Contraction* contraction =
            (weight.flags & kContracts) != 0 && i + 1 < value.size()
                ? FindContraction(tables, byte, static_cast<std::uint8_t>(value[i + 1]))
                : nullptr;
        if (contraction != nullptr) {
            visit(Element{contraction->weight, contraction->weight.secondary});
            ++i;
            continue;
        }
        const Expansion* expansion =
            (weight.flags & kExpands) != 0 ? FindExpansion(tables, byte) : nullptr;
        if (expansion == nullptr) {
            visit(Element{weight, weight.secondary});
            continue;
        }
        visit(Element{tables.weights[expansion->first], weight.secondary});
        visit(Element{tables.weights[expansion->second], weight.secondary});
    }
}

// Levels in turn: primary (ignorable bytes left out), secondary, tertiary,
// then the source bytes' own secondaries (so "ae" sorts before an a-umlaut
// that expands to it) and last the bytes themselves, which makes the order
// total: different values never compare equal. Each level is one pass over
// the value, written in place: no element list is kept. Levels after the one
// that brings the key to `enough` bytes are left out.
void AppendDictionaryKey(const DriverTables& tables, std::string_view value, std::string& key,
                         std::size_t enough = std::string::npos) {
    const std::size_t start = key.size();
    // A byte gives at most two elements.
    key.resize(start + value.size() * 9 + 4);
    char* out = key.data() + start;
    // Stored ranks are already one up, but "none" (0) must stay above the separator.
    const auto weight = [](std::uint8_t stored_rank) {
        return static_cast<char>(stored_rank + 1);
    };
    const auto done = [&] {
        if (static_cast<std::size_t>(out - (key.data() + start)) < enough) return false;
        key.resize(static_cast<std::size_t>(out - key.data()));
        return true;
    };
    ForEachElement(tables, value, [&](const Element& e) {
        if (e.weight.primary != 0) *out++ = static_cast<char>(e.weight.primary);
    });
    *out++ = kLevelEnd;
    if (done()) return;
    ForEachElement(tables, value, [&](const Element& e) { *out++ = weight(e.weight.secondary); });
    *out++ = kLevelEnd;
    if (done()) return;
    ForEachElement(tables, value, [&](const Element& e) { *out++ = weight(e.weight.tertiary); });
    *out++ = kLevelEnd;
    if (done()) return;
    ForEachElement(tables, value, [&](const Element& e) { *out++ = weight(e.own_secondary); });
    *out++ = kLevelEnd;
    if (done()) return;
    if (!value.empty()) std::memcpy(out, value.data(), value.size());
    out += value.size();
    key.resize(static_cast<std::size_t>(out - key.data()));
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

void AppendSortKey(const SortOrder& order, std::string_view value, bool case_insensitive,
                   std::string* key) {
    AppendSortKeyStart(order, value, case_insensitive, std::string::npos, key);
}

void AppendSortKeyStart(const SortOrder& order, std::string_view value, bool case_insensitive,
                        std::size_t enough, std::string* key) {
    std::string_view text = UpToNul(value);
    // Alpha values are at most 255 bytes: folded on the stack.
    char folded[256];
    std::string folded_long;
    if (case_insensitive) {
        char* out = folded;
        if (text.size() > sizeof folded) {
            folded_long.resize(text.size());
            out = folded_long.data();
        }
        for (std::size_t i = 0; i < text.size(); ++i)
            out[i] = static_cast<char>((*order.upper)[static_cast<std::uint8_t>(text[i])]);
        text = std::string_view(out, text.size());
    }
    if (order.kind == SortKind::kBytes || order.tables == nullptr) {
        key->append(text);
        return;
    }
    AppendDictionaryKey(*order.tables, text, *key, enough);
}

std::string MakeSortKey(const SortOrder& order, std::string_view value, bool case_insensitive) {
    std::string key;
    AppendSortKey(order, value, case_insensitive, &key);
    return key;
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
