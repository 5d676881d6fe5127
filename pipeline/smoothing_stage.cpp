/*
 * Smooths a correlation matrix that is not positive definite and writes the report section about
 * it. SmoothCorrelationMatrix runs the chosen method and fills the CSmoothingResult record with
 * counts of changed pairs, sums and RMS of squared correlations, the share of covariance
 * destroyed, the original matrix's eigenvalues, a before/after table and per-variable PCDi; it
 * returns a new matrix. WriteSmoothingReport later reads only that record, so the smoothing must
 * run first. It writes the section and returns whether the analysis stops. The stage-text
 * functions give progress messages for the sample and for resample sets.
 */
#include "pipeline/smoothing_stage.h"

#include <cmath>
#include <cstdio>

#include "data/group_dataset.h"
#include "data/selected_variables.h"
#include "extraction/smoothing.h"
#include "matrix/matriz.h"
#include "rotation/rotation_support.h"

namespace {

// Indexed directly by method number 1..4, with index 0 left empty; WriteSmoothingReport checks the
// range before indexing this and kMethodSources.
const char* const kMethodNames[5] = {
    "",
    "Sweet Smoothing",
    "Ridge Smoothing",
    "Straight Smoothing",
    "Smoothing of smallest correlation values",
};

// The published sources of the methods, by year; the program's own authors
// by name.
const char* const kMethodSources[5] = {
    "",
    "Brelloch and Quillard (2020)",
    "the user's guide of a structural equation program (1981)",
    "positive definiteness via off-diagonal scaling (2011)",
    "robust estimation with correlation coefficients (1975); robust estimation of dispersion matrices (1981)",
};

// One verdict per bound of kCovarianceDestroyedBounds, plus a sixth for any proportion above the
// last bound (0.50).
const char* const kVerdicts[6] = {
    "(very  good)\n\n", "(good)\n\n", "(fair)\n\n", "(mediocre)\n\n", "(bad)\n\n", "(unacceptable)\n\n",
};

// m_largestPairFirst is always the lower index of the pair, so the variable with the higher index
// is printed first.
void WriteLargestCorrelation(const CSmoothingResult& r, const Matriz* selected, ReportStream* report)
{
    std::fprintf(*report,
                 "                  The largest correlation among variables is %4.3f (observed between variables %i "
                 "and %i).\n",
                 r.m_largestCorrelation, VariableNumber(selected, r.m_largestPairSecond),
                 VariableNumber(selected, r.m_largestPairFirst));
}

// The newline and space come before the shared separator, so each table ends the same way.
void WriteClosingSeparator(ReportStream* report)
{
    std::fprintf(*report, "\n ");
    WriteSectionSeparator(report);
}

// The list of options offered when the matrix cannot be analysed: the
// long form (an empty line after each item, and smoothing as one option)
// when no smoothing was chosen, the short form after a smoothing that failed.
void WriteOptions(const CSmoothingResult& r, const Matriz* selected, bool longForm, ReportStream* report)
{
    // In the long form each item is followed by an empty line; the short form runs the items
    // together.
    const char* gap = longForm ? "\n" : "";
    std::fprintf(*report, "         There is a number of different options that you can consider:\n\n");
    std::fprintf(*report,
                 "               1. To increase the sample size and hope that the negative eigenvalues disappear (or "
                 "become closer to zero).\n");
    std::fprintf(*report,
                 "                  Please note that to estimate polychoric correlation matrix large samples are "
                 "needed.\n%s",
                 gap);
    std::fprintf(*report,
                 "               2. To eliminate variables from the analysis. For example, if two variables have a "
                 "large\n");
    std::fprintf(*report, "                  correlation among them, one of them should be removed.\n%s", gap);
    WriteLargestCorrelation(r, selected, report);
    std::fprintf(*report,
                 "                  Also, variables with a very low variance are good candidates to be eliminated.\n%s",
                 gap);
    if (longForm) {
        std::fprintf(*report,
                     "               3. To compute a smoothing algorithm, like Sweet Smoothing, in order to eliminate "
                     "the\n");
        std::fprintf(*report, "                  negative eigevalues in the correlation matrix.\n\n");
    }
    // The Pearson item is number 4 when the smoothing item 3 is listed, and 3 otherwise.
    std::fprintf(*report,
                 "               %i. To analyze Pearson correlation matrix as a proxy of the polychoric correlation "
                 "matrix.\n\n",
                 longForm ? 4 : 3);
}

// The before/after table: row labels, then the cells of columns 0 .. last(i)
// of each row, the diagonal marked.
void WriteMatrixTable(const Matriz* m, const Matriz* selected, bool fullRows, bool withPcdi, const Matriz* pcdi,
                      ReportStream* report)
{
    // A null matrix gives p = 0, so only the header is printed and m is never dereferenced.
    const int p = m ? m->m_cols : 0;
    std::fprintf(*report, withPcdi ? "            PCDi         " : "            ");
    for (int j = 0; j < p; ++j) std::fprintf(*report, "V%4i        ", VariableNumber(selected, j));
    std::fprintf(*report, "\n\n");
    for (int i = 0; i < p; ++i) {
        if (withPcdi) {
            // A variable with no PCDi row is shown as 0.0%.
            const double value = pcdi && i < pcdi->m_rows ? pcdi->m_elements[i][0] : 0.0;
            std::fprintf(*report, "V%4i      %5.1f%%       ", VariableNumber(selected, i), 100.0 * value);
        } else {
            std::fprintf(*report, "V%4i      ", VariableNumber(selected, i));
        }
        // fullRows prints every column, which suits the before/after table (original values below
        // the diagonal, smoothed values above). Otherwise only the lower triangle is printed: for
        // p = 3, row 1 prints columns 0 and 1.
        const int last = fullRows ? p - 1 : i;
        for (int j = 0; j <= last; ++j) {
            // The diagonal is printed as dashes, whatever the cell holds.
            if (i == j)
                std::fprintf(*report, " -- --       ");
            else
                std::fprintf(*report, "% 4.3f       ", m->m_elements[i][j]);
        }
        std::fprintf(*report, "\n");
    }
    WriteClosingSeparator(report);
}

// Form A: no smoothing method; the advice and the matrix as it is.
int WriteAdvice(const CSmoothingResult& r, const Matriz* selected, ReportStream* report)
{
    std::fprintf(*report, "\nIt means that some of the eigenvalues related to the correlation matrix are negative.\n\n");
    std::fprintf(*report, "         Number of negative eigenvalues                         = %i\n",
                 r.m_numNegativeEigenvalues);
    std::fprintf(*report, "         Value of the largest negative eigenvalue               = %4.3f\n\n",
                 r.m_smallestEigenvalue);
    WriteOptions(r, selected, true, report);
    std::fprintf(*report, "Not positive definite correlation matrix\n\n");
    // Only the lower triangle is printed; with no smoothing this is the original matrix, which
    // SmoothCorrelationMatrix copied into the table.
    WriteMatrixTable(r.m_beforeAfter, selected, false, false, nullptr, report);
    // Without a smoothing method the analysis always stops.
    return 1;
}

}  // namespace

