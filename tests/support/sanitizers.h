// Whether the tests run under AddressSanitizer (the asan preset), where a
// run takes several times as long: loops over many runs take fewer there.
#pragma once

namespace diduriza::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizers = true;
#else
inline constexpr bool kUnderSanitizers = false;
#endif

}  // namespace diduriza::testing
