/*
 * Turns a database name and a table name into the parts from which file paths are built, and lists
 * and sorts out a table's files. TableDirectory tries the name as an alias, falls back to the name
 * itself and ends the text with a separator, so a file name can be appended directly.
 * FindTableFiles searches such a directory for a base name as TableBaseName cuts it; the names it
 * returns can go through FoundFileExtension to the two extension tests. Nothing is kept between
 * calls.
 */
#include "component/table_location.h"

#include "system/path.h"
#include "system/win/current_directory.h"
#include "system/win/find_file.h"
#include "toolkit/session.h"
#include "toolkit/string_list.h"

namespace diduriza::component {

namespace {

// Key and equals sign of a path line ("PATH=") are five characters long.
constexpr size_t kAliasPathStart = 5;

std::string DirectoryTextOf(const std::string& DatabaseName, const AliasParamsLookup& lookup) {
    try {
        TStrings params;
        lookup(DatabaseName, params);
        const std::string& line = params.Strings(0);
        // The key is not looked at: the first line of a standard alias is its path.
        return line.size() > kAliasPathStart ? line.substr(kAliasPathStart) : std::string();
    } catch (...) {
        // No alias of that name, or none with parameter lines: a directory path.
        return DatabaseName;
    }
}

}  // namespace

std::string TableDirectory(const std::string& DatabaseName, const AliasParamsLookup& lookup) {
    std::string directory = DirectoryTextOf(DatabaseName, lookup);
    // A separator alone would name the root directory instead.
    if (directory.empty()) directory = diduriza::win::GetCurrentDirectory();
    // GetCurrentDirectory may have left the text empty too, and back() must not be called on an
    // empty string.
    if (directory.empty() || directory.back() != sys::kPathSeparator) {
        directory += sys::kPathSeparator;
    }
    return directory;
}

std::string TableDirectory(const std::string& DatabaseName) {
    return TableDirectory(DatabaseName, [](const std::string& AliasName, TStrings& List) {
        Session.GetAliasParams(AliasName, List);
    });
}

std::string TableBaseName(const std::string& TableName) {
    std::string base = TableName;
    const size_t dot = base.find('.');
    // erase stops at the end of the text, so the shorter ".db" of "customer.db" goes whole and
    // leaves "customer".
    if (dot != std::string::npos) base.erase(dot, 4);
    return base;
}

std::string FoundFileExtension(const std::string& FileName) {
    const size_t dot = FileName.find('.');
    return dot == std::string::npos ? std::string() : FileName.substr(dot + 1);
}

bool IsIndexFileExtension(std::string_view extension) {
    const auto starts = [extension](std::string_view prefix) {
        return extension.size() >= prefix.size() &&
               sys::EqualsIgnoreCase(extension.substr(0, prefix.size()), prefix);
    };
    // Prefixes are enough because secondary index extensions go on with a number: "xg0" matches
    // "XG".
    return starts("XG") || starts("YG") || starts("PX") || starts("VAL");
}

bool IsDataFileExtension(std::string_view extension) {
    return sys::EqualsIgnoreCase(extension, "DB");
}

std::string TableFamilyPattern(const std::string& Directory, const std::string& BaseName) {
    return Directory + BaseName + ".*";
}

std::vector<std::string> FindTableFiles(const std::string& Directory, const std::string& BaseName) {
    using namespace diduriza::win;
    std::vector<std::string> names;
    FindData entry;
    const HANDLE search =
        FindFirstFile(TableFamilyPattern(Directory, BaseName), FILE_ATTRIBUTE_ANY, &entry);
    // Without a search handle there is nothing to close, and the caller gets an empty list.
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFile has already filled entry, so the name is stored before the next one is asked
    // for.
    do {
        names.push_back(entry.cFileName);
    } while (FindNextFile(search, &entry));
    FindClose(search);
    return names;
}

}  // namespace diduriza::component
