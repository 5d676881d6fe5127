#include "fit/duramix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/non_central_chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

#include "extraction/extraction.h"
#include "extraction/fit_statistics.h"
#include "fit/classical_fit.h"
#include "fit/fit_indices.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/report_capture.h"

namespace {

using kalder_testing::CaptureReport;
using kalder_testing::MakeMatrix;
using kalder_testing::ReadFixture;

constexpr int kSeed = 20240917;
constexpr int kUls = 2;
constexpr int kPca = 1;
constexpr int kPearson = 2;
constexpr int kUserMatrix = 4;

// A one-factor population of six variables (df = 9) and, with two factors
// of five variables, df = 1.
Matriz* OneFactorLoadings() { return MakeMatrix({{.8}, {.7}, {.7}, {.6}, {.6}, {.5}}); }
Matriz* TwoFactorLoadings() { return MakeMatrix({{.8, 0}, {.7, 0}, {.6, .1}, {0, .8}, {.1, .7}}); }

// n cases from the model's correlation matrix L L' + diag(1 - h^2).
Matriz* SimulateData(const Matriz* loadings, int n)
{
    Matriz* p = ReproducedCommonMatrix(loadings);
    for (int i = 0; i < p->m_rows; ++i) p->m_elements[i][i] = 1.0;
    return Matriz::RandomNormal(n, p->m_rows)->MultiplyBy(p->CholeskyUpper());
}

// The ULS solution of a sample and everything a runner needs of it.
struct Solution {
    Matriz* s = nullptr;
    Matriz* loadings = nullptr;
    Matriz* reproduced = nullptr;
    Matriz* fitted = nullptr;
    DuramixEfaInput input;
};

Solution FitUls(const Matriz* data, int m)
{
    Solution sol;
    sol.s = data->CorrelationMatrix();
    const int p = sol.s->m_rows;
    sol.loadings = Matriz::Filled(p, m, 0.0);
    double chi = 0.0;
    EXPECT_EQ(ExtractUls(sol.s, m, 1e-8, 0, &sol.loadings, &chi) & kStatusFailed, 0);
    sol.reproduced = ReproducedCommonMatrix(sol.loadings);
    sol.fitted = ModelImpliedMatrix(sol.s, sol.reproduced);
    sol.input.loadings = sol.loadings;
    sol.input.dispersion = sol.s;
    sol.input.reproduced = sol.reproduced;
    sol.input.fitted = sol.fitted;
    sol.input.extractionCode = kUls;
    sol.input.matrixType = kPearson;
    sol.input.sampleSize = data->m_rows;
    sol.input.numParameters = p * (m + 1);
    return sol;
}

CDuramixRecord SmallRecord(int replicates, int draws)
{
    CDuramixRecord r;
    r.m_replicates = replicates;
    r.m_draws = draws;
    return r;
}

class DuramixTest : public kalder_testing::ArenaTest {
protected:
    void SetUp() override
    {
        ArenaTest::SetUp();
        SeedRandom(kSeed);
    }
};

// ---------------------------------------------------------------------------
// The transforms.

// E[y^k] for y = sum_i a_i x^i with x standard normal, from the normal
// moments E x^j = (j - 1)!! for even j.
double PolynomialMoment(const std::vector<double>& a, int k)
{
    std::vector<double> power{1.0};
    for (int t = 0; t < k; ++t) {
        std::vector<double> next(power.size() + a.size() - 1, 0.0);
        for (size_t i = 0; i < power.size(); ++i)
            for (size_t j = 0; j < a.size(); ++j) next[i + j] += power[i] * a[j];
        power = next;
    }
    double e = 0.0;
    double normalMoment = 1.0;  // E x^0
    for (size_t j = 0; j < power.size(); j += 2) {
        e += power[j] * normalMoment;
        normalMoment *= static_cast<double>(j + 1);
    }
    return e;
}

// The power-method cubic of a standard normal has the chi-square's mean 0,
// variance 1, skewness sqrt(8/df) and excess kurtosis 12/df (exact normal
// moments, not the solver's equations).
TEST(DuramixTransforms, PowerCubicGivesTheChiSquareShape)
{
    // Normalised values of a few thousand replicates reach about -3; the
    // cubic of df = 5 turns back just above that.
    constexpr double kLowest = -3.0;
    const std::pair<int, double> cases[] = {{5, -2.5}, {9, kLowest}, {30, kLowest}, {200, kLowest}};
    for (auto [df, lowest] : cases) {
        double b = 0, c = 0, d = 0;
        ASSERT_TRUE(SolvePowerMethodCubic(df, lowest, &b, &c, &d)) << df;
        const std::vector<double> a{-c, b, c, d};
        constexpr double kTol = 1e-6;
        EXPECT_NEAR(PolynomialMoment(a, 1), 0.0, kTol) << df;
        EXPECT_NEAR(PolynomialMoment(a, 2), 1.0, kTol) << df;
        EXPECT_NEAR(PolynomialMoment(a, 3), std::sqrt(8.0 / df), kTol) << df;
        EXPECT_NEAR(PolynomialMoment(a, 4) - 3.0, 12.0 / df, kTol) << df;
    }
    // chi-square(1) and (2): the cubic turns back where normal values still
    // occur (for df = 2 below -1.6).
    double b = 0, c = 0, d = 0;
    EXPECT_FALSE(SolvePowerMethodCubic(1, kLowest, &b, &c, &d));
    EXPECT_FALSE(SolvePowerMethodCubic(2, kLowest, &b, &c, &d));
    EXPECT_TRUE(SolvePowerMethodCubic(2, -1.5, &b, &c, &d));
}

// The normalising quadratic's two equations in their moment form, read
// from the transformed values themselves: with y = -c + b z + c z^2 and
// w = z^2 - 1, E y^2 - E y^3 = 1 and E y^4 - 6 b^2 c^2 E w^2 = 3.
TEST(DuramixTransforms, NormalisingQuadraticSolvesItsMomentEquations)
{
    SeedRandom(kSeed);
    // Standardised cube roots of chi-square(3) draws: mildly skewed.
    const int n = 4000;
    std::vector<double> u(n);
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 0; k < 3; ++k) {
            const double z = std::sqrt(-2.0 * std::log((DrawRandom() + 1.0) / 32769.0)) *
                             std::cos(6.283185307179586 * DrawUniform());
            s += z * z;
        }
        u[i] = std::cbrt(s);
    }
    double mean = 0, ss = 0;
    for (double x : u) mean += x / n;
    for (double x : u) ss += (x - mean) * (x - mean) / n;
    for (double& x : u) x = (x - mean) / std::sqrt(ss);
    const NormalizingQuadratic root = SolveNormalizingQuadratic(ComputeNormalizingMoments(u), -4.0, 4.0);
    ASSERT_EQ(root.outcome, QuadraticSearch::kIncreasing);
    const double b = root.b, c = root.c;
    double m2 = 0, m3 = 0, m4 = 0, w2 = 0;
    for (double z : u) {
        const double y = -c + b * z + c * z * z;
        m2 += y * y / n;
        m3 += y * y * y / n;
        m4 += y * y * y * y / n;
        w2 += (z * z - 1) * (z * z - 1) / n;
    }
    constexpr double kTol = 1e-6;
    EXPECT_NEAR(m2 - m3, 1.0, kTol);
    EXPECT_NEAR(m4 - 6.0 * b * b * c * c * w2, 3.0, kTol);
}

