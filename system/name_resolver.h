// Finds names on a case-sensitive file system as Windows finds them. Used by
// the POSIX Env only; everything above reaches it through Env.
#pragma once

#include <string>

#include "system/status.h"

namespace diduriza::sys {

// The path of an existing entry as it is spelled on disk. Each component is
// taken exactly if it exists, else the first entry of its folder that differs
// only in case (trailing dots of a component do not count).
Status ResolveExistingPath(const std::string& path, std::string* actual);

// The path to create or overwrite: the folder part resolved as above, then an
// existing entry of the same name whatever its case (*exists = true), else
// the name as given with trailing dots dropped (*exists = false).
Status ResolveNewPath(const std::string& path, std::string* actual, bool* exists);

}  // namespace diduriza::sys
