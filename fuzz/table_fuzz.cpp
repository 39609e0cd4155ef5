// The .DB reader alone: header, block chain, records, values.
#include "fuzz/fuzz_family.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    diduriza::fuzz::ReadEverything(diduriza::fuzz::WriteFamily(data, size, {"T.DB"}));
    return 0;
}
