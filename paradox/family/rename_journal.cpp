#include "paradox/family/rename_journal.h"

#include "paradox/errors.h"
#include "paradox/status_error.h"

namespace diduriza::px {

void RenameJournal::Run(const std::vector<FileMove>& moves,
                        const std::function<sys::Status()>& commit) {
    for (const FileMove& move : moves) {
        const sys::Status s = env_->Rename(move.from, move.to);
        if (!s.ok()) Fail("File: " + move.from, s);
        done_.push_back(move);
    }
    if (commit) {
        if (const sys::Status s = commit(); !s.ok()) {
            // When not even the last move can be undone the change stands,
            // and the next open finishes it as made: it counts as done.
            if (!done_.empty() && !env_->Rename(done_.back().to, done_.back().from).ok()) {
                done_.clear();
                return;
            }
            if (!done_.empty()) done_.pop_back();
            Fail("", s);
        }
    }
    done_.clear();
}

void RenameJournal::Fail(const std::string& where, const sys::Status& s) {
    const bool undone = Undo();
    undo_incomplete_ = !undone;
    std::vector<std::string> context;
    if (!where.empty()) context.push_back(where);
    context.push_back(s.ToString());
    EngineError error(CodeForStatus(s, DBIERR_WRITEERR), context);
    if (!undone) error.AddContext("The files renamed before could not all be renamed back.");
    throw error;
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
