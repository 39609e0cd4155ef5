// The .PX reader against a table: tree walk, entries against data blocks.
#include "fuzz/fuzz_family.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    diduriza::fuzz::ReadEverything(diduriza::fuzz::WriteFamily(data, size, {"T.DB", "T.PX"}));
    return 0;
}
