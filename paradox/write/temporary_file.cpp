/*
 * Picks unused names for scratch files and creates them, wrapping the file in a keystream when it
 * has to be sealed, so callers use the same File interface either way.
 */
#include "paradox/write/temporary_file.h"

#include <unistd.h>

#include <atomic>
#include <optional>

#include "paradox/errors.h"
#include "paradox/lock/status_error.h"
#include "paradox/write/sealed_file.h"
#include "platform/system/env.h"
#include "platform/system/path.h"

namespace diduriza::px {

std::string TemporaryFileName(sys::Env* env, const std::string& directory) {
    // Shared by all threads of the process; the atomic increment gives each attempt its own
    // number.
    static std::atomic<unsigned> counter{0};
    for (;;) {
        const std::string path =
            sys::JoinPath(directory, "~DDZ" + std::to_string(::getpid()) + "_" +
                                         std::to_string(counter++) + ".TMP");
        // A leftover file may already have this name, for instance when a process id is reused;
        // the next number is then tried.
        if (!env->Exists(path)) return path;
    }
}

std::unique_ptr<sys::File> CreateTemporaryFile(sys::Env* env, const std::string& path,
                                               TempSeal seal) {
    // The key first: without one, no file is made to be left behind.
    std::optional<Keystream> keystream;
    if (seal == TempSeal::kSealed) keystream = Keystream::Random();
    std::unique_ptr<sys::File> file;
    const sys::Status s = env->Open(path, sys::OpenMode::kCreateNew, &file);
    if (!s.ok()) ThrowForStatus(s, DBIERR_WRITEERR, path);
    if (keystream) return std::make_unique<SealedFile>(std::move(file), *keystream);
    return file;
}

}  // namespace diduriza::px
