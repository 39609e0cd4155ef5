// The lock files of the original engine's programs beside a table. On a file
// server those programs keep PDOXUSRS.NET, PDOXUSRS.LCK, PARADOX.LCK or
// <table>.LCK in the folder and hold byte-range locks on them (a Samba server
// shows its clients' locks as POSIX locks). Their layout is that engine's
// own: they are opened for reading only to ask the system whether anyone
// locks them, and not one of their bytes is read or written.
#pragma once

#include <string>
#include <vector>

#include "system/env.h"

namespace diduriza::px {

struct ForeignLockFile {
    std::string name;  // as found in the folder
    bool locked = false;
};

// The original engine's lock files that concern `table` in directory, any
// case, each with whether another program holds a lock on it. A file whose
// locks the file layer cannot test counts as not locked; a folder that
// cannot be listed gives none (the caller's own access reports it).
std::vector<ForeignLockFile> FindForeignLockFiles(sys::Env* env, const std::string& directory,
                                                  const std::string& table);

// DBIERR_FILELOCKED naming the table and the first locked file ("the table
// is in use by another program: PARADOX.LCK is locked"). An unlocked file
// (left by a program that crashed) is no obstacle.
void RefuseForeignLocks(sys::Env* env, const std::string& directory, const std::string& table);

}  // namespace diduriza::px