// n standardised values of the quantiles of f(x), x standard normal.
std::vector<double> StandardisedQuantiles(int n, double (*f)(double))
{
    std::vector<double> z(n);
    double mean = 0, ss = 0;
    for (int i = 0; i < n; ++i) {
        z[i] = f(boost::math::quantile(boost::math::normal_distribution<double>(), (i + 0.5) / n));
        mean += z[i] / n;
    }
    for (double x : z) ss += (x - mean) * (x - mean) / n;
    for (double& x : z) x = (x - mean) / std::sqrt(ss);
    return z;
}

// What the search finds, by the shape of the replicates: the written
// iteration's own root; an increasing root that only the damped search
// from other starts reaches; roots that all turn back inside the range;
// no root at all.
TEST(DuramixTransforms, NormalisingQuadraticSearchFindsTheIncreasingRoot)
{
    struct Case {
        const char* shape;
        std::vector<double> z;
        QuadraticSearch outcome;
    };
    std::vector<double> twoPoints(100);
    for (size_t i = 0; i < twoPoints.size(); ++i) twoPoints[i] = i % 2 ? 1.0 : -1.0;
    const Case cases[] = {
        // Cube roots of chi-square(9): close to normal.
        {"cube roots of chi-square(9)", StandardisedQuantiles(4000, [](double x) {
             return std::cbrt(boost::math::quantile(boost::math::chi_squared_distribution<double>(9),
                                                    0.5 * std::erfc(-x / std::sqrt(2.0))));
         }), QuadraticSearch::kIncreasing},
        // A long left tail: the written iteration settles on a root (b 1.47,
        // c .24) whose vertex lies at z = -3.1, inside the tail, while
        // (b .53, c -.016) increases over the whole range.
        {"left-skewed", StandardisedQuantiles(4000, [](double x) { return -std::exp(0.7 * x); }),
         QuadraticSearch::kIncreasing},
        // An exponential tail to the right: every root turns back before
        // the largest values.
        {"exponential", StandardisedQuantiles(4000, [](double x) {
             return -std::log(0.5 * std::erfc(x / std::sqrt(2.0)));
         }), QuadraticSearch::kTurnsBack},
        // Values at two points only (z^2 - 1 = 0): no quadratic gives them
        // the moments.
        {"two points", twoPoints, QuadraticSearch::kNoRoot},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shape);
        const NormalizingMoments q = ComputeNormalizingMoments(k.z);
        const double lowest = *std::min_element(k.z.begin(), k.z.end());
        const double highest = *std::max_element(k.z.begin(), k.z.end());
        const NormalizingQuadratic root = SolveNormalizingQuadratic(q, lowest, highest);
        ASSERT_EQ(root.outcome, k.outcome);
        if (root.outcome == QuadraticSearch::kNoRoot) continue;
        // A root of both equations with b > 0 ...
        const double b = root.b, c = root.c;
        const double f1 = b * c * (q.c1 - 3 * b * q.c2 - 3 * c * q.c3) + (1 - b * q.s3) * b * b + (q.m2 - c * q.m3) * c * c - 1;
        const double f2 = std::pow(b, 4) * q.k4 + std::pow(c, 4) * q.m4 + 4 * std::pow(b, 3) * c * q.c4 +
                          4 * b * std::pow(c, 3) * q.c5 + 6 * b * b * c * c * q.c6 - 3;
        EXPECT_NEAR(f1, 0.0, 1e-6);
        EXPECT_NEAR(f2, 0.0, 1e-6);
        EXPECT_GT(b, 0.0);
        // ... that increases over the range, or turns back at its vertex
        // inside it.
        const bool increasing = b + 2 * c * lowest > 0 && b + 2 * c * highest > 0;
        EXPECT_EQ(increasing, root.outcome == QuadraticSearch::kIncreasing);
        if (!increasing) {
            EXPECT_NEAR(root.turn, -b / (2 * c), 1e-12);
            EXPECT_TRUE(root.turn > lowest && root.turn < highest);
        }
    }
    double pb = 0, pc = 0, pd = 0;
    EXPECT_FALSE(SolvePowerMethodCubic(0, -3.0, &pb, &pc, &pd));
}

