// The .VAL file's structure against its length: a truncated or cut file
// must not pass for the table's validity checks.
#pragma once

#include <string>
#include <string_view>

#include "paradox/header.h"

namespace diduriza::px {

// What is wrong with the .VAL bytes, empty when their parts lie within the
// file. Paradox 3 files (version 1) are only checked for their header.
std::string ValStructureProblem(std::string_view bytes);

// What the fields the .VAL records (its footer's types and sizes) say
// against the table's header, empty when they agree; bytes must have passed
// ValStructureProblem. Paradox 3 files record none. A difference is another
// table's header over this one's, or a validity file of another table.
std::string ValFieldsProblem(std::string_view bytes, const FileHeader& table);

}  // namespace diduriza::px
