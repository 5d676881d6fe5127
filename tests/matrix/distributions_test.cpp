// Probabilities and quantiles against reference values computed once with R
// (tests/matrix/fixtures/make_distributions.R) or with Boost.Math, within
// the published accuracy of each approximation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <boost/math/special_functions/erf.hpp>

#include "matrix/distributions.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NormalCdf stops once the AS 111 quantile of its probability is within 1e-4
// of x; AS 111 itself is off by less than 1e-5 in z for p >= 1e-5, which
// covers |x| < 4. The probability is then off by at most this error in z
// times the largest normal density over the z interval it spans.
constexpr double kNormalCdfZError = 1e-4 + 1e-5;
// The erf approximations are accurate to about 7e-10 (largest where the
// first two forms meet at 0.47); the normal probability halves that.
constexpr double kErfTolerance = 1e-9;
constexpr double kNormalCdfByErfTolerance = 5e-10;
// Algorithm 462 sums Owen's T series to 1e-15; its result carries the error
// of the erf-based normal probabilities, a few times 5e-10.
constexpr double kBivariateTolerance = 2e-9;
// The grid's series leaves out a tail below 1e-14 and sums at most 512
// terms, each below 0.19 in magnitude; where the series would be longer
// (|r| above about 0.94) and at r = 0 the grid is the orthant routine.
constexpr double kOrthantGridTolerance = 1e-13;
constexpr double kSeriesReach = 0.93;
// AS 241 is accurate to about one part in 10^16; a few roundings.
constexpr double kAs241RelativeTolerance = 2e-15;
// Cody's gamma: near machine precision on [1, 2]; the Stirling branch
// exponentiates a sum up to ln Gamma(171.5) ~ 707, whose rounding (about
// 707 eps) becomes a relative error of the result.
constexpr double kGammaRelativeTolerance = 2e-13;
// Both sides evaluate Q(df/2, x/2) to full double precision; the prefactor
// x^a e^-x / Gamma(a) loses a few digits at large df.
constexpr double kChiSquareRelativeTolerance = 1e-12;
// Grid points of the critical search are sums of 0.1 steps.
constexpr double kGridTolerance = 1e-9;

std::vector<std::vector<double>> ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(KALDER_TEST_DATA) + "/matrix/fixtures/" + name);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v) row.push_back(v);
        rows.push_back(row);
    }
    EXPECT_FALSE(rows.empty()) << "fixture " << name << " missing or empty";
    return rows;
}

double NormalDensity(double z) { return std::exp(-z * z / 2.0) / std::sqrt(2.0 * kPi); }

double UpperNormal(double x) { return 0.5 * boost::math::erfc(x / std::sqrt(2.0)); }

double RelativeError(double value, double reference) { return std::fabs(value - reference) / std::fabs(reference); }

// AS 111 was made for single-precision work: its central form is good to a
// few 1e-9 in z, its tail form degrades towards p = 1e-6.
double As111Tolerance(double p)
{
    const double tail = std::min(p, 1.0 - p);
    if (tail >= 0.08) return 5e-9;
    if (tail >= 1e-3) return 1e-7;
    return 2e-5;
}

}  // namespace

// Includes x = -0.67445, where the next bisection midpoint would be 0.375
// against a true 0.25, and x = +-1e-5, which must leave the first midpoint.
TEST(NormalCdf, MatchesReferenceWithinBisectionTolerance)
{
    for (const auto& row : ReadFixture("normal_cdf.txt")) {
        const double x = row[0];
        const double nearEnd = std::max(0.0, std::fabs(x) - kNormalCdfZError);
        EXPECT_NEAR(NormalCdf(x), row[1], kNormalCdfZError * NormalDensity(nearEnd)) << "x = " << x;
    }
}

