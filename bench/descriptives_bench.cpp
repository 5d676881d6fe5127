// Mardia's test on large samples: time, and the peak resident memory of the
// process as a counter (the test keeps O(n p) memory, not an n x n matrix).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "matrix/matriz.h"
#include "matrix/random.h"

namespace {

void BM_MardiaTest(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int p = 10;
    PushMatrixMark();
    SeedRandom(1);
    Matriz* data = Matriz::RandomNormal(n, p);
    for (auto _ : state) {
        MatrixScope scope;
        benchmark::DoNotOptimize(data->MardiaTest());
    }
    PopMatrixMark();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
}

void BM_CorrelationMatrix(benchmark::State& state)
{
    const int p = static_cast<int>(state.range(0));
    PushMatrixMark();
    SeedRandom(2);
    Matriz* data = Matriz::RandomNormal(1000, p);
    for (auto _ : state) {
        MatrixScope scope;
        benchmark::DoNotOptimize(data->CorrelationMatrix());
    }
    PopMatrixMark();
}

}  // namespace

BENCHMARK(BM_MardiaTest)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrelationMatrix)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);
