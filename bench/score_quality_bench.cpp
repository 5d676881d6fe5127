// The one loop of the score-quality sections that grows with the data: the
// bootstrap of the graded reliabilities, B resamples of N participants'
// tabulated reliabilities (the scores are not recomputed).
#include <benchmark/benchmark.h>

#include "indices/score_quality.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

static void BM_GradedReliabilityBootstrap(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    constexpr int kFactors = 3;
    SeedRandom(26);
    PushMatrixMark();
    Matriz* rel = Matriz::RandomUniform(n, kFactors)->MultiplyScalar(0.4)->AddScalar(0.5);
    ReliabilityIntervalOptions options;
    options.bootstrapSamples = 1000;
    for (auto _ : state) {
        MatrixScope pass;
        benchmark::DoNotOptimize(ComputeReliabilityIntervals(kFactors, rel, options, {}));
    }
    PopMatrixMark();
}
BENCHMARK(BM_GradedReliabilityBootstrap)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// EPTD with one posterior SD per participant: the kernel pass over the N
// participants at each of the 41 nodes.
static void BM_EptdGraded(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    SeedRandom(26);
    PushMatrixMark();
    Matriz* scores = Matriz::RandomNormal(n, 3);
    Matriz* psd = Matriz::RandomUniform(n, 3)->MultiplyScalar(0.3)->AddScalar(0.3);
    for (auto _ : state) {
        MatrixScope pass;
        benchmark::DoNotOptimize(ComputeEptd(scores, psd));
    }
    PopMatrixMark();
}
BENCHMARK(BM_EptdGraded)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
