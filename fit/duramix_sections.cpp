// The DURAMIX sections of the report: exploratory and confirmatory fit, each
// with or without bootstrap intervals, and the close-fit test with power.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "extraction/extraction.h"
#include "fit/duramix.h"
#include "fit/duramix_record.h"
#include "fit/fit_indices.h"
#include "matrix/matriz.h"
#include "report/adequacy_section.h"

namespace {

// Beta is printed as a value below this, as "> .99" from it on.
constexpr double kBetaPrintLimit = 0.991;
// The run of blanks before a band that follows an interval on a line of its own.
constexpr int kBandIndent = 75;

// Citation line printed under the heading of the exploratory fit section and of the close-fit
// section; its two newlines leave a blank line before what follows.
constexpr char kDuramixCitation[] = "DURAMIX, a simulation-based scaled test statistic for factor analysis (2023)\n\n";
// Citation of the confirmatory section, printed only by WriteCfa; it also ends in a blank line.
constexpr char kCfaCitation[] =
    "Confirmatory factor analysis by a mildly restricted target rotation, with a simulation-based\n"
    "scaled chi-square (2023)\n\n";

// Every number in these sections goes through this one call, so width and precision reach
// WriteIndexValue as given; the defaults (7 wide, 3 decimals) serve the indices and bounds, and
// the P values and beta pass their own widths.
void Value(double x, ReportStream* report, int width = 7, int precision = 3)
{
    WriteIndexValue(x, report, width, precision);
}

// A bootstrap interval after AdjustIntervalToEstimate; some writers clip one bound further (RMSEA
// at 0, CFI at 1) before printing it.
struct Interval {
    double lower;
    double upper;
};

// Gives a writer the adjusted bounds as one value; the zero-initialised struct supplies the two
// out-pointers that AdjustIntervalToEstimate fills.
Interval Adjusted(double estimate, double lower, double upper)
{
    Interval i{};
    AdjustIntervalToEstimate(estimate, lower, upper, &i.lower, &i.upper);
    return i;
}

// "; Bootstrap %3i%% confidence interval = (%7.3f    %7.3f)" and the end.
void WriteInterval(int level, Interval i, const char* end, ReportStream* report)
{
    // The level goes through %3i, so a level of 95 prints as " 95%".
    std::fprintf(*report, "; Bootstrap %3i%% confidence interval = (", level);
    Value(i.lower, report);
    std::fprintf(*report, "    ");
    Value(i.upper, report);
    // The caller's end string closes the line: "\n" for most indices, "\n\n" where the interval
    // ends a block, as BIC's does.
    std::fprintf(*report, ")%s", end);
}

// Notes on what the run had to do besides the plain procedure.
void WriteRunNotes(const CDuramixRecord& r, ReportStream* report)
{
    // The two notes are independent and come before any index, so they head the numbers they
    // qualify; the runner sets both flags.
    if (r.m_populationSmoothed)
        std::fprintf(*report,
                     "WARNING: The correlation matrix implied by the solution was not positive definite; it was\n"
                     "         ridge-smoothed before the population was simulated.\n\n");
    if (r.m_quantileTransform)
        std::fprintf(*report,
                     "WARNING: The power transform onto the chi-square scale could not be estimated; the corrected\n"
                     "         chi-square is the chi-square quantile of the normalised statistic.\n\n");
}

// RMSEA, NCP, df, the test of approximate fit and the three chi-square
// lines; RMSEA with its band, or with its interval and the band on a line of
// its own.
void WriteRmseaAndChiSquares(const CDuramixRecord& r, const int* level, ReportStream* report)
{
    std::fprintf(*report, "                         Root Mean Square Error of Approximation (RMSEA) = ");
    Value(r.m_rmsea, report);
    // A null level selects the plain layout, with the band after "; " on the RMSEA line. A
    // non-null level is the bootstrap confidence level: the interval ends the line and the band
    // follows on the next, after kBandIndent blanks.
    if (level == nullptr) {
        std::fprintf(*report, "; ");
    } else {
        Interval i = Adjusted(r.m_rmsea, r.m_rmseaLower, r.m_rmseaUpper);
        // RMSEA is never negative, so an adjusted lower bound below zero prints as 0; only the
        // lower bound is clipped, and only after the adjustment.
        i.lower = std::max(i.lower, 0.0);
        WriteInterval(*level, i, "\n", report);
        std::fprintf(*report, "%*s", kBandIndent, "");
    }
    WriteRmseaBand(r.m_rmsea, report);
    // Each of the three chi-square lines prints the model's df; the independence line prints the
    // null model's own count instead.
    const int df = r.m_degreesOfFreedom;
    std::fprintf(*report, "                                Estimated Non-Centrality Parameter (NCP) = ");
    Value(r.m_ncp, report);
    std::fprintf(*report, "\n                                                      Degrees of Freedom = %i\n", df);
    std::fprintf(*report, "                                                      Test of Approximate Fit\n");
    std::fprintf(*report, "                                                      H0 : RMSEA < 0.05;  P = ");
    // The approximate-fit P is printed 5 wide with 3 decimals, the two chi-square P values 7 wide
    // with 6 decimals, so very small P values keep their digits.
    Value(r.m_approximateFitP, report, 5, 3);
    std::fprintf(*report, "\n\n");
    std::fprintf(*report, "             Minimum Fit Function Chi Square with %3i degrees of freedom = ", df);
    Value(r.m_chiSquare, report);
    std::fprintf(*report, " (P = ");
    Value(r.m_chiSquareP, report, 7, 6);
    std::fprintf(*report, ")\n    DURAMIX empirically corrected Chi-square with %3i degrees of freedom = ", df);
    Value(r.m_correctedChiSquare, report);
    std::fprintf(*report, " (P = ");
    Value(r.m_correctedChiSquareP, report, 7, 6);
    std::fprintf(*report, ")\n           Chi-Square for independence model with %3i degrees of freedom = ",
                 r.m_nullDegreesOfFreedom);
    Value(r.m_nullChiSquare, report);
    std::fprintf(*report, "\n\n");
}

// NNFI, CFI with its band and BIC, with or without intervals.
void WriteIncrementalIndices(const CDuramixRecord& r, const int* level, ReportStream* report)
{
    // NNFI has no band, so its line ends with either a newline or its interval.
    std::fprintf(*report, "                             Non-Normed Fit Index (NNFI; Tucker & Lewis) = ");
    Value(r.m_nnfi, report);
    if (level == nullptr)
        std::fprintf(*report, "\n");
    else
        WriteInterval(*level, Adjusted(r.m_nnfi, r.m_nnfiLower, r.m_nnfiUpper), "\n", report);
    std::fprintf(*report, "                                             Comparative Fit Index (CFI) = ");
    Value(r.m_cfi, report);
    if (level == nullptr) {
        std::fprintf(*report, "; ");
    } else {
        Interval i = Adjusted(r.m_cfi, r.m_cfiLower, r.m_cfiUpper);
        // CFI is clipped at 1 from above after the adjustment; in the bootstrap layout its band
        // goes on the next line with the same indent as RMSEA's.
        i.upper = std::min(i.upper, 1.0);
        WriteInterval(*level, i, "\n", report);
        std::fprintf(*report, "%*s", kBandIndent, "");
    }
    WriteCfiBand(r.m_cfi, report);
    // The apostrophe is the report's right single quotation mark.
    std::fprintf(*report, "                          Schwarz\xE2\x80\x99s Bayesian Information Criterion (BIC) = ");
    // BIC closes the block with a blank line in both layouts.
    Value(r.m_bic, report);
    if (level == nullptr)
        std::fprintf(*report, "\n\n");
    else
        WriteInterval(*level, Adjusted(r.m_bic, r.m_bicLower, r.m_bicUpper), "\n\n", report);
}

// Writes one labelled index with an optional interval; the labels below carry their own leading
// blanks, so their "=" signs line up with the other lines of the section.
void WriteLine(const char* label, double value, double lower, double upper, const int* level, const char* end,
               ReportStream* report)
{
    std::fprintf(*report, "%s", label);
    Value(value, report);
    if (level == nullptr)
        std::fprintf(*report, "%s", end);
    else
        WriteInterval(*level, Adjusted(value, lower, upper), end, report);
}

// WriteEfa and WriteCfa share the four labels; only WriteEfa prints the two for the indices
// without diagonal values.
constexpr char kGfiLabel[] = "                                             Goodness of Fit Index (GFI) = ";
constexpr char kAgfiLabel[] = "                                   Adjusted Goodness of Fit Index (AGFI) = ";
constexpr char kGfiNdLabel[] = "                     Goodness of Fit Index without diagonal values (GFI) = ";
constexpr char kAgfiNdLabel[] = "            Adjusted Goodness of Fit Index without diagonal values(AGFI) = ";

// Reads row i, column 0 of m_eigenvalues for every i below m_numVariables, so the driver's p x 1
// vectors must have at least that many rows; the MRFA branch also reads both proportion vectors.
void WriteEigenvalues(const CDuramixRecord& r, ReportStream* report)
{
    const int p = r.m_numVariables;
    const Matriz* values = r.m_eigenvalues;
    // Only MRFA gets the variance summary and the proportion columns. Its cumulative column is
    // filled for the first m_numFactors rows; the rows after them end after the proportion. Other
    // methods print the bare eigenvalues with 9 decimals, and the space flag of "% 13.9f" keeps
    // positive and negative values aligned.
    if (r.m_extractionCode == kExtractionMrfa) {
        std::fprintf(*report, "OVERALL FACTOR ANALYSIS STATISTICS \n\n");
        std::fprintf(*report, "    Total observed variance = %6i\n", r.m_totalObservedVariance);
        std::fprintf(*report, "      Total common variance = %9.3f\n", r.m_totalCommonVariance);
        std::fprintf(*report, "  Explained common variance = %9.3f (%6.2f%%)\n", r.m_explainedCommonVariance,
                     r.m_explainedPercentage);
        std::fprintf(*report, "Unexplained common variance = %9.3f\n", r.m_unexplainedCommonVariance);
        std::fprintf(*report, "\n");
        std::fprintf(*report, "EIGENVALUES OF THE REDUCED CORRELATION MATRIX\n\n");
        std::fprintf(*report, "Variable  Eigenvalue   Proportion of     Cumulative Proportion\n");
        std::fprintf(*report, "                       Common Variance   of Variance\n\n");
        for (int i = 0; i < p; ++i) {
            std::fprintf(*report, "%4i    %9.5f    %9.5f  ", i + 1, values->m_elements[i][0],
                         r.m_eigenvalueProportions->m_elements[i][0]);
            // Example: with 2 factors, rows 1 and 2 show a cumulative proportion and rows 3 onward
            // leave that column empty.
            if (i < r.m_numFactors)
                std::fprintf(*report, "       %9.5f  \n", r.m_cumulativeProportions->m_elements[i][0]);
            else
                std::fprintf(*report, "\n");
        }
    } else {
        std::fprintf(*report, "EIGENVALUES OF THE REDUCED CORRELATION MATRIX\n\n");
        std::fprintf(*report, "Variable  Eigenvalue \n\n");
        for (int i = 0; i < p; ++i) std::fprintf(*report, "%4i    % 13.9f \n", i + 1, values->m_elements[i][0]);
    }
}

// Order of the exploratory section: heading, citation, run notes, an optional MORGANA note, RMSEA
// and chi-squares, incremental indices, GFI block, optional equivalence testing, eigenvalues,
// separator. The MORGANA note depends on the caller's extractionMethod; the PCA and ML checks use
// the record's m_extractionCode.
void WriteEfa(const CDuramixRecord& r, const int* level, int equivalenceTesting, int extractionMethod,
              ReportStream* report)
{
    std::fprintf(*report, "ROBUST GOODNESS OF FIT STATISTICS AFTER DURAMIX CORRECTION\n");
    std::fprintf(*report, "%s", kDuramixCitation);
    WriteRunNotes(r, report);
    if (extractionMethod == kExtractionMorgana)
        std::fprintf(*report, "Goodness-of-fit based on the reproduced common variance\n\n");
    WriteRmseaAndChiSquares(r, level, report);
    WriteIncrementalIndices(r, level, report);
    // Principal components get no GFI and AGFI block.
    if (r.m_extractionCode != kExtractionPca) {
        WriteLine(kGfiLabel, r.m_gfi, r.m_gfiLower, r.m_gfiUpper, level, "\n", report);
        WriteLine(kAgfiLabel, r.m_agfi, r.m_agfiLower, r.m_agfiUpper, level, "\n", report);
        WriteLine(kGfiNdLabel, r.m_gfiOffDiagonal, r.m_gfiOffDiagonalLower, r.m_gfiOffDiagonalUpper, level, "\n",
                  report);
        WriteLine(kAgfiNdLabel, r.m_agfiOffDiagonal, r.m_agfiOffDiagonalLower, r.m_agfiOffDiagonalUpper, level, "\n",
                  report);
        std::fprintf(*report, "\n");
    }
    // Equivalence testing needs ML, the option and a nonzero N; it receives the corrected T*
    // rather than the observed T.
    if (r.m_extractionCode == kExtractionMl && equivalenceTesting && r.m_sampleSize != 0)
        WriteEquivalenceTesting(r.m_sampleSize, r.m_numVariables, r.m_correctedChiSquare, r.m_nullChiSquare,
                                r.m_degreesOfFreedom, report);
    WriteEigenvalues(r, report);
    std::fprintf(*report, "       \n");
    WriteSectionSeparator(report);
}

// The advised thresholds and the sources they come from.
void WriteCfaThresholds(bool bootstrapLayout, ReportStream* report)
{
    std::fprintf(*report, " Advised threshold values to refuse the hypothetical factor model:\n\n");
    std::fprintf(*report, "       chi-square/df > 2   (multivariate statistics textbook, 2007)\n");
    // Two padding strings are used here; they differ only in where the extra blank falls.
    std::fprintf(*report, "%s(limits of global fit assessment, 2007)\n",
                 bootstrapLayout ? "               RMSEA > .07 " : "              RMSEA  > .07 ");
    std::fprintf(*report, "                 CFI < .95 (cutoff criteria for fit indexes, 1999)\n");
    std::fprintf(*report, "           GFI, AGFI < .95 (guidelines for determining model fit, 2008)\n\n");
    std::fprintf(*report, "Using multivariate statistics, fifth edition (2007).\n");
    std::fprintf(*report, "Understanding the limitations of global fit assessment in structural equation\n");
    std::fprintf(*report, "   modeling (2007).\n");
    std::fprintf(*report, "Cutoff criteria for fit indexes in covariance structure analysis: conventional criteria\n");
    std::fprintf(*report, "   versus new alternatives (1999).\n");
    std::fprintf(*report, "Structural equation modelling: guidelines for determining model fit, a review of the\n");
    std::fprintf(*report, "   indices (2008).\n");
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

// The confirmatory section shares the RMSEA, chi-square and incremental blocks with the
// exploratory one. It has no eigenvalues, no indices without diagonal values and no equivalence
// testing, and it ends with chi-square/df and the advised thresholds.
void WriteCfa(const CDuramixRecord& r, const int* level, ReportStream* report)
{
    std::fprintf(*report, "ROBUST GOODNESS OF FIT STATISTICS FOR CONFIRMATORY FACTOR ANALYSIS (CFA)\n");
    std::fprintf(*report, "%s", kCfaCitation);
    WriteRunNotes(r, report);
    WriteRmseaAndChiSquares(r, level, report);
    WriteIncrementalIndices(r, level, report);
    WriteLine(kGfiLabel, r.m_gfi, r.m_gfiLower, r.m_gfiUpper, level, "\n", report);
    WriteLine(kAgfiLabel, r.m_agfi, r.m_agfiLower, r.m_agfiUpper, level, "\n\n", report);
    // df is taken as a double so the ratio is a floating division; for example T* = 30 with df =
    // 10 prints 3.000.
    const double df = r.m_degreesOfFreedom;
    std::fprintf(*report, "                                         Chi-square / degrees of freedom = ");
    Value(r.m_correctedChiSquare / df, report);
    if (level == nullptr) {
        std::fprintf(*report, "\n\n\n");
    } else {
        // The ratios that the RMSEA bounds imply: T/df = 1 + (N - 1) RMSEA^2.
        Interval rmsea = Adjusted(r.m_rmsea, r.m_rmseaLower, r.m_rmseaUpper);
        // The same zero floor as the RMSEA line, so the ratio interval's lower end is never below
        // 1.
        rmsea.lower = std::max(rmsea.lower, 0.0);
        const double n1 = r.m_sampleSize - 1.0;
        // Example: N = 201 and RMSEA bounds .03 and .06 give 1 + 200 x .0009 = 1.18 and 1 + 200 x
        // .0036 = 1.72. These bounds come from the RMSEA bounds alone and are not passed through
        // Adjusted again.
        const Interval ratio{1.0 + n1 * rmsea.lower * rmsea.lower, 1.0 + n1 * rmsea.upper * rmsea.upper};
        WriteInterval(*level, ratio, "\n", report);
        std::fprintf(*report, "\n");
    }
    // The bootstrap layout changes only the padding of the RMSEA threshold line.
    WriteCfaThresholds(level != nullptr, report);
}

}  // namespace

// A non-finite bound (NaN or infinite) becomes the estimate before ShiftIntervalToContain moves
// the interval. When both bounds are non-finite, the shift starts from the single point [estimate,
// estimate]. The outputs are written only after both steps.
void AdjustIntervalToEstimate(double estimate, double lower, double upper, double* lowerOut, double* upperOut)
{
    if (!std::isfinite(lower)) lower = estimate;
    if (!std::isfinite(upper)) upper = estimate;
    ShiftIntervalToContain(estimate, &lower, &upper);
    *lowerOut = lower;
    *upperOut = upper;
}

// The four public writers differ only in the level pointer they hand to the shared body: null for
// the plain layout, or the address of their own confidenceLevel parameter for the bootstrap one.
void CDuramixRecord::WriteEfaFit(const CDuramixRecord& record, int equivalenceTesting, int extractionMethod,
                                 ReportStream* report)
{
    WriteEfa(record, nullptr, equivalenceTesting, extractionMethod, report);
}

void CDuramixRecord::WriteEfaFitBootstrap(const CDuramixRecord& record, int confidenceLevel, int equivalenceTesting,
                                          int extractionMethod, ReportStream* report)
{
    WriteEfa(record, &confidenceLevel, equivalenceTesting, extractionMethod, report);
}

void CDuramixRecord::WriteCfaFit(const CDuramixRecord& record, ReportStream* report)
{
    WriteCfa(record, nullptr, report);
}

void CDuramixRecord::WriteCfaFitBootstrap(const CDuramixRecord& record, int confidenceLevel, ReportStream* report)
{
    WriteCfa(record, &confidenceLevel, report);
}

void CDuramixRecord::WriteCloseFitAndPower(const CDuramixRecord& r, ReportStream* report)
{
    const int df = r.m_degreesOfFreedom;
    std::fprintf(*report, "CLOSE-FIT TEST AND POWER ANALYSIS RESULTS AFTER DURAMIX CORRECTION\n");
    std::fprintf(*report, "%s", kDuramixCitation);
    // %3i is only a minimum width, so a larger N prints in full.
    std::fprintf(*report, "   Sample size = %3i\n", r.m_sampleSize);
    std::fprintf(*report, "          alfa = %4.3f\n\n", r.m_alpha);
    std::fprintf(*report, "CLOSE-FIT TEST\n\n");
    std::fprintf(*report, "   Root Mean Square Error of Approximation (RMSEA) = ");
    Value(r.m_rmsea, report);
    std::fprintf(*report, "\n   P = ");
    // The close-fit P and beta are both printed 3 wide with 2 decimals.
    Value(r.m_closeFitP, report, 3, 2);
    std::fprintf(*report, " (degrees of freedom = %i) FOR RMSEA < 0.05\n\n", df);
    std::fprintf(*report, "POWER ANALYSIS RESULTS\n\n");
    std::fprintf(*report, "   H0: RMSEA = 0.05\n");
    std::fprintf(*report, "   H1: RMSEA = 0.08\n\n");
    // At two decimals, a beta from .991 up would print as .99 or 1.00, so it is shown as "> .99".
    // Example: .990 prints as 0.99, while .992 takes the "> .99" line.
    if (r.m_beta >= kBetaPrintLimit) {
        std::fprintf(*report, "   Beta > .99 (degrees of freedom = %i)\n\n", df);
    } else {
        std::fprintf(*report, "   Beta = ");
        Value(r.m_beta, report, 3, 2);
        std::fprintf(*report, " (degrees of freedom = %i)\n\n", df);
    }
    WriteSectionSeparator(report);
}

void WriteDuramixFailureWarning(const CDuramixRecord& r, ReportStream* report)
{
    std::fprintf(*report, "WARNING: ");
    // Every enumerator has its own text. kNone reaches this switch when the record is not marked
    // as succeeded but no failure was set.
    switch (r.m_failure) {
    case DuramixFailure::kRejectionLimit:
        std::fprintf(*report,
                     "DURAMIX could not estimate the reference distribution of the chi-square: %i simulated\n"
                     "         samples were rejected (the limit is %i for %i replicates; with %i degree(s) of freedom\n"
                     "         many simulated statistics are close to zero).\n",
                     r.m_rejections, DuramixRejectionLimit(r.m_replicates), r.m_replicates, r.m_degreesOfFreedom);
        break;
    case DuramixFailure::kPopulationNotPositiveDefinite:
        std::fprintf(*report,
                     "DURAMIX could not simulate a population from the solution: the correlation matrix it\n"
                     "         implies is not positive definite, even after ridge smoothing.\n");
        break;
    case DuramixFailure::kTransformFailed:
        std::fprintf(*report,
                     "DURAMIX could not estimate the transform of the simulated statistics: the moment\n"
                     "         equations of its normalising quadratic have no root.\n");
        break;
    case DuramixFailure::kTransformTurnsBack:
        std::fprintf(*report,
                     "DURAMIX could not estimate the transform of the simulated statistics: its normalising\n"
                     "         quadratic turns back at z = %.2f, below the largest simulated statistic (z = %.2f),\n"
                     "         so it would not keep the statistics in their order.\n",
                     r.m_normalizingTurn, r.m_highestStandardised);
        break;
    case DuramixFailure::kTooFewDegreesOfFreedom:
        std::fprintf(*report,
                     "DURAMIX needs a model with at least 2 degrees of freedom; this model has %i. The\n"
                     "         simulated reference distribution of the chi-square cannot be estimated.\n",
                     r.m_degreesOfFreedom);
        break;
    case DuramixFailure::kNoReplicateDispersion:
        std::fprintf(*report, "DURAMIX needs the raw data to simulate samples of the analysed matrix.\n");
        break;
    case DuramixFailure::kNone:
        std::fprintf(*report, "DURAMIX did not run.\n");
        break;
    }
    // Every branch ends with this line, which introduces the fallback section that
    // WriteDuramixEfaSections writes next.
    std::fprintf(*report, "         The goodness-of-fit statistics without the DURAMIX correction follow.\n\n");
}

void WriteDuramixEfaSections(const CDuramixRecord& record, bool bootstrap, int confidenceLevel, int equivalenceTesting,
                             int extractionMethod, const DuramixFallbackWriter& fallback, ReportStream* report)
{
    // Any m_succeeded other than 1 counts as failure, including the default 0. An empty fallback
    // writes nothing after the warning, and no fit or close-fit section follows.
    if (record.m_succeeded != 1) {
        WriteDuramixFailureWarning(record, report);
        if (fallback) fallback(report);
        return;
    }
    if (bootstrap)
        CDuramixRecord::WriteEfaFitBootstrap(record, confidenceLevel, equivalenceTesting, extractionMethod, report);
    else
        CDuramixRecord::WriteEfaFit(record, equivalenceTesting, extractionMethod, report);
    // The close-fit section is written only after a successful run and only when the setting asks
    // for it.
    if (record.m_closeFitTest) CDuramixRecord::WriteCloseFitAndPower(record, report);
}