// Without a usable power cubic T* is the chi-square quantile of Phi(y).
TEST(DuramixTransforms, QuantileTransformIsTheChiSquareQuantileOfPhi)
{
    CDuramixRecord r;
    r.m_degreesOfFreedom = 7;
    r.m_cubeRootMean = 2.0;
    r.m_cubeRootSd = 0.5;
    r.m_normalizingB = 1.0;  // y = z
    r.m_quantileTransform = 1;
    const boost::math::chi_squared_distribution<double> chi(7);
    for (double t : {0.5, 8.0, 30.0, 400.0}) {
        const double z = (std::cbrt(t) - 2.0) / 0.5;
        const double upperTail = 0.5 * std::erfc(z / std::sqrt(2.0));  // 1 - Phi(z)
        const double expected = boost::math::quantile(boost::math::complement(chi, upperTail));
        EXPECT_NEAR(DuramixCorrectedStatistic(r, t), expected, 1e-6 * expected) << t;
    }
    EXPECT_TRUE(std::isfinite(DuramixCorrectedStatistic(r, 1e9)));
}

// ---------------------------------------------------------------------------
// Runs.

// The run fills every field its section prints with the shared index
// definitions applied to T*, and the replicates of an independent
// simulation from the same model, mapped by the run's transform, have the
// mean and variance of chi-square(df).
TEST_F(DuramixTest, UlsRunGivesChiSquareDistributedCorrectedStatistic)
{
    const Matriz* loadings = OneFactorLoadings();
    const int n = 300;
    Solution sol = FitUls(SimulateData(loadings, n), 1);
    // The population is simulated from the known model, so that the run's
    // replicates and the fresh samples below share one law. (From the
    // sample's loadings the reference moves with their sampling error: a
    // few per cent in T at this size.)
    sol.input.loadings = loadings;
    CDuramixRecord r = SmallRecord(200, 20000);
    ASSERT_EQ(RunDuramixEfa(sol.input, &r), 1);
    EXPECT_EQ(r.m_failure, DuramixFailure::kNone);
    const int df = 9;
    EXPECT_EQ(r.m_degreesOfFreedom, df);
    EXPECT_EQ(r.m_degreesOfFreedomEfa, df);
    EXPECT_EQ(r.m_populationSize, kDuramixPopulationSize);
    EXPECT_EQ(r.m_normalizingA, -r.m_normalizingC);
    EXPECT_EQ(r.m_powerA, -r.m_powerC);
    EXPECT_EQ(r.m_quantileTransform, 0);
    EXPECT_NEAR(r.m_chiSquare, MinimumFitFunctionChiSquare(sol.s, sol.reproduced, n), 1e-9);
    EXPECT_DOUBLE_EQ(r.m_correctedChiSquare, DuramixCorrectedStatistic(r, r.m_chiSquare));
    const ChiSquareFit fit =
        ComputeChiSquareFit(r.m_correctedChiSquare, df, IndependenceChiSquare(sol.s, n), 15, n, 12);
    EXPECT_DOUBLE_EQ(r.m_cfi, fit.cfi);
    EXPECT_DOUBLE_EQ(r.m_nnfi, fit.nnfi);
    EXPECT_DOUBLE_EQ(r.m_rmsea, fit.rmsea);
    EXPECT_DOUBLE_EQ(r.m_bic, fit.bic);
    EXPECT_DOUBLE_EQ(r.m_approximateFitP, fit.closeFitP);
    EXPECT_TRUE(r.m_closeFitP > 0.0 && r.m_closeFitP <= 1.0);
    EXPECT_TRUE(r.m_beta > 0.0 && r.m_beta <= 1.0);

    // The report: the fit section, then the close-fit test and power.
    r.m_succeeded = 1;
    const std::string text = CaptureReport(
        [&](ReportStream* report) { WriteDuramixEfaSections(r, false, 95, 0, kUls, nullptr, report); });
    const size_t fitSection = text.find("ROBUST GOODNESS OF FIT STATISTICS AFTER DURAMIX CORRECTION\n");
    const size_t closeFit = text.find("CLOSE-FIT TEST AND POWER ANALYSIS RESULTS AFTER DURAMIX CORRECTION\n");
    EXPECT_EQ(fitSection, 0u);
    EXPECT_NE(closeFit, std::string::npos);
    EXPECT_NE(text.find("   H1: RMSEA = 0.08\n", closeFit), std::string::npos);

    // Fresh samples of the model, refitted and mapped.
    const int samples = 300;
    double sum = 0, sumSq = 0;
    for (int b = 0; b < samples; ++b) {
        MatrixScope scope;
        Solution rep = FitUls(SimulateData(loadings, n), 1);
        const double t = DuramixCorrectedStatistic(r, MinimumFitFunctionChiSquare(rep.s, rep.reproduced, n));
        sum += t;
        sumSq += t * t;
    }
    const double mean = sum / samples;
    const double variance = sumSq / samples - mean * mean;
    // Four standard errors of a mean of chi-square(9) values (variance 18),
    // widened by the run's own error of 200 replicates; the variance's
    // standard error is sqrt((mu4 - sigma^4)/n) with mu4 = 12 df (df + 4).
    EXPECT_NEAR(mean, df, 4.0 * std::sqrt(2.0 * df * (1.0 / samples + 1.0 / 200)));
    const double varianceSe = std::sqrt((12.0 * df * (df + 4) - 4.0 * df * df) * (1.0 / samples + 1.0 / 200));
    EXPECT_NEAR(variance, 2.0 * df, 4.0 * varianceSe);
}

