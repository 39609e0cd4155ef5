// The header parser for every family file kind.
#include <string_view>

#include "paradox/errors.h"
#include "paradox/header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using diduriza::px::FileKind;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (FileKind kind : {FileKind::kTable, FileKind::kPrimaryIndex, FileKind::kSecondaryData,
                          FileKind::kSecondaryTree}) {
        // Caught inside the loop, so bytes refused as one kind are still tried as the next; an
        // exception of another type leaves the function and ends the fuzzing run.
        try {
            (void)diduriza::px::ParseHeader(bytes, size, kind, "fuzz");
        } catch (const diduriza::px::EngineError&) {
        }
    }
    return 0;
}
