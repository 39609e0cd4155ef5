/*
 * Works on path text alone and never asks the disk. Splitting and joining are plain string
 * operations on '/', and the comparison helpers rest on FoldCase, which changes only 'A' to 'Z'
 * and leaves every other byte as it is.
 */
#include "system/path.h"

namespace diduriza::sys {

void SplitPath(std::string_view path, std::string* directory, std::string* name) {
    while (path.size() > 1 && path.back() == kPathSeparator) path.remove_suffix(1);
    // For "/" alone the slash is at 0, which gives the directory "/" and an empty name.
    const size_t slash = path.rfind(kPathSeparator);
    if (slash == std::string_view::npos) {
        directory->clear();
        *name = std::string(path);
        return;
    }
    *name = std::string(path.substr(slash + 1));
    // "a//b" leaves "a/" here, trimmed to "a"; "/name" leaves nothing, which stands for the root.
    std::string_view dir = path.substr(0, slash);
    while (dir.size() > 1 && dir.back() == kPathSeparator) dir.remove_suffix(1);
    *directory = dir.empty() ? std::string(1, kPathSeparator) : std::string(dir);
}

std::string JoinPath(std::string_view directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    std::string joined(directory);
    // The root already ends in a separator, so "/" and "x" give "/x", not "//x".
    if (joined.back() != kPathSeparator) joined += kPathSeparator;
    joined += name;
    return joined;
}

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

std::string ToLowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = FoldCase(c);
    return lower;
}

std::string_view StripTrailingDots(std::string_view name) {
    while (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
}

}  // namespace diduriza::sys
