// The .VAL file's structure against its length: a truncated or cut file
// must not pass for the table's validity checks.
#pragma once

#include <string>
#include <string_view>

namespace diduriza::px {

// What is wrong with the .VAL bytes, empty when their parts lie within the
// file. Paradox 3 files (version 1) are only checked for their header.
std::string ValStructureProblem(std::string_view bytes);

}  // namespace diduriza::px
