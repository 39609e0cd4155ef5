// The demonstration's damage: a few bytes near the start of one file of a
// table overwritten with "!", so that the next protected open or index change
// meets a damaged table. The window and the tool damage alike.
#pragma once

#include <string>

namespace diduriza::damage {

struct Kind {
    const char* extension;  // added to the table's base name, in this case
    long offset;            // of the first byte overwritten
    int count;              // of bytes 0x21 written
    const char* message;    // shown when it is done
};

inline constexpr Kind kDataFile{".db", 7, 1, "    Table .db file is broken!       "};
inline constexpr Kind kPrimaryIndex{".px", 2, 3, "     Primary Index is broken!       "};
inline constexpr Kind kSecondaryIndex{".XG0", 1, 7, "     Secondary Index is broken!       "};

// Asked before the data file is damaged: without a structure backup (and the
// rebuild library) it cannot be repaired.
inline constexpr const char* kDataFileWarning =
    "Warning:  Do not use this function on a table without a backup structure (if you do, "
    "it will NOT be repairable!)Also, do not use without TUtility installed\n\rDo you want "
    "to continue with damage the .db file ??";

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

enum class Outcome { kDone, kNoFile, kFailed };

// The kind's damage to the file base + kind.extension in directory. *path:
// the file (when found); *why: the reason of kFailed.
Outcome Apply(const Kind& kind, const std::string& directory, const std::string& base,
              std::string* path, std::string* why);

}  // namespace diduriza::damage
