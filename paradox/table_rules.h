// What a table header may describe, one rule set for the writer (which
// refuses to make anything else) and the reader (which calls anything else
// damage): field names of 1 to 25 bytes, each once whatever its case, a key
// of at most 16 fields and no blob field in it.
#pragma once

#include <cstddef>
#include <string>

#include "paradox/header.h"

namespace diduriza::px {

inline constexpr size_t kMaxFieldNameLength = 25;

// The first rule the .DB header `h` breaks, empty when it keeps them all.
// The names are the stored ones (code page bytes).
std::string TableHeaderProblem(const FileHeader& h);

}  // namespace diduriza::px
