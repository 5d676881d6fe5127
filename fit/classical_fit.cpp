/*
 * Writes the goodness-of-fit sections of solutions without a robust correction to a ReportStream
 * with fprintf. Each public writer first gets its GFI values from S and Sigma, and some also get a
 * chi-square fit from the fit_indices routines. They print through the shared helpers in this file
 * and most close with WriteReducedEigenvalues, which builds its own reduced matrix. A model with
 * no degrees of freedom prints "not applicable" in place of its AGFI, NNFI, P, RMSEA and NCP
 * values. Writers that make temporary matrices open a MatrixScope for them.
 */
#include "fit/classical_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "extraction/extraction.h"
#include "fit/fit_indices.h"
#include "matrix/matriz.h"

namespace {

// The dispersion-matrix code of polychoric correlations.
constexpr int kPolychoricMatrix = 3;
// GFI values of the sections are capped at a perfect fit.
constexpr double kGfiCap = 1.0;

// Every "not applicable" output in the file prints this one string.
constexpr char kNotApplicable[] = "not applicable";
// In place of the eigenvalue table when the decomposition fails (a matrix
// with cells that are not numbers).
void WriteEigenvaluesFailed(ReportStream* report)
{
    std::fprintf(*report, "WARNING: The eigenvalues could not be computed.\n\n");
    // The separator is still written after the warning, so the next section follows the same way
    // as after a full table.
    WriteSectionSeparator(report);
}

// Uses WriteIndexValue's default format; only the P values pass their own width and precision.
void WriteValue(double x, ReportStream* report) { WriteIndexValue(x, report); }

// The value, or "not applicable" when the model has no degrees of freedom.
void WriteValueIfApplicable(double x, bool applicable, ReportStream* report)
{
    if (applicable)
        WriteValue(x, report);
    else
        std::fprintf(*report, "%s", kNotApplicable);
}

// " (P = %7.6f)\n", or the same with "not applicable".
void WriteProbability(double p, bool applicable, ReportStream* report)
{
    std::fprintf(*report, " (P = ");
    if (applicable)
        WriteIndexValue(p, report, 7, 6);
    else
        std::fprintf(*report, "%s", kNotApplicable);
    std::fprintf(*report, ")\n");
}

// The four values in the order WriteGfiLines prints them. ComputeGfiLines fills them from S and
// Sigma, and CapAll caps all four afterwards for the sections that need it.
struct GfiLines {
    double gfi;
    double agfi;
    double gfiOffDiagonal;
    double agfiOffDiagonal;
};

// The four GFI lines; `indent` is one blank for the minimum-fit-function
// layout, none for the normal-theory one. Without degrees of freedom the
// AGFIs are not applicable.
void WriteGfiLines(const GfiLines& g, bool hasDf, bool indent, ReportStream* report)
{
    const char* pad = indent ? " " : "";
    std::fprintf(*report, "%s                                 Goodness of Fit Index (GFI) = ", pad);
    WriteValue(g.gfi, report);
    std::fprintf(*report, "\n%s                       Adjusted Goodness of Fit Index (AGFI) = ", pad);
    WriteValueIfApplicable(g.agfi, hasDf, report);
    std::fprintf(*report, "\n%s         Goodness of Fit Index without diagonal values (GFI) = ", pad);
    WriteValue(g.gfiOffDiagonal, report);
    std::fprintf(*report, "\n%sAdjusted Goodness of Fit Index without diagonal values(AGFI) = ", pad);
    WriteValueIfApplicable(g.agfiOffDiagonal, hasDf, report);
    std::fprintf(*report, "\n");
}

// GFI capped at 1, the value without the diagonal as it is.
GfiLines ComputeGfiLines(const Matriz* s, const Matriz* sigma, double p, double df)
{
    GfiLines g;
    g.gfi = CapFit(GoodnessOfFitIndex(s, sigma), kGfiCap);
    // The AGFI is derived from the already capped GFI, while the off-diagonal AGFI below is
    // derived from the uncapped off-diagonal GFI.
    g.agfi = AdjustedGoodnessOfFitIndex(g.gfi, p, df);
    g.gfiOffDiagonal = GoodnessOfFitIndexOffDiagonal(s, sigma);
    g.agfiOffDiagonal = AdjustedGoodnessOfFitIndex(g.gfiOffDiagonal, p, df);
    return g;
}

// Used by the two reproduced-variance sections, whose AGFIs would otherwise print uncapped.
GfiLines CapAll(GfiLines g)
{
    g.gfi = CapFit(g.gfi, kGfiCap);
    g.agfi = CapFit(g.agfi, kGfiCap);
    g.gfiOffDiagonal = CapFit(g.gfiOffDiagonal, kGfiCap);
    g.agfiOffDiagonal = CapFit(g.agfiOffDiagonal, kGfiCap);
    return g;
}

// The chi-square lines shared by the normal-theory section (with the CFI
// band) and the minimum-fit-function section (without bands, its labels one
// blank further right): the statistic with its P, the independence model,
// NNFI, CFI and BIC. The apostrophe of "Schwarz's" is the report's right
// single quotation mark (UTF-8 of Windows-1252 0x92).
void WriteChiSquareBlock(const char* statisticLabel, const ChiSquareFit& fit, bool bands, ReportStream* report)
{
    const bool hasDf = fit.df > 0;
    const char* pad = bands ? "" : " ";
    // The %3i field keeps the label column aligned for up to three-digit degrees of freedom.
    std::fprintf(*report, "%s with %3i degrees of freedom = ", statisticLabel, fit.df);
    WriteValue(fit.t, report);
    WriteProbability(fit.p, hasDf, report);
    std::fprintf(*report, "Chi-Square for independence model with %3i degrees of freedom = ", fit.df0);
    WriteValue(fit.t0, report);
    std::fprintf(*report, "\n\n");
    std::fprintf(*report, "%s                 Non-Normed Fit Index (NNFI; Tucker & Lewis) = ", pad);
    WriteValueIfApplicable(fit.nnfi, hasDf, report);
    std::fprintf(*report, "\n");
    std::fprintf(*report, "%s                                 Comparative Fit Index (CFI) = ", pad);
    WriteValue(fit.cfi, report);
    if (bands) {
        std::fprintf(*report, "; ");
        WriteCfiBand(fit.cfi, report);
    } else {
        // Only the band-less layout writes the line end here.
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "%s              Schwarz\xE2\x80\x99s Bayesian Information Criterion (BIC) = ", pad);
    WriteValue(fit.bic, report);
    std::fprintf(*report, "\n\n");
}

}  // namespace

