// A run of renames that is undone in memory, newest first, when one of them
// fails, so that a whole-table operation either completes or leaves the
// family as it was (its journal covers a process that dies meanwhile). Each
// caller orders its renames so that the table's .DB is the first file to
// leave and the last to arrive: whatever point a failure (or a failed undo)
// stops at, a .DB in place always has its own family beside it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "system/env.h"

namespace diduriza::px {

struct FileMove {
    std::string from;
    std::string to;
};

class RenameJournal {
  public:
    explicit RenameJournal(sys::Env* env) : env_(env) {}

    // Does every move in order, then commit (which makes them durable). On a
    // failure the moves done are undone and EngineError is thrown naming the
    // file that could not be moved (and, when an undo failed too, saying so).
    // A failed commit whose undo cannot even move the last file back leaves
    // the change made, as the next open will find it: that counts as done.
    void Run(const std::vector<FileMove>& moves,
             const std::function<sys::Status()>& commit = nullptr);

    // After a failed Run: whether some renamed file could not be renamed back.
    bool undo_incomplete() const { return undo_incomplete_; }

  private:
    // Undoes the moves done, newest first; false when one could not be undone.
    bool Undo();
    [[noreturn]] void Fail(const std::string& where, const sys::Status& s);

    sys::Env* env_;
    std::vector<FileMove> done_;
    bool undo_incomplete_ = false;
};

}  // namespace diduriza::px
