// Whole-table operations on a family of files: list, delete, rename, and the
// engine's table copy inside one directory. Each honours the table locks
// (refused while another process holds the table) and reports failures as
// EngineError with a context line naming the table or file. Each first
// settles a change a dead process left half done on the tables it names
// (see change_recovery.h); rename, copy and install run under a journal of
// their own, so that one cut short by a crash is settled by the next open.
#pragma once

#include <string>
#include <vector>

#include "paradox/family/family_files.h"
#include "paradox/lock/lock_manager.h"
#include "system/env.h"

namespace diduriza::px {

class TableFamily {
  public:
    explicit TableFamily(sys::Env* env = nullptr,
                         LockManager* locks = &LockManager::Instance())
        : env_(sys::EnvOrInstalled(env)), locks_(locks) {}

    // The family's files (see ListFamilyFiles).
    std::vector<FamilyMember> List(const std::string& directory, const std::string& table) const;

    // Deletes every file of the family, the .DB first so that a delete cut
    // short leaves no table that opens. DBIERR_NOSUCHTABLE without a .DB,
    // DBIERR_TABLEREADONLY (nothing deleted) when a file is read-only.
    void Delete(const std::string& directory, const std::string& table);

    // Gives the family the base name of to. DBIERR_TABLEEXISTS when to exists.
    void Rename(const std::string& directory, const std::string& from, const std::string& to);

    // Copies the family of source under the base name of destination, in
    // the same directory or another one. With
    // overwrite an existing destination family is replaced whole (its files
    // without a counterpart in the source go too); without it an existing
    // destination fails with DBIERR_TABLEEXISTS. A copy onto the table itself
    // fails with DBIERR_INVALIDPARAM and leaves it intact; a destination with
    // a read-only file is not replaced (DBIERR_TABLEREADONLY). A copy that fails
    // leaves the old destination, or none until the next open has undone the
    // rest; never a mix.
    void Copy(const std::string& source_directory, const std::string& source,
              const std::string& destination_directory, const std::string& destination,
              bool overwrite);

    // Puts staged, a family of directory made for the purpose, in place of
    // destination as Copy would, but moves its files instead of copying
    // them. Once the change has begun they are its own: it ends with them at
    // the destination or, when it is undone (at once, or by the next open
    // after a crash), deleted. A refusal before that (a lock, an existing
    // destination) leaves them to the caller.
    void Install(const std::string& directory, const std::string& staged,
                 const std::string& destination, bool overwrite);

  private:
    void PutInPlace(const std::string& source_directory, const std::string& source,
                    const std::string& to_dir, const std::string& destination, bool overwrite,
                    bool move_source);
    // Throws DBIERR_TABLEEXISTS / DBIERR_FILEEXISTS when files of the
    // family are in the way.
    void RefuseExisting(const std::string& directory, const std::vector<FamilyMember>& files) const;
    // Throws DBIERR_TABLEREADONLY when one of the files is read-only.
    void RefuseReadOnly(const std::string& directory, const std::vector<FamilyMember>& files) const;
    std::vector<FamilyMember> RequireTable(const std::string& directory,
                                           const std::string& table) const;

    sys::Env* env_;
    LockManager* locks_;
};

}  // namespace diduriza::px
