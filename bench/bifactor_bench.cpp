// The two long loops of the bifactor indices at p = 30, m = 4 (three group
// factors and the general one): the bifactor search for simplicity (up to
// 100 passes) and the two-factor closeness-to-unidimensionality assessment
// with intervals, which fits a minimum-rank solution with ten starts to
// each of B = 500 bootstrap matrices; the bifactor form of the assessment
// reads the resamples' aligned solutions instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "extraction/extraction.h"
#include "indices/bifactor.h"
#include "indices/unidimensionality.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "rotation/rotation_dispatcher.h"

namespace {

constexpr int kVariables = 30;
constexpr int kFactors = 4;
constexpr int kCases = 500;
constexpr int kBootstrapSamples = 500;

// Ten items per group factor, group loadings .35 to .55, general loadings
// .4 to .7.
Matriz* PopulationCorrelations()
{
    SeedRandom(27);
    Matriz* l = Matriz::Zeros(kVariables, kFactors);
    for (int i = 0; i < kVariables; ++i) {
        l->m_elements[i][i / 10] = 0.35 + 0.2 * DrawUniform();
        l->m_elements[i][kFactors - 1] = 0.4 + 0.3 * DrawUniform();
    }
    Matriz* r = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < kVariables; ++i) r->m_elements[i][i] = 1.0;
    return r;
}

Matriz* SampleData(const Matriz* r) { return Matriz::RandomNormal(kCases, kVariables)->MultiplyBy(r->CholeskyUpper()); }

void BM_BifactorSimplicitySearch(benchmark::State& state)
{
    MatrixScope scope;
    const Matriz* r = SampleData(PopulationCorrelations())->CorrelationMatrix();
    Matriz* a = Matriz::Zeros(kVariables, kFactors);
    double chi = 0.0;
    (void)ExtractUls(r, kFactors, 1e-8, 0, &a, &chi);
    std::vector<CRotationSettings> settings(kRotationMethodCount);
    const LoadingRotator rotator = SettingsRotator(settings.data());
    const Matriz* w = Matriz::Filled(kVariables, 1, 1.0);
    const int code = static_cast<int>(state.range(0));
    for (auto _ : state) {
        MatrixScope pass;
        Matriz* p = Matriz::Zeros(kVariables, kFactors);
        Matriz* phi = Matriz::Zeros(kFactors, kFactors);
        Matriz* t = Matriz::Zeros(kFactors, kFactors);
        Matriz* target = Matriz::Zeros(kVariables, kFactors);
        benchmark::DoNotOptimize(ComputeExploratoryBifactor(r, a, w, &p, &phi, &t, &target, code, 0, 0, rotator));
    }
}
// Direct quartimin (16) and Promin (28).
BENCHMARK(BM_BifactorSimplicitySearch)->Arg(16)->Arg(28)->Unit(benchmark::kMillisecond)->Iterations(3);

// The g-factor ULS extraction that the search makes once instead of once per
// pass (it does not change between passes): the saving is 99 of these.
void BM_GroupFactorExtraction(benchmark::State& state)
{
    MatrixScope scope;
    const Matriz* r = SampleData(PopulationCorrelations())->CorrelationMatrix();
    for (auto _ : state) {
        MatrixScope pass;
        Matriz* a = Matriz::Zeros(kVariables, kFactors - 1);
        double chi = 0.0;
        benchmark::DoNotOptimize(ExtractUls(r, kFactors - 1, 1e-8, 1000, &a, &chi));
    }
}
BENCHMARK(BM_GroupFactorExtraction)->Unit(benchmark::kMillisecond);

void BM_UnidimensionalityBootstrap(benchmark::State& state)
{
    MatrixScope scope;
    const Matriz* data = SampleData(PopulationCorrelations());
    const Matriz* r = data->CorrelationMatrix();
    BootstrapSolutions bootstrap(kBootstrapSamples);
    for (auto& sample : bootstrap) sample.dispersion = data->BootstrapRows()->CorrelationMatrix();
    Matriz* selected = Matriz::Zeros(kVariables, 1);
    for (int i = 0; i < kVariables; ++i) selected->m_elements[i][0] = i + 1;
    UnidimensionalityLayout layout;
    layout.rows.naming.selectedVariables = selected;
    for (auto _ : state) {
        std::FILE* report = std::tmpfile();
        WriteUnidimensionality(IntervalForm::kPercentile, r, kCases, bootstrap, layout, &report);
        std::fclose(report);
    }
}
BENCHMARK(BM_UnidimensionalityBootstrap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
