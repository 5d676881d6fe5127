/*
 * Computes the goodness-of-fit indices and prints them with verbal interpretation bands. The
 * chi-square indices are assembled from the helpers of the fit-statistics header, and the GFI
 * family compares squared cells of two matrices. For the T-size indices, noncentralities are found
 * from the chi-squares and turned into the Ts-RMSEA, the Ts-CFI and their misspecification bounds.
 * Each band is found in two steps: a cut-off set (fixed, or adjusted for df, N and p) goes to a
 * classifier, and the resulting band and the same cut-offs go to the shared text writer.
 */
#include "fit/fit_indices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "matrix/distributions.h"
#include "matrix/matriz.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sums the squares of every cell, walking m_elements row by row over m_rows by m_cols.
double SumOfSquares(const Matriz* a)
{
    double s = 0.0;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) s += a->m_elements[i][j] * a->m_elements[i][j];
    return s;
}

// One NaN cut-off is enough to make the whole set unusable, so a classifier gives kNotComputable
// instead of comparing against it.
bool AnyNaN(const BandCutoffs& cutoffs)
{
    return std::any_of(std::begin(cutoffs.c), std::end(cutoffs.c), [](double x) { return std::isnan(x); });
}

// The RMSEA text names the lower cut-off first and the CFI text the higher one first. In both,
// each band's interval is bounded by the same two cut-offs that the matching classifier compares
// against. For example, RMSEA .06 with the fixed set prints the fair interval between .05 and .08.
void WriteBandText(FitBand band, const BandCutoffs& k, bool rmsea, ReportStream* report)
{
    // RMSEA cut-offs ascend (k.c[0] the excellent one), CFI cut-offs descend.
    switch (band) {
    case FitBand::kNotComputable:
        std::fprintf(*report, "(not computable)\n");
        return;
    case FitBand::kExcellent:
        if (rmsea)
            std::fprintf(*report, "(between .000 and %.3f : excellent)\n", k.c[0]);
        else
            std::fprintf(*report, "(larger than %.3f : excellent)\n", k.c[0]);
        return;
    case FitBand::kClose:
        std::fprintf(*report, "(between %.3f and %.3f : close)\n", rmsea ? k.c[0] : k.c[1], rmsea ? k.c[1] : k.c[0]);
        return;
    case FitBand::kFair:
        std::fprintf(*report, "(between %.3f and %.3f : fair)\n", rmsea ? k.c[1] : k.c[2], rmsea ? k.c[2] : k.c[1]);
        return;
    case FitBand::kMediocre:
        std::fprintf(*report, "(between %.3f and %.3f : mediocre)\n", rmsea ? k.c[2] : k.c[3],
                     rmsea ? k.c[3] : k.c[2]);
        return;
    case FitBand::kPoor:
        if (rmsea)
            std::fprintf(*report, "(larger than %.3f : poor)\n", k.c[3]);
        else
            std::fprintf(*report, "(lower than %.3f : poor)\n", k.c[3]);
        return;
    }
}

}  // namespace

// The model's own statistics are copied in alongside the derived indices, so one struct carries
// everything a section prints for that chi-square.
ChiSquareFit ComputeChiSquareFit(double t, int df, double t0, int df0, double n, int k)
{
    ChiSquareFit f;
    f.t = t;
    f.df = df;
    f.p = ChiSquareUpperTail(t, df);
    f.t0 = t0;
    f.df0 = df0;
    f.cfi = CapFit(ComparativeFitIndex(t, df, t0, df0), kCfiCap);
    f.nnfi = NonNormedFitIndex(t, df, t0, df0);
    f.bic = BayesianInformationCriterion(t, k, n);
    f.rmsea = Rmsea(t, df, n);
    f.ncp = CloseFitNoncentrality(df, n);
    f.closeFitP = CloseFitProbability(t, df, n);
    return f;
}

// A ratio of total squared magnitudes over all cells; an all-zero S leaves a zero denominator.
double GoodnessOfFitIndex(const Matriz* s, const Matriz* fitted)
{
    return SumOfSquares(fitted) / SumOfSquares(s);
}

