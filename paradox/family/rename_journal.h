// A run of renames that is undone, newest first, when one of them fails, so
// that a whole-table operation either completes or leaves the family as it
// was. Each caller orders its renames so that the table's .DB is the first
// file to leave and the last to arrive: whatever point a failure (or a
// failed undo) stops at, a .DB in place always has its own family beside it.
#pragma once

#include <string>
#include <vector>

#include "platform/system/env.h"

namespace diduriza::px {

struct FileMove {
    std::string from;
    std::string to;
};

class RenameJournal {
  public:
    explicit RenameJournal(sys::Env* env) : env_(env) {}

    // Does every move in order. On a failure the moves done are undone and
    // EngineError is thrown naming the file that could not be moved (and,
    // when an undo failed too, saying so).
    void Run(const std::vector<FileMove>& moves);

  private:
    // Undoes the moves done, newest first; false when one could not be undone.
    bool Undo();

    sys::Env* env_;
    std::vector<FileMove> done_;
};

}  // namespace diduriza::px
