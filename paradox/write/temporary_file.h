// The temporary files of the bulk writes (the external sort's runs, the blob
// spool): beside the table ("~DDZ<pid>_<n>.TMP", outside every table's
// family), and for a password-protected table sealed, so that its rows never
// lie beside it readable, not even in the leftovers of a killed process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace diduriza::sys {
class Env;
class File;
}  // namespace diduriza::sys

namespace diduriza::px {

enum class TempSeal {
    kPlain,
    kSealed,  // through a keystream of a key made for that file, held in memory only
};

// kSealed for a table with a cipher key (0 = not encrypted).
inline TempSeal TempSealFor(uint32_t table_key) {
    return table_key != 0 ? TempSeal::kSealed : TempSeal::kPlain;
}

// A path in directory for a temporary file of this process that no file has
// yet: "~DDZ<pid>_<n>.TMP".
std::string TemporaryFileName(sys::Env* env, const std::string& directory);

// Creates the file at path, which must not exist yet. Throws EngineError.
std::unique_ptr<sys::File> CreateTemporaryFile(sys::Env* env, const std::string& path,
                                               TempSeal seal);

}  // namespace diduriza::px
