// Parallel analysis at the size a user waits for: 500 random data sets of
// N = 1000 cases and p = 30 variables, on principal components and on
// minimum-rank factors (five factors fitted, one random start each).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "extraction/parallel_analysis.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

namespace {

constexpr int kCases = 1000;
constexpr int kItems = 30;
constexpr int kReplicates = 500;
constexpr int kFactorLimit = 5;

// Scores of five correlated-free factors with six items each, loadings .5 to
// .75, plus unique normal noise.
Matriz* FiveFactorData()
{
    SeedRandom(2026);
    const Matriz* f = Matriz::RandomNormal(kCases, 5);
    Matriz* x = Matriz::RandomNormal(kCases, kItems);
    for (int i = 0; i < kCases; ++i)
        for (int j = 0; j < kItems; ++j) {
            const double l = 0.5 + 0.05 * (j % 6);
            x->m_elements[i][j] = l * f->m_elements[i][j / 6] + std::sqrt(1.0 - l * l) * x->m_elements[i][j];
        }
    return x;
}

void RunParallelAnalysis(benchmark::State& state, int variant)
{
    MatrixScope scope;
    const Matriz* data = FiveFactorData();
    const Matriz* r = data->CorrelationMatrix();
    ReportStream report = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        WriteParallelAnalysis(variant, data, r, nullptr, nullptr, kCases, kReplicates, kFactorLimit, &report);
    }
    std::fclose(report);
}

void BM_ParallelAnalysisComponents(benchmark::State& state)
{
    RunParallelAnalysis(state, kPaComponentsPermutation);
}

void BM_ParallelAnalysisComponentsNormal(benchmark::State& state)
{
    RunParallelAnalysis(state, kPaComponentsNormal);
}

void BM_ParallelAnalysisMinimumRank(benchmark::State& state)
{
    RunParallelAnalysis(state, kPaMinimumRankPermutation);
}

}  // namespace

BENCHMARK(BM_ParallelAnalysisComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParallelAnalysisComponentsNormal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParallelAnalysisMinimumRank)->Unit(benchmark::kMillisecond)->Iterations(1);
