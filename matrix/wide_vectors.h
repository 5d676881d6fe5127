// KALDER_WIDE_VECTORS marks a hot kernel to be built for AVX-512 and AVX2
// besides the baseline, the processor's best being chosen at load time. Only
// the width of the vectors changes, so a loop that is vectorised over
// independent sums, each added in its written order, gives the same numbers
// in every variant, provided no multiply-add is fused: AVX-512 brings fused
// multiply-add instructions with it, so a file using this marker is compiled
// with -ffp-contract=off (set in its folder's CMakeLists.txt).
//
// Not under ThreadSanitizer: the loader runs the variant chooser before the
// sanitizer's run time is ready, and the instrumented chooser crashes.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KALDER_WIDE_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KALDER_WIDE_VECTORS
#endif
