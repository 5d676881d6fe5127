// The data sets of the hot-path benchmarks, shared with the test that checks
// the benchmarked routines still give the same numbers on them.
#pragma once

#include <algorithm>
#include <cmath>

#include "matrix/matriz.h"
#include "matrix/random.h"

namespace kalder_bench {

constexpr int kOrdinalItems = 30;
constexpr int kOrdinalCases = 1000;
constexpr int kOrdinalCategories = 5;

// Five-category items (codes 1 to 5) cut from one common factor (loadings
// 0.4 to 0.75) plus unique normal noise, from a fixed linear congruential
// sequence of its own (the program's generator is not touched).
inline Matriz* OrdinalData(int items = kOrdinalItems, int cases = kOrdinalCases)
{
    unsigned s = 2026;
    auto uniform = [&s] {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0 + 0.5 / 16777216.0;
    };
    auto normal = [&] { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
    const double cuts[kOrdinalCategories - 1] = {-1.2, -0.4, 0.3, 1.1};
    Matriz* data = Matriz::Zeros(cases, items);
    for (int i = 0; i < cases; ++i) {
        const double factor = normal();
        for (int j = 0; j < items; ++j) {
            const double loading = 0.4 + 0.35 * j / (items - 1);
            const double z = loading * factor + std::sqrt(1 - loading * loading) * normal();
            int code = 1;
            for (double c : cuts) code += z > c;
            data->m_elements[i][j] = code;
        }
    }
    return data;
}

constexpr int kFactorCases = 1000;
constexpr int kFactorItems = 30;

// Scores of `factors` uncorrelated factors with items/factors items each,
// loadings .5 to .75, plus unique normal noise; drawn from the program's
// generator seeded with 2026.
inline Matriz* FactorData(int items, int cases, int factors)
{
    const int perFactor = items / factors;
    SeedRandom(2026);
    const Matriz* f = Matriz::RandomNormal(cases, factors);
    Matriz* x = Matriz::RandomNormal(cases, items);
    for (int i = 0; i < cases; ++i)
        for (int j = 0; j < items; ++j) {
            const double l = 0.5 + 0.05 * (j % 6);
            const int factor = std::min(j / perFactor, factors - 1);
            x->m_elements[i][j] = l * f->m_elements[i][factor] + std::sqrt(1.0 - l * l) * x->m_elements[i][j];
        }
    return x;
}

// Five factors with items/5 items each.
inline Matriz* FiveFactorData(int items = kFactorItems, int cases = kFactorCases)
{
    return FactorData(items, cases, 5);
}

}  // namespace kalder_bench
