// The polychoric matrix of a typical ordinal analysis: 30 items with five
// categories and 1000 cases, the matrix computed once for the sample and
// again for every bootstrap sample and parallel-analysis replicate.
#include <benchmark/benchmark.h>

#include <cmath>

#include "matrix/matriz.h"

namespace {

constexpr int kItems = 30;
constexpr int kCases = 1000;
constexpr int kCategories = 5;

// Five-category items cut from one common factor (loadings 0.4 to 0.75)
// plus unique normal noise, from a fixed linear congruential sequence.
Matriz* OrdinalData()
{
    unsigned s = 2026;
    auto uniform = [&s] {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 16777216.0 + 0.5 / 16777216.0;
    };
    auto normal = [&] { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
    const double cuts[kCategories - 1] = {-1.2, -0.4, 0.3, 1.1};
    Matriz* data = Matriz::Zeros(kCases, kItems);
    for (int i = 0; i < kCases; ++i) {
        const double factor = normal();
        for (int j = 0; j < kItems; ++j) {
            const double loading = 0.4 + 0.35 * j / (kItems - 1);
            const double z = loading * factor + std::sqrt(1 - loading * loading) * normal();
            int code = 1;
            for (double c : cuts) code += z > c;
            data->m_elements[i][j] = code;
        }
    }
    return data;
}

void BM_PolychoricWithThresholds(benchmark::State& state)
{
    PushMatrixMark();
    Matriz* data = OrdinalData();
    Matriz* minima = Matriz::Filled(kItems, 1, 1);
    Matriz* maxima = Matriz::Filled(kItems, 1, kCategories);
    Matriz* thresholds = Matriz::Zeros(kItems, kCategories - 1);
    Matriz* tables = Matriz::Zeros(kCategories * kItems * (kItems - 1) / 2, kCategories);
    for (auto _ : state) {
        MatrixScope scope;
        benchmark::DoNotOptimize(data->PolychoricWithTables(minima, maxima, &thresholds, &tables));
    }
    PopMatrixMark();
}
BENCHMARK(BM_PolychoricWithThresholds)->Unit(benchmark::kMillisecond);

void BM_PolychoricCorrelations(benchmark::State& state)
{
    PushMatrixMark();
    Matriz* data = OrdinalData();
    Matriz* minima = Matriz::Filled(kItems, 1, 1);
    Matriz* maxima = Matriz::Filled(kItems, 1, kCategories);
    for (auto _ : state) {
        MatrixScope scope;
        benchmark::DoNotOptimize(data->PolychoricCorrelations(minima, maxima));
    }
    PopMatrixMark();
}
BENCHMARK(BM_PolychoricCorrelations)->Unit(benchmark::kMillisecond);

}  // namespace
