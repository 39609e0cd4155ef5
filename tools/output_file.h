// Where a command writes what it makes: "-" is standard output; a FILE is
// never a file of the table it reads (under any name, case or link, or a
// new member name or lock file in its folder), and an existing FILE is
// replaced only when the user said --force.
#pragma once

#include <fstream>
#include <ostream>
#include <string>

namespace diduriza::tool {

inline constexpr const char* kStandardOutput = "-";

// Empty when path may be written for the table at table_path; else the
// reason, in words, that it may not.
std::string OutputRefusal(const std::string& table_path, const std::string& path, bool force);

// Opens path for writing from its start; false with "cannot write FILE:
// reason" on err when it cannot be.
bool OpenOutput(const std::string& path, std::ofstream* file, std::ostream& err);

}  // namespace diduriza::tool
