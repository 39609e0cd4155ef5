// Turns a failed file-layer Status into the engine's error: the one mapping
// from a system failure to an engine code, so that reading, writing, the
// locks and every whole-table operation report the same code for it.
#pragma once

#include <string>

#include "paradox/errors.h"
#include "system/status.h"

namespace diduriza::px {

// The engine code for a failed Status. io_fallback is used for failures the
// system could not classify (a read or a write failure, as the caller knows);
// not_found is what a missing file means to the caller (a missing table or
// blob file has its own code).
DBIResult CodeForStatus(const sys::Status& status, DBIResult io_fallback,
                        DBIResult not_found = DBIERR_OSENOENT);

// Throws EngineError for a failed Status, with "File: <path>" and the
// system's own message as context.
[[noreturn]] void ThrowForStatus(const sys::Status& status, DBIResult io_fallback,
                                 const std::string& path, DBIResult not_found = DBIERR_OSENOENT);

}  // namespace diduriza::px
