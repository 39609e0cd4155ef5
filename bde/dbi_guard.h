// The engine functions called directly answer with a 16-bit code, never an
// exception: every one runs its work through GuardEngineCall.
#pragma once

#include <new>

#include "engines/idapi.h"
#include "paradox/errors.h"
#include "toolkit/exceptions.h"

namespace diduriza::bde {

// The answer to a failure that is no engine error (a fault of our own): any
// non-zero code would tell the caller "refused"; this one says the request
// could not be carried out as asked.
inline constexpr DBIResult kUnexpectedFailure = px::DBIERR_NOTSUPPORTED;

// Runs work, which returns nothing and signals failures by exceptions, and
// returns 0 or the code of the failure.
template <class F>
DBIResult GuardEngineCall(F&& work) noexcept {
    try {
        work();
        return DBIERR_NONE;
    } catch (const px::EngineError& error) {
        return error.code();
    } catch (const EDBEngineError& error) {
        return error.ErrorCount() > 0 ? error.Errors(0).ErrorCode() : kUnexpectedFailure;
    } catch (const std::bad_alloc&) {
        return px::DBIERR_NOMEMORY;
    } catch (...) {
        return kUnexpectedFailure;
    }
}

}  // namespace diduriza::bde
