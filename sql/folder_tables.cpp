/*
 * Lists the .DB files directly inside a folder, without descending into subfolders, and tells
 * folders from other paths.
 */
#include "sql/folder_tables.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "system/path.h"

namespace diduriza::sql {

namespace fs = std::filesystem;

bool IsFolder(const std::string& path) {
    std::error_code ignored;
    // A path that is missing or cannot be examined counts as no folder instead of throwing.
    return fs::is_directory(path, ignored);
}

std::vector<std::string> FolderTables(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) &&
            sys::EqualsIgnoreCase(it->path().extension().string(), ".db"))
            found.push_back(it->path().string());
    }
    if (error) throw std::runtime_error("cannot list the folder " + folder + ": " + error.message());
    // Directory iteration has no set order; sorting makes results repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace diduriza::sql
