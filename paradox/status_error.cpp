/*
 * Translates file-layer statuses into engine codes through one switch; the throwing form adds the
 * path and system message to the code chosen there.
 */
#include "paradox/status_error.h"

namespace diduriza::px {

DBIResult CodeForStatus(const sys::Status& status, DBIResult io_fallback, DBIResult not_found) {
    switch (status.code()) {
        case sys::StatusCode::kOk:
            return DBIERR_NONE;
        case sys::StatusCode::kNotFound:
            return not_found;
        case sys::StatusCode::kExists:
            return DBIERR_FILEEXISTS;
        case sys::StatusCode::kAccessDenied:
            return DBIERR_OSEACCES;
        case sys::StatusCode::kDiskFull:
            return DBIERR_NODISKSPACE;
        case sys::StatusCode::kLocked:
            // A conflicting lock, whichever call met it: the code the locks
            // themselves refuse with.
            return DBIERR_FILELOCKED;
        case sys::StatusCode::kInvalidArgument:
            return DBIERR_INVALIDPARAM;
        case sys::StatusCode::kIoError:
            return io_fallback;
    }
    // Reached only by a value outside the cases above. The switch has no default label, so a
    // compiler can warn when a new status code is left unmapped.
    return io_fallback;
}

void ThrowForStatus(const sys::Status& status, DBIResult io_fallback, const std::string& path,
                    DBIResult not_found) {
    // The system's message is the second context line.
    throw EngineError(CodeForStatus(status, io_fallback, not_found),
                      {"File: " + path, status.ToString()});
}

}  // namespace diduriza::px
