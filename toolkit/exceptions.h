// The toolkit's exception hierarchy. Everything the toolkit raises derives
// from Exception; engine failures arrive as EDBEngineError with the engine's
// error stack, the toolkit's own data-access mistakes as EDatabaseError, so a
// caller that recovers from engine failures can catch exactly those.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "paradox/errors.h"

class Exception : public std::exception {
  public:
    explicit Exception(std::string message);

    const std::string& Message() const { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// A data-access error raised by the toolkit itself (no engine code).
class EDatabaseError : public Exception {
  public:
    using Exception::Exception;
};

// One entry of an engine error stack.
class TDBError {
  public:
    TDBError(uint16_t error_code, std::string message, int32_t native_error = 0);

    const std::string& Message() const { return message_; }
    uint16_t ErrorCode() const { return error_code_; }
    uint8_t Category() const { return static_cast<uint8_t>(error_code_ >> 8); }
    uint8_t SubCode() const { return static_cast<uint8_t>(error_code_ & 0xFF); }
    int32_t NativeError() const { return native_error_; }

  private:
    uint16_t error_code_;
    std::string message_;
    int32_t native_error_;
};

// An engine failure: a stack of entries, the failure itself first and its
// context ("Table: ...", "File: ...") after it. Message() is the first
// entry's text.
class EDBEngineError : public EDatabaseError {
  public:
    // One entry with the engine's text for code.
    explicit EDBEngineError(uint16_t code);
    // The engine's text for code, then one entry per context line; the
    // context entries carry the same code (they describe that failure).
    EDBEngineError(uint16_t code, const std::vector<std::string>& context,
                   int32_t native_error = 0);
    // A ready stack; an empty stack gives an empty Message().
    explicit EDBEngineError(std::vector<TDBError> errors);

    int ErrorCount() const { return static_cast<int>(errors_.size()); }
    // Raises EListError when index is out of range.
    const TDBError& Errors(int index) const;

  private:
    std::vector<TDBError> errors_;
};

// A list index out of bounds.
class EListError : public Exception {
  public:
    using Exception::Exception;
};

// A component name that is not an identifier or is taken among its owner's components.
class EComponentError : public Exception {
  public:
    using Exception::Exception;
};

// A failure of text-file input or output; ErrorCode() is the system's error
// number when one is known, else 0.
class EInOutError : public Exception {
  public:
    EInOutError(std::string message, int error_code);
    int ErrorCode() const { return error_code_; }

  private:
    int error_code_;
};

// Form text that cannot be read: Line() is the 1-based line of the fault.
class EReadError : public Exception {
  public:
    EReadError(const std::string& message, int line);
    int Line() const { return line_; }

  private:
    int line_;
};

// Raises EDBEngineError for a non-zero engine result; returns otherwise.
void Check(uint16_t result);
