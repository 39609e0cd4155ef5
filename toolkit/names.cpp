/*
 * Checks, compares and folds identifier names, ignoring ASCII case.
 */
#include "toolkit/names.h"

#include <algorithm>

#include "system/path.h"

bool IsIdentifier(std::string_view s) {
    // The test for empty text must come first, because s[0] needs a character.
    return !s.empty() && IsIdentifierStart(s[0]) &&
           std::all_of(s.begin(), s.end(), IsIdentifierChar);
}

bool SameName(std::string_view a, std::string_view b) {
    return diduriza::sys::EqualsIgnoreCase(a, b);
}

std::string FoldedName(std::string name) {
    return diduriza::sys::ToLowerAscii(name);
}
