#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "extraction/acv.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

using PolychoricAcv = ArenaTest;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// An independent two-step polychoric estimator for the checks: thresholds
// from the marginal proportions (exact normal quantiles), then rho by Fisher
// scoring on the multinomial likelihood of the K x K table, with true
// infinite outer bounds.
struct TwoStepEstimate {
    std::vector<double> alpha;
    std::vector<double> beta;
    double rho = 0.0;
};

double CellCorner(double x, double y, double rho)
{
    return BivariateNormalUpperOrthant(-x, -y, rho);  // P(X <= x, Y <= y)
}

double DensityCorner(double x, double y, double rho)
{
    if (std::isinf(x) || std::isinf(y)) return 0.0;
    const double s2 = 1 - rho * rho;
    return std::exp(-(x * x + y * y - 2 * rho * x * y) / (2 * s2)) / (2 * M_PI * std::sqrt(s2));
}

std::vector<double> WithInfinities(const std::vector<double>& inner)
{
    std::vector<double> b = {-kInfinity};
    b.insert(b.end(), inner.begin(), inner.end());
    b.push_back(kInfinity);
    return b;
}

// Cell probabilities (row-major, first variable's categories as rows) and,
// when given, their derivatives in rho.
std::vector<double> Cells(const std::vector<double>& alpha, const std::vector<double>& beta, double rho,
                          std::vector<double>* derivatives = nullptr)
{
    const std::vector<double> a = WithInfinities(alpha), b = WithInfinities(beta);
    const int ka = static_cast<int>(a.size()) - 1, kb = static_cast<int>(b.size()) - 1;
    std::vector<double> pi(ka * kb);
    if (derivatives) derivatives->assign(ka * kb, 0.0);
    for (int i = 0; i < ka; ++i)
        for (int j = 0; j < kb; ++j) {
            pi[i * kb + j] = CellCorner(a[i + 1], b[j + 1], rho) - CellCorner(a[i + 1], b[j], rho) -
                             CellCorner(a[i], b[j + 1], rho) + CellCorner(a[i], b[j], rho);
            if (derivatives)
                (*derivatives)[i * kb + j] = DensityCorner(a[i + 1], b[j + 1], rho) - DensityCorner(a[i + 1], b[j], rho) -
                                             DensityCorner(a[i], b[j + 1], rho) + DensityCorner(a[i], b[j], rho);
        }
    return pi;
}

TwoStepEstimate EstimateTwoStep(const std::vector<double>& table, int k)
{
    const boost::math::normal normal;
    TwoStepEstimate e;
    double rowSum = 0, colSum = 0;
    for (int t = 0; t < k - 1; ++t) {
        for (int j = 0; j < k; ++j) rowSum += table[t * k + j];
        for (int i = 0; i < k; ++i) colSum += table[i * k + t];
        e.alpha.push_back(boost::math::quantile(normal, rowSum));
        e.beta.push_back(boost::math::quantile(normal, colSum));
    }
    constexpr int kScoringSteps = 100;
    constexpr double kStepTolerance = 1e-14;
    for (int it = 0; it < kScoringSteps; ++it) {
        std::vector<double> dpi;
        const std::vector<double> pi = Cells(e.alpha, e.beta, e.rho, &dpi);
        double score = 0, information = 0;
        for (size_t c = 0; c < pi.size(); ++c) {
            score += table[c] * dpi[c] / pi[c];
            information += dpi[c] * dpi[c] / pi[c];
        }
        // Fisher steps from 0 can overshoot towards +-1 on strong
        // correlations; a step of at most .1 keeps them inside.
        const double step = std::clamp(score / information, -0.1, 0.1);
        e.rho = std::clamp(e.rho + step, -0.99, 0.99);
        if (std::fabs(step) < kStepTolerance) break;
    }
    return e;
}

Matriz* RowOf(const std::vector<double>& v)
{
    Matriz* m = Matriz::Filled(1, static_cast<int>(v.size()), 0.0);
    for (size_t i = 0; i < v.size(); ++i) m->m_elements[0][i] = v[i];
    return m;
}

