// The two ways an ACV estimate is built: the variances alone and the whole
// matrix in bands of rows on the replicate threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extraction/acv.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/random.h"
#include "tests/extraction/acv_testing.h"
#include "tests/support/matrix_testing.h"

using acv_testing::MomentFormElement;
using acv_testing::SampleCorrelations;
using acv_testing::SimulateFactorData;

namespace {

// Resets the replicate thread count to 0 before the arena teardown, so a count set inside a test
// does not carry over into the next one.
class AcvBuild : public kalder_testing::ArenaTest {
protected:
    void TearDown() override
    {
        SetReplicateThreads(0);
        kalder_testing::ArenaTest::TearDown();
    }
};

// 26 variables (325 pairs: the whole matrix falls into many bands of rows)
// of two correlated factors, skewed so that no fourth moment is the normal one.
constexpr int kItems = 26;
constexpr int kCases = 140;

Matriz* SkewedData()
{
    std::vector<std::vector<double>> loadings;
    // Odd items load only on the first factor, with 0.3 + 0.02 v, and even items only on the
    // second, with 0.7 - 0.01 v. For example, v = 3 gives {0.36, 0} and v = 4 gives {0, 0.66}.
    for (int v = 0; v < kItems; ++v) loadings.push_back({v % 2 ? 0.3 + 0.02 * v : 0.0, v % 2 ? 0.0 : 0.7 - 0.01 * v});
    return SimulateFactorData(kCases, loadings, true);
}

// Compares through memcmp, so equality is bitwise. Unlike ==, it tells -0.0 from 0.0 and counts a
// NaN as equal to a NaN with the same bits.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every element of a and b has the same bits.
::testing::AssertionResult Identical(const Matriz* a, const Matriz* b)
{
    // The shapes are checked first so that the element loops never index past the smaller matrix.
    if (a->m_rows != b->m_rows || a->m_cols != b->m_cols) return ::testing::AssertionFailure() << "shapes differ";
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j)
            if (!SameBits(a->m_elements[i][j], b->m_elements[i][j]))
                return ::testing::AssertionFailure() << "element (" << i << ", " << j << "): " << a->m_elements[i][j]
                                                     << " and " << b->m_elements[i][j];
    return ::testing::AssertionSuccess();
}

// Pairs a name, used by SCOPED_TRACE, with a factory, so the same checks run over each kind of
// estimate.
struct Estimator {
    std::string name;
    std::function<std::unique_ptr<AcvEstimate>()> prepare;
};

}  // namespace

