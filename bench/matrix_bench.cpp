// Baseline costs of the matrix core at the sizes of typical analyses.
#include <benchmark/benchmark.h>

#include "matrix/matriz.h"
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

BENCHMARK(BM_Product)->Arg(30)->Arg(100);
BENCHMARK(BM_EigenSymmetric)->Arg(30)->Arg(100);
BENCHMARK(BM_Inverse)->Arg(30)->Arg(100);
