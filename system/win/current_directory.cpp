#include "system/win/current_directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/win/win_env.h"

namespace diduriza::win {

std::string GetCurrentDirectory() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) {
            SetLastError(ErrorCodeFor(sys::Status::FromErrno(errno, "current directory")));
            return std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
}

DWORD GetCurrentDirectory(DWORD buffer_length, char* buffer) {
    const std::string current = GetCurrentDirectory();
    if (current.empty()) return 0;
    const auto length = static_cast<DWORD>(current.size());
    if (buffer == nullptr || buffer_length <= length) return length + 1;
    std::memcpy(buffer, current.c_str(), current.size() + 1);
    return length;
}

BOOL SetCurrentDirectory(const std::string& path) {
    sys::Env* env = CurrentEnv();
    std::string actual;
    if (!SucceededOrSetError(env->Resolve(path, &actual))) return FALSE;
    sys::DirEntry entry;
    if (!SucceededOrSetError(env->Stat(actual, &entry))) return FALSE;
    if (!entry.is_directory) {
        SetLastError(ERROR_PATH_NOT_FOUND);  // what Windows says for a file
        return FALSE;
    }
    if (chdir(actual.c_str()) != 0) {
        SetLastError(ErrorCodeFor(sys::Status::FromErrno(errno, actual)));
        return FALSE;
    }
    return TRUE;
}

}  // namespace diduriza::win
