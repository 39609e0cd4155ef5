/*
 * Turns INI text into a list of aliases and back, and edits that list in between. Parse, Put and
 * Remove all find their alias through Position, a linear search that ignores case, so a name
 * stands in the list once and the order of first appearance is kept. Comments and skipped lines
 * are not stored, so text that is parsed and serialized again loses them.
 */
#include "toolkit/alias_config.h"

#include <algorithm>
#include <cctype>

#include "system/path.h"

namespace diduriza::vcl {
namespace {

std::string_view Trim(std::string_view text) {
    // std::isspace is undefined for negative values, which a plain char above 0x7F can be, hence
    // the cast. A '\r' counts as space, so lines ended by CRLF parse too.
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

const std::string* Alias::Find(std::string_view param) const {
    for (const AliasParam& p : params) {
        if (sys::EqualsIgnoreCase(p.name, param)) return &p.value;
    }
    return nullptr;
}

void Alias::Set(std::string_view param, std::string value) {
    for (AliasParam& p : params) {
        if (sys::EqualsIgnoreCase(p.name, param)) {
            // The first spelling of the name stays; only the value changes, so the last of several
            // equal names wins.
            p.value = std::move(value);
            return;
        }
    }
    params.push_back({std::string(param), std::move(value)});
}

AliasConfig AliasConfig::Parse(std::string_view text) {
    AliasConfig config;
    Alias* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // Without a newline the rest of the text is the last line. For "A=1\nB", end is 3 and 4
        // characters go; then "B" is taken whole and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // "[ Demo ]" has its bracket at 7, so 6 characters from 1 are trimmed to "Demo". Text
            // after the bracket is ignored.
            const std::string_view name = close == std::string_view::npos
                                              ? std::string_view()
                                              : Trim(line.substr(1, close - 1));
            if (name.empty()) {
                current = nullptr;  // the pairs under a broken heading belong to no alias
                continue;
            }
            auto it = config.Position(name);
            if (it == config.aliases_.end()) {
                // Inserting may move the whole vector, so current is taken anew from the returned
                // iterator. A repeated heading finds the existing alias and adds to its
                // parameters.
                it = config.aliases_.insert(it, Alias{std::string(name), {}});
            }
            current = &*it;
            continue;
        }
        const size_t equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos) continue;
        // The split is at the first '=', so a value may itself contain '='. An empty value is
        // stored, an empty name is not.
        const std::string_view name = Trim(line.substr(0, equals));
        if (name.empty()) continue;
        current->Set(name, std::string(Trim(line.substr(equals + 1))));
    }
    return config;
}

std::string AliasConfig::Serialize() const {
    std::string out;
    for (const Alias& alias : aliases_) {
        if (!out.empty()) out += '\n';
        out += '[' + alias.name + "]\n";
        for (const AliasParam& p : alias.params) out += p.name + '=' + p.value + '\n';
    }
    return out;
}

std::vector<Alias>::iterator AliasConfig::Position(std::string_view name) {
    return std::find_if(aliases_.begin(), aliases_.end(),
                        [&](const Alias& a) { return sys::EqualsIgnoreCase(a.name, name); });
}

// The result points into the list, so a later Put or Remove can leave it dangling.
const Alias* AliasConfig::Find(std::string_view name) const {
    for (const Alias& alias : aliases_) {
        if (sys::EqualsIgnoreCase(alias.name, name)) return &alias;
    }
    return nullptr;
}

void AliasConfig::Put(Alias alias) {
    auto it = Position(alias.name);
    if (it != aliases_.end()) {
        // The old parameters are dropped, not merged; the alias keeps its place and the spelling
        // of its name.
        it->params = std::move(alias.params);
        return;
    }
    aliases_.push_back(std::move(alias));
}

bool AliasConfig::Remove(std::string_view name) {
    auto it = Position(name);
    if (it == aliases_.end()) return false;
    aliases_.erase(it);
    return true;
}

}  // namespace diduriza::vcl
