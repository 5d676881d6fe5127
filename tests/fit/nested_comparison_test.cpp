#include "fit/nested_comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fit/duramix.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/report_capture.h"

namespace {

constexpr uint32_t kSeed = 20261212;
// The simulation loops fit with tolerances 100 times looser than the
// default minimum-rank fit; the reduced eigenvalues are met to about this.
constexpr double kFastFitTolerance = 2e-3;

// An independent-clusters population of 8 items: .7 on items 1-4 (factor 1)
// and .6 on items 5-8 (factor 2), uncorrelated factors. Its reduced matrix
// L L' has the eigenvalues 4 x .49 and 4 x .36, so the 2-factor minimum-rank
// solution in principal-axes orientation has first column explaining 1.96 and
// both 3.40: EM-D = 1.44 / 8 in closed form.
Matriz* ClusterPopulation()
{
    Matriz* s = Matriz::Identity(8);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            if (i == j) continue;
            if (i < 4 && j < 4) s->m_elements[i][j] = 0.49;
            if (i >= 4 && j >= 4) s->m_elements[i][j] = 0.36;
        }
    return s;
}

TEST(NestedComparison, EmdOfAnExactTwoFactorPopulationIsItsSecondReducedEigenvaluePerItem)
{
    MatrixScope scope;
    SeedRandom(kSeed);
    const NestedComparison c = ComputeNestedComparison(ClusterPopulation(), 2, 1, nullptr, nullptr, 90);
    ASSERT_TRUE(c.estimated);
    EXPECT_EQ(c.m1, 1);
    EXPECT_EQ(c.m2, 2);
    EXPECT_NEAR(c.emd, 1.44 / 8.0, kFastFitTolerance);
    // GOLDEN is the same increase over V instead of p; V holds at least the
    // population's communalities.
    EXPECT_NEAR(c.golden * c.totalCommunality, c.emd * 8.0, 1e-12);
    EXPECT_GE(c.totalCommunality, 3.40 - kFastFitTolerance);
    // The thresholds come from samples of the one-factor model, where the
    // second factor only fits noise: above 0, well below the real increase.
    ASSERT_TRUE(c.thresholdsComputed);
    EXPECT_GT(c.emdThreshold, 0.0);
    EXPECT_LT(c.emdThreshold, c.emd);
    EXPECT_EQ(c.failedSimulatedPolychoric, 0);
}

TEST(NestedComparison, EqualNumbersOfFactorsGiveZeroIndicesAndSwappingGivesTheSameSection)
{
    MatrixScope scope;
    SeedRandom(kSeed);
    const NestedComparison same = ComputeNestedComparison(ClusterPopulation(), 2, 2, nullptr, nullptr, 90);
    EXPECT_EQ(same.emd, 0.0);
    EXPECT_EQ(same.golden, 0.0);
    SeedRandom(kSeed);
    const std::string a = kalder_testing::CaptureReport(
        [&](ReportStream* r) { WriteNestedComparisonLinear(ClusterPopulation(), 1, 2, r); });
    SeedRandom(kSeed);
    const std::string b = kalder_testing::CaptureReport(
        [&](ReportStream* r) { WriteNestedComparisonLinear(ClusterPopulation(), 2, 1, r); });
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find(" Number of factors in the less parameterized model = 1\n"), std::string::npos);
    EXPECT_NE(a.find("                RAYKOV'S EM-D EFFECT SIZE = 0.1800\n"), std::string::npos);
}

// A bootstrap sample whose fit fails is left out of the interval; filling it
// with the running mean would put a 0 first (no sum yet) and drag the lower
// bound to 0.
TEST(NestedComparison, FailedBootstrapFitsAreLeftOutOfTheInterval)
{
    MatrixScope scope;
    SeedRandom(kSeed);
    Matriz* s = ClusterPopulation();
    Matriz* broken = Matriz::Filled(8, 8, std::numeric_limits<double>::quiet_NaN());
    std::vector<NestedResample> set;
    for (int b = 0; b < 5; ++b) set.push_back({broken, nullptr, nullptr});
    for (int b = 0; b < 15; ++b) set.push_back({s, nullptr, nullptr});
    const NestedComparison c = ComputeNestedComparison(s, 1, 2, nullptr, &set, 90);
    ASSERT_TRUE(c.intervalComputed);
    EXPECT_EQ(c.failedBootstrapFits, 5);
    EXPECT_NEAR(c.emdLower, 0.18, kFastFitTolerance);
    EXPECT_NEAR(c.emdUpper, 0.18, kFastFitTolerance);
    const std::string text =
        kalder_testing::CaptureReport([&](ReportStream* r) { WriteNestedComparisonSection(c, 90, r); });
    EXPECT_NE(text.find("       Bootstrap  90% confidence interval = (  0.180      0.180)\n"), std::string::npos);
    EXPECT_NE(text.find(" 5 bootstrap samples could not be fitted and were left out of the intervals.\n"),
              std::string::npos);
}

