#include "matrix/random.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "matrix/matriz.h"

namespace random_detail {
thread_local RandomStream g_state;
}  // namespace random_detail

namespace {
thread_local uint64_t t_key = 1;
thread_local uint64_t t_seedings = 0;
thread_local LoopsStarted t_loopsStarted;

constexpr uint64_t kGoldenGamma = 0x9e3779b97f4a7c15u;

uint64_t SplitMixOutput(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}
}  // namespace

void SeedRandom(uint32_t seed)
{
    random_detail::g_state = RandomStream::Congruential(seed);
    t_key = seed;
    ++t_seedings;
}

void StartReplicateRandom(uint64_t key)
{
    RandomStream& g = random_detail::g_state;
    g.replicate = true;
    uint64_t x = key;
    for (uint64_t& word : g.s) word = SplitMixOutput(x += kGoldenGamma);
    // splitmix64's outputs are distinct for distinct inputs, so the four
    // words are never all zero, the one state xoshiro256** cannot leave.
    t_key = key;
    ++t_seedings;
}

uint64_t RandomKey() { return t_key; }

uint64_t RandomSeedings() { return t_seedings; }

uint64_t MixKey(uint64_t x) { return SplitMixOutput(x + kGoldenGamma); }

uint64_t CountLoopStarted(uint64_t name)
{
    LoopsStarted& started = t_loopsStarted;
    if (started.seedings != t_seedings) {
        started.byName.clear();
        started.seedings = t_seedings;
    }
    return started.byName[name]++;
}

RandomContext SaveRandomContext()
{
    return RandomContext{random_detail::g_state, t_key, t_seedings, t_loopsStarted};
}

void RestoreRandomContext(const RandomContext& context)
{
    random_detail::g_state = context.state;
    t_key = context.key;
    t_seedings = context.seedings;
    t_loopsStarted = context.loops;
}

namespace {

// A draw d gives t = 8 d / kRandomMax - 4, and a second draw e accepts it
// when e / kRandomMax <= exp(-t^2 / 2). Both sides depend only on the two
// 15-bit integers and e / kRandomMax grows with e, so the rule is the same
// as e <= limit[d], limit[d] being the largest e that passes the comparison
// made in double precision exactly as written. The table holds those limits
// (e = 0 always passes: exp(-8) > 0), so sampling needs no exponential and
// takes the same decisions as the formula.
double RejectionCandidate(int d) { return 8.0 * (d / static_cast<double>(kRandomMax)) - 4.0; }

const uint16_t* AcceptanceLimits()
{
    static const std::vector<uint16_t> limits = [] {
        std::vector<uint16_t> l(kRandomMax + 1);
        for (int d = 0; d <= kRandomMax; ++d) {
            const double t = RejectionCandidate(d);
            const double density = std::exp(-t * t / 2.0);
            int e = std::clamp(static_cast<int>(density * kRandomMax), 0, kRandomMax);
            while (e < kRandomMax && (e + 1) / static_cast<double>(kRandomMax) <= density) ++e;
            while (e > 0 && e / static_cast<double>(kRandomMax) > density) --e;
            l[d] = static_cast<uint16_t>(e);
        }
        return l;
    }();
    return limits.data();
}

}  // namespace

void DrawStandardNormals(double* out, int n)
{
    using namespace random_detail;
    const uint16_t* limits = AcceptanceLimits();
    RandomStream& g = g_state;
    int i = 0;
    if (g.replicate) {
        while (i < n) {
            const int d = static_cast<int>(NextXoshiro(g.s) >> 49);
            const int e = static_cast<int>(NextXoshiro(g.s) >> 49);
            out[i] = RejectionCandidate(d);
            i += e <= limits[d];
        }
        return;
    }
    // Two steps of the congruential generator at once: s2 = a^2 s + (a c + c)
    // is computed from s beside s1 = a s + c, so the two draws of a pair do
    // not wait on each other.
    constexpr uint32_t kMultiplier2 = kMultiplier * kMultiplier;
    constexpr uint32_t kIncrement2 = kMultiplier * kIncrement + kIncrement;
    uint32_t s = static_cast<uint32_t>(g.s[0]);
    while (i < n) {
        const uint32_t s1 = s * kMultiplier + kIncrement;
        s = s * kMultiplier2 + kIncrement2;
        const int d = static_cast<int>((s1 >> 16) & 0x7fffu);
        const int e = static_cast<int>((s >> 16) & 0x7fffu);
        // Written on every try and kept by moving on only when accepted,
        // which spares the loop an unpredictable branch.
        out[i] = RejectionCandidate(d);
        i += e <= limits[d];
    }
    g.s[0] = s;
}

