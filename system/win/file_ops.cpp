/*
 * Hands both calls to the installed Env and turns its status into a BOOL; any nonzero
 * fail_if_exists forbids overwriting.
 */
#include "system/win/file_ops.h"

#include "system/win/win_env.h"

namespace diduriza::win {

BOOL DeleteFile(const std::string& path) {
    return SucceededOrSetError(sys::InstalledEnv()->Delete(path));
}

BOOL CopyFile(const std::string& from, const std::string& to, BOOL fail_if_exists) {
    return SucceededOrSetError(sys::InstalledEnv()->Copy(from, to, fail_if_exists == FALSE));
}

}  // namespace diduriza::win
