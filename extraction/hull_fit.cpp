#include "extraction/hull_fit.h"

#include <algorithm>
#include <cmath>

#include "matrix/matriz.h"

namespace {

// The normal-theory CFI values are kept below 1 so that the hull never meets
// a flat top of perfect fits.
constexpr double kCfiCap = 0.999;

}  // namespace

double CapFit(double x, double cap)
{
    return x > cap ? cap : x;
}

double RmseaFromStatistic(double chi, double d, double q)
{
    const double rmsea = std::sqrt(std::max(0.0, chi / q - d / q) / d);
    return rmsea < 0.0 ? 0.0 : rmsea;
}

double HullMlDiscrepancy(const Matriz* R, const Matriz* L)
{
    MatrixScope scope;
    const double trace = R->MultiplyBy(L->Inverse())->Trace();
    return trace + std::log(std::fabs(L->Determinant())) - std::log(std::fabs(R->Determinant())) - R->m_cols;
}

int HullDegreesOfFreedom(double p, double m)
{
    return static_cast<int>((p - m + 1.0) * (p - m) / 2.0 - p);
}

double SumOfSquaresAboveDiagonal(const Matriz* a)
{
    double s = 0.0;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = i + 1; j < a->m_cols; ++j) s += a->m_elements[i][j] * a->m_elements[i][j];
    return s;
}

double BoundedCfi(double chi, double d, double chi0, double df0)
{
    const double misfit = std::max(chi - d, 0.0);
    const double baseline = std::max({chi0 - df0, chi - d, 0.0});
    if (baseline == 0.0) return 1.0;
    return 1.0 - misfit / baseline;
}

double ComputeHullCfiUls(const Matriz* loadings, const Matriz* R, double N, double p, double m)
{
    MatrixScope scope;
    const double q = N - 1.0;
    const double chi = q * SumOfSquaresAboveDiagonal(R->Subtract(loadings->MultiplyBy(loadings->Transpose())));
    const double chi0 = q * SumOfSquaresAboveDiagonal(R);
    return CapFit(BoundedCfi(chi, HullDegreesOfFreedom(p, m), chi0, HullDegreesOfFreedom(p, 0)), kCfiCap);
}

double ComputeHullCfiMl(const Matriz* R, const Matriz* L, double N, double p, double m)
{
    const double q = N - 1.0;
    const double chi = q * HullMlDiscrepancy(R, L);
    const double chi0 = q * SumOfSquaresAboveDiagonal(R);
    return CapFit(BoundedCfi(chi, HullDegreesOfFreedom(p, m), chi0, HullDegreesOfFreedom(p, 0)), kCfiCap);
}

double ComputeHullRmseaMl(const Matriz* R, const Matriz* L, double N, double p, double m)
{
    const double q = N - 1.0;
    return RmseaFromStatistic(q * HullMlDiscrepancy(R, L), HullDegreesOfFreedom(p, m), q);
}

double ComputeRmseaFromDiscrepancy(double N, double p, double m, double F)
{
    const double q = N - 1.0;
    return RmseaFromStatistic(q * F, HullDegreesOfFreedom(p, m), q);
}
