// The temporary files of bulk writes (sort runs, blob spools) lie beside the
// table as "~DDZ<pid>_<n>.TMP", outside every table's family. Their writer
// holds a lock on each while it lives, so a file whose lock can be taken is
// a dead writer's: the next settling of the directory (change_recovery.h)
// removes it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "system/env.h"

namespace diduriza::px {

// A path in directory for a temporary file of this process that no file has yet.
std::string TemporaryFileName(sys::Env* env, const std::string& directory);

// The writer's hold on a temporary file it has just made; kept while the
// file stays open.
sys::Status HoldTemporaryFile(sys::File* file);

// Removes the temporary files among entries (a listing of directory) whose
// writer is gone. Quiet: a file that cannot be checked or removed stays.
void RemoveDeadTemporaryFiles(sys::Env* env, const std::string& directory,
                              const std::vector<sys::DirEntry>& entries);

}  // namespace diduriza::px
