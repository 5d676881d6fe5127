/*
 * Turns a solution's discrepancy into the Hull method's fit values: each chi-square is (N - 1)
 * times a discrepancy, the CFI compares it with the independence model and is capped at kCfiCap,
 * and the RMSEA uses the m-factor degrees of freedom.
 */
#include "extraction/hull_fit.h"

#include <algorithm>
#include <cmath>

#include "extraction/extraction.h"
#include "matrix/matriz.h"

double HullMlDiscrepancy(const Matriz* R, const Matriz* L)
{
    double f = 0.0;
    // The returned status is discarded; the caller sees only f, which stays 0 if MlDiscrepancy
    // leaves it unwritten.
    static_cast<void>(MlDiscrepancy(R, L, &f));
    return f;
}

double ComputeHullCfiUls(const Matriz* loadings, const Matriz* R, double N, double p, double m)
{
    MatrixScope scope;
    const double chi = MinimumFitFunctionChiSquare(R, loadings->MultiplyBy(loadings->Transpose()), N);
    const double chi0 = IndependenceChiSquare(R, N);
    return CapFit(ComparativeFitIndex(chi, FitDegreesOfFreedom(p, m), chi0, IndependenceDegreesOfFreedom(p)), kCfiCap);
}

double ComputeHullCfiMl(const Matriz* R, const Matriz* L, double N, double p, double m)
{
    const double chi = (N - 1.0) * HullMlDiscrepancy(R, L);
    const double chi0 = IndependenceChiSquare(R, N);
    return CapFit(ComparativeFitIndex(chi, FitDegreesOfFreedom(p, m), chi0, IndependenceDegreesOfFreedom(p)), kCfiCap);
}

double ComputeHullRmseaMl(const Matriz* R, const Matriz* L, double N, double p, double m)
{
    const double q = N - 1.0;
    return Rmsea(q * HullMlDiscrepancy(R, L), FitDegreesOfFreedom(p, m), N);
}

// Shares ComputeHullRmseaMl's formula, but takes F as given instead of computing F_ML.
double ComputeRmseaFromDiscrepancy(double N, double p, double m, double F)
{
    const double q = N - 1.0;
    return Rmsea(q * F, FitDegreesOfFreedom(p, m), N);
}
