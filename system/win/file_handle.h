// Files opened by handle, as the demo's damage commands use them: open with
// sharing, move the file pointer, write, close.
#pragma once

#include <string>

#include "system/win/win_types.h"

namespace diduriza::win {

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;

// Opens or creates a file; INVALID_HANDLE_VALUE with the last error on
// failure. Linux keeps no share modes: other openers are never denied,
// which is what FILE_SHARE_READ | FILE_SHARE_WRITE asks for; a narrower
// share mode is accepted but not enforced. security, flags and template_file
// are ignored.
HANDLE CreateFile(const std::string& name, DWORD desired_access, DWORD share_mode, void* security,
                  DWORD creation_disposition, DWORD flags, HANDLE template_file);
// Moves the file pointer; returns its new low 32 bits (the high ones in
// *distance_high when given), or INVALID_SET_FILE_POINTER with the last error.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD move_method);
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, void* overlapped);
BOOL CloseHandle(HANDLE handle);

}  // namespace diduriza::win
