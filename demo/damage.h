// The damage commands' file work: where the window looks for a table's
// files, and the overwrite of a few bytes that says whether it happened.
#pragma once

#include <string>

namespace diduriza::demo {

// The directory of an alias as the window computes it: the first parameter
// line without its "NAME=" part (kept whole, however long), ending in "/".
// A name that is no alias raises the engine's error, an alias without
// parameter lines the list-index error.
std::string AliasDirectory(const std::string& alias);

// The file of that name in the directory, its name's case as on disk when
// only the case differs (the engine matches a table's files without case);
// "" when there is none.
std::string FindTableFile(const std::string& directory, const std::string& name);

// Writes count bytes 0x21 at offset, sharing the file with other processes.
// False, with the reason in why, when the file could not be opened or the
// bytes not all written.
bool OverwriteWithBangs(const std::string& path, long offset, int count, std::string* why);

}  // namespace diduriza::demo
