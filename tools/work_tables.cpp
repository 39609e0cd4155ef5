/*
 * Recognizes a repair's work tables by file name alone, without opening them. One fixed list of
 * prefixes decides: the single-name lookup compares against it, and the folder search passes each
 * .DB file through that lookup.
 */
#include "tools/work_tables.h"

#include <algorithm>

#include "system/env.h"
#include "system/path.h"

namespace diduriza::tool {
namespace {

// No prefix is the start of another, so a name matches at most one entry and the order does not
// matter.
constexpr WorkTable kWorkTables[] = {
    {"FIX_BAK", "the damaged table as a repair found it"},
    {"FIX_DMG", "the damaged family a repair kept aside"},
    {"KEYVIOL", "rows a repair set aside because their key was taken"},
    {"PROBLEM", "rows a repair could not take back, with the reason"},
    {"VERIFY", "the verify-and-rebuild library's findings"},
};

}  // namespace

const WorkTable* WorkTableOf(std::string_view path) {
    std::string directory, name;
    sys::SplitPath(path, &directory, &name);
    for (const WorkTable& work : kWorkTables) {
        const std::string_view prefix = work.prefix;
        // The name must be longer than the prefix: FIX_BAK1.DB and VERIFY.DB match, a bare VERIFY
        // does not.
        if (name.size() > prefix.size() && sys::EqualsIgnoreCase(name.substr(0, prefix.size()), prefix))
            return &work;
    }
    return nullptr;
}

std::vector<std::string> WorkTablesBeside(const std::string& table_path) {
    std::string directory, name;
    sys::SplitPath(table_path, &directory, &name);
    std::vector<sys::DirEntry> entries;
    std::vector<std::string> found;
    // A folder that cannot be listed gives an empty result, not an error.
    if (!sys::InstalledEnv()->List(directory, &entries).ok()) return found;
    for (const sys::DirEntry& entry : entries) {
        const size_t dot = entry.name.rfind('.');
        if (entry.is_directory || dot == std::string::npos ||
            !sys::EqualsIgnoreCase(std::string_view(entry.name).substr(dot + 1), "DB"))
            continue;
        if (WorkTableOf(entry.name) != nullptr) found.push_back(sys::JoinPath(directory, entry.name));
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace diduriza::tool
