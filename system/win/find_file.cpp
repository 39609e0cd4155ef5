/*
 * Lists the folder once in FindFirstFile, keeps the entries that pass both the attribute mask and
 * the name pattern, and delivers the first. FindNextFile only steps through that stored list, so
 * later changes in the folder do not show. The list stays in the table until FindClose takes it
 * out.
 */
#include "system/win/find_file.h"

#include <memory>
#include <vector>

#include "system/path.h"
#include "system/wildcard.h"
#include "system/win/handle_table.h"
#include "system/win/win_env.h"

namespace diduriza::win {
namespace {

// The matches are taken when the search starts, so that deleting found
// files while the search goes on is safe.
struct Search {
    std::vector<FindData> matches;
    size_t next = 0;
};

HandleTable<Search>& Searches() {
    static HandleTable<Search> table;
    return table;
}

// Derives the Windows bits from the entry: a read-only file named ".x" gets ARCHIVE, READONLY and
// HIDDEN.
DWORD AttributesOf(const sys::DirEntry& entry) {
    DWORD attributes = 0;
    if (entry.is_directory) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else {
        attributes |= FILE_ATTRIBUTE_ARCHIVE;
    }
    if (entry.read_only) attributes |= FILE_ATTRIBUTE_READONLY;
    if (!entry.name.empty() && entry.name.front() == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

// Each special attribute the entry has must also be in mask, so a hidden directory needs both bits
// there. Archive and read-only never keep an entry out.
bool Admitted(DWORD attributes, DWORD mask) {
    constexpr DWORD kSpecial =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
    return (attributes & kSpecial & ~mask) == 0;
}

BOOL Deliver(Search& search, FindData* entry) {
    // At the end next stays put and *entry is untouched, so further calls fail the same way.
    if (search.next >= search.matches.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *entry = search.matches[search.next++];
    return TRUE;
}

}  // namespace

HANDLE FindFirstFile(const std::string& pattern, DWORD attribute_mask, FindData* entry) {
    std::string directory, name_pattern;
    sys::SplitPath(pattern, &directory, &name_pattern);
    if (name_pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<sys::DirEntry> listed;
    const sys::Status status = sys::InstalledEnv()->List(directory.empty() ? "." : directory, &listed);
    if (!status.ok()) {
        // A missing folder has to differ from a folder without a match, which gives
        // ERROR_FILE_NOT_FOUND below.
        SetLastError(status.code() == sys::StatusCode::kNotFound ? ERROR_PATH_NOT_FOUND
                                                                 : ErrorCodeFor(status));
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<Search>();
    for (const sys::DirEntry& listed_entry : listed) {
        const DWORD attributes = AttributesOf(listed_entry);
        if (!Admitted(attributes, attribute_mask)) continue;
        if (!sys::WildcardMatch(name_pattern, listed_entry.name)) continue;
        search->matches.push_back({attributes, listed_entry.size, listed_entry.name});
    }
    if (search->matches.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Cannot fail, as matches is not empty here. It has to come before the next line, which moves
    // search away.
    Deliver(*search, entry);
    return ToHandle(Searches().Add(std::move(search)));
}

BOOL FindNextFile(HANDLE search, FindData* entry) {
    std::shared_ptr<Search> found = Searches().Find(FromHandle(search));
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return Deliver(*found, entry);
}

BOOL FindClose(HANDLE search) {
    if (!Searches().Take(FromHandle(search))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

}  // namespace diduriza::win
