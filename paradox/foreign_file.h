// Files named like tables that are no Paradox files at all: another
// program's database or a system file that happens to end in .db (Windows'
// Thumbs.db, an application's SQLite app.db). Judged from the first bytes
// alone, so that a folder's listing can set them apart from damaged tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace diduriza::px {

// The bytes a judgement needs from the start of the file.
inline constexpr size_t kForeignProbeBytes = 16;

// What the file is, for a file that is surely no Paradox file ("an SQLite
// database", ...); "" for one that is or may be one, sound or damaged. head
// is the file's first bytes (up to kForeignProbeBytes), size its length.
// A file whose file type and header size both fit a Paradox file may be one;
// else it is none when it starts with another format's signature, or when
// neither fits. A file too short to tell is left to the check.
std::string ForeignFileKind(std::string_view head, uint64_t size);

}  // namespace diduriza::px
