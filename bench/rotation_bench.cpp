// Each rotation family on a 30 x 5 loading matrix with the settings table's
// default random starts, iteration caps and tolerances.
#include <benchmark/benchmark.h>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "rotation/oblimin.h"
#include "rotation/orthogonal_rotation.h"
#include "rotation/promax.h"
#include "rotation/rotation_settings.h"
#include "rotation/target_rotation.h"

namespace {

constexpr int kVariables = 30;
constexpr int kFactors = 5;

// Six variables per factor with loadings .45 to .75, small cross-loadings,
// turned away from simple structure by a random orthogonal matrix.
Matriz* BenchLoadings()
{
    // A fixed seed makes every benchmark rotate the same loading matrix.
    SeedRandom(2026);
    Matriz* simple = Matriz::Zeros(kVariables, kFactors);
    for (int i = 0; i < kVariables; ++i)
        for (int j = 0; j < kFactors; ++j)
            simple->m_elements[i][j] = i / 6 == j ? 0.45 + 0.3 * DrawUniform() : 0.1 * (DrawUniform() - 0.5);
    // The 30 x 5 simple structure is multiplied by a 5 x 5 matrix obtained by Gram–Schmidt on
    // random normal columns.
    return simple->MultiplyBy(Matriz::RandomNormal(kFactors, kFactors)->GramSchmidt());
}

// Defaults of the settings rows: every row 100 iterations, 1e-5, 10 starts;
// normalized and weighted varimax, direct oblimin and Promin 1000 iterations
// and 100 starts; the target rotations 1000 iterations, 1e-11, 100 starts.
CRotationSettings Row(int iterations, float convergence, int starts)
{
    CRotationSettings s;
    s.m_maxIterations = iterations;
    s.m_convergence = convergence;
    s.m_randomStarts = starts;
    return s;
}
// The rows used here are the plain default, the wide row for normalized and weighted varimax and
// Promin, and the target row.
const CRotationSettings kDefault = Row(100, 1e-5f, 10);
const CRotationSettings kWide = Row(1000, 1e-5f, 100);
const CRotationSettings kTarget = Row(1000, 1e-11f, 100);

// The loadings are built once. t and phi are 5 x 5 outputs, and the empty 0 x 0 matrix fills the
// output slots a rotation does not need. Each iteration's matrices fall under its own MatrixScope.
template <typename Rotate>
void Run(benchmark::State& state, Rotate rotate)
{
    PushMatrixMark();
    const Matriz* a = BenchLoadings();
    Matriz* t = Matriz::Zeros(kFactors, kFactors);
    Matriz* phi = Matriz::Zeros(kFactors, kFactors);
    Matriz* none = Matriz::Zeros(0, 0);
    for (auto _ : state) {
        MatrixScope scope;
        rotate(a, &t, &phi, &none);
        // Reads one output element so the call is not optimized away.
        benchmark::DoNotOptimize(t->m_elements[0][0]);
    }
    PopMatrixMark();
}

void BM_RawVarimax(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz**, Matriz**, Matriz**) {
        // The fifth argument is 0 here and 1 in the normalized case; apart from that, the two
        // cases differ only in using the default row rather than the wide row.
        RotateVarimax(a, kDefault.m_convergence, nullptr, kDefault.m_randomStarts, 0, kDefault.m_maxIterations);
    });
}
void BM_NormalizedVarimax(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz**, Matriz**, Matriz**) {
        RotateVarimax(a, kWide.m_convergence, nullptr, kWide.m_randomStarts, 1, kWide.m_maxIterations);
    });
}
void BM_WeightedVarimax(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz**, Matriz**, Matriz**) {
        RotateWeightedVarimax(a, kWide.m_convergence, nullptr, kWide.m_randomStarts, kWide.m_maxIterations);
    });
}
void BM_Equamax(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz**, Matriz**, Matriz**) {
        // The orthomax weight m / (2p) is 5 / 60, about 0.083.
        RotateOrthomax(a, kFactors / (2.0 * kVariables), kDefault.m_convergence, nullptr, kDefault.m_randomStarts, 0,
                       kDefault.m_maxIterations);
    });
}
void BM_Orthosim(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz**, Matriz**, Matriz**) {
        RotateOrthosim(a, kDefault.m_convergence, kDefault.m_randomStarts, 0, kDefault.m_maxIterations);
    });
}
void BM_DirectQuartimin(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz** t, Matriz** phi, Matriz**) {
        RotateDirectOblimin(a, t, phi, 0.0, kDefault.m_convergence, nullptr, kDefault.m_randomStarts, 0,
                            kDefault.m_maxIterations);
    });
}
void BM_Promax(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz** t, Matriz** phi, Matriz** none) {
        // The power is 4.0, and the empty matrix fills both optional output slots.
        RotatePromax(a, 4.0, t, phi, none, none, kDefault.m_convergence, kDefault.m_randomStarts, 0,
                     kDefault.m_maxIterations);
    });
}
void BM_Promin(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz** t, Matriz** phi, Matriz** none) {
        RotatePromin(a, t, phi, none, none, kWide.m_maxIterations, kWide.m_convergence, kWide.m_randomStarts);
    });
}
void BM_Promaj(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz** t, Matriz** phi, Matriz** none) {
        // Only a convergence value and 0 are passed, so no random starts or iteration cap apply.
        RotatePromaj(a, t, phi, none, kDefault.m_convergence, 0);
    });
}
void BM_ObliqueTargetRandomStarts(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz** t, Matriz** phi, Matriz**) {
        // The salient target is built inside the timed call, so its cost is counted, and the inner
        // scope releases it after each rotation.
        MatrixScope scope;
        RotateToTargetRandomStarts(a, BuildSalientTarget(a), t, phi, 1, kTarget.m_maxIterations,
                                   kTarget.m_randomStarts, kTarget.m_convergence, nullptr);
    });
}
void BM_OrthogonalTargetRandomStarts(benchmark::State& state)
{
    Run(state, [](const Matriz* a, Matriz** t, Matriz** phi, Matriz**) {
        MatrixScope scope;
        // The fifth argument is 0 here and 1 in the oblique case; everything else is the same.
        RotateToTargetRandomStarts(a, BuildSalientTarget(a), t, phi, 0, kTarget.m_maxIterations,
                                   kTarget.m_randomStarts, kTarget.m_convergence, nullptr);
    });
}

}  // namespace

// Every rotation family is timed in milliseconds, with the iteration count left to the library.
BENCHMARK(BM_RawVarimax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizedVarimax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeightedVarimax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Equamax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Orthosim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectQuartimin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Promax)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Promin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Promaj)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObliqueTargetRandomStarts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrthogonalTargetRandomStarts)->Unit(benchmark::kMillisecond);
