// Names as the toolkit compares them: identifiers of ASCII letters, digits
// and '_', equal without regard to the case of letters.
#pragma once

#include <string>
#include <string_view>

inline bool IsIdentifierStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool IsIdentifierChar(char c) {
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}
// A letter or '_', then letters, digits or '_'.
bool IsIdentifier(std::string_view s);

// Compares two names with ASCII letters equal whatever their case.
bool SameName(std::string_view a, std::string_view b);
// name with its ASCII letters in lower case: a key for such comparisons.
std::string FoldedName(std::string name);
