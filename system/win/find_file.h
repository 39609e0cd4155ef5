// Directory search: FindFirstFile / FindNextFile / FindClose over a pattern
// such as "dir/BASE.*". Names match as on Windows (see wildcard.h); the
// entries come in the order the file system lists them.
#pragma once

#include <cstdint>
#include <string>

#include "system/win/win_types.h"

namespace diduriza::win {

struct FindData {
    DWORD dwFileAttributes = 0;  // FILE_ATTRIBUTE_* bits
    uint64_t nFileSize = 0;
    std::string cFileName;  // as stored on disk, without the directory
};

// Starts a search. attribute_mask takes, besides plain files, the entries
// whose special attributes it holds: without FILE_ATTRIBUTE_DIRECTORY
// directories are skipped, without FILE_ATTRIBUTE_HIDDEN hidden entries (names
// beginning with '.') are; FILE_ATTRIBUTE_ANY takes every entry. "." and ".."
// are never returned. Fills *entry with the first match and returns the
// search handle, or INVALID_HANDLE_VALUE with the last error
// ERROR_FILE_NOT_FOUND (no match) or ERROR_PATH_NOT_FOUND (no such folder).
HANDLE FindFirstFile(const std::string& pattern, DWORD attribute_mask, FindData* entry);
// The next match; FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFile(HANDLE search, FindData* entry);
BOOL FindClose(HANDLE search);

}  // namespace diduriza::win
