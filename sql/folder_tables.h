// The Paradox tables of a folder: its .DB files (any case), in name order.
#pragma once

#include <string>
#include <vector>

namespace diduriza::sql {

bool IsFolder(const std::string& path);
std::vector<std::string> FolderTables(const std::string& folder);

}  // namespace diduriza::sql
