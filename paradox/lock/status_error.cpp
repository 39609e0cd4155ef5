/*
 * Gives each file-layer status code one engine error code and throws it with the path and the
 * status text as context.
 */
#include "paradox/lock/status_error.h"

namespace diduriza::px {

DBIResult CodeForStatus(const sys::Status& status, DBIResult io_fallback) {
    switch (status.code()) {
        case sys::StatusCode::kOk:
            return DBIERR_NONE;
        case sys::StatusCode::kNotFound:
            return DBIERR_OSENOENT;
        case sys::StatusCode::kExists:
            return DBIERR_FILEEXISTS;
        case sys::StatusCode::kAccessDenied:
            return DBIERR_OSEACCES;
        case sys::StatusCode::kDiskFull:
            return DBIERR_NODISKSPACE;
        case sys::StatusCode::kLocked:
            return DBIERR_FILELOCKED;
        case sys::StatusCode::kInvalidArgument:
            return DBIERR_INVALIDPARAM;
        case sys::StatusCode::kIoError:
            return io_fallback;
    }
    // With no default label above, a compiler that checks enum switches can point out a newly
    // added code; until it gets a case, such a code ends here.
    return io_fallback;
}

void ThrowForStatus(const sys::Status& status, DBIResult io_fallback, const std::string& path) {
    throw EngineError(CodeForStatus(status, io_fallback), {"File: " + path, status.ToString()});
}

}  // namespace diduriza::px