// n x p codes 1..K of a p-variate normal with all correlations rho, cut at
// each variable's thresholds.
Matriz* SimulateOrdinal(int n, double rho, const std::vector<std::vector<double>>& thresholds)
{
    const int p = static_cast<int>(thresholds.size());
    Matriz* f = Matriz::RandomNormal(n, 1);
    Matriz* e = Matriz::RandomNormal(n, p);
    Matriz* x = Matriz::Filled(n, p, 0.0);
    for (int r = 0; r < n; ++r)
        for (int v = 0; v < p; ++v) {
            const double z = std::sqrt(rho) * f->m_elements[r][0] + std::sqrt(1 - rho) * e->m_elements[r][v];
            int code = 1;
            for (double t : thresholds[v]) code += z > t ? 1 : 0;
            x->m_elements[r][v] = code;
        }
    return x;
}

// Two-step estimates of every pair of an n x p code matrix (codes 1..k).
struct SampleEstimates {
    Matriz* r;
    std::vector<std::vector<double>> thresholds;
};

SampleEstimates EstimateAll(const Matriz* x, int k)
{
    const int p = x->m_cols, n = x->m_rows;
    SampleEstimates s{Matriz::Identity(p), std::vector<std::vector<double>>(p)};
    for (int i = 0; i < p; ++i)
        for (int j = i + 1; j < p; ++j) {
            std::vector<double> table(k * k, 0.0);
            for (int r = 0; r < n; ++r)
                table[(static_cast<int>(x->m_elements[r][i]) - 1) * k + static_cast<int>(x->m_elements[r][j]) - 1] += 1.0 / n;
            const TwoStepEstimate e = EstimateTwoStep(table, k);
            s.r->m_elements[i][j] = s.r->m_elements[j][i] = e.rho;
            s.thresholds[i] = e.alpha;
            s.thresholds[j] = e.beta;
        }
    return s;
}

}  // namespace

TEST_F(PolychoricAcv, InfluenceIsTheDerivativeOfTheTwoStepEstimate)
{
    // The influence of a cell is the derivative of the estimate along the
    // contamination (1 - h) pi + h e_ab of the population table: central
    // differences of the independent estimator above against the centred
    // table delta - sum(delta pi). The form that adds the threshold terms
    // (2 w - delta) misses it by far.
    constexpr double kStep = 1e-4;
    // The tables use 5 for plus infinity and the program's normal
    // distribution function (about 1e-4 in z); the differences are good to
    // about 1e-7.
    constexpr double kDerivativeTolerance = 2e-3;
    constexpr double kWrongFormGap = 0.05;
    const struct {
        std::vector<double> alpha, beta;
        double rho;
    } cases[] = {
        {{-0.6, 0.3, 1.1}, {0.2, 0.9, 1.5}, 0.6},
        {{0.5}, {-0.8}, -0.4},
        {{-1.0, 0.0}, {0.4, 1.2}, 0.8},
    };
    for (const auto& c : cases) {
        MatrixScope scope;
        const int k = static_cast<int>(c.alpha.size()) + 1;
        const std::vector<double> pi = Cells(c.alpha, c.beta, c.rho);
        Matriz* delta = ComputePolychoricInfluence(RowOf(c.alpha), RowOf(c.beta), c.rho);
        Matriz* w = ComputeRhoScoreTerms(RowOf(c.alpha), RowOf(c.beta), c.rho);
        ASSERT_EQ(delta->m_rows, k);
        ASSERT_EQ(delta->m_cols, k);
        double meanDelta = 0, meanAdded = 0;
        for (int a = 0; a < k; ++a)
            for (int b = 0; b < k; ++b) {
                meanDelta += delta->m_elements[a][b] * pi[a * k + b];
                meanAdded += (2 * w->m_elements[a][b] - delta->m_elements[a][b]) * pi[a * k + b];
            }
        double worstGapOfAddedForm = 0;
        for (int a = 0; a < k; ++a)
            for (int b = 0; b < k; ++b) {
                std::vector<double> up(pi), down(pi);
                for (int cell = 0; cell < k * k; ++cell) {
                    const double mass = cell == a * k + b ? 1.0 : 0.0;
                    up[cell] = (1 - kStep) * pi[cell] + kStep * mass;
                    down[cell] = (1 + kStep) * pi[cell] - kStep * mass;
                }
                const double derivative =
                    (EstimateTwoStep(up, k).rho - EstimateTwoStep(down, k).rho) / (2 * kStep);
                EXPECT_NEAR(delta->m_elements[a][b] - meanDelta, derivative, kDerivativeTolerance)
                    << "cell " << a << "," << b << " rho " << c.rho;
                const double added = 2 * w->m_elements[a][b] - delta->m_elements[a][b] - meanAdded;
                worstGapOfAddedForm = std::max(worstGapOfAddedForm, std::fabs(added - derivative));
            }
        EXPECT_GT(worstGapOfAddedForm, kWrongFormGap) << "rho " << c.rho;
    }
}

