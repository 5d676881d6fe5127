// KALDER_WIDE_VECTORS marks a hot kernel to be built for AVX2 besides the
// baseline, the processor's best being chosen at load time. Only the width of
// the vectors changes: no fused multiply-add is enabled, so a loop that is
// vectorised over independent sums, each added in its written order, gives
// the same numbers in every variant.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KALDER_WIDE_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define KALDER_WIDE_VECTORS
#endif
