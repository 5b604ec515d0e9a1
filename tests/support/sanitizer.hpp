// Whether the tests were built under AddressSanitizer. Freed memory then
// waits in the sanitizer's quarantine instead of going back, so a check of
// how much memory a process gives back measures the sanitizer, not us.
#pragma once

namespace ziwei::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif
#else
inline constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

}  // namespace ziwei::testing