TEST(NormalCdf, SaturatesAndEndsOnEveryInput)
{
    EXPECT_EQ(NormalCdf(0.0), 0.5);
    EXPECT_EQ(NormalCdf(-4.0), 9.999999747378752e-06);
    EXPECT_EQ(NormalCdf(-kInf), 9.999999747378752e-06);
    EXPECT_EQ(NormalCdf(4.0), 0.99999);
    EXPECT_EQ(NormalCdf(kInf), 0.99999);
    EXPECT_TRUE(std::isnan(NormalCdf(kNaN)));
    EXPECT_NEAR(NormalCdf(1e-300), 0.5, kNormalCdfZError * NormalDensity(0.0));
}

TEST(InverseNormal, MatchesReferenceWithinAs111Accuracy)
{
    for (const auto& row : ReadFixture("normal_quantile.txt")) {
        const double p = row[0];
        if (p < 1e-6) continue;  // below the range AS 111 was built for
        EXPECT_NEAR(InverseNormal(p), row[1], As111Tolerance(p)) << "p = " << p;
    }
    EXPECT_EQ(InverseNormal(0.0), InverseNormal(1e-6));
    EXPECT_EQ(InverseNormal(1.0), InverseNormal(0.999999));
    EXPECT_EQ(InverseNormal(-0.1), 0.0);
    EXPECT_EQ(InverseNormal(1.1), 0.0);
}

TEST(InverseNormalAs241, MatchesReferenceToFullPrecision)
{
    for (const auto& row : ReadFixture("normal_quantile.txt")) {
        const double z = row[1];
        EXPECT_NEAR(InverseNormalAs241(row[0]), z, kAs241RelativeTolerance * std::max(1.0, std::fabs(z)))
            << "p = " << row[0];
    }
    EXPECT_EQ(InverseNormalAs241(0.0), -5.0);
    EXPECT_EQ(InverseNormalAs241(1.0), 5.0);
}

TEST(ErrorFunction, MatchesBoostAcrossAllFourForms)
{
    constexpr double kStep = 1e-3;
    for (int i = -6000; i <= 6000; ++i) {
        const double x = i * kStep;
        ASSERT_NEAR(ErrorFunction(x), boost::math::erf(x), kErfTolerance) << "x = " << x;
    }
    EXPECT_EQ(ErrorFunction(4.5), 1.0);
    EXPECT_EQ(ErrorFunction(-4.5), -1.0);
}

TEST(NormalCdfByErf, MatchesReference)
{
    for (const auto& row : ReadFixture("normal_cdf.txt"))
        EXPECT_NEAR(NormalCdfByErf(row[0]), row[1], kNormalCdfByErfTolerance) << "x = " << row[0];
    EXPECT_EQ(NormalCdfByErf(-13.0), 0.0);
    EXPECT_EQ(NormalCdfByErf(13.0), 1.0);
}

// The grid crosses every branch: h or k zero, opposite signs, slopes above
// and below 1 in absolute value, r = 0, and two slopes of exactly -1.
TEST(BivariateNormalUpperOrthant, MatchesReference)
{
    for (const auto& row : ReadFixture("bivariate_normal.txt"))
        EXPECT_NEAR(BivariateNormalUpperOrthant(row[0], row[1], row[2]), row[3], kBivariateTolerance)
            << "h = " << row[0] << ", k = " << row[1] << ", r = " << row[2];
}

