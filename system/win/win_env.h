// The Env beneath the Windows-like calls and their thread's last error.
#pragma once

#include "system/env.h"
#include "system/status.h"
#include "system/win/win_types.h"

namespace diduriza::win {

// The Env the calls use: Env::Default() unless a test put another in place.
sys::Env* CurrentEnv();
// nullptr restores the default.
void SetEnv(sys::Env* env);

// Puts an Env in place for the life of this object (tests).
class ScopedEnv {
  public:
    explicit ScopedEnv(sys::Env* env) : previous_(CurrentEnv()) { SetEnv(env); }
    ~ScopedEnv() { SetEnv(previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    sys::Env* previous_;
};

DWORD GetLastError();
void SetLastError(DWORD error);

// The Windows error code for a failed Status.
DWORD ErrorCodeFor(const sys::Status& status);
// Sets the last error from status; returns status.ok() as a BOOL.
BOOL SucceededOrSetError(const sys::Status& status);

}  // namespace diduriza::win
