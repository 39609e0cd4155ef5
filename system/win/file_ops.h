// Whole-file calls: delete and copy, with Windows names and results.
#pragma once

#include <string>

#include "system/win/win_types.h"

namespace diduriza::win {

// FALSE (last error set) when the file is missing, read-only or a directory.
BOOL DeleteFile(const std::string& path);
// Copies a file with its attributes. With fail_if_exists an existing
// destination is kept and the call fails with ERROR_FILE_EXISTS; a copy onto
// the source itself, under any name, fails and leaves the file intact.
BOOL CopyFile(const std::string& from, const std::string& to, BOOL fail_if_exists);

}  // namespace diduriza::win