// The close-fit P and power against the noncentral chi-square: four
// binomial standard errors of the simulated shares.
TEST_F(DuramixTest, CloseFitAndPowerMatchTheNoncentralChiSquare)
{
    struct Case {
        int df, n;
        double t, alpha;
    };
    const Case cases[] = {{9, 300, 14.0, .05}, {1, 200, 3.0, .10}, {40, 500, 61.0, .01}};
    constexpr int kDraws = 100000;
    for (const Case& c : cases) {
        CDuramixRecord r = SmallRecord(100, kDraws);
        r.m_degreesOfFreedom = c.df;
        r.m_sampleSize = c.n;
        r.m_correctedChiSquare = c.t;
        r.m_alpha = c.alpha;
        SimulateCloseFitAndPower(&r);
        const double l0 = (c.n - 1.0) * c.df * .05 * .05;
        const double l1 = (c.n - 1.0) * c.df * .08 * .08;
        const boost::math::non_central_chi_squared h0(c.df, l0), h1(c.df, l1);
        const double p = boost::math::cdf(boost::math::complement(h0, c.t));
        const double critical = boost::math::quantile(h0, 1.0 - c.alpha);
        const double beta = boost::math::cdf(boost::math::complement(h1, critical));
        EXPECT_NEAR(r.m_closeFitP, p, 4.0 * std::sqrt(p * (1 - p) / kDraws) + 1e-4) << c.df;
        // The critical value's own error moves beta by density x its SE.
        const double criticalSe = std::sqrt(c.alpha * (1 - c.alpha) / kDraws) / boost::math::pdf(h0, critical);
        EXPECT_NEAR(r.m_beta, beta, 4.0 * (std::sqrt(beta * (1 - beta) / kDraws) +
                                           boost::math::pdf(h1, critical) * criticalSe) + 1e-4)
            << c.df;
    }
}

