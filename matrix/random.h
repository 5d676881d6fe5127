// The program's one source of random numbers, in 15-bit draws (0 to 32767).
//
// The sample's own draws come from a linear congruential generator,
// s = 214013 s + 2531011 (mod 2^32), each draw being bits 16 to 30 of s. The
// main dialog seeds it once from the clock; tests seed it to make their runs
// reproducible.
//
// Every thread has a generator of its own. The replicates of a loop
// (parallel.h) draw instead from streams of xoshiro256**, a generator with
// 256 bits of state and a period of 2^256 - 1, each draw being the top 15
// bits of an output. A replicate's state is made from a 64-bit key that
// mixes the run's seed, the loop and the replicate (StartReplicateRandom),
// so that the streams of any two replicates start at unrelated points of
// that cycle: for them to share a stretch of draws, one would have to start
// within the other's draws, a chance of about (draws x replicates^2) / 2^256.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

constexpr int kRandomMax = 32767;

// A generator's state: the sample's congruential generator (its 32-bit
// state in s[0]), or a replicate's xoshiro256** (s[0..3], never all zero).
// Draws made from a copy with DrawRandom(state) can be made again from
// another copy.
struct RandomStream {
    uint64_t s[4] = {1, 0, 0, 0};
    bool replicate = false;

    // The congruential generator in state `state`.
    static RandomStream Congruential(uint32_t state) { return RandomStream{{state, 0, 0, 0}, false}; }
    bool operator==(const RandomStream&) const = default;
};

namespace random_detail {
constexpr uint32_t kMultiplier = 214013u;
constexpr uint32_t kIncrement = 2531011u;
// The calling thread's state, changed only by the functions of this header.
extern thread_local RandomStream g_state;

inline uint64_t RotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// One output of xoshiro256**.
inline uint64_t NextXoshiro(uint64_t* s)
{
    const uint64_t result = RotateLeft(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = RotateLeft(s[3], 45);
    return result;
}
}  // namespace random_detail

// Seeds the calling thread's congruential generator.
void SeedRandom(uint32_t seed);
// Puts the calling thread's generator on the xoshiro256** stream of `key`:
// its four words are the first four outputs of splitmix64 started at `key`.
void StartReplicateRandom(uint64_t key);
// The key of the calling thread's generator, from which the loops it starts
// derive theirs: the seed of the congruential generator last given, or the
// key of the replicate stream last started (1 before either). And how many
// times the generator has been seeded or started.
uint64_t RandomKey();
uint64_t RandomSeedings();

// splitmix64's output function of x: every output bit depends on every
// input bit, and distinct inputs give distinct outputs.
uint64_t MixKey(uint64_t x);

// How many loops whose names hash to `name` the calling thread has started
// since its generator was last seeded or started (parallel.h), before this
// one, which it counts: 0 for the first.
uint64_t CountLoopStarted(uint64_t name);

// The loops started by name since the seeding numbered `seedings`; counts
// of an earlier seeding are void.
struct LoopsStarted {
    uint64_t seedings = UINT64_MAX;
    std::unordered_map<uint64_t, uint64_t> byName;
};

// The calling thread's generator as a whole, with its count of the loops
// started from it, to be put back after a stretch of work that seeds it
// anew (the replicates of a loop run in place, a keyed stream).
struct RandomContext {
    RandomStream state;
    uint64_t key = 1;
    uint64_t seedings = 0;
    LoopsStarted loops;
};
RandomContext SaveRandomContext();
void RestoreRandomContext(const RandomContext& context);

// While it lives, the calling thread's generator runs on the xoshiro256**
// stream of `key` (StartReplicateRandom); when it ends, however it ends (a
// return or an exception), the generator is put back as it was when the
// guard was made, with its count of loops started (RestoreRandomContext). A
// routine whose result should depend on its input alone draws under it, and
// its caller's draws and loop streams are the ones it would have had
// without the call.
class KeyedRandomStream {
public:
    explicit KeyedRandomStream(uint64_t key) : m_caller(SaveRandomContext()) { StartReplicateRandom(key); }
    ~KeyedRandomStream() { RestoreRandomContext(m_caller); }
    KeyedRandomStream(const KeyedRandomStream&) = delete;
    KeyedRandomStream& operator=(const KeyedRandomStream&) = delete;

private:
    RandomContext m_caller;
};

// One draw from a generator state of the caller's own: the draw that
// DrawRandom makes when the program's generator is in that state, which it
// advances the same way. Inline: the simulation loops draw millions.
inline int DrawRandom(RandomStream& state)
{
    using namespace random_detail;
    if (state.replicate) return static_cast<int>(NextXoshiro(state.s) >> 49);
    const uint32_t s = static_cast<uint32_t>(state.s[0]) * kMultiplier + kIncrement;
    state.s[0] = s;
    return static_cast<int>((s >> 16) & 0x7fffu);
}

// One draw of the program's generator, 0 to kRandomMax.
inline int DrawRandom() { return DrawRandom(random_detail::g_state); }

// The generator's state: the draws that follow can be made again from it
// with DrawRandom(state).
inline RandomStream RandomState() { return random_detail::g_state; }
// Moves the generator on to `state`, reached from RandomState() by draws
// made with DrawRandom(state): as if the generator had made them itself,
// its key and count of seedings unchanged.
inline void ResumeRandom(const RandomStream& state) { random_detail::g_state = state; }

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