// The MatrixScope bounds the reduced matrix and the two eigen buffers, which exist only for this
// table.
void WriteReducedEigenvalues(const Matriz* s, const Matriz* rc, ReportStream* report)
{
    MatrixScope scope;
    const Matriz* reduced = ReducedMatrix(s, rc);
    const int p = reduced->m_rows;
    Matriz* values = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    const bool decomposed = reduced->EigenAll(&values, &vectors) == kStatusOk;
    std::fprintf(*report, "EIGENVALUES OF THE REDUCED CORRELATION MATRIX\n\n");
    // On failure the heading is already written and the warning replaces the rows.
    if (!decomposed) return WriteEigenvaluesFailed(report);
    std::fprintf(*report, "Variable  Eigenvalue \n\n");
    for (int i = 0; i < p; ++i) std::fprintf(*report, "%4i    % 13.9f \n", i + 1, values->m_elements[i][0]);
    std::fprintf(*report, "       \n");
    WriteSectionSeparator(report);
}

// Sigma takes Rc's shape and then the diagonal of S, so S must be at least that large. For
// example, a communality of 0.40 in Rc and 1 in S give Sigma a diagonal cell of 1.
Matriz* ModelImpliedMatrix(const Matriz* s, const Matriz* rc)
{
    Matriz* sigma = Matriz::Filled(rc->m_rows, rc->m_cols, 0.0);
    rc->CopyTo(&sigma);
    for (int i = 0; i < sigma->m_rows; ++i) sigma->m_elements[i][i] = s->m_elements[i][i];
    return sigma;
}

// This is the mirror of ModelImpliedMatrix. S = 1 and Rc = 0.36 on the diagonal give the reduced
// matrix 0.36 there, with S's correlations everywhere else.
Matriz* ReducedMatrix(const Matriz* s, const Matriz* rc)
{
    Matriz* reduced = Matriz::Filled(s->m_rows, s->m_cols, 0.0);
    s->CopyTo(&reduced);
    for (int i = 0; i < reduced->m_rows; ++i) reduced->m_elements[i][i] = rc->m_elements[i][i];
    return reduced;
}

Matriz* ReproducedCommonMatrix(const Matriz* loadings)
{
    // L is p x m, so L L' is p x p and symmetric.
    return loadings->MultiplyBy(loadings->Transpose());
}

