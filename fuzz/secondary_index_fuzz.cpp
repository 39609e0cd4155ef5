// The .XGn/.YGn readers against a table: definition, X chain, Y tree, order.
#include "fuzz/fuzz_family.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    diduriza::fuzz::ReadEverything(
        diduriza::fuzz::WriteFamily(data, size, {"T.DB", "T.PX", "T.XG0", "T.YG0"}));
    return 0;
}
