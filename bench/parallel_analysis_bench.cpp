// Parallel analysis at the size a user waits for: 500 random data sets of
// N = 1000 cases and p = 30 variables, on principal components and on
// minimum-rank factors (five factors fitted, one random start each), the
// latter also at p = 60.
//
// Minimum-rank runs on one core (taskset), the same conditions, two rounds:
//                              p = 30          p = 60
//   Gram matrix per sweep      4.5 - 4.8 s     21.0 - 22.3 s
//   objective from the moves   3.2 - 3.5 s     16.6 - 18.0 s
//   psych's fa.parallel, factors only, 500 resampled sets, the same data
//   (bench/reference_timings.R): 7.8 - 8.6 s and 18.1 - 18.4 s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "bench/benchmark_data.h"
#include "extraction/parallel_analysis.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

namespace {

constexpr int kReplicates = 500;
constexpr int kFactorLimit = 5;

void RunParallelAnalysis(benchmark::State& state, int variant, int items = kalder_bench::kFactorItems)
{
    MatrixScope scope;
    const Matriz* data = kalder_bench::FiveFactorData(items);
    const Matriz* r = data->CorrelationMatrix();
    ReportStream report = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        WriteParallelAnalysis(variant, data, r, nullptr, nullptr, kalder_bench::kFactorCases, kReplicates, kFactorLimit, &report);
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

// The same at twice the number of variables (five factors of twelve items).
void BM_ParallelAnalysisMinimumRank60(benchmark::State& state)
{
    RunParallelAnalysis(state, kPaMinimumRankPermutation, 2 * kalder_bench::kFactorItems);
}

}  // namespace

BENCHMARK(BM_ParallelAnalysisComponents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParallelAnalysisComponentsNormal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParallelAnalysisMinimumRank)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ParallelAnalysisMinimumRank60)->Unit(benchmark::kMillisecond)->Iterations(1);