void WriteNormalTheoryFit(const Matriz* s, const Matriz* rc, const Matriz* sigma, double n, double p, double m, int k,
                          int equivalenceTesting, ReportStream* report)
{
    // df is needed by the AGFI whatever N is.
    const int df = FitDegreesOfFreedom(p, m);
    // df is not fixed as an int type by the header, and any df of 0 or less counts as no degrees
    // of freedom.
    const bool hasDf = df > 0;
    const GfiLines gfi = ComputeGfiLines(s, sigma, p, df);

    std::fprintf(*report, "MODEL-DATA FIT ASSESSMENT\n\n\n");
    std::fprintf(*report, "                                  GOODNESS OF FIT STATISTICS \n\n");

    bool haveStatistic = false;
    ChiSquareFit fit;
    // With N of 0 or less, haveStatistic stays false, so only the GFI lines, the header and the
    // eigenvalues appear.
    if (n > 0.0) {
        double f = 0.0;
        double logDet = 0.0;
        if (MlDiscrepancy(s, sigma, &f) != kStatusOk) {
            // Sigma is tested only to decide which matrix the warning names. A positive definite
            // Sigma puts the blame on the analysed matrix.
            const bool sigmaDefinite = LogDeterminantSpd(sigma, &logDet);
            std::fprintf(*report,
                         "WARNING: The %s matrix is not positive definite: the normal theory chi square and the\n"
                         "         indices based on it cannot be computed.\n\n",
                         sigmaDefinite ? "analysed" : "model-implied");
        } else {
            haveStatistic = true;
            // F >= 0 for positive definite matrices; a value below 0 is
            // rounding at an exact fit.
            fit = ComputeChiSquareFit((n - 1.0) * std::max(f, 0.0), df, IndependenceChiSquare(s, n),
                                      IndependenceDegreesOfFreedom(p), n, k);
        }
    }
    if (haveStatistic) {
        std::fprintf(*report, "             Root Mean Square Error of Approximation (RMSEA) = ");
        if (hasDf) {
            WriteValue(fit.rmsea, report);
            std::fprintf(*report, "; ");
            WriteRmseaBand(fit.rmsea, report);
        } else {
            // This branch writes its own line end because no band follows.
            std::fprintf(*report, "%s\n", kNotApplicable);
        }
        std::fprintf(*report, "                    Estimated Non-Centrality Parameter (NCP) = ");
        WriteValueIfApplicable(fit.ncp, hasDf, report);
        std::fprintf(*report, "\n");
        std::fprintf(*report, "                                          Degrees of Freedom = %i\n", df);
        std::fprintf(*report, "                                     Test of Approximate Fit\n");
        std::fprintf(*report, "                                       H0 : RMSEA < 0.05;  P = ");
        if (hasDf)
            WriteIndexValue(fit.closeFitP, report, 5, 3);
        else
            std::fprintf(*report, "%s", kNotApplicable);
        std::fprintf(*report, "\n\n");
        WriteChiSquareBlock("         Normal Theory Chi Square", fit, true, report);
    }
    WriteGfiLines(gfi, hasDf, false, report);
    std::fprintf(*report, "\n");
    // The equivalence block needs T and T0, so it is skipped whenever the chi square was not
    // computed.
    if (equivalenceTesting != 0 && haveStatistic) WriteEquivalenceTesting(n, p, fit.t, fit.t0, df, report);
    WriteReducedEigenvalues(s, rc, report);
}

void WriteUlsFit(const Matriz* s, const Matriz* rc, const Matriz* sigma, double n, double p, double m, int k,
                 int dispersionMatrixType, ReportStream* report)
{
    // The only difference from WriteMinimumFitFunctionFit is that df comes from p and m.
    WriteMinimumFitFunctionFit(s, rc, sigma, n, p, FitDegreesOfFreedom(p, m), k, dispersionMatrixType, report);
}

void WriteMinimumFitFunctionFit(const Matriz* s, const Matriz* rc, const Matriz* sigma, double n, double p, int df,
                                int k, int dispersionMatrixType, ReportStream* report)
{
    const bool hasDf = df > 0;
    const GfiLines gfi = ComputeGfiLines(s, sigma, p, df);
    const bool polychoric = dispersionMatrixType == kPolychoricMatrix;

    std::fprintf(*report, "GOODNESS OF FIT STATISTICS \n\n");
    if (!polychoric && n > 0.0) {
        // The statistic compares S with Rc, not with Sigma, while the GFI lines use Sigma.
        const ChiSquareFit fit = ComputeChiSquareFit(MinimumFitFunctionChiSquare(s, rc, n), df,
                                                     IndependenceChiSquare(s, n), IndependenceDegreesOfFreedom(p), n, k);
        WriteChiSquareBlock("  Minimum Fit Function Chi square", fit, false, report);
    }
    WriteGfiLines(gfi, hasDf, true, report);
    // Polychoric sections end the GFI lines with one more blank line than the others.
    std::fprintf(*report, polychoric ? "\n\n" : "\n");
    WriteReducedEigenvalues(s, rc, report);
}

