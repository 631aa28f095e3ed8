#pragma once

// Marks a hot loop's function to be built twice, for the baseline x86-64
// and for processors with AVX2, the copy chosen when the program loads: the
// scans and filters over hours of samples run at the wider vectors where the
// machine has them, and the program still runs where it does not.
// Not under ThreadSanitizer: the clone's resolver runs while the program is
// still being relocated, before the sanitizer's runtime is up, and the
// instrumentation put into it crashes every test at start.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define RV_WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define RV_WIDE_VECTORS
#endif
