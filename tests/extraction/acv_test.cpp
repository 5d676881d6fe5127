#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "extraction/acv.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/extraction/acv_testing.h"
#include "tests/support/matrix_testing.h"

using acv_testing::MomentFormElement;
using acv_testing::NormalTheoryAcv;
using acv_testing::SampleCorrelations;
using acv_testing::SimulateFactorData;
using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

using AsymptoticCovariance = ArenaTest;

namespace {

// Sums of a few hundred products of order-one terms.
constexpr double kRoundingTolerance = 1e-10;

int PairCount(int p) { return p * (p - 1) / 2; }

// mu_abcd = mean of z_a z_b z_c z_d over the rows of the z scores.
struct FourthMoments {
    explicit FourthMoments(const Matriz* x) : n(x->m_rows), p(x->m_cols), z(n, std::vector<double>(p))
    {
        for (int v = 0; v < p; ++v) {
            double mean = 0.0, ss = 0.0;
            for (int r = 0; r < n; ++r) mean += x->m_elements[r][v] / n;
            for (int r = 0; r < n; ++r) ss += std::pow(x->m_elements[r][v] - mean, 2) / n;
            for (int r = 0; r < n; ++r) z[r][v] = (x->m_elements[r][v] - mean) / std::sqrt(ss);
        }
    }
    double operator()(int a, int b, int c, int d) const
    {
        double s = 0.0;
        for (int r = 0; r < n; ++r) s += z[r][a] * z[r][b] * z[r][c] * z[r][d];
        return s / n;
    }
    int n, p;
    std::vector<std::vector<double>> z;
};

const std::vector<std::vector<double>> kThreeItems = {{0.8}, {0.6}, {0.4}};

}  // namespace

TEST_F(AsymptoticCovariance, PairIndexReadsTheLowerTriangleRowByRow)
{
    const struct {
        int p;
        std::vector<std::pair<int, int>> rows;
    } cases[] = {
        {2, {{0, 1}}},
        {3, {{0, 1}, {0, 2}, {1, 2}}},
        {4, {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}},
    };
    for (const auto& c : cases) {
        Matriz* index = Matriz::Filled(PairCount(c.p), 2, 0.0);
        FillCorrelationPairIndex(index);
        for (int k = 0; k < index->m_rows; ++k) {
            EXPECT_EQ(index->m_elements[k][0], c.rows[k].first) << "p " << c.p << " row " << k;
            EXPECT_EQ(index->m_elements[k][1], c.rows[k].second) << "p " << c.p << " row " << k;
            EXPECT_EQ(FindCorrelationPair(index, c.rows[k].second, c.rows[k].first), k);
        }
        EXPECT_EQ(FindCorrelationPair(index, 1, 1), -1);
        EXPECT_EQ(FindCorrelationPair(index, 0, c.p), -1);
    }
}

TEST_F(AsymptoticCovariance, BootstrapIsNTimesTheCovarianceOfTheSampleCorrelations)
{
    // Identical samples: nothing varies.
    Matriz* r = MakeMatrix({{1, .3, .2}, {.3, 1, .5}, {.2, .5, 1}});
    const Matriz* same[] = {r, r, r};
    Matriz* index = Matriz::Filled(3, 2, 0.0);
    EXPECT_TRUE(MatricesNear(EstimateAcvBootstrap(same, 3, 200, &index), Matriz::Zeros(3, 3), 0.0));

    // Two samples that differ in r01 by .2 and in r12 by -.4: with divisor B
    // the variances are .01 and .04 and their covariance -.02, times n = 100;
    // r02 does not move. Only the lower triangles are read.
    Matriz* a = MakeMatrix({{1, 9, 9}, {.1, 1, 9}, {.2, .7, 1}});
    Matriz* b = MakeMatrix({{1, 9, 9}, {.3, 1, 9}, {.2, .3, 1}});
    const Matriz* two[] = {a, b};
    Matriz* expected = MakeMatrix({{1, 0, -2}, {0, 0, 0}, {-2, 0, 4}});
    EXPECT_TRUE(MatricesNear(EstimateAcvBootstrap(two, 2, 100, &index), expected, kRoundingTolerance));
    EXPECT_EQ(index->m_elements[2][0], 1);
    EXPECT_EQ(index->m_elements[2][1], 2);
}

