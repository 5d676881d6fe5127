/*
 * Computes the fit indices declared in the header as stateless functions of T, df, T0, df0 and N,
 * each returning NaN where the index has no value rather than a number that looks like a fit.
 * SumOfSquaresAboveDiagonal is the shared building block of the two least-squares chi-squares, and
 * the close-fit probability is built on the close-fit noncentrality.
 */
#include "extraction/fit_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "matrix/distributions.h"
#include "matrix/matriz.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

int FitDegreesOfFreedom(double p, double m)
{
    // Example: p = 6, m = 2 gives (16 - 8) / 2 = 4; p = 4, m = 2 gives (4 - 6) / 2 = -1, too many
    // factors for four variables.
    return static_cast<int>(((p - m) * (p - m) - p - m) / 2.0);
}

int IndependenceDegreesOfFreedom(double p)
{
    return static_cast<int>(p * (p - 1.0) / 2.0);
}

double SumOfSquaresAboveDiagonal(const Matriz* a)
{
    double s = 0.0;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = i + 1; j < a->m_cols; ++j) s += a->m_elements[i][j] * a->m_elements[i][j];
    return s;
}

double IndependenceChiSquare(const Matriz* s, double n)
{
    return (n - 1.0) * SumOfSquaresAboveDiagonal(s);
}

double MinimumFitFunctionChiSquare(const Matriz* s, const Matriz* rc, double n)
{
    MatrixScope scope;
    // The difference matrix lives only in this scope; the returned double outlives it.
    return (n - 1.0) * SumOfSquaresAboveDiagonal(s->Subtract(rc));
}

double CapFit(double x, double cap)
{
    return x > cap ? cap : x;
}

double ComparativeFitIndex(double t, double df, double t0, double df0)
{
    if (std::isnan(t) || std::isnan(df) || std::isnan(t0) || std::isnan(df0)) return kNaN;
    const double misfit = std::max(t - df, 0.0);
    // Putting T - df in the denominator keeps the ratio at most 1, so the CFI never drops below 0:
    // T = 30, df = 10, T0 = 20, df0 = 15 gives 1 - 20/20 = 0.
    const double baseline = std::max({t0 - df0, t - df, 0.0});
    if (baseline == 0.0) return 1.0;
    return 1.0 - misfit / baseline;
}

double NonNormedFitIndex(double t, double df, double t0, double df0)
{
    if (!(df > 0.0) || !(df0 > 0.0)) return kNaN;
    // Unbounded either way, and when T0/df0 equals 1 the denominator is 0.
    return (t0 / df0 - t / df) / (t0 / df0 - 1.0);
}

double Rmsea(double t, double df, double n)
{
    // std::max(0, NaN) would be 0, an excellent fit: a NaN T stays NaN.
    if (!(df > 0.0) || !(n > 1.0) || std::isnan(t)) return kNaN;
    const double q = n - 1.0;
    // Example: T = 50, df = 20, N = 101 gives sqrt((0.5 - 0.2) / 20) = sqrt(0.015), about 0.122.
    return std::sqrt(std::max(0.0, t / q - df / q) / df);
}

double BayesianInformationCriterion(double t, double k, double n)
{
    return t + k * std::log(n);
}

double CloseFitNoncentrality(double df, double n)
{
    if (!(df > 0.0)) return kNaN;
    return df * (n - 1.0) * kCloseFitRmsea * kCloseFitRmsea;
}

double CloseFitProbability(double t, double df, double n)
{
    if (!(df > 0.0) || !(n > 1.0)) return kNaN;
    const double lambda0 = CloseFitNoncentrality(df, n);
    // c and d make c times a chi-square with d degrees of freedom match the mean and variance of
    // the noncentral chi-square, whose square root sqrt(2X/c) is then taken as normal with mean
    // sqrt(2d - 1).
    const double c = (df + 2.0 * lambda0) / (df + lambda0);
    const double d = (df + lambda0) * (df + lambda0) / (df + 2.0 * lambda0);
    // A statistic below 0 (rounding, or a shifted robust statistic) is no misfit.
    return 1.0 - NormalCdfByErf(std::sqrt(2.0 * std::max(t, 0.0) / c) - std::sqrt(2.0 * d - 1.0));
}
