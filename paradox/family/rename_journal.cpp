#include "paradox/family/rename_journal.h"

#include "paradox/errors.h"
#include "paradox/status_error.h"

namespace diduriza::px {

void RenameJournal::Run(const std::vector<FileMove>& moves) {
    for (const FileMove& move : moves) {
        const sys::Status s = env_->Rename(move.from, move.to);
        if (s.ok()) {
            done_.push_back(move);
            continue;
        }
        const bool undone = Undo();
        undo_incomplete_ = !undone;
        EngineError error(CodeForStatus(s, DBIERR_WRITEERR), {"File: " + move.from, s.ToString()});
        if (!undone) error.AddContext("The files renamed before could not all be renamed back.");
        throw error;
    }
    done_.clear();
}

bool RenameJournal::Undo() {
    // Stops at the first move that cannot be undone: undoing the earlier ones
    // (down to the .DB) would put a .DB back beside files of another family.
    bool all = true;
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        if (!env_->Rename(it->to, it->from).ok()) {
            all = false;
            break;
        }
    }
    done_.clear();
    return all;
}

}  // namespace diduriza::px
