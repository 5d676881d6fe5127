// Baseline costs of the matrix core at the sizes of typical analyses.
#include <benchmark/benchmark.h>

#include "matrix/matriz.h"

namespace {

Matriz* Spd(int n)
{
    Matriz* b = Matriz::Filled(n, n, 0.0);
    unsigned s = 12345;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            s = s * 1103515245u + 12345u;
            b->m_elements[i][j] = ((s >> 8) % 2001) / 1000.0 - 1.0;
        }
    Matriz* a = b->Transpose()->MultiplyBy(b);
    for (int i = 0; i < n; ++i) a->m_elements[i][i] += n;
    return a;
}

void BM_Product(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    PushMatrixMark();
    Matriz* a = Spd(n);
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
    Matriz* a = Spd(n);
    Matriz* values = Matriz::Zeros(n, 1);
    Matriz* vectors = Matriz::Zeros(n, n);
    for (auto _ : state) benchmark::DoNotOptimize(a->EigenSymmetric(&values, &vectors));
    PopMatrixMark();
}

void BM_Inverse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    PushMatrixMark();
    Matriz* a = Spd(n);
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