double GoodnessOfFitIndexOffDiagonal(const Matriz* s, const Matriz* fitted)
{
    return SumOfSquaresAboveDiagonal(fitted) / SumOfSquaresAboveDiagonal(s);
}

double AdjustedGoodnessOfFitIndex(double gfi, double p, double df)
{
    // The negated test also catches a NaN df. Example: p = 4, df = 2 and gfi = .98 give 1 - (12 /
    // 4)(.02) = .94.
    if (!(df > 0.0)) return kNaN;
    return 1.0 - (p * (p - 1.0) / (2.0 * df)) * (1.0 - gfi);
}

BandCutoffs FixedRmseaCutoffs() { return {{0.01, 0.05, 0.08, 0.10}}; }

BandCutoffs FixedCfiCutoffs() { return {{0.99, 0.95, 0.92, 0.90}}; }

// Cut-offs of the T-size RMSEA and CFI: the published regressions of the
// conventional cut-offs on ln df, ln(N - 1) and (CFI) ln of the independence
// model's df; they play the roles of .01, .05, .08, .10 and .99, .95, .92,
// .90.
BandCutoffs AdjustedRmseaCutoffs(double df, double n)
{
    // The negated comparisons also route NaN df or n to the all-NaN set, and n > 1 keeps ln(N - 1)
    // finite.
    if (!(df > 0.0) || !(n > 1.0)) return {{kNaN, kNaN, kNaN, kNaN}};
    const double q = n - 1.0;
    const double a = std::log(df);
    const double b = std::log(q);
    // q5 is the fifth root of N - 1, a term used by the third and fourth regressions.
    const double q5 = std::pow(q, 0.2);
    return {{std::exp(1.34863 - 0.51999 * a + 0.01925 * a * a - 0.59811 * b + 0.00902 * std::sqrt(q) + 0.01796 * a * b),
             std::exp(2.06034 - 0.62974 * a + 0.02512 * a * a - 0.98388 * b + 0.05442 * b * b - 0.00005188 * q +
                      0.05260 * a * b),
             std::exp(2.84129 - 0.54809 * a + 0.02296 * a * a - 0.76005 * b + 0.10229 * b * b - 1.11167 * q5 +
                      0.04845 * a * b),
             std::exp(2.36352 - 0.49440 * a + 0.02131 * a * a - 0.64445 * b + 0.09043 * b * b - 1.01634 * q5 +
                      0.04422 * a * b)}};
}

BandCutoffs AdjustedCfiCutoffs(double df, double n, double p)
{
    // The independence model's df, p(p - 1)/2, equals the p(p + 1)/2 - p used in
    // ComputeEquivalenceTest. A p of 1 or less makes it non-positive and every cut-off NaN.
    const double dfI = p * (p - 1.0) / 2.0;
    if (!(df > 0.0) || !(n > 1.0) || !(dfI > 0.0)) return {{kNaN, kNaN, kNaN, kNaN}};
    const double q = n - 1.0;
    const double a = std::log(df);
    const double b = std::log(q);
    const double c = std::log(dfI);
    const double q5 = std::pow(q, 0.2);
    const double df5 = std::pow(df, 0.2);
    const double dfI5 = std::pow(dfI, 0.2);
    // Each cut-off is 1 minus an exponential, so every finite cut-off lies below 1.
    return {{1.0 - std::exp(4.67603 - 0.50827 * a + 0.87087 * df5 - 0.59613 * dfI5 - 1.89602 * b + 0.10190 * b * b +
                            0.03729 * a * b),
             1.0 - std::exp(4.12132 - 0.46285 * a + 0.52478 * df5 - 0.31832 * dfI5 - 1.74422 * b + 0.13042 * b * b -
                            0.02360 * std::sqrt(q) + 0.04215 * a * b),
             1.0 - std::exp(6.31234 - 0.41762 * a + 0.01554 * a * a - 0.00563 * c * c - 1.30229 * b +
                            0.19999 * b * b - 2.17429 * q5 + 0.05342 * a * b - 0.01520 * c * b),
             1.0 - std::exp(5.96633 - 0.40425 * a + 0.01384 * a * a - 0.00411 * c * c - 1.20242 * b +
                            0.18763 * b * b - 2.06704 * q5 + 0.05245 * a * b - 0.01533 * c * b)}};
}

