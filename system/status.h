// The outcome of a system-layer operation: a code a caller can act on and a
// message that names the file and what went wrong.
#pragma once

#include <string>
#include <utility>

namespace diduriza::sys {

enum class StatusCode {
    kOk = 0,
    kNotFound,      // no such file or directory
    kExists,        // the name is taken
    kAccessDenied,  // permissions, read-only file
    kDiskFull,      // no space left
    kLocked,        // a conflicting lock is held
    kInvalidArgument,
    kIoError,  // any other failure of the system
};

class [[nodiscard]] Status {
  public:
    Status() = default;
    static Status Ok() { return Status(); }
    static Status Error(StatusCode code, std::string message) {
        return Status(code, std::move(message));
    }
    // A Status for a failed system call, from errno.
    static Status FromErrno(int error_number, const std::string& context);

    bool ok() const { return code_ == StatusCode::kOk; }
    StatusCode code() const { return code_; }
    const std::string& message() const { return message_; }
    std::string ToString() const;

  private:
    Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}
    StatusCode code_ = StatusCode::kOk;
    std::string message_;
};

}  // namespace diduriza::sys