// Every refit of the table runs: components, maximum likelihood,
// minimum rank (with its common-variance account) and MORGANA.
TEST_F(DuramixTest, EveryExtractionMethodRefitsItsReplicates)
{
    Solution sol = FitUls(SimulateData(OneFactorLoadings(), 300), 1);
    for (int code : {kPca, 3, 4, 9}) {
        SCOPED_TRACE(code);
        sol.input.extractionCode = code;
        CDuramixRecord r = SmallRecord(50, 1000);
        r.m_closeFitTest = 0;
        ASSERT_EQ(RunDuramixEfa(sol.input, &r), 1) << static_cast<int>(r.m_failure);
        EXPECT_EQ(r.m_extractionCode, code);
        EXPECT_TRUE(std::isfinite(r.m_correctedChiSquare));
        if (code == 4) {
            EXPECT_EQ(r.m_totalObservedVariance, 6);
            EXPECT_NEAR(r.m_cumulativeProportions->m_elements[5][0], 1.0, 1e-9);
            EXPECT_NEAR(r.m_unexplainedCommonVariance, r.m_totalCommonVariance - r.m_explainedCommonVariance, 1e-12);
        }
    }
}

// df = 1: the report says why DURAMIX is not there and writes the fallback
// section instead of nothing.
TEST_F(DuramixTest, OneDegreeOfFreedomWritesWarningAndFallback)
{
    Solution sol = FitUls(SimulateData(TwoFactorLoadings(), 200), 2);
    CDuramixRecord r = SmallRecord(200, 1000);
    r.m_succeeded = RunDuramixEfa(sol.input, &r);
    EXPECT_EQ(r.m_succeeded, 0);
    EXPECT_EQ(r.m_degreesOfFreedom, 1);
    EXPECT_EQ(r.m_failure, DuramixFailure::kTooFewDegreesOfFreedom);
    const std::string text = CaptureReport([&](ReportStream* report) {
        WriteDuramixEfaSections(r, false, 95, 0, kUls, [](ReportStream* s) { std::fprintf(*s, "ROBUST SECTION\n"); },
                                report);
    });
    EXPECT_EQ(text,
              "WARNING: DURAMIX needs a model with at least 2 degrees of freedom; this model has 1. The\n"
              "         simulated reference distribution of the chi-square cannot be estimated.\n"
              "         The goodness-of-fit statistics without the DURAMIX correction follow.\n\n"
              "ROBUST SECTION\n");
}

// A replicate whose polychoric matrix cannot be estimated (an item constant
// in the sample) is rejected, never refitted; when every replicate is, the
// run stops at the rejection limit and the report says so.
TEST_F(DuramixTest, RejectedPolychoricReplicatesReachTheLimit)
{
    Solution sol = FitUls(SimulateData(OneFactorLoadings(), 200), 1);
    sol.input.matrixType = 3;
    // Two categories per item; the first item's threshold lies above every
    // population value, so that item is constant in every sample.
    sol.input.thresholds = MakeMatrix({{50.0}, {0.0}, {0.0}, {0.0}, {0.0}, {0.0}});
    sol.input.minima = Matriz::Filled(6, 1, 1.0);
    sol.input.maxima = Matriz::Filled(6, 1, 2.0);
    CDuramixRecord r = SmallRecord(80, 1000);
    r.m_succeeded = RunDuramixEfa(sol.input, &r);
    EXPECT_EQ(r.m_succeeded, 0);
    EXPECT_EQ(r.m_failure, DuramixFailure::kRejectionLimit);
    EXPECT_EQ(r.m_rejections, DuramixRejectionLimit(80) + 1);
    const std::string text = CaptureReport(
        [&](ReportStream* report) { WriteDuramixEfaSections(r, false, 95, 0, kUls, nullptr, report); });
    EXPECT_EQ(text.rfind("WARNING: DURAMIX could not estimate the reference distribution", 0), 0u) << text;
}

