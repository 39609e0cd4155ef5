// The .VAL header and stamp beside a table.
#include "fuzz/fuzz_family.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    diduriza::fuzz::ReadEverything(diduriza::fuzz::WriteFamily(data, size, {"T.DB", "T.VAL"}));
    return 0;
}