TEST_F(PolychoricAcv, AnalyticEstimateAgreesWithTheBootstrap)
{
    // Four ordinal items (K = 4, skewed thresholds, all correlations .7),
    // 2000 cases. The bootstrap ACV of the two-step estimates (600 samples)
    // against the analytic estimate, and against the same estimate with the
    // threshold terms added. theta locates the bootstrap matrix on the line
    // from the added form (0) to the subtracted one (1), in the least-squares
    // sense; its standard error at 600 samples is about .2 (over nine seeds
    // it averaged .96, between .70 and 1.22).
    constexpr int kCases = 2000;
    constexpr int kResamples = 600;
    constexpr int kCategories = 4;
    constexpr double kThetaTolerance = 0.5;
    const std::vector<std::vector<double>> cuts = {{.5, 1, 1.5}, {.8, 1.2, 1.6}, {.2, .6, 1.4}, {1, 1.3, 1.8}};
    const int p = 4, q = 6;
    SeedRandom(77);
    Matriz* x = SimulateOrdinal(kCases, 0.7, cuts);
    const SampleEstimates sample = EstimateAll(x, kCategories);
    Matriz* thresholds = Matriz::Filled(p, kCategories - 1, 0.0);
    for (int v = 0; v < p; ++v)
        for (int t = 0; t < kCategories - 1; ++t) thresholds->m_elements[v][t] = sample.thresholds[v][t];
    Matriz* index = Matriz::Filled(q, 2, 0.0);
    int zeroCells = -1;
    Matriz* analytic = EstimateAcvPolychoric(x, sample.r, thresholds, MakeColumn({4, 4, 4, 4}),
                                             MakeColumn({1, 1, 1, 1}), &index, &zeroCells);
    ASSERT_NE(analytic, nullptr);
    EXPECT_EQ(zeroCells, 0);

    // The program's own polychoric driver gives the same estimate: its
    // thresholds have the layout the estimator reads. Its bisection stops at
    // 1e-5 in the score; the two matrices differed by 7e-6.
    constexpr double kDriverAgreement = 1e-4;
    Matriz* driverThresholds = Matriz::Filled(p, kCategories - 1, 0.0);
    Matriz* tables = Matriz::Filled(q * kCategories, kCategories, 0.0);
    Matriz* driverR = x->PolychoricWithTables(MakeColumn({1, 1, 1, 1}), MakeColumn({4, 4, 4, 4}), &driverThresholds,
                                              &tables);
    ASSERT_NE(driverR, nullptr);
    EXPECT_TRUE(MatricesNear(EstimateAcvPolychoric(x, driverR, driverThresholds, MakeColumn({4, 4, 4, 4}),
                                                   MakeColumn({1, 1, 1, 1}), &index),
                             analytic, kDriverAgreement));

    // The added form, from the same tables: delta+ = 2 w - delta.
    std::vector<std::vector<double>> u(kCases, std::vector<double>(q));
    for (int e = 0; e < q; ++e) {
        const int i = index->m_elements[e][0], j = index->m_elements[e][1];
        Matriz* ti = Matriz::Filled(1, 3, 0.0);
        Matriz* tj = Matriz::Filled(1, 3, 0.0);
        for (int t = 0; t < 3; ++t) ti->m_elements[0][t] = thresholds->m_elements[i][t], tj->m_elements[0][t] = thresholds->m_elements[j][t];
        Matriz* delta = ComputePolychoricInfluence(ti, tj, sample.r->m_elements[i][j]);
        Matriz* w = ComputeRhoScoreTerms(ti, tj, sample.r->m_elements[i][j]);
        for (int r = 0; r < kCases; ++r) {
            const int a = x->m_elements[r][i] - 1, b = x->m_elements[r][j] - 1;
            u[r][e] = 2 * w->m_elements[a][b] - delta->m_elements[a][b];
        }
    }
    Matriz* added = Matriz::Filled(q, q, 0.0);
    std::vector<double> mean(q, 0.0);
    for (int r = 0; r < kCases; ++r)
        for (int e = 0; e < q; ++e) mean[e] += u[r][e] / kCases;
    for (int r = 0; r < kCases; ++r)
        for (int e = 0; e < q; ++e)
            for (int f = 0; f < q; ++f) added->m_elements[e][f] += (u[r][e] - mean[e]) * (u[r][f] - mean[f]) / kCases;

    std::vector<const Matriz*> replicates;
    for (int b = 0; b < kResamples; ++b) replicates.push_back(EstimateAll(x->BootstrapRows(), kCategories).r);
    Matriz* bootstrap = EstimateAcvBootstrap(replicates.data(), kResamples, kCases, &index);

    double along = 0, length = 0;
    for (int e = 0; e < q; ++e)
        for (int f = 0; f < q; ++f) {
            const double d = analytic->m_elements[e][f] - added->m_elements[e][f];
            along += (bootstrap->m_elements[e][f] - added->m_elements[e][f]) * d;
            length += d * d;
        }
    const double theta = along / length;
    EXPECT_NEAR(theta, 1.0, kThetaTolerance);
}