TEST_F(AcvBuild, VariancesAreTheWholeDiagonalAndTheWholeDoesNotDependOnTheThreads)
{
    SeedRandom(17);
    Matriz* x = SkewedData();
    Matriz* r = SampleCorrelations(x);
    // Five-category codes of the same data with their thresholds; bootstrap
    // samples' correlation matrices of it.
    Matriz* codes = Matriz::Filled(kCases, kItems, 0.0);
    Matriz* thresholds = Matriz::Filled(kItems, 4, 0.0);
    const double cuts[] = {0.7, 0.9, 1.1, 1.4};
    for (int v = 0; v < kItems; ++v)
        for (int t = 0; t < 4; ++t) thresholds->m_elements[v][t] = -1.2 + 0.8 * t;
    for (int i = 0; i < kCases; ++i)
        for (int v = 0; v < kItems; ++v) {
            int c = 1;
            // The code is 1 plus the number of cuts the value exceeds, so it lies in 1..5. For
            // example, 1.0 exceeds 0.7 and 0.9, which gives code 3.
            for (double cut : cuts) c += x->m_elements[i][v] > cut;
            codes->m_elements[i][v] = c;
        }
    std::vector<const Matriz*> samples;
    // The 60 resamples here must match the count of 60 passed to PrepareAcvBootstrap below.
    for (int b = 0; b < 60; ++b) samples.push_back(SampleCorrelations(x->BootstrapRows()));
    // The per-item maxima of 5 and minima of 1 match the 1..5 range of the codes built above.
    Matriz* maxima = Matriz::Filled(kItems, 1, 5);
    Matriz* minima = Matriz::Filled(kItems, 1, 1);
    const std::vector<Estimator> estimators = {
        {"Pearson", [&] { return PrepareAcvPearson(x, r); }},
        {"bootstrap", [&] { return PrepareAcvBootstrap(samples.data(), 60, kCases); }},
        {"polychoric", [&] { return PrepareAcvPolychoric(codes, r, thresholds, maxima, minima); }},
    };
    for (const Estimator& e : estimators) {
        SCOPED_TRACE(e.name);
        const std::unique_ptr<AcvEstimate> estimate = e.prepare();
        ASSERT_NE(estimate, nullptr);
        const int q = estimate->PairCount();
        // With 26 items this is 26 * 25 / 2 = 325 pairs.
        ASSERT_EQ(q, kItems * (kItems - 1) / 2);
        // A single thread first gives the reference matrix that the banded runs must reproduce.
        SetReplicateThreads(1);
        const Matriz* whole = estimate->Whole();
        const Matriz* variances = estimate->Variances();
        ASSERT_EQ(variances->m_rows, q);
        ASSERT_EQ(variances->m_cols, 1);
        for (int k = 0; k < q; ++k) {
            // The variances must equal the whole matrix's diagonal bit for bit, not just to within
            // rounding.
            ASSERT_TRUE(SameBits(variances->m_elements[k][0], whole->m_elements[k][k])) << "pair " << k;
            ASSERT_EQ(AcvVariance(variances, k), AcvVariance(whole, k));
            for (int l = 0; l < k; ++l) ASSERT_TRUE(SameBits(whole->m_elements[k][l], whole->m_elements[l][k]));
        }
        // With 3 and 8 threads the bands of rows split differently, yet every bit must match the
        // single-thread result.
        for (int threads : {3, 8}) {
            SetReplicateThreads(threads);
            EXPECT_TRUE(Identical(estimate->Whole(), whole)) << threads << " threads";
        }
    }

    // The bands hold the right elements: the Pearson matrix against the
    // moment form, element by element, over rows and columns of every band.
    SetReplicateThreads(8);
    Matriz* index = acv_testing::PairIndex(kItems);
    const Matriz* acv = EstimateAcvPearson(x, r, &index);
    std::vector<std::vector<double>> z(kCases, std::vector<double>(kItems));
    for (int v = 0; v < kItems; ++v) {
        double mean = 0.0, ss = 0.0;
        for (int i = 0; i < kCases; ++i) mean += x->m_elements[i][v] / kCases;
        for (int i = 0; i < kCases; ++i) ss += std::pow(x->m_elements[i][v] - mean, 2) / kCases;
        // Standardizes with divisor n, as the moment form expects.
        for (int i = 0; i < kCases; ++i) z[i][v] = (x->m_elements[i][v] - mean) / std::sqrt(ss);
    }
    auto mu = [&](int a, int b, int c, int d) {
        double s = 0.0;
        for (int i = 0; i < kCases; ++i) s += z[i][a] * z[i][b] * z[i][c] * z[i][d];
        return s / kCases;
    };
    const int q = index->m_rows;
    // Steps of 7 in e (0..322) and 5 in f (0..320) check a 47 by 65 grid that crosses the band
    // boundaries in both rows and columns.
    for (int e = 0; e < q; e += 7)
        for (int f = 0; f < q; f += 5) {
            const int i = index->m_elements[e][0], j = index->m_elements[e][1];
            const int k = index->m_elements[f][0], l = index->m_elements[f][1];
            ASSERT_NEAR(acv->m_elements[e][f], MomentFormElement(mu, r, i, j, k, l), 1e-9) << e << ", " << f;
        }
}
