// File-name patterns as Windows matches them in a directory search.
#pragma once

#include <string_view>

namespace diduriza::sys {

// True when name matches pattern: '*' stands for any run of characters, '?'
// for exactly one, letters compare without regard to case, and a pattern
// ending in ".*" also matches a name that has no dot ("BASE.*" matches
// "BASE", "*.*" matches everything).
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace diduriza::sys