// Without any fit the section says so instead of printing numbers.
TEST(NestedComparison, AMatrixWithoutASolutionGivesAWarningNotNumbers)
{
    MatrixScope scope;
    Matriz* broken = Matriz::Filled(8, 8, std::numeric_limits<double>::quiet_NaN());
    const std::string text =
        kalder_testing::CaptureReport([&](ReportStream* r) { WriteNestedComparisonLinear(broken, 1, 2, r); });
    EXPECT_NE(text.find("WARNING: The minimum rank factor solutions"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
}

// Non-linear form: every loading passes through the item conversion (here a
// halving, so both indices are a quarter of the linear ones); simulated
// samples are categorised at the thresholds and use polychoric matrices.
double Halve(double loading, const Matriz*, double) { return 0.5 * loading; }

TEST(NestedComparison, NonLinearFormConvertsEveryLoading)
{
    MatrixScope scope;
    SeedRandom(kSeed);
    Matriz* thresholds = Matriz::Filled(8, 2, 0.0);
    Matriz* minima = Matriz::Filled(8, 1, 1.0);
    Matriz* maxima = Matriz::Filled(8, 1, 3.0);
    Matriz* sds = Matriz::Filled(1, 8, 1.0);
    for (int i = 0; i < 8; ++i) {
        thresholds->m_elements[i][0] = -0.5;
        thresholds->m_elements[i][1] = 0.6;
    }
    const NestedOrdinalItems items{thresholds, minima, maxima, sds, Halve};
    const NestedComparison c = ComputeNestedComparison(ClusterPopulation(), 1, 2, &items, nullptr, 90);
    ASSERT_TRUE(c.estimated);
    EXPECT_TRUE(c.nonLinear);
    EXPECT_NEAR(c.emd, 0.25 * 0.18, kFastFitTolerance);
    ASSERT_TRUE(c.thresholdsComputed);
    EXPECT_EQ(c.failedSimulatedPolychoric, 0);
    EXPECT_GT(c.emdThreshold, 0.0);
}

// Thresholds far in the tails make the first item constant in every sample
// of 100 cases: no sample has a polychoric matrix, every one is counted and
// the thresholds are reported as not available instead of as 0.
TEST(NestedComparison, SamplesWithoutAPolychoricMatrixAreCountedNotScored)
{
    MatrixScope scope;
    SeedRandom(kSeed);
    Matriz* thresholds = Matriz::Filled(8, 2, 0.0);
    for (int i = 0; i < 8; ++i) {
        thresholds->m_elements[i][0] = i == 0 ? -9.0 : -0.5;
        thresholds->m_elements[i][1] = i == 0 ? 9.0 : 0.6;
    }
    const NestedOrdinalItems items{thresholds, Matriz::Filled(8, 1, 1.0), Matriz::Filled(8, 1, 3.0),
                                   Matriz::Filled(1, 8, 1.0), Halve};
    const NestedComparison c = ComputeNestedComparison(ClusterPopulation(), 1, 2, &items, nullptr, 90);
    ASSERT_TRUE(c.estimated);
    EXPECT_EQ(c.failedSimulatedPolychoric, kNestedSimulatedSamples);
    EXPECT_FALSE(c.thresholdsComputed);
    const std::string text =
        kalder_testing::CaptureReport([&](ReportStream* r) { WriteNestedComparisonSection(c, 90, r); });
    EXPECT_NE(text.find(" Empirical threshold for EM-D EFFECT SIZE = --\n"), std::string::npos);
    EXPECT_NE(text.find("WARNING: No polychoric correlation matrix"), std::string::npos);
}

}  // namespace

namespace {

// The population of the thresholds: a model whose implied correlation matrix
// has no Cholesky factor (two items with loading 1 on one factor) is
// ridge-smoothed and flagged, a positive definite one is used as it is.
TEST(NestedComparison, PopulationWithoutCholeskyFactorIsSmoothed)
{
    MatrixScope scope;
    struct Case {
        std::vector<double> loadings;
        int smoothed;
    };
    const Case cases[] = {{{1.0, 1.0, 0.5, 0.4}, 1}, {{0.8, 0.7, 0.5, 0.4}, 0}};
    for (const Case& c : cases) {
        Matriz* l = Matriz::Filled(4, 1, 0.0);
        for (int j = 0; j < 4; ++j) l->m_elements[j][0] = c.loadings[j];
        int smoothed = -1;
        const Matriz* u = PopulationFactor(PopulationCorrelations(l), kNestedSimulatedCases, &smoothed);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(smoothed, c.smoothed);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(u->m_elements[i][j]));
    }
}

}  // namespace
