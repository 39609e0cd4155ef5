// The check's findings as people read them: problems of one cause (one file,
// the same words but for their numbers) told in one line with the places
// they were found at, in the order their first one was found.
#pragma once

#include <string>
#include <vector>

#include "paradox/problem.h"

namespace diduriza::tool {

// "FILE block 1 records 0-9, 11-25: entry names no record of the table (35
// problems)"; a problem alone keeps its own line.
std::vector<std::string> GroupedProblemLines(const std::vector<px::Problem>& problems);

}  // namespace diduriza::tool
