// Turns a failed file-layer Status into the engine's error, so that every
// whole-table operation and the locks report the same code for the same
// system failure.
#pragma once

#include <string>

#include "paradox/errors.h"
#include "system/status.h"

namespace diduriza::px {

// The engine code for a failed Status; io_fallback is used for failures the
// system could not classify (a read or a write failure, as the caller knows).
DBIResult CodeForStatus(const sys::Status& status, DBIResult io_fallback);

// Throws EngineError for a failed Status, with "File: <path>" and the
// system's own message as context.
[[noreturn]] void ThrowForStatus(const sys::Status& status, DBIResult io_fallback,
                                 const std::string& path);

}  // namespace diduriza::px