TEST(BivariateNormalUpperOrthant, DegenerateCorrelationsAndLimits)
{
    struct Case {
        double h, k, r, expected;
    };
    const Case cases[] = {
        {0.3, -0.5, 1.0, UpperNormal(0.3)},                          // P(X > max(h, k))
        {-0.5, 0.3, 1.0, UpperNormal(0.3)},
        {-0.8, 0.2, -1.0, UpperNormal(-0.8) - UpperNormal(-0.2)},   // P(h < X < -k)
        {0.8, 0.2, -1.0, 0.0},
        {0.0, 0.0, 0.6, 0.25 + std::asin(0.6) / (2.0 * kPi)},
        {-kInf, 0.3, 0.5, UpperNormal(0.3)},
        {0.3, -kInf, 0.5, UpperNormal(0.3)},
        {kInf, 0.3, 0.5, 0.0},
        {-kInf, -kInf, -0.5, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(BivariateNormalUpperOrthant(c.h, c.k, c.r), c.expected, kBivariateTolerance)
            << "h = " << c.h << ", k = " << c.k << ", r = " << c.r;

    EXPECT_EQ(BivariateNormalUpperOrthant(0.0, 0.0, 1.5), -1.0);
    EXPECT_EQ(BivariateNormalUpperOrthant(0.2, 0.1, -1.0000001), -1.0);
    EXPECT_EQ(BivariateNormalUpperOrthant(kNaN, 0.1, 0.5), -1.0);
    EXPECT_EQ(BivariateNormalUpperOrthant(0.1, 0.2, kNaN), -1.0);
}

// Limits of polychoric tables (up to +-4.75, and +5 for +infinity) over
// correlations inside and beyond the reach of the series. The grid keeps the
// Hermite functions it has made: the correlations are visited upwards and
// then downwards, as a bisection visits them, against the same references.
TEST(BivariateOrthantGrid, MatchesReferenceInEitherOrderOfCorrelations)
{
    const auto rows = ReadFixture("bivariate_grid.txt");
    std::vector<double> limits;
    for (const auto& row : rows)
        if (std::find(limits.begin(), limits.end(), row[0]) == limits.end()) limits.push_back(row[0]);
    const size_t n = limits.size();
    const size_t perCorrelation = n * n;
    ASSERT_EQ(rows.size() % perCorrelation, 0u);
    const size_t correlations = rows.size() / perCorrelation;

    BivariateOrthantGrid grid(limits.data(), static_cast<int>(n), limits.data(), static_cast<int>(n));
    std::vector<double> out(perCorrelation);
    for (size_t pass = 0; pass < 2 * correlations; ++pass) {
        const size_t c = pass < correlations ? pass : 2 * correlations - 1 - pass;
        const double r = rows[c * perCorrelation][2];
        grid.LowerOrthants(r, out.data());
        const bool series = r != 0.0 && std::fabs(r) <= kSeriesReach;
        const double tolerance = series ? kOrthantGridTolerance : kBivariateTolerance;
        // Rows list a fastest, then b; the grid's output is by a, then b.
        for (size_t k = 0; k < perCorrelation; ++k) {
            const auto& row = rows[c * perCorrelation + k];
            EXPECT_NEAR(out[(k % n) * n + k / n], row[3], tolerance)
                << "a = " << row[0] << ", b = " << row[1] << ", r = " << r;
        }
    }
}

TEST(GammaFunction, MatchesReference)
{
    for (const auto& row : ReadFixture("gamma.txt"))
        EXPECT_LE(RelativeError(GammaFunction(row[0]), row[1]), kGammaRelativeTolerance) << "x = " << row[0];
}

TEST(GammaFunction, ExactFactorialsAndUndefinedArguments)
{
    double factorial = 1.0;
    for (int n = 1; n <= 14; ++n) {
        EXPECT_EQ(GammaFunction(n), factorial) << "n = " << n;
        factorial *= n;
    }
    EXPECT_EQ(GammaFunction(0.0), 0.0);
    EXPECT_EQ(GammaFunction(-1.0), 0.0);
    EXPECT_EQ(GammaFunction(-2.5), 0.0);
    EXPECT_EQ(GammaFunction(171.5), 0.0);
}

// Holds, among others, df 3 at x = 12 (p = .0074), df 10 at x = 100 and
// points near the 5 % quantiles, all of which the former rule got wrong.
TEST(ChiSquareUpperTail, MatchesReferenceForEveryDf)
{
    for (const auto& row : ReadFixture("chisq_upper_tail.txt")) {
        const int df = static_cast<int>(row[1]);
        EXPECT_LE(RelativeError(ChiSquareUpperTail(row[0], df), row[2]), kChiSquareRelativeTolerance)
            << "x = " << row[0] << ", df = " << df;
    }
}

TEST(ChiSquareUpperTail, ClosedFormAndUndefinedCases)
{
    for (double x : {0.01, 1.0, 5.99, 40.0})
        EXPECT_LE(RelativeError(ChiSquareUpperTail(x, 2), std::exp(-x / 2.0)), 1e-15) << "x = " << x;
    EXPECT_EQ(ChiSquareUpperTail(0.0, 5), 1.0);
    EXPECT_EQ(ChiSquareUpperTail(-3.0, 1), 1.0);
    EXPECT_EQ(ChiSquareUpperTail(kInf, 5), 0.0);
    EXPECT_TRUE(std::isnan(ChiSquareUpperTail(3.0, 0)));
    EXPECT_TRUE(std::isnan(ChiSquareUpperTail(3.0, -2)));
    EXPECT_TRUE(std::isnan(ChiSquareUpperTail(kNaN, 4)));
}

TEST(ChiSquareCritical, TablesEqualReferenceAtFourDecimals)
{
    const auto rows = ReadFixture("chisq_critical.txt");
    ASSERT_EQ(rows.size(), 500u);
    for (const auto& row : rows) {
        const int df = static_cast<int>(row[0]);
        EXPECT_EQ(ChiSquareCriticalLower(df), row[1]) << "df = " << df;
        EXPECT_EQ(ChiSquareCriticalUpper(df), row[2]) << "df = " << df;
    }
    const double halfWidth = 4.4172 * std::sqrt(1002.0);
    EXPECT_NEAR(ChiSquareCriticalUpper(501), 501.0 + halfWidth, 1e-12);
    EXPECT_NEAR(ChiSquareCriticalLower(501), 501.0 - halfWidth, 1e-12);
    EXPECT_EQ(ChiSquareCriticalLower(0), 0.0);
}

// With variance 2 df and alpha .95 the search finds the lower 5 % point on the
// grid max(0, df - 3 sd) + 0.1 i: the first grid point at or above qchisq(.05).
// df 1 starts at 0 rather than at a negative point.
TEST(ChiSquareCriticalSearch, FindsLowerFivePercentPointOnItsGrid)
{
    for (const auto& row : ReadFixture("chisq_lower_five.txt")) {
        const double df = row[0];
        const double start = std::max(0.0, df - 3.0 * std::sqrt(2.0 * df));
        const double expected = start + 0.1 * std::ceil((row[1] - start) / 0.1);
        EXPECT_NEAR(ChiSquareCriticalSearch(df, 2.0 * df, 0.95), expected, kGridTolerance) << "df = " << df;
    }
}

TEST(ChiSquareCriticalSearch, EndsOnDegenerateInputs)
{
    EXPECT_NEAR(ChiSquareCriticalSearch(10.0, 20.0, -1.0), 10.0 + 5.0 * std::sqrt(20.0), kGridTolerance);
    EXPECT_EQ(ChiSquareCriticalSearch(10.0, 0.0, 0.95), 10.0);
    // An enormous variance widens the grid to 1e15 points; bisection on the
    // grid still ends after about 50 evaluations, at the usual 5 % point.
    const double wide = ChiSquareCriticalSearch(10.0, 1e30, 0.95);
    EXPECT_GE(wide, 3.9402991361190605);
    EXPECT_LT(wide, 3.9402991361190605 + 0.1 + kGridTolerance);
    EXPECT_TRUE(std::isnan(ChiSquareCriticalSearch(0.0, 0.0, 0.95)));
    EXPECT_TRUE(std::isnan(ChiSquareCriticalSearch(-2.0, 4.0, 0.95)));
    EXPECT_TRUE(std::isnan(ChiSquareCriticalSearch(5.0, -1.0, 0.95)));
    EXPECT_TRUE(std::isnan(ChiSquareCriticalSearch(kNaN, 10.0, 0.95)));
    EXPECT_TRUE(std::isnan(ChiSquareCriticalSearch(5.0, kInf, 0.95)));
}

TEST(FisherZ, ClampsNearUnitCorrelations)
{
    const double cases[][2] = {
        {0.99995, 5.0}, {-1.0, -5.0}, {1.0, 5.0}, {0.5, std::atanh(0.5)}, {-0.3, std::atanh(-0.3)}, {0.0, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(FisherZ(c[0]), c[1], 1e-15) << "r = " << c[0];
}