Matriz* Matriz::RandomUniform(int rows, int cols)
{
    Matriz* r = ForOverwrite(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) r->m_elements[i][j] = DrawUniform();
    return r;
}

Matriz* Matriz::RandomUniformRange(int a, int b, int rows, int cols)
{
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    Matriz* r = ForOverwrite(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) r->m_elements[i][j] = lo + DrawUniform() * (hi - lo);
    return r;
}

Matriz* Matriz::RandomStart(int rows, int cols)
{
    // Values on a grid of 0.002 in [-1, 0.998].
    Matriz* r = ForOverwrite(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int x = DrawRandom() % 1000;
            r->m_elements[i][j] = (((121 * x + 567) % 1000) / 1000.0 - 0.5) * 2.0;
        }
    return r;
}

Matriz* Matriz::RandomNormal(int rows, int cols)
{
    // Column by column, each column's rows in order.
    Matriz* r = ForOverwrite(rows, cols);
    std::vector<double> column(rows);
    for (int j = 0; j < cols; ++j) {
        DrawStandardNormals(column.data(), rows);
        for (int i = 0; i < rows; ++i) r->m_elements[i][j] = column[i];
    }
    return r;
}

void OrderByDraws(const uint16_t* keys, int n, std::vector<int>& order, std::vector<int>& scratch)
{
    order.resize(n);
    scratch.resize(n);
    for (int i = 0; i < n; ++i) scratch[i] = i;
    // Least significant byte first; each pass is stable, so equal keys stay
    // in row order and the result is the stable sort's.
    for (const int shift : {0, 8}) {
        int counts[257] = {};
        for (int i = 0; i < n; ++i) ++counts[((keys[scratch[i]] >> shift) & 0xff) + 1];
        for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
        for (int i = 0; i < n; ++i) order[counts[(keys[scratch[i]] >> shift) & 0xff]++] = scratch[i];
        order.swap(scratch);
    }
    order.swap(scratch);
}

std::vector<int> RandomRowOrder(int n)
{
    std::vector<uint16_t> keys(n);
    for (int i = 0; i < n; ++i) keys[i] = static_cast<uint16_t>(DrawRandom());
    std::vector<int> order, scratch;
    OrderByDraws(keys.data(), n, order, scratch);
    return order;
}

Matriz* Matriz::PermuteEachColumn() const
{
    Matriz* r = ForOverwrite(m_rows, m_cols);
    // The keys are drawn row by row for the whole matrix, as one uniform
    // matrix would be, then each column is ordered by its own keys (a key
    // k orders as the uniform value k / kRandomMax does).
    std::vector<uint16_t> keys(static_cast<size_t>(m_rows) * m_cols);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) keys[static_cast<size_t>(j) * m_rows + i] = static_cast<uint16_t>(DrawRandom());
    std::vector<int> order, scratch;
    for (int j = 0; j < m_cols; ++j) {
        OrderByDraws(keys.data() + static_cast<size_t>(j) * m_rows, m_rows, order, scratch);
        for (int k = 0; k < m_rows; ++k) r->m_elements[k][j] = m_elements[order[k]][j];
    }
    return r;
}

Matriz* Matriz::PermuteRows() const
{
    Matriz* r = ForOverwrite(m_rows, m_cols);
    const std::vector<int> order = RandomRowOrder(m_rows);
    for (int k = 0; k < m_rows; ++k) std::copy(m_elements[order[k]], m_elements[order[k]] + m_cols, r->m_elements[k]);
    return r;
}
