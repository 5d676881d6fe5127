// The program's one source of random numbers: a 15-bit linear congruential
// generator, s = 214013 s + 2531011 (mod 2^32), each draw being bits 16 to 30
// of s (0 to 32767). The main dialog seeds it once from the clock; tests seed
// it to make their runs reproducible.
//
// Every thread has a generator of its own. The replicate loops (parallel.h)
// derive the streams of their replicates from the seed the starting
// thread's generator was last given, without drawing from it, and seed a
// worker's generator with the stream of each replicate it runs.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kRandomMax = 32767;

namespace random_detail {
constexpr uint32_t kMultiplier = 214013u;
constexpr uint32_t kIncrement = 2531011u;
// The calling thread's state, changed only by the functions of this header.
extern thread_local uint32_t g_state;
}  // namespace random_detail

void SeedRandom(uint32_t seed);
// The seed the calling thread's generator was last given (1 before any),
// and how many times it has been seeded.
uint32_t RandomSeed();
uint64_t RandomSeedings();

// The calling thread's generator as a whole, to be put back after a stretch
// of work that seeds it anew (the replicates of a loop run in place).
struct RandomContext {
    uint32_t state = 1;
    uint32_t seed = 1;
    uint64_t seedings = 0;
};
RandomContext SaveRandomContext();
void RestoreRandomContext(const RandomContext& context);
// The state that `steps` draws from `state` reach, in O(log steps): the
// recurrence composed with itself by squaring.
uint32_t AdvanceRandomState(uint32_t state, uint64_t steps);

// One draw from a generator state of the caller's own: the draw that
// DrawRandom makes when the program's generator is in that state, which it
// advances the same way. Inline: the simulation loops draw millions.
inline int DrawRandom(uint32_t& state)
{
    using namespace random_detail;
    state = state * kMultiplier + kIncrement;
    return static_cast<int>((state >> 16) & 0x7fffu);
}

// One draw of the program's generator, 0 to kRandomMax.
inline int DrawRandom() { return DrawRandom(random_detail::g_state); }

// The generator's state: the draws that follow can be made again from it
// with DrawRandom(state) (or by SeedRandom(state)).
inline uint32_t RandomState() { return random_detail::g_state; }
// Moves the generator on to `state`, reached from RandomState() by draws
// made with DrawRandom(state): as if the generator had made them itself,
// its seed and count of seedings unchanged.
inline void ResumeRandom(uint32_t state) { random_detail::g_state = state; }

// One draw divided by kRandomMax: a value in [0, 1] whose two ends both occur.
inline double DrawUniform() { return DrawRandom() / static_cast<double>(kRandomMax); }

// n standard normal values into out[0 .. n-1], by the program's rejection
// rule: t = 8 u1 - 4 (u1, u2 successive uniform draws) is accepted when
// u2 <= exp(-t^2 / 2), otherwise both draws are discarded and the next pair
// tried. The sequence is the one that rule gives draw by draw.
void DrawStandardNormals(double* out, int n);

// The order of n rows by their keys, draws of the generator (0 to
// kRandomMax): ascending keys, equal keys in row order, as a stable sort
// gives it; order and scratch are the caller's, reused between calls. Two
// counting passes over the 15-bit keys, O(n).
void OrderByDraws(const uint16_t* keys, int n, std::vector<int>& order, std::vector<int>& scratch);

// A random order of n rows: one key drawn per row, in row order, and the
// rows ordered by their keys (Matriz::PermuteRows's order).
std::vector<int> RandomRowOrder(int n);
