// The polychoric matrix of a typical ordinal analysis: 30 items with five
// categories and 1000 cases, the matrix computed once for the sample and
// again for every bootstrap sample and parallel-analysis replicate.
//
// One core (taskset), best of five, on a shared 8-core machine:
//   cells by the orthant routine at every step:         20.7 ms
//   cells from the orthant grid (tetrachoric series):    7.3 ms
//   lavaan's lavCor on the same data (bench/reference_timings.R): 0.44 s,
//   about 60 times the time of this routine.
#include <benchmark/benchmark.h>

#include "bench/benchmark_data.h"
#include "matrix/matriz.h"

namespace {

using kalder_bench::kOrdinalCategories;
using kalder_bench::kOrdinalItems;
using kalder_bench::OrdinalData;

void BM_PolychoricWithThresholds(benchmark::State& state)
{
    PushMatrixMark();
    Matriz* data = OrdinalData();
    Matriz* minima = Matriz::Filled(kOrdinalItems, 1, 1);
    Matriz* maxima = Matriz::Filled(kOrdinalItems, 1, kOrdinalCategories);
    Matriz* thresholds = Matriz::Zeros(kOrdinalItems, kOrdinalCategories - 1);
    Matriz* tables = Matriz::Zeros(kOrdinalCategories * kOrdinalItems * (kOrdinalItems - 1) / 2, kOrdinalCategories);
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
    Matriz* minima = Matriz::Filled(kOrdinalItems, 1, 1);
    Matriz* maxima = Matriz::Filled(kOrdinalItems, 1, kOrdinalCategories);
    for (auto _ : state) {
        MatrixScope scope;
        benchmark::DoNotOptimize(data->PolychoricCorrelations(minima, maxima));
    }
    PopMatrixMark();
}
BENCHMARK(BM_PolychoricCorrelations)->Unit(benchmark::kMillisecond);

}  // namespace
