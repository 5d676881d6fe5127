// Sweet smoothing of the correlations of many variables and few
// participants (p = 2000, n = 50: a singular matrix of rank 49), as the
// unidimensionality indices and the smoothing stage call it.
//
// Trying the shrinking factors 0.9999, 0.9998, ... one after the other costs
// one eigen decomposition of the p x p matrix each (BM_SweetSmoothingAttempt)
// and up to 5000 of them for every number of factors whose solution bounds a
// communality; at p = 2000 that did not finish in 400 s. The routine now
// finds where the attempts turn positive definite from the Schur complement
// of the unshrunk block and checks it with one or two attempts.
//
// Measured on a shared machine (one BLAS thread): one attempt at p = 2000,
// 1.1 s CPU; the loop of attempts would need 5000 of them for each of the
// 48 numbers of factors that fail before 49 succeeds (about 70 h). p = 500,
// n = 50: 47 s (42 s CPU, load 58), three quarters of it the 49 ULS
// solutions of the search for bounded communalities, which the attempts do
// not change. p = 2000, n = 50: 1159 s CPU (56 min at load 55-150), nearly
// all of it those ULS solutions (a sweep of the row-wise ULS costs
// O(p^2 m^2)); success at 49 factors, smallest eigenvalue 2.0e-4.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/benchmark_data.h"
#include "bench/run_bench_support.h"
#include "extraction/smoothing.h"
#include "matrix/matriz.h"

namespace {

// Arguments: variables, participants (five factors of the benchmark data).
void BM_SweetSmoothing(benchmark::State& state)
{
    const int p = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    MatrixScope scope;
    const Matriz* r = kalder_bench::FactorData(p, n, 5)->CorrelationMatrix();
    int factors = -1;
    int failed = -1;
    double smallest = 0.0;
    state.counters["load_1min"] = kalder_bench::LoadAverage();
    for (auto _ : state) {
        MatrixScope iteration;
        Matriz* flags = Matriz::Zeros(p, 1);
        factors = -1;
        const Matriz* smoothed = SweetSmoothing(r, &flags, &factors, &failed);
        state.PauseTiming();
        smallest = smoothed->MinEigenvalue();
        state.ResumeTiming();
    }
    state.counters["factors"] = factors;
    state.counters["failed"] = failed;
    state.counters["smallest_eigenvalue"] = smallest;
}

// One attempt of the loop that tries every factor: the smallest eigenvalue
// of the p x p matrix.
void BM_SweetSmoothingAttempt(benchmark::State& state)
{
    const int p = static_cast<int>(state.range(0));
    MatrixScope scope;
    const Matriz* r = kalder_bench::FactorData(p, 50, 5)->CorrelationMatrix();
    state.counters["load_1min"] = kalder_bench::LoadAverage();
    for (auto _ : state) benchmark::DoNotOptimize(r->MinEigenvalue());
}

}  // namespace

BENCHMARK(BM_SweetSmoothing)->Args({2000, 50})->Args({500, 50})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_SweetSmoothingAttempt)->Arg(2000)->Unit(benchmark::kSecond)->Iterations(1);
