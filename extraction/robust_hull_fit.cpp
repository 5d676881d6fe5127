/*
 * Computes robust CFI and RMSEA values for one factor solution and the robust RMSEA of the null
 * model. Each solution-level entry point calls one of three helpers (ULS, ML, DWLS). The helper
 * forms the estimator's statistic, the Jacobian of the reproduced correlations and a weight, and
 * passes them to the robust chi-square corrections. It keeps the corrected statistic and its
 * degrees of freedom and drops the probability. The entry point writes those degrees of freedom to
 * *dfOut, then turns the statistic into a CFI against an independence baseline or into an RMSEA.
 */
#include "extraction/robust_hull_fit.h"

#include <algorithm>
#include <cmath>

#include "extraction/acv.h"
#include "extraction/hull_fit.h"
#include "extraction/robust_chisquare.h"
#include "matrix/matriz.h"

namespace {

constexpr double kRobustCfiCap = 1.0;
constexpr double kDwlsCfiCap = 0.999;

// The robust statistic and its degrees of freedom of one solution.
struct Robust {
    double t = 0.0;
    int df = 0;
};

// T is the minimum-fit-function chi-square of R against the reproduced L L', corrected with an
// identity weight; p arrives as a double and is truncated to int for the correction.
Robust RobustUls(const Matriz* loadings, const Matriz* R, double N, const Matriz* acv, const Matriz* pairIndex,
                 double p, double m, int kind)
{
    MatrixScope scope;
    const double t = MinimumFitFunctionChiSquare(R, loadings->MultiplyBy(loadings->Transpose()), N);
    Robust r;
    double probability = 0.0;
    r.t = ComputeRobustChiSquareUnweighted(static_cast<int>(p), BuildCorrelationJacobian(loadings, pairIndex), acv,
                                           t, FitDegreesOfFreedom(p, m), &r.df, &probability, kind);
    return r;
}

// The weight is the normal-theory one built from L, the matrix HullMlDiscrepancy compares with R,
// while the Jacobian comes from loadings; T is N - 1 times that discrepancy.
Robust RobustMl(const Matriz* loadings, const Matriz* R, const Matriz* L, const Matriz* acv, const Matriz* pairIndex,
                double N, double p, double m, int kind)
{
    MatrixScope scope;
    const double t = (N - 1.0) * HullMlDiscrepancy(R, L);
    Robust r;
    double probability = 0.0;
    r.t = ComputeRobustChiSquare(BuildNormalTheoryWeight(L, pairIndex), BuildCorrelationJacobian(loadings, pairIndex),
                                 acv, t, FitDegreesOfFreedom(p, m), &r.df, &probability, kind);
    return r;
}

// Weight and statistic both read only the ACV's diagonal: the weight inverts it, and the statistic
// divides each squared residual by it.
Robust RobustDwls(const Matriz* loadings, const Matriz* R, double N, const Matriz* acv, const Matriz* pairIndex,
                  double p, double m, int kind)
{
    MatrixScope scope;
    Robust r;
    double probability = 0.0;
    r.t = ComputeRobustChiSquare(DwlsWeight(acv), BuildCorrelationJacobian(loadings, pairIndex), acv,
                                 DwlsStatistic(R, loadings, acv, pairIndex, N), FitDegreesOfFreedom(p, m), &r.df,
                                 &probability, kind);
    return r;
}

// Without a fitted model there is no projection, so the ACV itself stands where U acv stands in
// the model corrections. Example, kind 1 with t1 = 12 and t2 = 20: df = floor(144 / 20) = 7 and r
// = 0.6 T; kind 0 with d = 9 and t1 = 12 gives r = 0.75 T.
double NullRobustRmsea(const Matriz* acv, double N, double p, double m, double F, int* dfOut, int kind)
{
    MatrixScope scope;
    const double q = N - 1.0;
    const double t1 = acv->Trace();
    const double t2 = acv->MultiplyBy(acv)->Trace();
    const double t = q * F;
    const double d = FitDegreesOfFreedom(p, m);
    double r = 0.0;
    // df starts as d truncated, and only kind 1 replaces it.
    int df = static_cast<int>(d);
    if (kind == kRobustMeanScaled) {
        r = d * t / t1;
    } else if (kind == kRobustMeanVarianceAdjusted) {
        r = t * t1 / t2;
        df = static_cast<int>(std::floor(t1 * t1 / t2));
    } else {
        r = d - std::sqrt(d / t2) * t1 + std::sqrt(d / t2) * t;
    }
    *dfOut = df;
    return Rmsea(r, df, N);
}

}  // namespace

