// The program's one source of random numbers: a 15-bit linear congruential
// generator, s = 214013 s + 2531011 (mod 2^32), each draw being bits 16 to 30
// of s (0 to 32767). The main dialog seeds it once from the clock; tests seed
// it to make their runs reproducible.
#pragma once

#include <cstdint>

constexpr int kRandomMax = 32767;

void SeedRandom(uint32_t seed);
// One draw, 0 to kRandomMax.
int DrawRandom();
// One draw divided by kRandomMax: a value in [0, 1] whose two ends both occur.
double DrawUniform();
