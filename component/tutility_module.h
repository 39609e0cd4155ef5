// The verify-and-rebuild library as the component reaches it: the module
// handle shared by the process and its functions looked up by name.
#pragma once

#include <cstdint>
#include <string>

#include "component/DIduriza.h"
#include "system/win/library_loader.h"

namespace diduriza::component {

// Module handles up to this value are error codes of the loader: no library.
inline constexpr int32_t kHighestFailedHandle = 32;

inline bool TUtilityLoaded() {
    return TUtilDLL_handle > kHighestFailedHandle;
}

// The library's function of that name, or null when the library lacks it.
template <typename Function>
Function TUtilityFunction(const char* name) {
    return reinterpret_cast<Function>(diduriza::win::GetProcAddress(TUtilDLL_handle, name));
}

// "<name> function not found in the TUtility.DLL"
std::string FunctionNotFoundText(const char* name);
// The modal error box with an OK button that a missing library or function gets.
void ShowTUtilityError(const std::string& text);

}  // namespace diduriza::component
