#pragma once

// Which sanitizer instruments this executable (scripts/test.sh --sanitize,
// --tsan build every target with one), for the tests that cannot run under
// it: a child under RLIMIT_AS (the sanitizer reserves terabytes of address
// space for its shadow), a measurement of glibc's heap (the sanitizer's
// allocator replaces it), a time limit on instrumented code.

#include <QTest>

#if defined(__SANITIZE_ADDRESS__)
#define RV_SANITIZER_NAME "AddressSanitizer"
#elif defined(__SANITIZE_THREAD__)
#define RV_SANITIZER_NAME "ThreadSanitizer"
#endif

#if defined(RV_SANITIZER_NAME)
inline constexpr bool kUnderSanitizer = true;
// Skips the current test under a sanitizer, saying why.
#define RV_SKIP_UNDER_SANITIZER(why) QSKIP("cannot run under " RV_SANITIZER_NAME ": " why)
#else
inline constexpr bool kUnderSanitizer = false;
#define RV_SKIP_UNDER_SANITIZER(why) static_cast<void>(0)
#endif

// How many times longer a wait on instrumented code may take: the factor
// the build scales every test's time-out by (CMakeLists.txt), for a wait in
// a test that only bounds a hang, such as one on a child to start and end.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 6;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif
