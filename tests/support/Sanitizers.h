#pragma once

namespace qv::test {

// True in a ThreadSanitizer build. Such a build runs our threads many times slower, so a test that
// records in real time keeps its checks of what was recorded there but leaves its checks of the rate to
// the plain builds, which run the same test.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#else
inline constexpr bool kThreadSanitizer = false;
#endif

// True in an AddressSanitizer build: slower by a few times, so the same holds for checks of a rate that
// real-time work must keep up with.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

} // namespace qv::test