FitBand ClassifyRmsea(double x, const BandCutoffs& k)
{
    if (std::isnan(x) || AnyNaN(k)) return FitBand::kNotComputable;
    // A value exactly at a cut-off stays in the better band: .05 with the fixed set is close, not
    // fair.
    if (x <= k.c[0]) return FitBand::kExcellent;
    if (x <= k.c[1]) return FitBand::kClose;
    if (x <= k.c[2]) return FitBand::kFair;
    if (x <= k.c[3]) return FitBand::kMediocre;
    return FitBand::kPoor;
}

FitBand ClassifyCfi(double x, const BandCutoffs& k)
{
    if (std::isnan(x) || AnyNaN(k)) return FitBand::kNotComputable;
    // Tested from the poor end upward, so a value at a cut-off falls in the band below it. With
    // the fixed set, .92 is mediocre, .93 is fair and only values above .99 are excellent.
    if (x < k.c[3]) return FitBand::kPoor;
    if (x <= k.c[2]) return FitBand::kMediocre;
    if (x <= k.c[1]) return FitBand::kFair;
    if (x <= k.c[0]) return FitBand::kClose;
    return FitBand::kExcellent;
}

void WriteRmseaBand(double rmsea, ReportStream* report)
{
    const BandCutoffs k = FixedRmseaCutoffs();
    WriteBandText(ClassifyRmsea(rmsea, k), k, true, report);
}

void WriteCfiBand(double cfi, ReportStream* report)
{
    const BandCutoffs k = FixedCfiCutoffs();
    WriteBandText(ClassifyCfi(cfi, k), k, false, report);
}

void WriteAdjustedRmseaBand(double tsRmsea, double df, double n, ReportStream* report)
{
    const BandCutoffs k = AdjustedRmseaCutoffs(df, n);
    WriteBandText(ClassifyRmsea(tsRmsea, k), k, true, report);
}

void WriteAdjustedCfiBand(double tsCfi, double df, double n, double p, ReportStream* report)
{
    const BandCutoffs k = AdjustedCfiCutoffs(df, n, p);
    WriteBandText(ClassifyCfi(tsCfi, k), k, false, report);
}

double ComputeTSizeNoncentrality(double z, double t, double df)
{
    if (std::isnan(z) || std::isnan(t) || std::isnan(df)) return kNaN;
    // s2 is 2(2T - df + 2). For example, T = 10 and df = 5 give s2 = 34 and s about 5.83.
    const double s2 = 2.0 * (2.0 * t - df + 2.0);
    if (!(s2 > 0.0)) return 0.0;
    const double s = std::sqrt(s2);
    const double s3 = s * s2;
    const double s4 = s2 * s2;
    const double s5 = s4 * s;
    const double s6 = s2 * s4;
    const double z2 = z * z;
    const double z3 = z2 * z;
    const double z4 = z2 * z2;
    const double z5 = z4 * z;
    // bracket is the expansion in powers of 1/s, up to 1/s^6, of the deviate z; s5 and s6 are the
    // fifth and sixth powers of s.
    const double bracket = z + (z2 - 1.0) / s - z / s2 + 2.0 * (df - 1.0) * (z2 - 1.0) / (3.0 * s3) +
                           ((df - 2.0) * z / 2.0 - (df - 1.0) * (4.0 * z3 - z) / 6.0) / s4 +
                           4.0 * (df - 1.0) * (3.0 * z4 + 2.0 * z2 - 11.0) / (15.0 * s5) +
                           ((df - 2.0) * z / 2.0 - (df - 1.0) * (96.0 * z5 + 164.0 * z3 - 767.0 * z) / 90.0 -
                            4.0 * (df - 1.0) * (df - 2.0) * (2.0 * z3 - 5.0 * z) / 9.0) /
                               s6;
    // An expansion that falls below zero is clamped, since a noncentrality cannot be negative.
    const double delta = t - df + 2.0 + s * bracket;
    return std::max(0.0, delta);
}

