/*
 * Matches in two tries: first the whole pattern, then, for a pattern ending in ".*" and a name
 * without a dot, the pattern with those two characters cut off. Either try succeeds only if both
 * name and pattern are used up.
 */
#include "system/wildcard.h"

#include "system/path.h"

namespace diduriza::sys {
namespace {

// Greedy match with one backtrack point: the last '*' seen.
bool MatchPlain(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t star = std::string_view::npos, star_name = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // Lets the last '*' take one more character and retries behind it: "*ab" against "aab"
            // fails at the second 'a', then matches with star_name at 1.
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (MatchPlain(pattern, name)) return true;
    constexpr std::string_view kAnyExtension = ".*";
    return pattern.ends_with(kAnyExtension) && name.find('.') == std::string_view::npos &&
           MatchPlain(pattern.substr(0, pattern.size() - kAnyExtension.size()), name);
}

}  // namespace diduriza::sys