// Pairs are read from the rows of pairIndex (columns 0 and 1 give i and j), one progress step
// each. Example: R_ij = .30, fitted .25 and h = .01 add .0025 / .01 = .25 before the factor N - 1.
double DwlsStatistic(const Matriz* R, const Matriz* loadings, const Matriz* acv, const Matriz* pairIndex, double N)
{
    MatrixScope scope;
    const Matriz* fitted = loadings ? loadings->MultiplyBy(loadings->Transpose()) : nullptr;
    double s = 0.0;
    for (int k = 0; k < pairIndex->m_rows; ++k) {
        TakeMatrixProgressStep();
        const int i = static_cast<int>(pairIndex->m_elements[k][0]);
        const int j = static_cast<int>(pairIndex->m_elements[k][1]);
        const double h = AcvVariance(acv, k);
        // The negated test also skips a variance that is not a number.
        if (!(h > 0.0)) continue;
        const double e = R->m_elements[i][j] - (fitted ? fitted->m_elements[i][j] : 0.0);
        s += e * e / h;
    }
    return (N - 1.0) * s;
}

Matriz* DwlsWeight(const Matriz* acv)
{
    // w is created before the scope opens, so it is not one of the temporaries that scope holds.
    Matriz* w = Matriz::Filled(acv->m_rows, acv->m_cols, 0.0);
    MatrixScope scope;
    const Matriz* d = acv->Diag()->Diag();
    const Matriz* inverse = d->Inverse();
    // A variance of 0 leaves the diagonal matrix singular; the sweep then
    // skips that pair instead.
    if (inverse == nullptr || !std::isfinite(inverse->m_elements[0][0])) inverse = d->SweepInverse();
    inverse->CopyTo(&w);
    return w;
}

double ComputeHullRobustCfiUls(const Matriz* loadings, const Matriz* R, double N, const Matriz* acv,
                               const Matriz* pairIndex, double p, double m, int* dfOut, int robustKind)
{
    const Robust r = RobustUls(loadings, R, N, acv, pairIndex, p, m, robustKind);
    *dfOut = r.df;
    // The baseline is the normal-theory independence statistic; only the model side is corrected.
    const double chi0 = IndependenceChiSquare(R, N);
    return CapFit(ComparativeFitIndex(r.t, r.df, chi0, IndependenceDegreesOfFreedom(p)), kRobustCfiCap);
}

double ComputeHullRobustCfiMl(const Matriz* loadings, const Matriz* R, const Matriz* L, const Matriz* acv,
                              const Matriz* pairIndex, double N, double p, double m, int* dfOut, int robustKind)
{
    const Robust r = RobustMl(loadings, R, L, acv, pairIndex, N, p, m, robustKind);
    *dfOut = r.df;
    const double chi0 = IndependenceChiSquare(R, N);
    return CapFit(ComparativeFitIndex(r.t, r.df, chi0, IndependenceDegreesOfFreedom(p)), kRobustCfiCap);
}

double ComputeHullRobustCfiDwls(const Matriz* loadings, const Matriz* R, double N, const Matriz* acv,
                                const Matriz* pairIndex, double p, double m, int* dfOut, int robustKind)
{
    const Robust r = RobustDwls(loadings, R, N, acv, pairIndex, p, m, robustKind);
    *dfOut = r.df;
    // The DWLS baseline is the DWLS statistic of the null model, N - 1 times the sum of R_ij^2 /
    // h_ij.
    const double chi0 = DwlsStatistic(R, nullptr, acv, pairIndex, N);
    return CapFit(ComparativeFitIndex(r.t, r.df, chi0, IndependenceDegreesOfFreedom(p)), kDwlsCfiCap);
}

double ComputeHullRobustRmseaUls(const Matriz* loadings, const Matriz* R, double N, const Matriz* acv,
                                 const Matriz* pairIndex, double p, double m, int* dfOut, int robustKind)
{
    const Robust r = RobustUls(loadings, R, N, acv, pairIndex, p, m, robustKind);
    *dfOut = r.df;
    return Rmsea(r.t, r.df, N);
}

double ComputeHullRobustRmseaMl(const Matriz* loadings, const Matriz* R, const Matriz* L, const Matriz* acv,
                                const Matriz* pairIndex, double N, double p, double m, int* dfOut, int robustKind)
{
    const Robust r = RobustMl(loadings, R, L, acv, pairIndex, N, p, m, robustKind);
    *dfOut = r.df;
    return Rmsea(r.t, r.df, N);
}

double ComputeHullRobustRmseaDwls(const Matriz* loadings, const Matriz* R, double N, const Matriz* acv,
                                  const Matriz* pairIndex, double p, double m, int* dfOut, int robustKind)
{
    const Robust r = RobustDwls(loadings, R, N, acv, pairIndex, p, m, robustKind);
    *dfOut = r.df;
    return Rmsea(r.t, r.df, N);
}

// Both null-model entry points run the same helper.
double ComputeNullRobustRmseaUls(const Matriz* acv, double N, double p, double m, double F, int* dfOut,
                                 int robustKind)
{
    return NullRobustRmsea(acv, N, p, m, F, dfOut, robustKind);
}

double ComputeNullRobustRmsea(const Matriz* acv, double N, double p, double m, double F, int* dfOut, int robustKind)
{
    return NullRobustRmsea(acv, N, p, m, F, dfOut, robustKind);
}
