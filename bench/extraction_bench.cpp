// Costs of the iterative extractions at a typical questionnaire size: 30
// items, 5 factors. The counter "status" shows the last run's status flags
// (0: converged).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "extraction/extraction.h"
#include "extraction/morgana.h"
#include "extraction/mrfa.h"
#include "extraction/sectioned_fit.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

namespace {

constexpr int kItems = 30;
constexpr int kFactors = 5;
// The driver's tolerance for ULS and its number of MRFA starts.
constexpr double kUlsTol = 1e-8;
constexpr int kMrfaStarts = 10;

// Five factors of six items each with loadings .5 to .8, plus symmetric
// sampling-like noise of at most .03 from a fixed sequence, so that the
// model does not fit exactly.
Matriz* FiveFactorCorrelations()
{
    Matriz* r = Matriz::Identity(kItems);
    unsigned s = 12345;
    auto loading = [](int i) { return 0.5 + 0.06 * (i % 6); };
    for (int i = 0; i < kItems; ++i)
        for (int j = 0; j < i; ++j) {
            s = s * 1103515245u + 12345u;
            const double noise = (((s >> 8) % 2001) / 1000.0 - 1.0) * 0.03;
            const double common = (i / 6 == j / 6) ? loading(i) * loading(j) : 0.0;
            r->m_elements[i][j] = r->m_elements[j][i] = common + noise;
        }
    return r;
}

void BM_Uls(benchmark::State& state)
{
    MatrixScope scope;
    Matriz* r = FiveFactorCorrelations();
    Matriz* l = Matriz::Zeros(kItems, kFactors);
    double chi = 0.0;
    ExtractionStatus status = 0;
    for (auto _ : state) benchmark::DoNotOptimize(status = ExtractUls(r, kFactors, kUlsTol, 500, &l, &chi));
    state.counters["status"] = status;
}

void BM_MaximumLikelihood(benchmark::State& state)
{
    MatrixScope scope;
    Matriz* r = FiveFactorCorrelations();
    Matriz* l = Matriz::Zeros(kItems, kFactors);
    double f = 0.0;
    ExtractionStatus status = 0;
    for (auto _ : state) {
        Matriz* out = l;
        benchmark::DoNotOptimize(status = ExtractMaximumLikelihood(r, &out, kFactors, &f));
    }
    state.counters["status"] = status;
}

void BM_Mrfa(benchmark::State& state)
{
    MatrixScope scope;
    Matriz* r = FiveFactorCorrelations();
    Matriz* l = Matriz::Zeros(kItems, kFactors);
    Matriz* reproduced = Matriz::Zeros(kItems, kItems);
    double objective = 0.0;
    ExtractionStatus status = 0;
    SeedRandom(1);
    for (auto _ : state) {
        Matriz* lOut = l;
        Matriz* rOut = reproduced;
        benchmark::DoNotOptimize(status = ExtractMrfa(r, kFactors, kMrfaStarts, &lOut, &rOut, &objective));
    }
    state.counters["status"] = status;
}

// The r block of a fixture of tests/extraction/fixtures ("r p p", then the
// rows); null when it cannot be read.
Matriz* FixtureCorrelations(const std::string& file)
{
    std::ifstream in(std::string(KALDER_SOURCE_DIR) + "/tests/extraction/fixtures/" + file);
    std::string name;
    int rows = 0;
    int cols = 0;
    if (!(in >> name >> rows >> cols) || name != "r" || rows != cols || rows < 2) return nullptr;
    Matriz* r = Matriz::Zeros(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) in >> r->m_elements[i][j];
    return in ? r : nullptr;
}

// The fit at Ledermann's bound that parallel analysis's Ledermann option
// makes of the real data, where the best of the ten starts hops and then
// moves one communality at a time. Argument:
// 0 Harman's 24 tests, 1 the 25 bfi items, both at 18 factors.
void BM_MrfaAtLedermannBound(benchmark::State& state)
{
    MatrixScope scope;
    Matriz* r = FixtureCorrelations(state.range(0) == 0 ? "harman74.txt" : "bfi.txt");
    if (!r) {
        state.SkipWithError("the fixture could not be read");
        return;
    }
    const int p = r->m_rows;
    const int m = LedermannBound(p);
    Matriz* l = Matriz::Zeros(p, m);
    Matriz* reproduced = Matriz::Zeros(p, p);
    double objective = 0.0;
    ExtractionStatus status = 0;
    for (auto _ : state) {
        Matriz* lOut = l;
        Matriz* rOut = reproduced;
        benchmark::DoNotOptimize(status = ExtractMrfa(r, m, kMrfaStarts, &lOut, &rOut, &objective));
    }
    state.counters["status"] = status;
    state.counters["objective"] = objective;
}

void BM_GreatestLowerBound(benchmark::State& state)
{
    MatrixScope scope;
    Matriz* r = FiveFactorCorrelations();
    Matriz* common = Matriz::Zeros(kItems, kItems);
    double objective = 0.0;
    ExtractionStatus status = 0;
    SeedRandom(1);
    for (auto _ : state) {
        Matriz* out = common;
        benchmark::DoNotOptimize(status = ComputeGreatestLowerBound(r, &out, &objective));
    }
    state.counters["status"] = status;
}

}  // namespace

// MORGANA's step one: every pair's refit, then the check of the top-ranked
// candidates that their refits determine their residuals. The refits alone
// (the sectioned residuals) show what the check adds.
void BM_MorganaStepOne(benchmark::State& state)
{
    MatrixScope scope;
    Matriz* r = FiveFactorCorrelations();
    int rows = 0;
    for (auto _ : state) {
        MatrixScope iteration;
        benchmark::DoNotOptimize(rows = SelectMorganaDoublets(r, kFactors, 2)->m_rows);
    }
    state.counters["doublets"] = rows;
}

void BM_MorganaPairRefits(benchmark::State& state)
{
    MatrixScope scope;
    Matriz* r = FiveFactorCorrelations();
    for (auto _ : state) {
        MatrixScope iteration;
        benchmark::DoNotOptimize(ComputeSectionedResiduals(r, kFactors, 2, nullptr).residual.data());
    }
}

BENCHMARK(BM_Uls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaximumLikelihood)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mrfa)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MrfaAtLedermannBound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreatestLowerBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MorganaStepOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MorganaPairRefits)->Unit(benchmark::kMillisecond);
