// Bootstrap confidence intervals of one statistic.
#pragma once

#include <cstdint>

#include "matrix/random.h"

class Matriz;

// Bias-corrected percentile interval of the B x 1 replicates around the
// estimate, at level percent. Non-finite replicates are replaced by the
// estimate in the caller's column; the interval is moved to contain the
// estimate when it does not.
void BootstrapIntervalBc(double estimate, Matriz* replicates, int level, double* lower, double* upper);

// Bias-corrected and accelerated interval; the acceleration comes from the
// statistic's values on the extended samples (the data with case j
// appended a second time).
void BootstrapIntervalBca(double estimate, Matriz* replicates, Matriz* jackknife, int level, double* lower,
                          double* upper);

// A row number drawn uniformly from 0..n-1 with the program's generator.
int DrawRowIndex(int n);
// The same draw from a generator state of the caller's own (random.h).
int DrawRowIndex(RandomStream& state, int n);

// DrawRowIndex's draws of row numbers from 0..n-1, for a loop of many: two
// 15-bit draws make 30 bits, and a value past the largest multiple of n is
// drawn again, so every row is equally likely.
class RowIndexDraws {
public:
    explicit RowIndexDraws(int n)
        : m_n(static_cast<uint32_t>(n > 1 ? n : 1)), m_limit(kRange - kRange % m_n)
    {
    }
    int Next(RandomStream& state) const
    {
        if (m_n == 1) return 0;
        return static_cast<int>(Value(state) % m_n);
    }
    // Moves the state past one draw, as Next does, without forming the row.
    void Skip(RandomStream& state) const
    {
        if (m_n > 1) Value(state);
    }

private:
    static constexpr uint32_t kRange = 1u << 30;
    uint32_t Value(RandomStream& state) const
    {
        for (;;) {
            const uint32_t high = static_cast<uint32_t>(DrawRandom(state));
            const uint32_t v = (high << 15) | static_cast<uint32_t>(DrawRandom(state));
            if (v < m_limit) return v;
        }
    }
    uint32_t m_n;
    uint32_t m_limit;
};
