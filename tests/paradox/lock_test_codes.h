// The engine code an action ends with: 0 when it returns, the code of the
// EngineError it throws otherwise.
#pragma once

#include <functional>

#include "paradox/errors.h"

namespace diduriza::testing {

inline px::DBIResult CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const px::EngineError& error) {
        return error.code();
    }
    return px::DBIERR_NONE;
}

}  // namespace diduriza::testing
