// The durable side of a whole-table change: its journal is on disk, synced,
// before the first rename and goes only once the change is settled, so a
// process killed in the middle leaves the next opener of the table enough to
// undo the change or finish its cleanup (see change_recovery.h).
//
//   ChangeJournal journal(env, directory, token, plan);  // a locked draft
//   ... stage the temporary files the plan names ...
//   journal.Apply();   // the journal sealed, then the renames; a failure is undone
//   journal.Settle();  // the temporaries go, then the journal
//
// While the object lives it holds a lock on the journal file: a recovery that
// cannot take that lock knows the change is still running. The draft becomes
// the journal only once every staged file is in place, so that at every rename
// a file the plan moves is either at its old name or at its new one.
#pragma once

#include <memory>
#include <string>

#include "paradox/family/journal_format.h"
#include "system/env.h"

namespace diduriza::px {

class ChangeJournal {
  public:
    // Writes the plan as the draft ~DZJ<token>.TMP in directory, locked.
    // Throws EngineError (nothing left behind) when it cannot.
    ChangeJournal(sys::Env* env, std::string directory, const std::string& token, ChangePlan plan);
    // A journal not settled stays on disk for the next opener of the table.
    ~ChangeJournal() = default;
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    // Syncs the draft and gives it its final name ~DZJ<token>.JNL, then does
    // the plan's renames in order. When one fails the done ones are undone
    // and EngineError is thrown; the journal is settled when the undo is
    // complete, and kept (for the next open to finish) when it is not.
    void Apply();

    // Deletes the plan's temporary files, then the journal.
    void Settle();

  private:
    std::string PathOf(const std::string& name) const;
    void Seal();

    sys::Env* env_;
    std::string directory_;
    ChangePlan plan_;
    std::string path_;  // the draft's name, then the journal's
    std::string final_path_;
    std::unique_ptr<sys::File> file_;  // open and locked until settled or given up
};

// Removes a settled change's temporary files, then (once none of them is
// left) its journal. A journal left behind is settled again by the next open.
void RemoveSettledChange(sys::Env* env, const std::string& directory, const std::string& journal,
                         const ChangePlan& plan);

}  // namespace diduriza::px
