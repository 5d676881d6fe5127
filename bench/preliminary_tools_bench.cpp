// The preliminary tools at p = 20: PRE-KALDER's 3000 bootstrap resamples and
// SENECA's replicates of a 100000-row population (goal: each run under 20 s
// on one core).
#include <benchmark/benchmark.h>

#include "benchmark_data.h"
#include "config/prekalder.h"
#include "config/seneca.h"
#include "matrix/random.h"

namespace {

// The item count for every benchmark in this file; BM_GridPolychoricRows pairs it with five
// categories by passing 1 and 5 as the lower and upper bounds.
constexpr int kItems = 20;
constexpr int kCases = 500;

// The argument is passed straight to input.matrixType, and it is registered with the values 2 and
// 3. Because the data are drawn inside the timed loop, the timing includes generating them.
void BM_PreKalder(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    for (auto _ : state) {
        MatrixScope scope;
        // Reseeding each iteration makes every run draw the same scores and the same resamples, so
        // the cases can be compared.
        SeedRandom(1);
        const Matriz* x = kalder_bench::OrdinalData(kItems, kCases);
        PreKalderInput input;
        input.selectedData = x;
        // Both data fields point at one matrix, so the analysis sees no rows dropped as
        // incomplete.
        input.completeData = x;
        // Variables are numbered from 1, so the list holds 1 through 20.
        for (int v = 1; v <= kItems; ++v) input.variables.push_back(v);
        input.matrixType = type;
        const PreKalderResult result = ComputePreKalder(input);
        // A failed computation marks the run with its message instead of reporting the time of a
        // partial result.
        if (!result.computed) state.SkipWithError(result.message.c_str());
        benchmark::DoNotOptimize(result.lines.size());
    }
}
// A single iteration per case, because each run takes seconds.
BENCHMARK(BM_PreKalder)->Arg(2)->Arg(3)->Unit(benchmark::kSecond)->Iterations(1);

// Arguments: model (2 linear, 3 non-linear), RMSR in thousandths, replicates.
void BM_Seneca(benchmark::State& state)
{
    const int model = static_cast<int>(state.range(0));
    // The RMSR arrives as an integer and is scaled here, so 50 becomes 0.05 and 30 becomes 0.03.
    const double rmsr = state.range(1) / 1000.0;
    const int replicates = static_cast<int>(state.range(2));
    for (auto _ : state) {
        MatrixScope scope;
        SeedRandom(1);
        const Matriz* x = kalder_bench::OrdinalData(kItems, kCases);
        const SenecaOutcome outcome = SenecaEstimate(x, model, 0, rmsr, replicates);
        if (!outcome.computed) state.SkipWithError(outcome.message.c_str());
        // Reports the estimate next to the time, so a run whose speed changed can be checked for a
        // changed result.
        state.counters["advice"] = outcome.estimate;
    }
}
// The cases are linear at RMSR 0.05 and 0.03 with 100 replicates each, and non-linear at 0.05 with
// only 10 replicates.
BENCHMARK(BM_Seneca)->Args({2, 50, 100})->Args({2, 30, 100})->Args({3, 50, 10})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

namespace {
// One grid polychoric matrix of 20 five-category items, by number of rows.
void BM_GridPolychoricRows(benchmark::State& state)
{
    const int rows = static_cast<int>(state.range(0));
    // The data and bounds live in this outer scope for the whole run, while each iteration's own
    // matrices belong to the inner scope.
    MatrixScope scope;
    const Matriz* x = kalder_bench::OrdinalData(kItems, rows);
    const Matriz* lo = Matriz::Filled(kItems, 1, 1);
    const Matriz* hi = Matriz::Filled(kItems, 1, 5);
    for (auto _ : state) {
        MatrixScope inner;
        benchmark::DoNotOptimize(x->GridPolychoricCorrelations(lo, hi));
    }
}
// At 500 rows and at 100000 rows, so the time can be compared across sample sizes.
BENCHMARK(BM_GridPolychoricRows)->Arg(500)->Arg(100000)->Unit(benchmark::kMillisecond);
}  // namespace
