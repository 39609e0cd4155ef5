// The work tables a repair leaves beside a table, known by the start of
// their names (FIX_BAK, FIX_BAK1, ...): check names them as such, and repair
// lists those it finds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace diduriza::tool {

struct WorkTable {
    const char* prefix;
    const char* holds;  // what it holds, for people
};

// The work table a file name (with or without its folder) belongs to; null
// for any other name.
const WorkTable* WorkTableOf(std::string_view path);

// The .DB files of work tables in the folder of table_path, sorted.
std::vector<std::string> WorkTablesBeside(const std::string& table_path);

}  // namespace diduriza::tool