void WriteOverallFactorStatistics(const Matriz* loadings, const Matriz* rc, int p, int m, ReportStream* report)
{
    MatrixScope scope;
    const double total = rc->Trace();
    // trace(L'L) is the sum of the squared loadings. With a total of 4.0 and an explained variance
    // of 3.0, the percentage printed is 75.00.
    const double explained = loadings->Transpose()->MultiplyBy(loadings)->Trace();
    std::fprintf(*report, "OVERALL FACTOR ANALYSIS STATISTICS \n\n");
    // p is printed as an integer count of variables.
    std::fprintf(*report, "    Total observed variance = %6i\n", p);
    std::fprintf(*report, "      Total common variance = %9.3f\n", total);
    std::fprintf(*report, "  Explained common variance = %9.3f (%6.2f%%)\n", explained, explained / total * 100.0);
    std::fprintf(*report, "Unexplained common variance = %9.3f\n", total - explained);
    std::fprintf(*report, "\n");

    const int order = rc->m_rows;
    Matriz* values = Matriz::Filled(order, 1, 0.0);
    Matriz* vectors = Matriz::Filled(order, order, 0.0);
    // These eigenvalues are those of Rc itself, not of ReducedMatrix(S, Rc).
    const bool decomposed = rc->EigenSymmetric(&values, &vectors) == kStatusOk;
    // DivideScalar gives zeros when the total is not positive.
    const Matriz* proportions = values->DivideScalar(total);
    std::fprintf(*report, "EIGENVALUES OF THE REDUCED CORRELATION MATRIX\n\n");
    if (!decomposed) return WriteEigenvaluesFailed(report);
    std::fprintf(*report, "Variable  Eigenvalue   Proportion of     Cumulative Proportion\n");
    std::fprintf(*report, "                       Common Variance   of Variance\n\n");
    double cumulative = 0.0;
    for (int i = 0; i < order; ++i) {
        const double proportion = proportions->m_elements[i][0];
        cumulative += proportion;
        std::fprintf(*report, "%4i    %9.5f    %9.5f  ", i + 1, values->m_elements[i][0], proportion);
        // The cumulative sum grows on every row but is shown only in the first m rows. With m = 2,
        // rows 1 and 2 show it and the rest end after the proportion.
        if (i < m)
            std::fprintf(*report, "       %9.5f  \n", cumulative);
        else
            std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "       \n");
    WriteSectionSeparator(report);
}

void WriteReproducedVarianceFitEfa(const Matriz* loadings, const Matriz* s, const Matriz* rc, const Matriz* sigma,
                                   double p, double m, ReportStream* report)
{
    const int df = FitDegreesOfFreedom(p, m);
    GfiLines g;
    {
        MatrixScope scope;
        // L L' with a unit diagonal stands in for Sigma in the first GFI, so the communalities do
        // not enter it. Its matrices are freed at the end of the block.
        Matriz* common = ReproducedCommonMatrix(loadings);
        for (int i = 0; i < common->m_rows; ++i) common->m_elements[i][i] = 1.0;
        g.gfi = GoodnessOfFitIndex(s, common);
    }
    g.gfi = CapFit(g.gfi, kGfiCap);
    // The off-diagonal GFI uses Sigma as given, as in the other sections.
    g.gfiOffDiagonal = GoodnessOfFitIndexOffDiagonal(s, sigma);
    // Both AGFIs come from capped GFIs, and CapAll below caps the AGFIs as well.
    g.agfi = AdjustedGoodnessOfFitIndex(g.gfi, p, df);
    g.gfiOffDiagonal = CapFit(g.gfiOffDiagonal, kGfiCap);
    g.agfiOffDiagonal = AdjustedGoodnessOfFitIndex(g.gfiOffDiagonal, p, df);
    std::fprintf(*report, "GOODNESS OF FIT STATISTICS \n\n");
    std::fprintf(*report, "Goodness-of-fit statistics based on the reproduced common variance\n\n");
    WriteGfiLines(CapAll(g), df > 0, true, report);
    std::fprintf(*report, "\n\n");
    WriteReducedEigenvalues(s, rc, report);
}

void WriteReproducedVarianceFitCfa(const Matriz* s, const Matriz* sigma, double df, ReportStream* report)
{
    // p is taken from S, and df > 0.0 decides which AGFIs are applicable.
    const double p = s->m_rows;
    GfiLines g;
    g.gfi = CapFit(GoodnessOfFitIndex(s, sigma), kGfiCap);
    g.agfi = AdjustedGoodnessOfFitIndex(g.gfi, p, df);
    g.gfiOffDiagonal = CapFit(GoodnessOfFitIndexOffDiagonal(s, sigma), kGfiCap);
    g.agfiOffDiagonal = AdjustedGoodnessOfFitIndex(g.gfiOffDiagonal, p, df);
    std::fprintf(*report, "GOODNESS OF FIT STATISTICS \n\n");
    std::fprintf(*report, "Goodness-of-fit statistics based on the reproduced common variance\n\n");
    WriteGfiLines(CapAll(g), df > 0.0, true, report);
    std::fprintf(*report, "\n\n");
    // This section has no eigenvalue table: the separator follows the GFI lines directly.
    WriteSectionSeparator(report);
}
