// Baseline costs of the matrix core at the sizes of typical analyses.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "matrix/resampling.h"
#include "tests/support/test_matrices.h"

namespace {

using kalder_testing::SpdMatrix;

void BM_Product(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    PushMatrixMark();
    Matriz* a = SpdMatrix(n);
    for (auto _ : state) {
        MatrixScope scope;
        benchmark::DoNotOptimize(a->MultiplyBy(a));
    }
    PopMatrixMark();
}

void BM_EigenSymmetric(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    PushMatrixMark();
    Matriz* a = SpdMatrix(n);
    Matriz* values = Matriz::Zeros(n, 1);
    Matriz* vectors = Matriz::Zeros(n, n);
    for (auto _ : state) benchmark::DoNotOptimize(a->EigenSymmetric(&values, &vectors));
    PopMatrixMark();
}

void BM_Inverse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    PushMatrixMark();
    Matriz* a = SpdMatrix(n);
    for (auto _ : state) {
        MatrixScope scope;
        benchmark::DoNotOptimize(a->Inverse());
    }
    PopMatrixMark();
}

}  // namespace

// The correlation matrix of a sample of n rows drawn with replacement from
// n rows of p normal variables, as a DURAMIX replicate of a Pearson analysis
// computes it from its population (the default run's 4000 replicates of
// 100,000 x 10 make 4000 of these). Arguments: n, p.
void BM_SampleCorrelationsOfDrawnRows(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const int p = static_cast<int>(state.range(1));
    MatrixScope scope;
    SeedRandom(2026);
    const Matriz* population = Matriz::RandomNormal(n, p);
    std::vector<int> rows(n);
    const RowIndexDraws draws(n);
    RandomStream generator = RandomState();
    for (int& row : rows) row = draws.Next(generator);
    Matriz* r = Matriz::ForOverwrite(p, p);
    for (auto _ : state) {
        SampleDispersion(*population, rows.data(), n, DispersionKind::kCorrelation, r, nullptr);
        benchmark::DoNotOptimize(r->m_elements[0][1]);
    }
}

BENCHMARK(BM_Product)->Arg(30)->Arg(100);
BENCHMARK(BM_EigenSymmetric)->Arg(30)->Arg(100);
BENCHMARK(BM_Inverse)->Arg(30)->Arg(100);
BENCHMARK(BM_SampleCorrelationsOfDrawnRows)->Args({100000, 10})->Args({1000, 30})->Unit(benchmark::kMicrosecond);
