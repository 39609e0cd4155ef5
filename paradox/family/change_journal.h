// The durable side of a whole-table change: its journal is on disk, synced,
// before the first rename and goes only once the change is settled, so a
// process killed in the middle leaves the next opener of the table enough to
// undo the change or finish its cleanup (see change_recovery.h).
//
//   ChangeJournal journal(env, directory, token, plan);  // written and synced
//   ... stage the temporary files the plan names ...
//   journal.Apply();   // the renames; throws, undone, on a failure
//   journal.Settle();  // the temporaries go, then the journal
//
// While the object lives it holds a lock on the journal file: a recovery that
// cannot take that lock knows the change is still running.
#pragma once

#include <memory>
#include <string>

#include "paradox/family/journal_format.h"
#include "platform/system/env.h"

namespace diduriza::px {

class ChangeJournal {
  public:
    // Writes the journal of plan as ~DZJ<token>.JNL in directory. Throws
    // EngineError (nothing left behind) when it cannot be made durable.
    ChangeJournal(sys::Env* env, std::string directory, const std::string& token, ChangePlan plan);
    // A journal not settled stays on disk for the next opener of the table.
    ~ChangeJournal() = default;
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    // Does the plan's renames in order. When one fails the done ones are
    // undone and EngineError is thrown; the journal is settled when the undo
    // is complete, and kept (for the next open to finish) when it is not.
    void Apply();

    // Deletes the plan's temporary files, then the journal.
    void Settle();

    const std::string& path() const { return path_; }

  private:
    std::string PathOf(const std::string& name) const;

    sys::Env* env_;
    std::string directory_;
    ChangePlan plan_;
    std::string path_;
    std::unique_ptr<sys::File> file_;  // open and locked until settled or given up
};

}  // namespace diduriza::px
