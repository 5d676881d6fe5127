// The default DURAMIX run at the size a user waits for: 1000 cases of 30
// five-category items, five ULS factors, 4000 replicates of the reference
// distribution and 600000 draws of each close-fit distribution; and the
// parts on their own (a run of 400 replicates, the close-fit simulation).
#include <benchmark/benchmark.h>

#include <cmath>

#include "extraction/extraction.h"
#include "fit/classical_fit.h"
#include "fit/duramix.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

namespace {

constexpr int kCases = 1000;
constexpr int kItems = 30;
constexpr int kFactors = 5;
// Category boundaries of the five-category items.
constexpr double kCuts[] = {-1.5, -0.5, 0.5, 1.5};

// Five uncorrelated factors with six items each, loadings .5 to .75, cut
// into five categories (codes 1 to 5).
Matriz* FiveCategoryData()
{
    SeedRandom(2026);
    const Matriz* f = Matriz::RandomNormal(kCases, kFactors);
    Matriz* x = Matriz::RandomNormal(kCases, kItems);
    for (int i = 0; i < kCases; ++i)
        for (int j = 0; j < kItems; ++j) {
            const double l = 0.5 + 0.05 * (j % 6);
            const double v = l * f->m_elements[i][j / 6] + std::sqrt(1.0 - l * l) * x->m_elements[i][j];
            int code = 1;
            for (double c : kCuts) code += v > c;
            x->m_elements[i][j] = code;
        }
    return x;
}

struct Fixture {
    Matriz* s;
    Matriz* loadings;
    Matriz* reproduced;
    Matriz* fitted;
    DuramixEfaInput input;
};

Fixture MakeFixture()
{
    Fixture f{};
    f.s = FiveCategoryData()->CorrelationMatrix();
    f.loadings = Matriz::Filled(kItems, kFactors, 0.0);
    double chi = 0.0;
    (void)ExtractUls(f.s, kFactors, 1e-6, 0, &f.loadings, &chi);
    f.reproduced = ReproducedCommonMatrix(f.loadings);
    f.fitted = ModelImpliedMatrix(f.s, f.reproduced);
    f.input.loadings = f.loadings;
    f.input.dispersion = f.s;
    f.input.reproduced = f.reproduced;
    f.input.fitted = f.fitted;
    f.input.extractionCode = kExtractionUls;
    f.input.matrixType = 2;
    f.input.sampleSize = kCases;
    f.input.numParameters = kItems * (kFactors + 1);
    return f;
}

void RunDuramix(benchmark::State& state, int replicates, int closeFit, bool polychoric = false)
{
    MatrixScope scope;
    Fixture f = MakeFixture();
    Matriz* thresholds = Matriz::Filled(kItems, 4, 0.0);
    for (int j = 0; j < kItems; ++j)
        for (int k = 0; k < 4; ++k) thresholds->m_elements[j][k] = kCuts[k];
    if (polychoric) {
        f.input.matrixType = 3;
        f.input.thresholds = thresholds;
        f.input.minima = Matriz::Filled(kItems, 1, 1.0);
        f.input.maxima = Matriz::Filled(kItems, 1, 5.0);
    }
    for (auto _ : state) {
        MatrixScope pass;
        CDuramixRecord record;
        record.m_replicates = replicates;
        record.m_closeFitTest = closeFit;
        benchmark::DoNotOptimize(RunDuramixEfa(f.input, &record));
        state.counters["T*"] = record.m_correctedChiSquare;
    }
}

void BM_DuramixDefaultRun(benchmark::State& state) { RunDuramix(state, 4000, 1); }
void BM_DuramixReplicates400(benchmark::State& state) { RunDuramix(state, 400, 0); }
// Polychoric replicates (the population cut at the items' thresholds): the
// per-replicate cost of a polychoric analysis, on 40 replicates.
void BM_DuramixPolychoricReplicates40(benchmark::State& state) { RunDuramix(state, 40, 0, true); }

void BM_CloseFitAndPower(benchmark::State& state)
{
    for (auto _ : state) {
        CDuramixRecord record;
        record.m_degreesOfFreedom = 295;  // ((30 - 5)^2 - 35) / 2
        record.m_sampleSize = kCases;
        record.m_correctedChiSquare = 320.0;
        SimulateCloseFitAndPower(&record);
        benchmark::DoNotOptimize(record.m_beta);
    }
}

}  // namespace

BENCHMARK(BM_DuramixDefaultRun)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DuramixReplicates400)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DuramixPolychoricReplicates40)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CloseFitAndPower)->Unit(benchmark::kMillisecond)->Iterations(1);
