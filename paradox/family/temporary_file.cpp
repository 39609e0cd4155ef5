/*
 * Creates a new file, locks it for its writer and, for a sealed one, wraps it in a randomly keyed
 * keystream.
 */
#include "paradox/family/temporary_file.h"

#include <optional>

#include "paradox/errors.h"
#include "paradox/status_error.h"
#include "paradox/family/sealed_file.h"
#include "system/env.h"
#include "system/path.h"

namespace diduriza::px {

std::unique_ptr<sys::File> CreateTemporaryFile(sys::Env* env, const std::string& path,
                                               TempSeal seal) {
    // The key first: without one, no file is made to be left behind.
    std::optional<Keystream> keystream;
    if (seal == TempSeal::kSealed) keystream = Keystream::Random();
    std::unique_ptr<sys::File> file;
    sys::Status s = env->Open(path, sys::OpenMode::kCreateNew, &file);
    // RemoveDeadTemporaryFiles in another process deletes a file whose lock it can take, so the
    // lock must be held before any data is written.
    if (s.ok()) s = HoldTemporaryFile(file.get());
    if (!s.ok()) {
        // With no file opened, whatever lies at path is left alone.
        if (file) {
            file.reset();
            (void)env->Delete(path);
        }
        ThrowForStatus(s, DBIERR_WRITEERR, path);
    }
    if (keystream) return std::make_unique<SealedFile>(std::move(file), *keystream);
    return file;
}

}  // namespace diduriza::px
