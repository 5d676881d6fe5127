// The agreement indices and target refinements on a 30 x 5 solution: the
// simplicity percentile ranks (1000 random rotations, orthogonal and
// oblique), the alignment of one resample solution (a run aligns 500 or
// more), and RETAM with the default target-rotation settings.
#include <benchmark/benchmark.h>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "rotation/agreement_indices.h"
#include "rotation/resample_alignment.h"
#include "rotation/retam.h"

namespace {

constexpr int kVariables = 30;
constexpr int kFactors = 5;

// Six variables per factor with loadings .45 to .75 and small
// cross-loadings.
Matriz* SimplePattern()
{
    SeedRandom(2026);
    Matriz* simple = Matriz::Zeros(kVariables, kFactors);
    for (int i = 0; i < kVariables; ++i)
        for (int j = 0; j < kFactors; ++j)
            simple->m_elements[i][j] = i / 6 == j ? 0.45 + 0.3 * DrawUniform() : 0.1 * (DrawUniform() - 0.5);
    return simple;
}

// Factor correlations of .2 (oblique) or 0.
Matriz* Correlations(double r)
{
    Matriz* phi = Matriz::Filled(kFactors, kFactors, r);
    for (int j = 0; j < kFactors; ++j) phi->m_elements[j][j] = 1.0;
    return phi;
}

void BM_SimplicityIndices(benchmark::State& state)
{
    MatrixScope scope;
    const Matriz* l = SimplePattern();
    const Matriz* phi = Correlations(state.range(0) ? 0.2 : 0.0);
    for (auto _ : state) {
        double ls, lsRank, s, sRank;
        benchmark::DoNotOptimize(ComputeSimplicityIndices(l, phi, &ls, &lsRank, &s, &sRank));
    }
}
BENCHMARK(BM_SimplicityIndices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AlignOneResample(benchmark::State& state)
{
    MatrixScope scope;
    const Matriz* reference = SimplePattern();
    const Matriz* resample = reference->MultiplyBy(Matriz::RandomNormal(kFactors, kFactors)->GramSchmidt());
    const int code = static_cast<int>(state.range(0));
    Matriz* aligned = Matriz::Zeros(kVariables, kFactors);
    Matriz* phi = Matriz::Identity(kFactors);
    for (auto _ : state) {
        MatrixScope iteration;
        AlignSolutionWithReference(resample, reference, code, 0, nullptr, TargetRotationControl{1000, 1e-11, 100},
                                   &aligned, &phi);
    }
}
BENCHMARK(BM_AlignOneResample)->Arg(5)->Arg(28)->Unit(benchmark::kMicrosecond);

void BM_RetamBoth(benchmark::State& state)
{
    MatrixScope scope;
    const Matriz* pattern = SimplePattern();
    const Matriz* loadings = pattern->MultiplyBy(Matriz::RandomNormal(kFactors, kFactors)->GramSchmidt());
    Matriz* target = Matriz::Zeros(kVariables, kFactors);
    for (int i = 0; i < kVariables; ++i) target->m_elements[i][i / 6] = 9.0;
    for (auto _ : state) {
        MatrixScope iteration;
        benchmark::DoNotOptimize(RefineTargetWithRetam(loadings, target, kRetamBoth, kRetamColumnThreshold, 1000,
                                                       100, 1e-11));
    }
}
BENCHMARK(BM_RetamBoth)->Unit(benchmark::kMillisecond);

}  // namespace
