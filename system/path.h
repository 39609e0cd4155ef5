// Path text helpers shared by the file layer and the Windows-like calls. Paths
// use '/' only; names compare as Windows compares them (ASCII case folded).
#pragma once

#include <string>
#include <string_view>

namespace diduriza::sys {

inline constexpr char kPathSeparator = '/';

// "dir/name" -> "dir" and "name"; "name" -> "" and "name"; "/name" -> "/" and
// "name". Trailing separators are ignored.
void SplitPath(std::string_view path, std::string* directory, std::string* name);
// directory + separator + name; an empty directory gives name alone.
std::string JoinPath(std::string_view directory, std::string_view name);

char FoldCase(char c);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view text);

// "NAME..." -> "NAME": Windows drops trailing dots of a name.
std::string_view StripTrailingDots(std::string_view name);

}  // namespace diduriza::sys
