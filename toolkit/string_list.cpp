/*
 * Implements the text list over one vector, whose items can also be read as name=value lines.
 * Methods that take an index check it before touching the vector, and lookups scan from the front,
 * so the first match wins.
 */
#include "toolkit/string_list.h"

#include <algorithm>

#include "system/path.h"
#include "toolkit/list_index.h"

namespace {

std::string_view NameOf(std::string_view item) {
    // Without '=' find gives npos, and substr then keeps the whole item.
    return item.substr(0, item.find('='));
}

}  // namespace

const std::string& TStrings::Strings(int index) const {
    CheckListIndex(index, Count());
    return items_[static_cast<size_t>(index)];
}

void TStrings::SetString(int index, std::string value) {
    CheckListIndex(index, Count());
    items_[static_cast<size_t>(index)] = std::move(value);
}

void TStrings::Insert(int index, std::string item) {
    // Count() is a valid place to insert, meaning the end, though no item has that index.
    if (index != Count()) CheckListIndex(index, Count());
    items_.insert(items_.begin() + index, std::move(item));
}

void TStrings::Delete(int index) {
    CheckListIndex(index, Count());
    items_.erase(items_.begin() + index);
}

void TStrings::AddStrings(const TStrings& other) {
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
}

int TStrings::IndexOf(std::string_view text) const {
    for (int i = 0; i < Count(); ++i) {
        if (diduriza::sys::EqualsIgnoreCase(items_[static_cast<size_t>(i)], text)) return i;
    }
    return -1;
}

std::string TStrings::Names(int index) const {
    return std::string(NameOf(Strings(index)));
}

int TStrings::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        if (diduriza::sys::EqualsIgnoreCase(NameOf(items_[static_cast<size_t>(i)]), name)) {
            return i;
        }
    }
    return -1;
}

std::string TStrings::Values(std::string_view name) const {
    const int i = IndexOfName(name);
    if (i < 0) return {};
    const std::string& item = items_[static_cast<size_t>(i)];
    const size_t equals = item.find('=');
    // An empty result can mean no such item, a bare name or "name="; IndexOfName tells a missing
    // item apart.
    return equals == std::string::npos ? std::string() : item.substr(equals + 1);
}

// Replaces the first match where it stands; later duplicates stay. An empty value stores "name="
// and does not remove the item.
void TStrings::SetValue(std::string_view name, const std::string& value) {
    const int i = IndexOfName(name);
    std::string line = std::string(name) + '=' + value;
    if (i < 0) {
        items_.push_back(std::move(line));
    } else {
        items_[static_cast<size_t>(i)] = std::move(line);
    }
}

std::string TStrings::Text() const {
    std::string text;
    for (const std::string& item : items_) text += item + '\n';
    return text;
}

void TStrings::SetText(std::string_view text) {
    items_.clear();
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        items_.emplace_back(line);
        // A last line without LF uses up the text, as npos + 1 would wrap to 0 and the loop would
        // never end. "a\r\n\nb" gives "a", "" and "b"; a final LF adds no empty item.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

void TStringList::Sort() {
    // Stable, so items that differ in case alone keep their order: {"b", "A", "B"} becomes {"A",
    // "b", "B"}.
    std::stable_sort(items().begin(), items().end(),
                     [](const std::string& a, const std::string& b) {
                         return diduriza::sys::ToLowerAscii(a) < diduriza::sys::ToLowerAscii(b);
                     });
}
