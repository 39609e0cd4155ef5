/*
 * Turns errno values into a small set of codes and builds the text for them. FromErrno picks the
 * code and joins the context with the system's own description; ToString later puts the name of
 * the code in front.
 */
#include "system/status.h"

#include <cerrno>
#include <cstring>

namespace diduriza::sys {
namespace {

// Several errors share a code when a caller would act alike: a missing file and a missing folder
// are both kNotFound. Unlisted values become kIoError.
StatusCode CodeForErrno(int error_number) {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:
            return StatusCode::kNotFound;
        case EEXIST:
        case ENOTEMPTY:
            return StatusCode::kExists;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return StatusCode::kAccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return StatusCode::kDiskFull;
        case EAGAIN:
            return StatusCode::kLocked;
        case EINVAL:
        case ENAMETOOLONG:
            return StatusCode::kInvalidArgument;
        default:
            return StatusCode::kIoError;
    }
}

const char* CodeName(StatusCode code) {
    switch (code) {
        case StatusCode::kOk:
            return "OK";
        case StatusCode::kNotFound:
            return "Not found";
        case StatusCode::kExists:
            return "Already exists";
        case StatusCode::kAccessDenied:
            return "Access denied";
        case StatusCode::kDiskFull:
            return "Disk full";
        case StatusCode::kLocked:
            return "Locked";
        case StatusCode::kInvalidArgument:
            return "Invalid argument";
        case StatusCode::kIoError:
            return "I/O error";
    }
    // Reached only by a value outside the enumeration.
    return "Unknown error";
}

}  // namespace

Status Status::FromErrno(int error_number, const std::string& context) {
    // ENOENT with context "a.txt" gives kNotFound and a message that starts with "a.txt: ", which
    // ToString prefixes with "Not found: ".
    return Status(CodeForErrno(error_number), context + ": " + std::strerror(error_number));
}

std::string Status::ToString() const {
    if (ok()) return "OK";
    return std::string(CodeName(code_)) + ": " + message_;
}

}  // namespace diduriza::sys
