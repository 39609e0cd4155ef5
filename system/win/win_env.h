// The Windows-like calls' thread last error. The calls reach files through
// the installed Env (sys::InstalledEnv()).
#pragma once

#include "system/env.h"
#include "system/status.h"
#include "system/win/win_types.h"

namespace diduriza::win {

DWORD GetLastError();
void SetLastError(DWORD error);

// The Windows error code for a failed Status.
DWORD ErrorCodeFor(const sys::Status& status);
// Sets the last error from status; returns status.ok() as a BOOL.
BOOL SucceededOrSetError(const sys::Status& status);

}  // namespace diduriza::win
