// A base name for the files a caller writes beside a table before it puts
// them in place with TableFamily::Install. A draft journal, locked while the
// object lives, reserves the name, so the files of a process killed while
// writing them go with the next open of the table.
//
//   StagedFamily staged(env, directory, "ORDERS");
//   ... write staged.base() + ".DB" and its companions ...
//   TableFamily(env).Install(directory, staged.base(), "ORDERS", true);
#pragma once

#include <string>

#include "paradox/family/change_journal.h"
#include "system/env.h"

namespace diduriza::px {

class StagedFamily {
  public:
    // Throws EngineError when the reservation cannot be written.
    StagedFamily(sys::Env* env, const std::string& directory, const std::string& table);
    // Deletes whatever files of the staged family are left, then the
    // reservation (which stays, for the next open, when a file will not go).
    ~StagedFamily();
    StagedFamily(const StagedFamily&) = delete;
    StagedFamily& operator=(const StagedFamily&) = delete;

    const std::string& base() const { return base_; }

  private:
    StagedFamily(sys::Env* env, const std::string& directory, const std::string& table,
                 const std::string& token);

    sys::Env* env_;
    std::string directory_;
    std::string base_;
    ChangeJournal reservation_;
};

}  // namespace diduriza::px
