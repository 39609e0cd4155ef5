/*
 * Builds the toolkit's engine exception from an engine error or a failed file Status; it is
 * returned, not thrown, so raising it is up to the caller.
 */
#include "platform/toolkit/engine_error_conversion.h"

#include <string>
#include <vector>

namespace px = diduriza::px;
namespace sys = diduriza::sys;

EDBEngineError ToDBEngineError(const px::EngineError& error) {
    return EDBEngineError(error.code(), error.context(), error.native_error());
}

EDBEngineError ToDBEngineError(const sys::Status& status, uint16_t otherwise) {
    // Kept for each status without a case below, so a kIoError comes out with the caller's own
    // code.
    uint16_t code = otherwise;
    switch (status.code()) {
        case sys::StatusCode::kNotFound:
            code = px::DBIERR_OSENOENT;
            break;
        case sys::StatusCode::kAccessDenied:
            code = px::DBIERR_OSEACCES;
            break;
        case sys::StatusCode::kDiskFull:
            code = px::DBIERR_NODISKSPACE;
            break;
        case sys::StatusCode::kLocked:
            code = px::DBIERR_FILELOCKED;
            break;
        default:
            break;
    }
    return EDBEngineError(code, std::vector<std::string>{status.message()});
}
