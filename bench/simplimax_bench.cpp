// The Simplimax dialog's whole series for a 30 x 5 loading matrix: the zero
// counts 40 to 130 that the dispatcher offers, each with the Simplimax
// settings row's defaults (100 random starts besides the clever start,
// Promin as the clever start, tolerance 1e-5).
#include <benchmark/benchmark.h>

#include "app/simplimax_dialog.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "platform/scripted_services.h"
#include "rotation/rotation_dispatcher.h"
#include "rotation/simplimax.h"

namespace {

constexpr int kVariables = 30;
constexpr int kFactors = 5;

// Six variables per factor with loadings .45 to .75, small cross-loadings,
// turned away from simple structure by a random orthogonal matrix.
Matriz* BenchLoadings()
{
    SeedRandom(2026);
    Matriz* simple = Matriz::Zeros(kVariables, kFactors);
    for (int i = 0; i < kVariables; ++i)
        for (int j = 0; j < kFactors; ++j)
            simple->m_elements[i][j] = i / 6 == j ? 0.45 + 0.3 * DrawUniform() : 0.1 * (DrawUniform() - 0.5);
    return simple->MultiplyBy(Matriz::RandomNormal(kFactors, kFactors)->GramSchmidt());
}

void BM_SimplimaxDialogSeries(benchmark::State& state)
{
    ScriptedServices services;
    for (auto _ : state) {
        MatrixScope scope;
        CDialogSimplimax dialog;
        dialog.m_loadings = BenchLoadings();
        dialog.m_maxIterations = 1000;
        dialog.m_convergence = 1e-5f;
        dialog.m_randomStarts = 100;
        dialog.m_cleverStart = kRotationPromin;
        dialog.m_mask = Matriz::Zeros(kVariables, kFactors);
        dialog.m_transformation = Matriz::Identity(kFactors);
        dialog.m_factorCorrelations = Matriz::Identity(kFactors);
        SimplimaxZeroRange(kVariables, kFactors, &dialog.m_zerosMinimum, &dialog.m_zerosMaximum);
        dialog.OnInitDialog();
        dialog.OnCompute();
        benchmark::DoNotOptimize(dialog.Control(IDC_SIMPLIMAX_LIST).items.size());
    }
    state.counters["zero_counts"] = 91;
}
BENCHMARK(BM_SimplimaxDialogSeries)->Unit(benchmark::kSecond)->Iterations(1);

// One count (60 zeros) for comparison.
void BM_RotateSimplimaxOneCount(benchmark::State& state)
{
    MatrixScope scope;
    const Matriz* a = BenchLoadings();
    Matriz* t = Matriz::Zeros(kFactors, kFactors);
    Matriz* phi = Matriz::Zeros(kFactors, kFactors);
    Matriz* w = Matriz::Zeros(kVariables, kFactors);
    for (auto _ : state) {
        double loss = 0.0;
        RotateSimplimax(a, 61, &t, &phi, &w, 1000, 1e-5f, &loss, 100, kRotationPromin);
        benchmark::DoNotOptimize(loss);
    }
}
BENCHMARK(BM_RotateSimplimaxOneCount)->Unit(benchmark::kMillisecond);

}  // namespace
