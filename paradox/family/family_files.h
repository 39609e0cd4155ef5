// The files of a table family (BASE.DB, .PX, .Xnn/.Ynn, .XGn/.YGn, .VAL, .MB
// and any other member, see IsFamilyMember) as found on disk, whatever their
// case, and the small file steps the whole-table operations share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "system/env.h"

namespace diduriza::px {

struct FamilyMember {
    std::string name;       // as spelled on disk
    std::string extension;  // after "BASE.", as spelled on disk
    bool read_only = false;

    bool is_main() const;  // the .DB
};

// Every regular file of the family of table's base name in directory, in
// the order the directory lists them; never a lock file. Throws EngineError
// (DBIERR_INVALIDDIR, or the code of the system failure) when the directory
// cannot be listed.
std::vector<FamilyMember> ListFamilyFiles(sys::Env* env, const std::string& directory,
                                          const std::string& table);

// One file per extension, compared without case, as the engine finds them:
// of two names differing only in case the one an open of base.ext reaches.
std::vector<FamilyMember> DistinctMembers(sys::Env* env, const std::string& directory,
                                          const std::string& base,
                                          const std::vector<FamilyMember>& files);

const FamilyMember* FindMainFile(const std::vector<FamilyMember>& files);

// The files with the .DB first (main_first) or last, others in their order.
std::vector<FamilyMember> MainFileOrdered(std::vector<FamilyMember> files, bool main_first);

// A token that no file of directory uses after any of the prefixes: the
// temporary names of one operation share it, so any one of them leads to
// the others.
std::string UnusedToken(sys::Env* env, const std::string& directory,
                        const std::vector<std::string>& prefixes);

// Copies a file to a new name and makes its bytes durable before anyone
// renames it into place, so that a crash after the rename finds the data.
sys::Status CopyToNewFile(sys::Env* env, const std::string& from, const std::string& to);
// Writes data to a new file, durable likewise.
sys::Status WriteNewFile(sys::Env* env, const std::string& path, std::string_view data);

// Best-effort removal of an operation's own temporary files, read-only or
// not; true when none of them is left.
bool DeleteQuietly(sys::Env* env, const std::vector<std::string>& paths);
// The same for every file of a temporary family; false also when the
// directory cannot be listed.
bool DeleteFamilyQuietly(sys::Env* env, const std::string& directory, const std::string& base);

}  // namespace diduriza::px
