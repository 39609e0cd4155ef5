/*
 * Keeps one last-error code per thread and translates a Status into such a code, so that a call
 * can answer FALSE and leave the reason for GetLastError on the same thread.
 */
#include "system/win/win_env.h"

namespace diduriza::win {
namespace {

thread_local DWORD t_last_error = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() {
    return t_last_error;
}
void SetLastError(DWORD error) {
    t_last_error = error;
}

DWORD ErrorCodeFor(const sys::Status& status) {
    switch (status.code()) {
        case sys::StatusCode::kOk:
            return ERROR_SUCCESS;
        case sys::StatusCode::kNotFound:
            return ERROR_FILE_NOT_FOUND;
        case sys::StatusCode::kExists:
            return ERROR_FILE_EXISTS;
        case sys::StatusCode::kAccessDenied:
            return ERROR_ACCESS_DENIED;
        case sys::StatusCode::kDiskFull:
            return ERROR_DISK_FULL;
        case sys::StatusCode::kLocked:
            return ERROR_LOCK_VIOLATION;
        case sys::StatusCode::kInvalidArgument:
            return ERROR_INVALID_PARAMETER;
        case sys::StatusCode::kIoError:
            return ERROR_IO_DEVICE;
    }
    // Catches a value outside the listed cases, as an enum can hold one.
    return ERROR_IO_DEVICE;
}

BOOL SucceededOrSetError(const sys::Status& status) {
    // Success leaves the previous last error as it was.
    if (status.ok()) return TRUE;
    SetLastError(ErrorCodeFor(status));
    return FALSE;
}

}  // namespace diduriza::win