bool NeedsSmoothing(const Matriz* r)
{
    // A null or empty matrix is never reported as needing smoothing.
    if (!r || r->m_rows < 1) return false;
    return r->MinEigenvalue() < 0.0;
}

std::string SmoothingStageText(int method)
{
    // The range check comes before indexing the five-entry table, so no other method number can
    // read outside it.
    if (method < 1 || method > 4) return {};
    static const char* const texts[5] = {"", "Computing Sweet Smoothing...", "Computing Ridge Smoothing...",
                                         "Computing Straight Smoothing...", "Computing Non-linear Smoothing..."};
    return texts[method];
}

std::string ResampleSmoothingStageText(int method, const std::string& set)
{
    if (method < 1 || method > 4) return {};
    static const char* const bootstrap[5] = {"", "Computing Sweet Smoothing in bootstrap samples...",
                                             "Computing Ridge Smoothing  in bootstrap samples...",
                                             "Computing Straight Smoothing in bootstrap samples...",
                                             "Computing Non-linear Smoothing in bootstrap samples..."};
    static const char* const jackknife[5] = {"", "Computing Sweet Smoothing in BCa bootstrap samples...",
                                             "Computing Ridge Smoothing  in BCa bootstrap samples...",
                                             "Computing Straight Smoothing in BCa bootstrap samples...",
                                             "Computing Non-linear Smoothing in BCa bootstrap samples..."};
    static const char* const crossValidation[5] = {"", "Computing Sweet Smoothing for crossvalidation samples...",
                                                   "Computing Ridge Smoothing for crossvalidation samples...",
                                                   "Computing Straight Smoothing for crossvalidation samples...",
                                                   "Computing Non-linear Smoothing crossvalidation samples..."};
    // Any set name other than "bootstrap" or "jackknife" gets the cross-validation text.
    if (set == "bootstrap") return bootstrap[method];
    if (set == "jackknife") return jackknife[method];
    return crossValidation[method];
}

