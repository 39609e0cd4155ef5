// The one place where engine failures become the toolkit's EDBEngineError:
// every call from the toolkit into the engine goes through CallEngine, so a
// caller of the toolkit never sees the engine's own exception type.
#pragma once

#include <utility>

#include "paradox/errors.h"
#include "system/status.h"
#include "toolkit/exceptions.h"

// The engine's code text first (with the native error), then one entry per
// line of context.
EDBEngineError ToDBEngineError(const diduriza::px::EngineError& error);

// A failure of the file layer met by the toolkit itself (the alias file, a
// directory listing), as the engine would report it: the code that fits the
// kind of failure (`otherwise` for a plain I/O failure), and the system's
// message as context.
EDBEngineError ToDBEngineError(const diduriza::sys::Status& status, uint16_t otherwise);

// Runs f and returns what it returns; an EngineError it throws leaves as
// EDBEngineError.
template <class F>
decltype(auto) CallEngine(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const diduriza::px::EngineError& error) {
        throw ToDBEngineError(error);
    }
}