TEST_F(PolychoricAcv, ZeroProbabilityCellsAndBadCodes)
{
    // Equal thresholds leave an empty middle category: its cells have no
    // probability and no influence, the rest stays finite.
    Matriz* alpha = MakeMatrix({{0.3, 0.3}});
    Matriz* beta = MakeMatrix({{-0.2, 0.7}});
    int zero = 0;
    Matriz* delta = ComputePolychoricInfluence(alpha, beta, 0.5, &zero);
    EXPECT_GT(zero, 0);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) EXPECT_TRUE(std::isfinite(delta->m_elements[a][b])) << a << "," << b;

    // Codes beyond the thresholds' categories, or not integers: no estimate.
    Matriz* r = MakeMatrix({{1, .3}, {.3, 1}});
    Matriz* thresholds = MakeMatrix({{0.0}, {0.1}});
    Matriz* index = Matriz::Filled(1, 2, 0.0);
    Matriz* two = MakeColumn({2, 2});
    Matriz* one = MakeColumn({1, 1});
    EXPECT_EQ(EstimateAcvPolychoric(MakeMatrix({{1, 2}, {3, 1}}), r, thresholds, two, one, &index), nullptr);
    EXPECT_EQ(EstimateAcvPolychoric(MakeMatrix({{1, 2}, {1.5, 1}}), r, thresholds, two, one, &index), nullptr);
    EXPECT_EQ(EstimateAcvPolychoric(MakeMatrix({{1, 2}, {2, 1}}), r, thresholds, MakeColumn({3, 2}), one, &index),
              nullptr);
    // A variable whose own range is narrower than the thresholds' (codes 2
    // and 3 of 1..3) keeps the common numbering: its own minimum does not
    // shift its codes onto the near-empty lowest category.
    Matriz* data = MakeMatrix({{1, 2}, {2, 3}, {3, 3}, {2, 2}, {1, 2}, {3, 3}});
    Matriz* common = MakeMatrix({{-0.5, 0.5}, {-4.75, 0.2}});
    Matriz* threes = MakeColumn({3, 3});
    Matriz* narrow = EstimateAcvPolychoric(data, r, common, threes, MakeColumn({1, 2}), &index);
    ASSERT_NE(narrow, nullptr);
    EXPECT_TRUE(std::isfinite(narrow->m_elements[0][0]));
    EXPECT_TRUE(MatricesNear(narrow, EstimateAcvPolychoric(data, r, common, threes, one, &index), 0.0));
}
