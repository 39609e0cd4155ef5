/*
 * Finds how a path is really spelled on disk, looking names up as Windows would. ResolveComponents
 * walks the path from the left and FindInDirectory settles each named component, so a directory is
 * spelled right before anything is looked up inside it. ResolveExistingPath asks for the whole
 * path to exist, while ResolveNewPath asks it of the directory alone.
 */
#include "system/name_resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "system/path.h"

namespace diduriza::sys {
namespace {

bool EntryExists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a link whose target is missing still counts as an entry.
    return lstat(path.c_str(), &st) == 0;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Looks in `directory` for `name`: exact spelling first, then trailing dots
// dropped, then any entry equal to it but for case. *found is the entry name.
Status FindInDirectory(const std::string& directory, const std::string& name, std::string* found,
                       bool* exists) {
    *exists = false;
    if (EntryExists(JoinPath(directory, name))) {
        *found = name;
        *exists = true;
        return Status::Ok();
    }
    const std::string wanted(StripTrailingDots(name));
    if (wanted.empty()) {
        return Status::Error(StatusCode::kInvalidArgument, "Invalid file name: " + name);
    }
    if (wanted != name && EntryExists(JoinPath(directory, wanted))) {
        *found = wanted;
        *exists = true;
        return Status::Ok();
    }
    // An empty directory means the current one, which opendir knows only as ".".
    const std::string listed = directory.empty() ? "." : directory;
    std::unique_ptr<DIR, DirCloser> dir(opendir(listed.c_str()));
    if (!dir) return Status::FromErrno(errno, JoinPath(directory, name));
    // If several entries differ only in case, the first that readdir returns wins.
    while (const dirent* entry = readdir(dir.get())) {
        if (EqualsIgnoreCase(entry->d_name, wanted)) {
            *found = entry->d_name;
            *exists = true;
            return Status::Ok();
        }
    }
    *found = wanted;
    return Status::Ok();
}

bool IsDotComponent(std::string_view part) {
    return part == "." || part == "..";
}

// Resolves every component of `path` that exists; stops at the first one
// that does not, leaving the rest in *rest.
Status ResolveComponents(const std::string& path, std::string* resolved, std::string_view* rest) {
    if (path.empty()) return Status::Error(StatusCode::kInvalidArgument, "Empty file name");
    std::string prefix = path.front() == kPathSeparator ? std::string(1, kPathSeparator) : "";
    std::string_view remaining(path);
    while (!remaining.empty()) {
        while (!remaining.empty() && remaining.front() == kPathSeparator)
            remaining.remove_prefix(1);
        if (remaining.empty()) break;
        const size_t end = remaining.find(kPathSeparator);
        const std::string part(remaining.substr(0, end));
        // Kept as written and not looked up: the system follows ".." itself, which after a
        // symbolic link may differ from folding the text.
        if (IsDotComponent(part)) {
            prefix = JoinPath(prefix, part);
        } else {
            std::string found;
            bool exists = false;
            Status s = FindInDirectory(prefix, part, &found, &exists);
            if (!s.ok()) return s;
            // Leaves before remaining moves on, so rest starts with the missing component: for
            // "/Data/new/x" with only "/data" on disk, resolved is "/data" and rest is "new/x", a
            // view into path.
            if (!exists) break;
            prefix = JoinPath(prefix, found);
        }
        remaining = end == std::string_view::npos ? std::string_view() : remaining.substr(end);
    }
    *resolved = prefix;
    *rest = remaining;
    return Status::Ok();
}

Status NotFound(const std::string& path) {
    return Status::Error(StatusCode::kNotFound, path + ": No such file or directory");
}

}  // namespace

Status ResolveExistingPath(const std::string& path, std::string* actual) {
    std::string resolved;
    std::string_view rest;
    Status s = ResolveComponents(path, &resolved, &rest);
    if (!s.ok()) return s;
    while (!rest.empty() && rest.front() == kPathSeparator) rest.remove_prefix(1);
    if (!rest.empty()) return NotFound(path);
    *actual = resolved;
    return Status::Ok();
}

Status ResolveNewPath(const std::string& path, std::string* actual, bool* exists) {
    std::string directory, name;
    SplitPath(path, &directory, &name);
    // A dot name stands for a directory already there, so it cannot name an entry to make.
    if (name.empty() || IsDotComponent(name)) {
        return Status::Error(StatusCode::kInvalidArgument, "Invalid file name: " + path);
    }
    std::string actual_directory;
    if (!directory.empty()) {
        Status s = ResolveExistingPath(directory, &actual_directory);
        if (!s.ok()) return s;
    }
    std::string found;
    // exists is set from here on; an earlier return leaves it alone. For a missing name found
    // comes back without trailing dots, so "report." gives "report".
    Status s = FindInDirectory(actual_directory, name, &found, exists);
    if (!s.ok()) return s;
    *actual = JoinPath(actual_directory, found);
    return Status::Ok();
}

}  // namespace diduriza::sys