EquivalenceTest ComputeEquivalenceTest(double n, double p, double t, double t0, double df)
{
    EquivalenceTest e;
    // When not applicable, the index fields keep their zero defaults, and the writer prints only
    // the not-applicable note.
    e.applicable = df > 0.0 && n > 1.0;
    if (!e.applicable) return e;
    const double q = n - 1.0;
    const double lambdaR = ComputeTSizeNoncentrality(kTSizeRmseaDeviate, t, df);
    // For example, lambdaR = 3 with N = 101 and df = 5 gives sqrt(3 / 500), about .077.
    e.tsRmsea = std::sqrt(lambdaR / (q * df));
    e.rmseaMisspecification = lambdaR / q;
    const double lambdaM = ComputeTSizeNoncentrality(kTSizeCfiDeviate, t, df);
    // The independence model is tested at the lower deviate.
    const double dfI = p * (p + 1.0) / 2.0 - p;
    const double lambdaI = ComputeTSizeNoncentrality(-kTSizeCfiDeviate, t0, dfI);
    // Taking the larger noncentrality as the denominator keeps Ts-CFI between 0 and 1.
    const double baseline = std::max(lambdaM, lambdaI);
    // Neither model misfits: as the bounded CFI, a perfect 1.
    e.tsCfi = baseline == 0.0 ? 1.0 : 1.0 - lambdaM / baseline;
    // std::max returns its first argument when a comparison involves NaN, so a NaN lambdaI could
    // be dropped; this check restores NaN.
    if (std::isnan(lambdaM) || std::isnan(lambdaI)) e.tsCfi = kNaN;
    e.cfiMisspecification = lambdaM / q;
    return e;
}

void WriteEquivalenceTesting(double n, double p, double t, double t0, double df, ReportStream* report)
{
    // The %41s with an empty string indents the heading by 41 spaces.
    std::fprintf(*report, "\n%41sEQUIVALENCE TESTING (T-size fit indices for equivalence testing, 2016)\n\n", "");
    const EquivalenceTest e = ComputeEquivalenceTest(n, p, t, t0, df);
    if (!e.applicable) {
        std::fprintf(*report,
                     "   Not applicable: the T-size indices need positive degrees of freedom and more than one "
                     "case.\n\n");
        return;
    }
    std::fprintf(*report, "   T-Size Root Mean Square Error of Approximation (Ts-RMSEA) = ");
    WriteIndexValue(e.tsRmsea, report);
    std::fprintf(*report, "; ");
    // Each band writer ends its line with a newline, so the misspecification line follows on the
    // next line.
    WriteAdjustedRmseaBand(e.tsRmsea, df, n, report);
    std::fprintf(*report, "                           Maximum misspecification (T-size) = ");
    WriteIndexValue(e.rmseaMisspecification, report);
    std::fprintf(*report, "\n\n");
    std::fprintf(*report, "                       T-Size Comparative Fit Index (Ts-CFI) = ");
    WriteIndexValue(e.tsCfi, report);
    std::fprintf(*report, "; ");
    WriteAdjustedCfiBand(e.tsCfi, df, n, p, report);
    std::fprintf(*report, "                           Maximum misspecification (T-size) = ");
    WriteIndexValue(e.cfiMisspecification, report);
    std::fprintf(*report, "\n\n");
    std::fprintf(*report, "\n");
}

void WriteIndexValue(double x, ReportStream* report, int width, int precision)
{
    // Printed as a literal string so that a NaN with its sign bit set never appears as "-nan",
    // padded to the same width as numbers.
    if (std::isnan(x))
        std::fprintf(*report, "%*s", width, "nan");
    else
        std::fprintf(*report, "%*.*f", width, precision, x);
}
