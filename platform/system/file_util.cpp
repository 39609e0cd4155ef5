/*
 * Moves whole files between disk and a string through the given Env, returning the first Status
 * that is not ok.
 */
#include <memory>

#include "platform/system/env.h"

namespace diduriza::sys {

Status ReadFileToString(Env* env, const std::string& path, std::string* contents) {
    contents->clear();
    std::unique_ptr<File> file;
    if (Status s = env->Open(path, OpenMode::kRead, &file); !s.ok()) return s;
    uint64_t size = 0;
    if (Status s = file->Size(&size); !s.ok()) return s;
    // Read by chunks: the size is a hint, the file may change meanwhile.
    constexpr size_t kChunk = 1 << 16;
    char buffer[kChunk];
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0;
        if (Status s = file->ReadAt(offset, buffer, kChunk, &got); !s.ok()) return s;
        contents->append(buffer, got);
        offset += got;
        // A short read marks the end; a file of exactly 65536 bytes takes a second read that gets
        // 0 bytes.
        if (got < kChunk) break;
    }
    return file->Close();
}

Status WriteStringToFile(Env* env, const std::string& path, std::string_view data) {
    std::unique_ptr<File> file;
    if (Status s = env->Open(path, OpenMode::kCreate, &file); !s.ok()) return s;
    if (Status s = file->WriteAt(0, data.data(), data.size()); !s.ok()) return s;
    // Close's status is the result, so an error first reported at close still reaches the caller.
    return file->Close();
}

}  // namespace diduriza::sys
