// The .MB reader: blob references of a table's records and the block walk.
#include "fuzz/fuzz_family.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    diduriza::fuzz::ReadEverything(diduriza::fuzz::WriteFamily(data, size, {"T.DB", "T.MB"}));
    return 0;
}