Matriz* SmoothCorrelationMatrix(const Matriz* r, CSmoothingResult* result, int method, int n)
{
    // The matrix is taken as square p x p; only its row count is read.
    const int p = r->m_rows;
    // Made before the scope opens, so that they survive it.
    Matriz* smoothedOut = Matriz::Zeros(p, p);
    // Zeroed so that cells the code below never writes, such as the flags left unset by Ridge and
    // non-linear smoothing, read as 0.
    result->m_beforeAfter = Matriz::Zeros(p, p);
    result->m_smoothedVariables = Matriz::Zeros(p, 1);
    result->m_pcdi = Matriz::Zeros(p, 1);

    MatrixScope scope;
    const Matriz* s = r;
    // Only Sweet and Straight smoothing report failure through this flag; the other methods fail
    // only by returning no matrix.
    int failed = 0;
    // A cell that is not a number has no eigenvalues: no method can make the
    // matrix positive definite (ridge would keep the cell, non-linear
    // smoothing would give the identity), so none is tried.
    switch (AllFinite(r) ? method : -1) {
    case 1:
        s = SweetSmoothing(r, &result->m_smoothedVariables, &result->m_sweetInfo, &failed);
        break;
    case 2:
        s = RidgeSmoothing(r, n);
        break;
    case 3:
        s = StraightSmoothing(r, &result->m_smoothedVariables, n, &failed);
        break;
    case 4:
        s = NonLinearSmoothing(r, n);
        break;
    // Leaves s null, so the branch below falls back to R and marks the smoothing failed. The
    // method keeps its given value.
    case -1:
        s = nullptr;
        break;
    // Any other method number is recorded as no smoothing; s stays R, so the returned matrix is a
    // copy of R.
    default:
        method = kNoSmoothing;
        break;
    }
    if (!s) {
        // No matrix at all: the analysis sees the original, and the record
        // says the smoothing did not reach a positive definite matrix.
        s = r;
        failed = 1;
    }
    result->m_method = method;
    // Methods 1 and 3 keep their own failure flag. Methods 2 and 4 fail only when s fell back to
    // R. No smoothing always has status 0, including a non-finite matrix with method 0. A
    // non-finite matrix with any other method number has status 1.
    result->m_status = (method == 1 || method == 3 || s == r) && method != kNoSmoothing ? failed : 0;
    result->m_smoothingDone = 1;

    double sumR = 0.0;
    double sumS = 0.0;
    int changed = 0;
    int pairs = 0;
    int bestI = 0;
    // The search starts at pair (0,1). With p < 2 the loops do not run, and the record keeps pair
    // (0,0) and correlation 0.
    int bestJ = p > 1 ? 1 : 0;
    double best = p > 1 ? r->m_elements[0][1] : 0.0;
    for (int i = 0; i < p - 1; ++i)
        for (int j = i + 1; j < p; ++j) {
            const double rij = r->m_elements[i][j];
            const double sij = s->m_elements[i][j];
            sumR += rij * rij;
            sumS += sij * sij;
            // Counts a pair as smoothed on any exact difference, however small.
            if (sij != rij) ++changed;
            // The strict comparison keeps the first pair found when absolute values tie.
            if (std::fabs(rij) > std::fabs(best)) {
                best = rij;
                bestI = i;
                bestJ = j;
            }
            ++pairs;
        }
    result->m_numPairs = pairs;
    result->m_numChanged = changed;
    result->m_sumSquaresOriginal = sumR;
    result->m_sumSquaresSmoothed = sumS;
    // RMS is taken over the p(p-1)/2 pairs above the diagonal: p = 3 gives 3 pairs.
    result->m_rmsOriginal = pairs > 0 ? std::sqrt(sumR / pairs) : 0.0;
    result->m_rmsSmoothed = pairs > 0 ? std::sqrt(sumS / pairs) : 0.0;
    result->m_largestCorrelation = best;
    result->m_largestPairFirst = bestI;
    result->m_largestPairSecond = bestJ;
    // Share of the squared off-diagonal correlation lost. For example, sumR = 2 and sumS = 1.5
    // give 0.25. It is negative when smoothing enlarges the correlations, and 0 when R has no
    // off-diagonal correlation.
    result->m_covarianceDestroyed = sumR > 0.0 ? (sumR - sumS) / sumR : 0.0;

    Matriz* values = Matriz::Zeros(p, 1);
    Matriz* vectors = Matriz::Zeros(p, p);
    // The eigenvalues are those of the original R, not of the smoothed matrix, so the report's
    // negative-eigenvalue counts describe R before smoothing.
    const NumericalStatus eigen = r->EigenSymmetric(&values, &vectors);
    int negative = 0;
    double smallest = 0.0;
    if (Succeeded(eigen) && values) {
        smallest = values->Min();
        for (int i = 0; i < values->m_rows; ++i)
            for (int j = 0; j < values->m_cols; ++j)
                if (values->m_elements[i][j] < 0.0) ++negative;
    } else {
        // When the decomposition fails, the smallest eigenvalue is NaN and the negative count
        // stays 0.
        smallest = std::nan("");
    }
    result->m_smallestEigenvalue = smallest;
    result->m_numNegativeEigenvalues = negative;

    Matriz* table = result->m_beforeAfter;
    for (int k = 0; k < p; ++k)
        for (int l = 0; l < p; ++l)
            table->m_elements[k][l] = l > k ? s->m_elements[k][l] : l < k ? r->m_elements[k][l] : 0.0;

    for (int k = 0; k < p; ++k) {
        double before = 0.0;
        double after = 0.0;
        for (int l = 0; l < p; ++l) {
            if (l == k) continue;
            before += r->m_elements[k][l] * r->m_elements[k][l];
            after += s->m_elements[k][l] * s->m_elements[k][l];
        }
        // Per-variable share of the row's squared off-diagonal correlations lost. For example,
        // before = 0.5 and after = 0.4 give 0.2. A row whose correlations are all 0 gives 0.
        result->m_pcdi->m_elements[k][0] = before > 0.0 ? (before - after) / before : 0.0;
    }

    // s may be a matrix of the scope that closes on return, so its cells are copied into
    // smoothedOut, which was made before the scope.
    const Matriz* kept = method == kNoSmoothing ? r : s;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) smoothedOut->m_elements[i][j] = kept->m_elements[i][j];
    // With no smoothing the half-and-half table is replaced by R whole, diagonal included.
    if (method == kNoSmoothing)
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j) table->m_elements[i][j] = r->m_elements[i][j];
    return smoothedOut;
}

