/*
 * Builds the toolkit's exceptions and their messages. The engine error's constructors that take a
 * code go through StackFor, which lays out the stack, and end in the constructor that takes a
 * ready one, where the first entry's text becomes the exception's message.
 */
#include "toolkit/exceptions.h"

#include <utility>

#include "toolkit/list_index.h"

Exception::Exception(std::string message) : message_(std::move(message)) {}

TDBError::TDBError(uint16_t error_code, std::string message, int32_t native_error)
    : error_code_(error_code), message_(std::move(message)), native_error_(native_error) {}

namespace {

std::vector<TDBError> StackFor(uint16_t code, const std::vector<std::string>& context,
                               int32_t native_error) {
    std::vector<TDBError> errors;
    errors.reserve(context.size() + 1);
    errors.emplace_back(code, diduriza::px::ErrorText(code), native_error);
    // Context entries repeat the code but carry native error 0, as that number belongs to the
    // failure itself. Two context lines thus give three entries.
    for (const std::string& line : context) errors.emplace_back(code, line, 0);
    return errors;
}

std::string FirstMessage(const std::vector<TDBError>& errors) {
    return errors.empty() ? std::string() : errors.front().Message();
}

}  // namespace

EDBEngineError::EDBEngineError(uint16_t code) : EDBEngineError(code, {}, 0) {}

EDBEngineError::EDBEngineError(uint16_t code, const std::vector<std::string>& context,
                               int32_t native_error)
    : EDBEngineError(StackFor(code, context, native_error)) {}

EDBEngineError::EDBEngineError(std::vector<TDBError> errors)
    : EDatabaseError(FirstMessage(errors)), errors_(std::move(errors)) {}

const TDBError& EDBEngineError::Errors(int index) const {
    CheckListIndex(index, ErrorCount());
    return errors_[static_cast<size_t>(index)];
}

EInOutError::EInOutError(std::string message, int error_code)
    : Exception(std::move(message)), error_code_(error_code) {}

EReadError::EReadError(const std::string& message, int line)
    : Exception("Line " + std::to_string(line) + ": " + message), line_(line) {}

void Check(uint16_t result) {
    // Zero means success; any other result is thrown with the engine's text and no context.
    if (result != 0) throw EDBEngineError(result);
}
