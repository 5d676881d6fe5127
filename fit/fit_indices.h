// The goodness-of-fit indices that every fit section of the report prints,
// in one place: the chi-square indices (included from
// extraction/fit_statistics.h, where the number-of-factors procedures use
// them too), the GFI family, the verbal interpretation bands of RMSEA and
// CFI, and the T-size indices of equivalence testing.
//
// Every index is a plain function of its statistics (T, df, T0, df0, N, p):
// a section that has its own chi-square (normal theory, minimum fit
// function, robust, simulation-based) applies the same functions to it.
// ComputeChiSquareFit gathers the chi-square indices of one statistic.
#pragma once

#include "extraction/fit_statistics.h"
#include "report/report_stream.h"

class Matriz;

// ---------------------------------------------------------------------------
// Chi-square indices of one statistic.

struct ChiSquareFit {
    double t = 0.0;          // the model's chi-square
    int df = 0;              // its degrees of freedom
    double p = 0.0;          // its upper-tail probability; NaN when df <= 0
    double t0 = 0.0;         // the independence model's chi-square
    int df0 = 0;             // its degrees of freedom
    double cfi = 0.0;        // bounded CFI, capped at kCfiCap
    double nnfi = 0.0;       // NaN when df <= 0
    double bic = 0.0;        // T + k ln N
    double rmsea = 0.0;      // NaN when df <= 0
    double ncp = 0.0;        // lambda0 of the close-fit test; NaN when df <= 0
    double closeFitP = 0.0;  // P of H0: RMSEA < .05; NaN when df <= 0
};

// The indices of a model with chi-square t on df degrees of freedom against
// the independence model (t0, df0); n the sample size, k the number of free
// parameters that BIC counts.
ChiSquareFit ComputeChiSquareFit(double t, int df, double t0, int df0, double n, int k);

// ---------------------------------------------------------------------------
// GFI family. "fitted" is the matrix compared with S (the model-implied
// Sigma, or LL' with a unit diagonal for MORGANA solutions).

// sum over all cells of fitted^2 / sum over all cells of S^2 (not capped).
double GoodnessOfFitIndex(const Matriz* s, const Matriz* fitted);
// The same over the cells above the diagonal (not capped).
double GoodnessOfFitIndexOffDiagonal(const Matriz* s, const Matriz* fitted);
// 1 - (p (p - 1) / (2 df)) (1 - gfi); NaN when df <= 0.
double AdjustedGoodnessOfFitIndex(double gfi, double p, double df);

// ---------------------------------------------------------------------------
// Interpretation bands. Four cut-offs c[0] < ... < c[3] in the roles of .01,
// .05, .08, .10 (RMSEA, a value at a cut-off falls in the lower band) or
// e[0] > ... > e[3] in the roles of .99, .95, .92, .90 (CFI, a value below
// e[3] is poor, one at a cut-off falls in the band below it).

enum class FitBand { kExcellent, kClose, kFair, kMediocre, kPoor, kNotComputable };

struct BandCutoffs {
    double c[4];
};

BandCutoffs FixedRmseaCutoffs();
BandCutoffs FixedCfiCutoffs();
// The T-size cut-offs, which depend on df, N and (CFI) p; every cut-off is
// NaN when df <= 0 or N <= 1.
BandCutoffs AdjustedRmseaCutoffs(double df, double n);
BandCutoffs AdjustedCfiCutoffs(double df, double n, double p);

// NaN (or a NaN cut-off) gives kNotComputable.
FitBand ClassifyRmsea(double rmsea, const BandCutoffs& cutoffs);
FitBand ClassifyCfi(double cfi, const BandCutoffs& cutoffs);

// The band text that ends the caller's line, e.g.
// "(between .050 and .080 : fair)\n"; "(not computable)\n" for a value that
// is not a number.
void WriteRmseaBand(double rmsea, ReportStream* report);
void WriteCfiBand(double cfi, ReportStream* report);
void WriteAdjustedRmseaBand(double tsRmsea, double df, double n, ReportStream* report);
void WriteAdjustedCfiBand(double tsCfi, double df, double n, double p, ReportStream* report);

// ---------------------------------------------------------------------------
// Equivalence testing (T-size indices, 2016).

// The normal deviates of the one-sided 95 % and the two-sided 95 % tests.
inline constexpr double kTSizeRmseaDeviate = 1.644853626951472;
inline constexpr double kTSizeCfiDeviate = 1.959963984540055;

// The noncentrality of the noncentral chi-square with df degrees of freedom
// whose quantile at 1 - Phi(z) equals T (z the normal deviate), by its
// published expansion; never negative. When 2T - df + 2 <= 0 (T far below df) no
// positive noncentrality puts T at that quantile and the result is 0; NaN
// when T or df is NaN.
double ComputeTSizeNoncentrality(double z, double t, double df);

struct EquivalenceTest {
    bool applicable = false;             // df > 0 and N > 1
    double tsRmsea = 0.0;                // sqrt(lambdaR / ((N - 1) df))
    double rmseaMisspecification = 0.0;  // lambdaR / (N - 1)
    double tsCfi = 0.0;                  // 1 - lambdaM / max(lambdaM, lambdaI); 1 when both are 0
    double cfiMisspecification = 0.0;    // lambdaM / (N - 1)
};

// N the sample size, p the number of variables, t the model's chi-square
// (whichever the section uses), t0 the independence model's, df the
// model's degrees of freedom.
EquivalenceTest ComputeEquivalenceTest(double n, double p, double t, double t0, double df);

// The equivalence-testing block of the maximum-likelihood and DURAMIX
// sections.
void WriteEquivalenceTesting(double n, double p, double t, double t0, double df, ReportStream* report);

// ---------------------------------------------------------------------------
// Printing an index.

// The value in printf's "%7.3f" (or the given width and precision); a value
// that is not a number prints as "nan", whatever its sign bit.
void WriteIndexValue(double x, ReportStream* report, int width = 7, int precision = 3);
