// The temporary files of the bulk writes (the external sort's runs, the blob
// spool): beside the table (paradox/family/temporary_files.h says where, and
// how a dead writer's files go), and for a password-protected table sealed,
// so that its rows never lie beside it readable, not even in the leftovers
// of a killed process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "paradox/family/temporary_files.h"
#include "system/env_fwd.h"

namespace diduriza::px {

enum class TempSeal {
    kPlain,
    kSealed,  // through a keystream of a key made for that file, held in memory only
};

// kSealed for a table with a cipher key (0 = not encrypted).
inline TempSeal TempSealFor(uint32_t table_key) {
    return table_key != 0 ? TempSeal::kSealed : TempSeal::kPlain;
}

// Creates the file at path (from TemporaryFileName), which must not exist
// yet, and holds it as its writer's while it is open. Throws EngineError.
std::unique_ptr<sys::File> CreateTemporaryFile(sys::Env* env, const std::string& path,
                                               TempSeal seal);

}  // namespace diduriza::px
