// The robust goodness-of-fit section with percentile intervals over 500
// bootstrap solutions, at 30 and 60 items (three factors, 1000 cases): per
// solution one Jacobian, one robust correction and the indices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "extraction/acv.h"
#include "extraction/extraction.h"
#include "fit/classical_fit.h"
#include "fit/robust_fit.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

namespace {

constexpr int kCases = 1000;
constexpr int kFactors = 3;
// The number of perturbed bootstrap solutions that are passed to the section.
constexpr int kRecords = 500;
constexpr int kLevel = 95;
// Spread of the bootstrap solutions around the sample's: the size of the
// sampling error of a correlation at 1000 cases.
constexpr double kSpread = 0.03;

// Built once per case, outside the timed loop, so only the section's own work is timed.
struct Problem {
    RobustFitInput in;
    std::vector<BootstrapSolution> records;
};

// Each variable v loads on factor v % 3 with l = 0.4 + 0.3 (v % 4) / 3, which cycles through 0.4,
// 0.5, 0.6 and 0.7. The error is weighted by sqrt(1 - l^2) so each score has unit population
// variance. For example, v = 5 loads 0.5 on factor 2, with an error weight of about 0.866.
Matriz* Scores(int p)
{
    Matriz* f = Matriz::RandomNormal(kCases, kFactors);
    Matriz* e = Matriz::RandomNormal(kCases, p);
    Matriz* x = Matriz::Filled(kCases, p, 0.0);
    for (int r = 0; r < kCases; ++r)
        for (int v = 0; v < p; ++v) {
            const double l = 0.4 + 0.3 * (v % 4) / 3.0;
            x->m_elements[r][v] = l * f->m_elements[r][v % kFactors] + std::sqrt(1 - l * l) * e->m_elements[r][v];
        }
    return x;
}

// A copy of a with every element moved by up to kSpread (symmetrically for
// a square matrix, its diagonal kept).
Matriz* Perturbed(const Matriz* a)
{
    Matriz* b = a->Copy();
    const bool square = a->m_rows == a->m_cols;
    // For a square matrix only the upper triangle is drawn and then mirrored, so the matrix stays
    // symmetric and its unit diagonal is kept. For loadings, every element is moved.
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = square ? i + 1 : 0; j < a->m_cols; ++j) {
            // If DrawUniform is in [0, 1], d falls between -0.03 and 0.03.
            const double d = kSpread * (2.0 * DrawUniform() - 1.0);
            b->m_elements[i][j] += d;
            if (square) b->m_elements[j][i] += d;
        }
    return b;
}

Problem Build(int p)
{
    // A fixed seed gives each estimator the same problem for a given p.
    SeedRandom(7);
    Problem pr;
    const Matriz* x = Scores(p);
    Matriz* r = x->CorrelationMatrix();
    // One row per item pair, which is 435 rows at p = 30.
    Matriz* pairs = Matriz::Filled(p * (p - 1) / 2, 2, 0.0);
    Matriz* acv = EstimateAcvPearson(x, r, &pairs);
    Matriz* l = Matriz::Filled(p, kFactors, 0.0);
    double chi = 0.0;
    // A failed extraction is only reported, and the benchmark goes on with whatever loadings l
    // holds.
    if (ExtractUls(r, kFactors, 1e-6, kCases, &l, &chi) != kExtractionConverged) std::fprintf(stderr, "ULS failed\n");
    pr.in.loadings = l;
    pr.in.s = r;
    pr.in.rc = ReproducedCommonMatrix(l);
    pr.in.sigma = ModelImpliedMatrix(r, pr.in.rc);
    pr.in.acv = acv;
    pr.in.pairs = pairs;
    pr.in.n = kCases;
    pr.in.p = p;
    pr.in.m = kFactors;
    pr.in.kind = 2;
    // At three factors this gives 120 for p = 30 and 240 for p = 60.
    pr.in.k = p * (kFactors + 1);
    for (int b = 0; b < kRecords; ++b) {
        // The correlations and the loadings are moved independently. Each record's reproduced and
        // implied matrices are then rebuilt from its own pair, so they agree with its loadings.
        const Matriz* sb = Perturbed(r);
        const Matriz* lb = Perturbed(l);
        const Matriz* rcb = ReproducedCommonMatrix(lb);
        pr.records.push_back({sb, lb, rcb, ModelImpliedMatrix(sb, rcb)});
    }
    return pr;
}

void RunSection(benchmark::State& state, RobustEstimator estimator)
{
    MatrixScope scope;
    const Problem pr = Build(static_cast<int>(state.range(0)));
    // The section's text goes to /dev/null, so the formatting is timed while disk writes add
    // little.
    FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        MatrixScope iteration;
        WriteRobustFitSection(estimator, pr.in, IntervalForm::kPercentile, kLevel, pr.records, 0, &sink);
    }
    std::fclose(sink);
}

void BM_RobustUlsSection500(benchmark::State& state) { RunSection(state, RobustEstimator::kUls); }
void BM_RobustDwlsSection500(benchmark::State& state) { RunSection(state, RobustEstimator::kDwls); }
void BM_RobustMlSection500(benchmark::State& state) { RunSection(state, RobustEstimator::kMl); }

}  // namespace

// One iteration per case, at 30 and 60 items, timed in seconds.
BENCHMARK(BM_RobustUlsSection500)->Arg(30)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RobustDwlsSection500)->Arg(30)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RobustMlSection500)->Arg(30)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1);
