// The slow parts of a robust analysis at 30 items and 1000 cases: the
// analytic ACV of Pearson and polychoric correlations and one robust
// chi-square with the normal-theory weight; and the ACV at 120 and 200 items.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/benchmark_data.h"
#include "extraction/acv.h"
#include "extraction/robust_chisquare.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/random.h"

namespace {

constexpr int kItems = 30;
constexpr int kCases = 1000;
constexpr int kFactors = 3;
constexpr int kCategories = 5;

// Continuous scores of a three-factor model, loadings .4 to .7.
Matriz* FactorScores()
{
    SeedRandom(3);
    Matriz* f = Matriz::RandomNormal(kCases, kFactors);
    Matriz* e = Matriz::RandomNormal(kCases, kItems);
    Matriz* x = Matriz::Filled(kCases, kItems, 0.0);
    for (int r = 0; r < kCases; ++r)
        for (int v = 0; v < kItems; ++v) {
            const double l = 0.4 + 0.3 * (v % 4) / 3.0;
            x->m_elements[r][v] = l * f->m_elements[r][v % kFactors] + std::sqrt(1 - l * l) * e->m_elements[r][v];
        }
    return x;
}

Matriz* PairIndex() { return Matriz::Filled(kItems * (kItems - 1) / 2, 2, 0.0); }

void BM_AcvPearson(benchmark::State& state)
{
    MatrixScope scope;
    Matriz* x = FactorScores();
    Matriz* r = x->CorrelationMatrix();
    Matriz* index = PairIndex();
    for (auto _ : state) {
        MatrixScope iteration;
        benchmark::DoNotOptimize(EstimateAcvPearson(x, r, &index));
    }
}

void BM_AcvPolychoric(benchmark::State& state)
{
    MatrixScope scope;
    Matriz* x = FactorScores();
    // Five categories cut at the same points for every item; thresholds
    // from the margins.
    const double cuts[] = {-1.2, -0.4, 0.4, 1.2};
    Matriz* codes = Matriz::Filled(kCases, kItems, 0.0);
    Matriz* thresholds = Matriz::Filled(kItems, kCategories - 1, 0.0);
    for (int v = 0; v < kItems; ++v) {
        int counts[kCategories] = {};
        for (int r = 0; r < kCases; ++r) {
            int c = 1;
            for (double t : cuts) c += x->m_elements[r][v] > t ? 1 : 0;
            codes->m_elements[r][v] = c;
            ++counts[c - 1];
        }
        int cumulative = 0;
        for (int t = 0; t < kCategories - 1; ++t) {
            cumulative += counts[t];
            thresholds->m_elements[v][t] = InverseNormalAs241(static_cast<double>(cumulative) / kCases);
        }
    }
    Matriz* r = codes->CorrelationMatrix();
    Matriz* maxima = Matriz::Filled(kItems, 1, kCategories);
    Matriz* minima = Matriz::Filled(kItems, 1, 1);
    Matriz* index = PairIndex();
    for (auto _ : state) {
        MatrixScope iteration;
        benchmark::DoNotOptimize(EstimateAcvPolychoric(codes, r, thresholds, maxima, minima, &index));
    }
}

void BM_RobustChiSquare(benchmark::State& state)
{
    MatrixScope scope;
    Matriz* x = FactorScores();
    Matriz* r = x->CorrelationMatrix();
    Matriz* index = PairIndex();
    Matriz* acv = EstimateAcvPearson(x, r, &index);
    Matriz* l = Matriz::Filled(kItems, kFactors, 0.0);
    for (int v = 0; v < kItems; ++v) l->m_elements[v][v % kFactors] = 0.4 + 0.3 * (v % 4) / 3.0;
    Matriz* sigma = l->MultiplyBy(l->Transpose());
    for (int v = 0; v < kItems; ++v) sigma->m_elements[v][v] = 1.0;
    const int df = kItems * (kItems - 1) / 2 - kItems * kFactors + kFactors * (kFactors - 1) / 2;
    for (auto _ : state) {
        MatrixScope iteration;
        int dfOut = 0;
        double p = 0.0;
        Matriz* w = BuildNormalTheoryWeight(sigma, index);
        Matriz* delta = BuildCorrelationJacobian(l, index);
        benchmark::DoNotOptimize(ComputeRobustChiSquare(w, delta, acv, 500.0, df, &dfOut, &p, kRobustMeanScaled));
    }
}

}  // namespace

BENCHMARK(BM_AcvPearson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcvPolychoric)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RobustChiSquare)->Unit(benchmark::kMillisecond);

namespace {

// The ACV at the sizes of real data sets, from the benchmark data (five
// factors): the variances alone, as the default run builds them, and the
// whole matrix, as the options that read it build it (robust chi-squares,
// the robust Hull and BIC methods, the listing of the matrix) on the
// replicate threads. Arguments: cases, items, whole (0/1), threads. Peak
// memory is the process's: run one case at a time.
//
// Measured on a shared machine (load 50-150 on 8 cores; one BLAS thread):
//   1000 x 120  variances 0.4 s, 9 MB; whole 12 s CPU, 405 MB (one
//               thread), 462 MB (eight: a chunk of rows per thread)
//   5000 x 200  variances 0.7 s, 24 MB; whole on eight threads 115 s at
//               load 53, 3.1 GB (the q^2 = 19,900^2 doubles).
void BM_AcvPearsonAtScale(benchmark::State& state)
{
    const int cases = static_cast<int>(state.range(0));
    const int items = static_cast<int>(state.range(1));
    const bool whole = state.range(2) != 0;
    SetReplicateThreads(static_cast<int>(state.range(3)));
    MatrixScope scope;
    const Matriz* x = kalder_bench::FactorData(items, cases, 5);
    const Matriz* r = x->CorrelationMatrix();
    double load = 0.0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0.0;
        std::fclose(f);
    }
    for (auto _ : state) {
        MatrixScope iteration;
        const std::unique_ptr<AcvEstimate> estimate = PrepareAcvPearson(x, r);
        benchmark::DoNotOptimize(whole ? estimate->Whole() : estimate->Variances());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
    state.counters["load_1min"] = load;
    state.counters["threads"] = ReplicateThreads();
    SetReplicateThreads(0);
}

}  // namespace

BENCHMARK(BM_AcvPearsonAtScale)
    ->Args({1000, 120, 0, 1})
    ->Args({1000, 120, 1, 1})
    ->Args({1000, 120, 1, 8})
    ->Args({5000, 200, 0, 1})
    ->Args({5000, 200, 1, 1})
    ->Args({5000, 200, 1, 8})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