TEST(DuramixRejections, LimitScalesWithTheReplicates)
{
    EXPECT_EQ(DuramixRejectionLimit(4000), 100);
    EXPECT_EQ(DuramixRejectionLimit(8000), 200);
    EXPECT_EQ(DuramixRejectionLimit(1000), 25);
    EXPECT_EQ(DuramixRejectionLimit(50), 10);
}

// Heywood rows (communalities of 1 and above) whose L L' is not a
// correlation matrix: two identical rows of communality 1 (singular), and
// two rows whose implied correlation exceeds 1. The population matrix has no
// Cholesky factor; it is ridge-smoothed, the run succeeds and the section
// says so.
TEST_F(DuramixTest, PopulationWithoutCholeskyFactorIsSmoothed)
{
    struct Case {
        Matriz* model;     // the data's loadings
        Matriz* solution;  // the Heywood solution handed to the runner
    };
    const Case cases[] = {
        {OneFactorLoadings(), MakeMatrix({{1.0}, {1.0}, {.7}, {.6}, {.6}, {.5}})},
        {MakeMatrix({{.8, 0}, {.7, 0}, {.7, 0}, {.6, 0}, {0, .6}, {0, .5}, {.1, .6}}),
         MakeMatrix({{1.0, .3}, {1.0, .3}, {.7, 0}, {.6, 0}, {0, .6}, {0, .5}, {.1, .6}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solution->m_cols);
        Solution sol = FitUls(SimulateData(c.model, 200), c.model->m_cols);
        sol.input.loadings = c.solution;
        CDuramixRecord r = SmallRecord(60, 1000);
        r.m_closeFitTest = 0;
        r.m_succeeded = RunDuramixEfa(sol.input, &r);
        EXPECT_EQ(r.m_succeeded, 1);
        EXPECT_EQ(r.m_populationSmoothed, 1);
        EXPECT_TRUE(std::isfinite(r.m_correctedChiSquare));
        const std::string text = CaptureReport(
            [&](ReportStream* report) { WriteDuramixEfaSections(r, false, 95, 0, kUls, nullptr, report); });
        EXPECT_NE(text.find("ridge-smoothed"), std::string::npos);
    }
}

// Inputs the runner cannot simulate fail visibly.
TEST_F(DuramixTest, InputsWithoutAReferenceDistributionFail)
{
    Solution sol = FitUls(SimulateData(OneFactorLoadings(), 200), 1);
    CDuramixRecord r = SmallRecord(50, 1000);
    DuramixEfaInput user = sol.input;
    user.matrixType = kUserMatrix;
    EXPECT_EQ(RunDuramixEfa(user, &r), 0);
    EXPECT_EQ(r.m_failure, DuramixFailure::kNoReplicateDispersion);
    DuramixEfaInput saturated = sol.input;
    saturated.loadings = Matriz::Filled(6, 3, .5);  // df = 0
    EXPECT_EQ(RunDuramixEfa(saturated, &r), 0);
    EXPECT_EQ(r.m_failure, DuramixFailure::kTooFewDegreesOfFreedom);
}

// A bootstrap run: T* is never below the lower 5 % point, every interval
// exists and the section prints them.
TEST_F(DuramixTest, BootstrapRunFillsIntervals)
{
    const int n = 250;
    const Matriz* data = SimulateData(OneFactorLoadings(), n);
    Solution sol = FitUls(data, 1);
    std::vector<DuramixResample> set;
    for (int b = 0; b < 40; ++b) {
        Solution rep = FitUls(data->BootstrapRows(), 1);
        set.push_back({rep.s, rep.reproduced, rep.fitted});
    }
    CDuramixRecord r = SmallRecord(100, 5000);
    r.m_succeeded = RunDuramixEfaBootstrap(sol.input, 90, set, &r);
    ASSERT_EQ(r.m_succeeded, 1);
    EXPECT_GE(r.m_correctedChiSquare, ChiSquareCriticalSearch(9, 18, .95));
    for (auto [lo, hi] : {std::pair{r.m_rmseaLower, r.m_rmseaUpper}, {r.m_cfiLower, r.m_cfiUpper},
                          {r.m_bicLower, r.m_bicUpper}, {r.m_gfiLower, r.m_gfiUpper}}) {
        EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
        EXPECT_LE(lo, hi);
    }
    const std::string text = CaptureReport(
        [&](ReportStream* report) { WriteDuramixEfaSections(r, true, 90, 0, kUls, nullptr, report); });
    EXPECT_NE(text.find("; Bootstrap  90% confidence interval = ("), std::string::npos);
    EXPECT_NE(text.find("CLOSE-FIT TEST AND POWER ANALYSIS RESULTS AFTER DURAMIX CORRECTION"), std::string::npos);

    // Ten samples at 95 %: k = 0, and the upper bound is the largest
    // replicate, not a read past the end.
    const std::vector<DuramixResample> few(set.begin(), set.begin() + 10);
    CDuramixRecord small = SmallRecord(60, 1000);
    small.m_closeFitTest = 0;
    ASSERT_EQ(RunDuramixEfaBootstrap(sol.input, 95, few, &small), 1);
    double largestBic = -INFINITY;
    for (const DuramixResample& b : few) {
        const double t = DuramixCorrectedStatistic(small, MinimumFitFunctionChiSquare(b.dispersion, b.reproduced, n));
        const double floored = std::max(t, ChiSquareCriticalSearch(9, 18, .95));
        largestBic = std::max(largestBic, BayesianInformationCriterion(floored, 12, n));
    }
    EXPECT_DOUBLE_EQ(small.m_bicUpper, largestBic);
}

// A confirmatory run with a stand-in for the pattern rotation (the
// replicate's loadings as they are, uncorrelated factors and residuals):
// the fit statistic is then the exploratory one, and the confirmatory
// indices follow from T*.
TEST_F(DuramixTest, ConfirmatoryRunWithRotationStandIn)
{
    const int n = 300;
    Solution sol = FitUls(SimulateData(OneFactorLoadings(), n), 1);
    int rotations = 0;
    DuramixCfaInput in;
    in.loadings = sol.loadings;
    in.phi = Matriz::Identity(1);
    in.theta = Matriz::Identity(6);
    in.dispersion = sol.s;
    in.fitted = sol.reproduced;
    in.sampleSize = n;
    in.numParameters = 12;
    in.degreesOfFreedom = 9;
    in.rotation = [&](const Matriz* l, const Matriz*, Matriz** lOut, Matriz** phiOut, Matriz** thetaOut) {
        ++rotations;
        l->CopyTo(lOut);
        Matriz::Identity(1)->CopyTo(phiOut);
        Matriz::Identity(6)->CopyTo(thetaOut);
        return true;
    };
    CDuramixRecord r = SmallRecord(80, 2000);
    r.m_succeeded = RunDuramixCfa(in, &r);
    ASSERT_EQ(r.m_succeeded, 1) << static_cast<int>(r.m_failure);
    EXPECT_EQ(rotations, 80 + r.m_rejections);
    EXPECT_EQ(r.m_extractionCode, 9);
    EXPECT_GT(r.m_statisticMean, 0.0);
    EXPECT_GT(r.m_statisticSd, 0.0);
    EXPECT_NEAR(r.m_chiSquare, MinimumFitFunctionChiSquare(sol.s, sol.reproduced, n), 1e-9);
    EXPECT_DOUBLE_EQ(r.m_gfi, std::min(1.0, 6.0 / (6.0 + 2.0 * 9 * r.m_rmsea * r.m_rmsea)));
    EXPECT_EQ(r.m_gfiOffDiagonal, 0.0);
    EXPECT_EQ(r.m_agfiOffDiagonal, 0.0);

    // Without a rotation every replicate is rejected.
    in.rotation = nullptr;
    CDuramixRecord none = SmallRecord(80, 2000);
    EXPECT_EQ(RunDuramixCfa(in, &none), 0);
    EXPECT_EQ(none.m_failure, DuramixFailure::kRejectionLimit);
}

// ---------------------------------------------------------------------------
// Sections, against text laid out by hand from the formats (gen_duramix.py).

CDuramixRecord FilledRecord()
{
    CDuramixRecord r;
    r.m_succeeded = 1;
    r.m_extractionCode = kUls;
    r.m_numVariables = 4;
    r.m_numFactors = 1;
    r.m_sampleSize = 300;
    r.m_degreesOfFreedom = 2;
    r.m_chiSquare = 3.5;
    r.m_chiSquareP = 0.173774;
    r.m_correctedChiSquare = 2.75;
    r.m_correctedChiSquareP = 0.252840;
    r.m_nullChiSquare = 410.25;
    r.m_nullDegreesOfFreedom = 6;
    r.m_rmsea = 0.0353;
    r.m_ncp = 1.495;
    r.m_approximateFitP = 0.6543;
    r.m_nnfi = 0.9951;
    r.m_cfi = 0.9984;
    r.m_bic = 48.3652;
    r.m_gfi = 0.9991;
    r.m_agfi = 0.9973;
    r.m_gfiOffDiagonal = 0.9912;
    r.m_agfiOffDiagonal = 0.9736;
    r.m_eigenvalues = MakeMatrix({{2.1}, {0.25}, {-0.05}, {-0.125}});
    r.m_eigenvalueProportions = MakeMatrix({{0.9}, {0.1}, {0.02}, {-0.02}});
    r.m_cumulativeProportions = MakeMatrix({{0.9}, {1.0}, {1.02}, {1.0}});
    r.m_totalObservedVariance = 4;
    r.m_totalCommonVariance = 2.175;
    r.m_explainedCommonVariance = 1.95;
    r.m_unexplainedCommonVariance = 0.225;
    r.m_explainedPercentage = 89.655;
    r.m_alpha = 0.05;
    r.m_closeFitP = 0.7125;
    r.m_beta = 0.4567;
    // Intervals: RMSEA's lower bound below 0, CFI's above 1 after
    // adjustment, BIC's excluding its estimate.
    r.m_rmseaLower = -0.01, r.m_rmseaUpper = 0.08;
    r.m_cfiLower = 0.99, r.m_cfiUpper = 1.02;
    r.m_nnfiLower = 0.97, r.m_nnfiUpper = 1.01;
    r.m_bicLower = 50.0, r.m_bicUpper = 60.0;
    r.m_gfiLower = 0.99, r.m_gfiUpper = 1.0;
    r.m_agfiLower = 0.98, r.m_agfiUpper = 1.0;
    r.m_gfiOffDiagonalLower = 0.98, r.m_gfiOffDiagonalUpper = 0.995;
    r.m_agfiOffDiagonalLower = 0.95, r.m_agfiOffDiagonalUpper = 0.99;
    return r;
}

TEST_F(DuramixTest, SectionsMatchTheGoldenText)
{
    CDuramixRecord r = FilledRecord();
    const auto capture = [](auto write) { return CaptureReport(write); };
    EXPECT_EQ(capture([&](ReportStream* s) { WriteDuramixEfaSections(r, false, 95, 0, kUls, nullptr, s); }),
              ReadFixture("fit/fixtures/golden_duramix_efa.txt"));
    EXPECT_EQ(capture([&](ReportStream* s) { CDuramixRecord::WriteEfaFitBootstrap(r, 95, 0, kUls, s); }),
              ReadFixture("fit/fixtures/golden_duramix_efa_bootstrap.txt"));
    CDuramixRecord mrfa = r;
    mrfa.m_extractionCode = 4;
    EXPECT_EQ(capture([&](ReportStream* s) { CDuramixRecord::WriteEfaFit(mrfa, 0, 4, s); }),
              ReadFixture("fit/fixtures/golden_duramix_mrfa.txt"));
    CDuramixRecord pca = r;
    pca.m_extractionCode = kPca;
    pca.m_beta = 0.995;
    EXPECT_EQ(capture([&](ReportStream* s) {
                  CDuramixRecord::WriteEfaFit(pca, 0, kPca, s);
                  CDuramixRecord::WriteCloseFitAndPower(pca, s);
              }),
              ReadFixture("fit/fixtures/golden_duramix_pca.txt"));
    EXPECT_EQ(capture([&](ReportStream* s) {
                  CDuramixRecord::WriteCfaFit(r, s);
                  CDuramixRecord::WriteCfaFitBootstrap(r, 90, s);
              }),
              ReadFixture("fit/fixtures/golden_duramix_cfa.txt"));
}

// AdjustIntervalToEstimate, case by case.
TEST(DuramixIntervals, AdjustIntervalToEstimate)
{
    struct Case {
        double estimate, lower, upper, wantLower, wantUpper;
    };
    const double inf = INFINITY;
    const Case cases[] = {
        {0.5, 0.4, 0.6, 0.4, 0.6},    // strictly inside: unchanged
        {0.3, 0.4, 0.6, 0.28, 0.48},  // below: lower = estimate - width/10
        {0.7, 0.4, 0.6, 0.52, 0.72},  // above: upper = estimate + width/10
        {0.6, 0.4, 0.6, 0.42, 0.62},  // at the upper bound
        {0.4, 0.4, 0.6, 0.22, 0.42},  // at the lower bound
        {0.5, 0.5, 0.5, 0.5, 0.5},    // zero width on the estimate
        {0.5, 0.7, 0.7, 0.5, 0.5},    // zero width away from it
        {0.5, -inf, NAN, 0.5, 0.5},   // bounds that are not numbers
    };
    for (const Case& c : cases) {
        double lo = 0, hi = 0;
        AdjustIntervalToEstimate(c.estimate, c.lower, c.upper, &lo, &hi);
        EXPECT_NEAR(lo, c.wantLower, 1e-12) << c.estimate << " " << c.lower << " " << c.upper;
        EXPECT_NEAR(hi, c.wantUpper, 1e-12) << c.estimate << " " << c.lower << " " << c.upper;
    }
}

}  // namespace
