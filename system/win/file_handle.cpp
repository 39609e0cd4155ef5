/*
 * Keeps open files behind numbered handles, each with its own position: reads and writes hand the
 * sys::File an explicit offset and then advance the position themselves. CreateFile turns the
 * Windows disposition into an open mode and registers the opened file; the other calls start by
 * looking the handle up. A failing call sets the last error and returns its own failure value.
 */
#include "system/win/file_handle.h"

#include <memory>

#include "system/win/handle_table.h"
#include "system/win/win_env.h"

namespace diduriza::win {
namespace {

struct OpenFile {
    std::unique_ptr<sys::File> file;
    bool can_read = false;
    bool can_write = false;
    // Offset of the next read or write, shared by both. SetFilePointer may put it beyond the end
    // of the file.
    uint64_t position = 0;
};

HandleTable<OpenFile>& Files() {
    static HandleTable<OpenFile> table;
    return table;
}

// The returned pointer keeps the OpenFile alive for the caller even if its handle is taken out of
// the table meanwhile.
std::shared_ptr<OpenFile> FindFile(HANDLE handle) {
    std::shared_ptr<OpenFile> file = Files().Find(FromHandle(handle));
    if (!file) SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

// The open file behind handle when it was opened for that access; else
// nullptr with the last error set.
std::shared_ptr<OpenFile> FileFor(HANDLE handle, bool write) {
    std::shared_ptr<OpenFile> file = FindFile(handle);
    if (file && !(write ? file->can_write : file->can_read)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return file;
}

// Only OPEN_EXISTING depends on write; the other modes are the same for any access, and can_read
// and can_write decide later what the handle may do. An unknown disposition returns false and
// leaves *mode unset.
bool ModeFor(DWORD disposition, bool write, sys::OpenMode* mode) {
    switch (disposition) {
        case OPEN_EXISTING:
            *mode = write ? sys::OpenMode::kReadWrite : sys::OpenMode::kRead;
            return true;
        case CREATE_NEW:
            *mode = sys::OpenMode::kCreateNew;
            return true;
        case CREATE_ALWAYS:
        case TRUNCATE_EXISTING:
            *mode = sys::OpenMode::kCreate;
            return true;
        case OPEN_ALWAYS:
            *mode = sys::OpenMode::kOpenOrCreate;
            return true;
        default:
            return false;
    }
}

}  // namespace

HANDLE CreateFile(const std::string& name, DWORD desired_access, DWORD /*share_mode*/,
                  void* /*security*/, DWORD creation_disposition, DWORD /*flags*/,
                  HANDLE /*template_file*/) {
    auto opened = std::make_shared<OpenFile>();
    opened->can_read = (desired_access & GENERIC_READ) != 0;
    opened->can_write = (desired_access & GENERIC_WRITE) != 0;
    sys::OpenMode mode;
    if (!ModeFor(creation_disposition, opened->can_write, &mode)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    sys::Env* env = sys::InstalledEnv();
    // TRUNCATE_EXISTING must not create; the others above may.
    if (creation_disposition == TRUNCATE_EXISTING && !env->Exists(name)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (!SucceededOrSetError(env->Open(name, mode, &opened->file))) return INVALID_HANDLE_VALUE;
    // Registered only after Open succeeded, so a failed call leaves no handle behind.
    return ToHandle(Files().Add(std::move(opened)));
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distance_high, DWORD move_method) {
    std::shared_ptr<OpenFile> file = FindFile(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // With a high part the distance is one signed 64-bit number.
    const int64_t move =
        distance_high != nullptr
            ? static_cast<int64_t>(*distance_high) * 0x100000000LL + static_cast<uint32_t>(distance)
            : distance;
    int64_t origin = 0;
    if (move_method == FILE_CURRENT) {
        origin = static_cast<int64_t>(file->position);
    } else if (move_method == FILE_END) {
        uint64_t size = 0;
        if (!SucceededOrSetError(file->file->Size(&size))) return INVALID_SET_FILE_POINTER;
        origin = static_cast<int64_t>(size);
    } else if (move_method != FILE_BEGIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Refuses a result below 0 or above INT64_MAX and leaves the position alone. The upper test
    // subtracts because the sum itself could overflow. From origin 10, a move of -11 would give -1
    // and fails.
    if ((move < 0 && origin + move < 0) || (move > 0 && origin > INT64_MAX - move)) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    file->position = static_cast<uint64_t>(origin + move);
    if (distance_high != nullptr) *distance_high = static_cast<LONG>(file->position >> 32);
    SetLastError(ERROR_SUCCESS);  // the low part may equal INVALID_SET_FILE_POINTER
    return static_cast<DWORD>(file->position);
}

BOOL WriteFile(HANDLE handle, const void* data, DWORD size, DWORD* written, void* /*overlapped*/) {
    // Cleared before any check, so each failure below reports 0 bytes.
    if (written != nullptr) *written = 0;
    std::shared_ptr<OpenFile> file = FileFor(handle, true);
    if (!file) return FALSE;
    if (!SucceededOrSetError(file->file->WriteAt(file->position, data, size))) return FALSE;
    file->position += size;
    if (written != nullptr) *written = size;
    return TRUE;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD size, DWORD* read, void* /*overlapped*/) {
    if (read != nullptr) *read = 0;
    std::shared_ptr<OpenFile> file = FileFor(handle, false);
    if (!file) return FALSE;
    size_t got = 0;
    if (!SucceededOrSetError(file->file->ReadAt(file->position, buffer, size, &got))) return FALSE;
    // Moves by the count ReadAt reported, not by size, so after a short read the next call starts
    // right behind the last byte received.
    file->position += got;
    if (read != nullptr) *read = static_cast<DWORD>(got);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    // Take retires the handle before the file is closed: it is gone even if Close fails, and
    // closing it again gives ERROR_INVALID_HANDLE.
    std::shared_ptr<OpenFile> file = Files().Take(FromHandle(handle));
    if (!file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return SucceededOrSetError(file->file->Close());
}

}  // namespace diduriza::win
