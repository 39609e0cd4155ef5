/*
 * Reads and changes the current directory through the installed Env, turning a failed status into
 * the last error. The buffer overload is built on the string one and takes an empty string as its
 * sign of failure.
 */
#include "system/win/current_directory.h"

#include <cstring>

#include "system/win/win_env.h"

namespace diduriza::win {

std::string GetCurrentDirectory() {
    std::string current;
    const sys::Status status = sys::InstalledEnv()->GetCurrentDirectory(&current);
    if (!status.ok()) {
        SetLastError(ErrorCodeFor(status));
        return std::string();
    }
    return current;
}

DWORD GetCurrentDirectory(DWORD buffer_length, char* buffer) {
    const std::string current = GetCurrentDirectory();
    if (current.empty()) return 0;
    const auto length = static_cast<DWORD>(current.size());
    // The terminating NUL needs a byte too: a 4-character path with a 4-byte buffer returns 5 and
    // copies nothing.
    if (buffer == nullptr || buffer_length <= length) return length + 1;
    std::memcpy(buffer, current.c_str(), current.size() + 1);
    return length;
}

BOOL SetCurrentDirectory(const std::string& path) {
    sys::Env* env = sys::InstalledEnv();
    std::string actual;
    if (!SucceededOrSetError(env->Resolve(path, &actual))) return FALSE;
    sys::DirEntry entry;
    // Stat looks at the resolved name, the same one that is set below.
    if (!SucceededOrSetError(env->Stat(actual, &entry))) return FALSE;
    if (!entry.is_directory) {
        SetLastError(ERROR_PATH_NOT_FOUND);  // what Windows says for a file
        return FALSE;
    }
    return SucceededOrSetError(env->SetCurrentDirectory(actual));
}

}  // namespace diduriza::win
