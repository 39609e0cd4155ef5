// Settles whole-table changes that a dead process left half done: called
// wherever a table is reached by name, before anything of it is read.
//
// For each journal of the directory that concerns one of the tables and
// whose change is not live (its journal lock and every table it concerns can
// be taken exclusively): when its last rename (the new .DB arriving) is done
// the change stands and its temporaries go; otherwise the done renames are
// undone, newest first, and its staged files go. Then the journal goes. A
// journal torn by a crash while it was written names no done rename: it goes
// with the staged copies of its token. A live change, or one concerning a
// table this process has open, is left alone. Temporary files of bulk
// writers that are gone go too (temporary_files.h), and the hidden
// whole-file writes of staged files whose change has no journal left.
// Last, the rollback journal of a row change cut short is rolled back
// (rollback_journal.h).
#pragma once

#include <string>
#include <vector>

#include "paradox/lock/lock_manager.h"
#include "system/env.h"

namespace diduriza::px {

// Throws EngineError, keeping the journal for next time, when a change that
// has to be undone cannot be (a rename or a look-up fails): the table is then
// not to be opened. A directory that cannot be listed is left to the caller's
// own access to report.
void RecoverInterruptedChanges(sys::Env* env, const std::string& directory,
                               const std::vector<std::string>& tables, LockManager* locks);

inline void RecoverInterruptedChanges(sys::Env* env, const std::string& directory,
                                      const std::string& table, LockManager* locks) {
    RecoverInterruptedChanges(env, directory, std::vector<std::string>{table}, locks);
}

}  // namespace diduriza::px
