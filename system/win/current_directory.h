// The process's current directory, with Windows names and results.
#pragma once

#include <string>

#include "system/win/win_types.h"

namespace diduriza::win {

// Copies the current directory into buffer when it fits and returns its
// length without the terminating NUL; otherwise returns the size needed,
// NUL included, and leaves buffer alone. 0 with the last error on failure.
DWORD GetCurrentDirectory(DWORD buffer_length, char* buffer);
// The current directory; empty on failure.
std::string GetCurrentDirectory();
// Changes the current directory; the name is found whatever its case.
BOOL SetCurrentDirectory(const std::string& path);

}  // namespace diduriza::win
