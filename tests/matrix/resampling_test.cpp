#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "matrix/resampling.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;

using Resampling = ArenaTest;

TEST_F(Resampling, BootstrapRowsCopyWholeRowsFromTheData)
{
    SeedRandom(17);
    Matriz* one = MakeMatrix({{3, 4, 5}});
    EXPECT_TRUE(kalder_testing::MatricesNear(one->BootstrapRows(), one, 0));

    Matriz* data = Matriz::Zeros(50, 2);
    for (int i = 0; i < 50; ++i) data->m_elements[i][0] = i, data->m_elements[i][1] = -i;
    Matriz* index = Matriz::Zeros(50, 1);
    Matriz* sample = data->BootstrapRowsWithIndex(&index);
    for (int i = 0; i < 50; ++i) {
        const double k = index->m_elements[i][0];
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 50);
        EXPECT_EQ(sample->m_elements[i][0], k);
        EXPECT_EQ(sample->m_elements[i][1], -k);
    }
}

TEST(RowIndexDraws, EveryRowIsEquallyLikelyBeyondTheGeneratorsRange)
{
    // 20,000 rows, 2,000,000 draws: a chi-square of 19,999 df has mean 19,999
    // and standard deviation 200; a 15-bit draw per row gives a statistic
    // near 700,000 here. Rows past 32,767 must occur too.
    SeedRandom(2024);
    const int n = 20000;
    const int draws = 2000000;
    std::vector<int> counts(n, 0);
    for (int i = 0; i < draws; ++i) ++counts[DrawRowIndex(n)];
    const double expected = static_cast<double>(draws) / n;
    double chi2 = 0;
    for (int c : counts) chi2 += (c - expected) * (c - expected) / expected;
    EXPECT_LT(std::fabs(chi2 - (n - 1)), 6 * std::sqrt(2.0 * (n - 1)));

    int largest = 0;
    for (int i = 0; i < 100000; ++i) largest = std::max(largest, DrawRowIndex(40000));
    EXPECT_GT(largest, 32767);
}

TEST_F(Resampling, BcWithEveryReplicateAboveTheEstimateCollapsesOnIt)
{
    Matriz* reps = MakeColumn({2, 3, 4, 5});
    double lo = 0, hi = 0;
    BootstrapIntervalBc(1.0, reps, 95, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 1.0);
}

TEST_F(Resampling, BcReplacesNonFiniteReplicatesAndKeepsAnIntervalThatHoldsTheEstimate)
{
    std::vector<double> values;
    for (int i = 0; i < 200; ++i) values.push_back(i / 10.0);
    values[5] = NAN;
    values[6] = INFINITY;
    Matriz* reps = MakeColumn(values);
    double lo = 0, hi = 0;
    BootstrapIntervalBc(10.0, reps, 90, &lo, &hi);
    EXPECT_EQ(reps->m_elements[5][0], 10.0);
    EXPECT_EQ(reps->m_elements[6][0], 10.0);
    EXPECT_LT(lo, 10.0);
    EXPECT_GT(hi, 10.0);
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));

    // An interval whose lower end equals the estimate already holds it and
    // is not moved.
    Matriz* flat = MakeColumn({1, 1, 1, 1, 1, 1, 1, 1, 1, 2});
    BootstrapIntervalBc(1.0, flat, 95, &lo, &hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_LE(hi, 2.0);
}

namespace {

// Bounds of the BCa interval computed independently with an exact normal
// distribution, for comparison up to one position of the sorted replicates
// (the program's normal distribution function is accurate to about 1e-4).
void ReferenceBca(std::vector<double> reps, double estimate, double a, int level, double* lo, double* hi)
{
    boost::math::normal n01;
    const int b = static_cast<int>(reps.size());
    int atOrBelow = 0;
    for (double r : reps) atOrBelow += r <= estimate;
    const double z0 = boost::math::quantile(n01, static_cast<double>(atOrBelow) / b);
    const double z = boost::math::quantile(n01, (1 - level / 100.0) / 2);
    const double pl = boost::math::cdf(n01, z0 + (z0 + z) / (1 - a * (z0 + z)));
    const double pu = boost::math::cdf(n01, z0 + (z0 - z) / (1 - a * (z0 - z)));
    std::sort(reps.begin(), reps.end());
    *lo = reps[std::clamp(static_cast<int>(std::floor(b * pl)) - 1, 0, b - 1)];
    *hi = reps[std::clamp(static_cast<int>(std::ceil(b * pu)) - 1, 0, b - 1)];
}

}  // namespace

TEST_F(Resampling, BcaOfTheMeanUsesTheSkewnessAcceleration)
{
    // Statistic: the mean. On the extended sample with case j twice the mean
    // moves by (x_j - mean) / (n + 1), so a = sum d^3 / (6 (sum d^2)^1.5)
    // with d_j = x_j - mean: the classical acceleration of the mean.
    SeedRandom(99);
    const int n = 60;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = std::exp(2.0 * DrawUniform());  // skewed data
    double mean = 0;
    for (double v : x) mean += v / n;
    std::vector<double> jack(n);
    double s2 = 0, s3 = 0;
    for (int j = 0; j < n; ++j) {
        jack[j] = (mean * n + x[j]) / (n + 1);
        const double d = x[j] - mean;
        s2 += d * d;
        s3 += d * d * d;
    }
    const double a = s3 / (6 * std::pow(s2, 1.5));
    ASSERT_GT(a, 0.01);

    const int b = 1000;
    std::vector<double> reps(b);
    for (int r = 0; r < b; ++r) {
        double m = 0;
        for (int i = 0; i < n; ++i) m += x[DrawRowIndex(n)] / n;
        reps[r] = m;
    }
    double lo = 0, hi = 0, refLo = 0, refHi = 0;
    BootstrapIntervalBca(mean, MakeColumn(reps), MakeColumn(jack), 95, &lo, &hi);
    ReferenceBca(reps, mean, a, 95, &refLo, &refHi);
    std::vector<double> sorted = reps;
    std::sort(sorted.begin(), sorted.end());
    const auto position = [&](double v) { return std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin(); };
    EXPECT_LE(std::abs(position(lo) - position(refLo)), 1);
    EXPECT_LE(std::abs(position(hi) - position(refHi)), 1);
}

TEST_F(Resampling, BcaWithoutSpreadInTheJackknifeHasNoAcceleration)
{
    std::vector<double> reps;
    for (int i = 0; i < 100; ++i) reps.push_back(i);
    double lo = 0, hi = 0, refLo = 0, refHi = 0;
    BootstrapIntervalBca(49.5, MakeColumn(reps), MakeColumn({49.5, 49.5, NAN}), 90, &lo, &hi);
    ReferenceBca(reps, 49.5, 0.0, 90, &refLo, &refHi);
    EXPECT_NEAR(lo, refLo, 1.0);
    EXPECT_NEAR(hi, refHi, 1.0);
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
}

TEST_F(Resampling, BcaWithAnExtremeAccelerationStaysFinite)
{
    // One huge influential case: a close to its bound; 1 - a (z0 - z) <= 0.
    std::vector<double> jack(20, 0.0);
    jack[0] = 1000.0;
    std::vector<double> reps;
    for (int i = 0; i < 50; ++i) reps.push_back(i - 25.0);
    double lo = 0, hi = 0;
    BootstrapIntervalBca(0.0, MakeColumn(reps), MakeColumn(jack), 95, &lo, &hi);
    EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
    EXPECT_LE(lo, hi);
}