TEST_F(AsymptoticCovariance, PearsonEqualsTheFourthMomentForm)
{
    // Skewed data, and an analysed matrix that is not the sample correlation
    // matrix (as after smoothing): the r of the formula are R's.
    SeedRandom(11);
    const int p = 4;
    Matriz* x = SimulateFactorData(60, {{.7}, {.6}, {.5}, {.4}}, true);
    Matriz* r = SampleCorrelations(x);
    for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b)
            if (a != b) r->m_elements[a][b] *= 0.9;
    Matriz* index = Matriz::Filled(PairCount(p), 2, 0.0);
    Matriz* acv = EstimateAcvPearson(x, r, &index);

    const FourthMoments mu(x);
    Matriz* expected = Matriz::Filled(PairCount(p), PairCount(p), 0.0);
    for (int e = 0; e < PairCount(p); ++e)
        for (int f = 0; f < PairCount(p); ++f) {
            const int i = index->m_elements[e][0], j = index->m_elements[e][1];
            const int k = index->m_elements[f][0], l = index->m_elements[f][1];
            expected->m_elements[e][f] = MomentFormElement(mu, r, i, j, k, l);
        }
    EXPECT_TRUE(MatricesNear(acv, expected, kRoundingTolerance));

    // Covariances in the analysed matrix give the ACV of the correlations.
    Matriz* covariances = r->Copy();
    const double scale[] = {2.0, 0.5, 3.0, 1.0};
    for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b) covariances->m_elements[a][b] *= scale[a] * scale[b];
    EXPECT_TRUE(MatricesNear(EstimateAcvPearson(x, covariances, &index), acv, kRoundingTolerance));
}

TEST_F(AsymptoticCovariance, PearsonMatchesNormalTheoryForNormalData)
{
    // Under normality mu_abcd = r_ab r_cd + r_ac r_bd + r_ad r_bc, which gives
    // the classical asymptotic covariances of correlations, (1 - r^2)^2 on the
    // diagonal. With 20,000 cases the fourth moments are within about .02.
    constexpr double kSamplingTolerance = 0.05;
    SeedRandom(5);
    Matriz* x = SimulateFactorData(20000, kThreeItems, false);
    Matriz* population = MakeMatrix({{1, .48, .32}, {.48, 1, .24}, {.32, .24, 1}});
    Matriz* index = Matriz::Filled(3, 2, 0.0);
    Matriz* acv = EstimateAcvPearson(x, population, &index);
    Matriz* normal = NormalTheoryAcv(population, index);
    EXPECT_TRUE(MatricesNear(acv, normal, kSamplingTolerance));
    for (int e = 0; e < 3; ++e) {
        const double r = population->m_elements[static_cast<int>(index->m_elements[e][0])][static_cast<int>(index->m_elements[e][1])];
        EXPECT_NEAR(normal->m_elements[e][e], std::pow(1 - r * r, 2), kRoundingTolerance);
    }
}

TEST_F(AsymptoticCovariance, PearsonAgreesWithTheBootstrapOnSkewedData)
{
    // The analytic estimate without a normality assumption against the
    // bootstrap ACV of the same skewed sample (400 cases, 400 resamples):
    // the bootstrap variances carry a relative error of about sqrt(2/B), 7%.
    constexpr int kCases = 400;
    constexpr int kResamples = 400;
    constexpr double kRelativeTolerance = 0.2;
    SeedRandom(23);
    Matriz* x = SimulateFactorData(kCases, kThreeItems, true);
    Matriz* index = Matriz::Filled(3, 2, 0.0);
    Matriz* analytic = EstimateAcvPearson(x, SampleCorrelations(x), &index);
    std::vector<const Matriz*> samples;
    for (int b = 0; b < kResamples; ++b) samples.push_back(SampleCorrelations(x->BootstrapRows()));
    Matriz* bootstrap = EstimateAcvBootstrap(samples.data(), kResamples, kCases, &index);
    double largest = 0.0;
    for (int e = 0; e < 3; ++e) largest = std::max(largest, analytic->m_elements[e][e]);
    EXPECT_TRUE(MatricesNear(bootstrap, analytic, kRelativeTolerance * largest));
    // The data are skewed enough for the normal-theory value to be far off,
    // so a form that ignored the fourth moments would fail above.
    const double r01 = SampleCorrelations(x)->m_elements[0][1];
    EXPECT_GT(analytic->m_elements[0][0], 1.3 * std::pow(1 - r01 * r01, 2));
}
