/*
 * Turns engine errors and file-layer statuses into EDBEngineError. Both overloads return the
 * exception, leaving the throw to the caller.
 */
#include "toolkit/engine_error_conversion.h"

#include <string>
#include <vector>

#include "paradox/status_error.h"

namespace px = diduriza::px;
namespace sys = diduriza::sys;

EDBEngineError ToDBEngineError(const px::EngineError& error) {
    return EDBEngineError(error.code(), error.context(), error.native_error());
}

EDBEngineError ToDBEngineError(const sys::Status& status, uint16_t otherwise) {
    return EDBEngineError(px::CodeForStatus(status, otherwise),
                          std::vector<std::string>{status.message()});
}