int WriteSmoothingReport(const CSmoothingResult& r, int method, const Matriz* selected, ReportStream* report)
{
    std::fprintf(*report, "\nSMOOTHING OF CORRELATION MATRIX\n\n");
    std::fprintf(*report, "\nCorrelation matrix is not positive definite.\n\n");
    // `method` is the current option, which may differ from the record's m_method. Any value
    // outside 1..4 gives the advice form, which always returns 1.
    if (method < 1 || method > 4) return WriteAdvice(r, selected, report);

    std::fprintf(*report, "\nSmoothing algorithm applied:  %s as proposed by %s\n\n", kMethodNames[method],
                 kMethodSources[method]);
    std::fprintf(*report, "         Number of negative eigenvalues                         = %i\n",
                 r.m_numNegativeEigenvalues);
    std::fprintf(*report, "         Value of the largest negative eigenvalue               = %4.3f\n",
                 r.m_smallestEigenvalue);

    const Matriz* flags = r.m_smoothedVariables;
    const Matriz* table = r.m_beforeAfter;
    const int p = table ? table->m_cols : 0;
    double flagged = 0.0;
    for (int i = 0; flags && i < flags->m_rows; ++i) flagged += flags->m_elements[i][0];
    // Ridge is always reported as smoothing every variable. Methods 3 and 4 print this line only
    // when every flag is set.
    if (method == 2 || (p > 0 && flagged == p)) {
        std::fprintf(*report, "         Variables smoothered during the process                = ALL OF THEM\n");
    } else if (method == 1) {
        std::fprintf(*report, "         Variables smoothered during the process                = ");
        for (int i = 0; flags && i < flags->m_rows; ++i)
            if (flags->m_elements[i][0] == 1.0) std::fprintf(*report, "V%i;", VariableNumber(selected, i));
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "         Number of smoothed elements in the correlation matrix  = %i (out of %i)\n",
                 r.m_numChanged, r.m_numPairs);
    const double d = r.m_covarianceDestroyed;
    int verdict = 0;
    while (verdict < 5 && !(d <= kCovarianceDestroyedBounds[verdict])) ++verdict;
    std::fprintf(*report, "         Percentage of covariance destroyed                     = %5.1f%% %s",
                 100.0 * d, kVerdicts[verdict]);

    // Verdict 5 means d is above 0.50 or is NaN.
    const bool tooMuch = verdict == 5;
    // A smoothing that destroyed more than half of the covariance, or that
    // did not reach a positive definite matrix, stops the analysis.
    const int stop = tooMuch || r.m_status == 1 ? 1 : 0;
    if (stop) {
        std::fprintf(*report,
                     "         Unfortunately, the smoothing algorithm destroyed a large amount of covariance, and "
                     "factor analysis\n");
        std::fprintf(*report,
                     "         based on the smoothed correlation matrix should not be computed. The effect of the "
                     "smoothing algorithm\n");
        // Status 0 here means the stop came only from too much destroyed covariance, so the matrix
        // is described as positive definite.
        if (r.m_status == 0) {
            std::fprintf(*report,
                         "         has been to attenuate substantially the estimated relations between variables. "
                         "While the smoothed matrix\n");
            std::fprintf(*report,
                         "         is now positive definite matrix, the price of this adjustment is a biased "
                         "estimate of the parameters,\n");
            std::fprintf(*report, "         standard errors, and fit indices.\n\n");
        } else {
            std::fprintf(*report,
                         "         has been to attenuate substantially the estimated relations between variables. "
                         "Even though the smoothed matrix\n");
            std::fprintf(*report, "         is stil non a positive definite matrix.\n\n");
        }
        WriteOptions(r, selected, false, report);
    }

    std::fprintf(*report, "Correlation matrix before and after the smoothing procedure\n\n");
    // Only Sweet smoothing shows the PCDi column, matching the withPcdi argument of the table
    // below.
    if (method == 1) std::fprintf(*report, "\nPCDi: Percentage of covariance destroyed in each variable");
    if (!tooMuch)
        std::fprintf(*report,
                     "\nLower triangle: non positive definite correlation matrix\nUpper triangle: smoothed "
                     "correlation matrix\n\n");
    else
        std::fprintf(*report,
                     "\nLower triangle: non positive definite correlation matrix\nUpper triangle: smoothed "
                     "correlation matrix where most information has been destroied\n\n");
    WriteMatrixTable(table, selected, true, method == 1, r.m_pcdi, report);
    // 1 when the analysis must stop, 0 when it may go on with the smoothed matrix.
    return stop;
}
