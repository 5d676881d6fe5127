/*
 * Screens the chosen items before a factor analysis, writes the result as report lines, and shows
 * those lines in a dialog that can save them. ComputePreKalder copies the chosen columns of the
 * complete cases and refuses degenerate data with a message. It can assess and ridge-smooth
 * polychoric correlations. Unless smoothing destroyed half or more of the covariance, it then
 * bootstraps MSA, RDI and ICI for each item to get percentile intervals and pool verdicts.
 * OnBnClickedComputePreKalder gathers the input from the configuration frame, runs the computation
 * and hands the lines to CDialogPreKalder, which keeps only a reference to them.
 */
#include "config/prekalder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "config/analysis_frames.h"
#include "config/data_groups_page.h"
#include "pipeline/smoothing_stage.h"
#include "indices/adequacy.h"
#include "matrix/distributions.h"
#include "matrix/parallel.h"
#include "platform/output_file.h"
#include "platform/progress.h"
#include "platform/services.h"
#include "platform/text_files.h"

namespace {

// Sections of the report are closed with kRuleLine, which is this row of dashes plus a trailing
// space.
const std::string kRule(103, '-');
const std::string kRuleLine = kRule + " ";
// Blank report lines hold one space rather than nothing; the dialog also opens its list with this
// line.
const char* const kBlank = " ";

// A correlation matrix whose smallest eigenvalue is at most this is taken as
// singular: its inverse (MSA, squared multiple correlations) is not usable.
constexpr double kSingularEigenvalue = 1e-10;
// A resample whose correlation matrix cannot be inverted is drawn again, at
// most this many times in a row.
constexpr int kMaxRedraws = 100;
// Relative efficiency scale: the best item, ICI .75 and RDI .5, gives
// .75^2 x .25 = 0.140625.
constexpr double kEfficiencyScale = 0.140625;

// Appends n blank lines; an n of 0 or less appends none.
void Blank(std::vector<std::string>& out, int n = 1)
{
    for (int i = 0; i < n; ++i) out.push_back(kBlank);
}

// Appends the three-line reference shared by the missing-data section and the polychoric section.
void CitationNonPositiveDefinite(std::vector<std::string>& out)
{
    out.push_back("Brelloch, T., & Quillard, J. (2021). Handling correlation matrices that are not");
    out.push_back("   positive definite in exploratory factor analysis: diagnosis and smoothing.");
    out.push_back("   Methodological article on non positive definite correlation matrices.");
}

// MSA, RDI and ICI of data x and its correlations r into row `row` of the
// three replicate matrices; false when r cannot be inverted.
bool PoolValues(const Matriz* x, const Matriz* r, Matriz* msa, Matriz* rdi, Matriz* ici, int row)
{
    // The eigenvalue test runs first because NormedMsa and the squared multiple correlations both
    // invert r. The negated comparison also sends a NaN eigenvalue to the false branch.
    const double minEigen = r->MinEigenvalue();
    if (!(minEigen > kSingularEigenvalue)) return false;
    const Matriz* m = NormedMsa(*r);
    const Matriz* d = RelativeDifficultyIndex(*x);
    const Matriz* smc = r->SquaredMultipleCorrelations();
    // Column j of the data fills column j of row `row`. Only SMC and MSA are tested for
    // finiteness; RDI is copied as it is.
    for (int j = 0; j < r->m_cols; ++j) {
        const double s = smc->m_elements[j][0];
        if (!std::isfinite(s) || !std::isfinite(m->m_elements[j][0])) return false;
        msa->m_elements[row][j] = m->m_elements[j][0];
        rdi->m_elements[row][j] = d->m_elements[j][0];
        // ICI is the square root of the squared multiple correlation, taken as 0 when rounding
        // leaves the SMC at or below zero: an SMC of 0.49 gives an ICI of 0.7.
        ici->m_elements[row][j] = s <= 0.0 ? 0.0 : std::sqrt(s);
    }
    return true;
}

// Overall item slope from ICI and overall item threshold from RDI. An
// interval end of a resample can reach ICI 1 or RDI 0 or 1, where the
// transforms are infinite; such ends are kept half an observation inside
// the scale so that the printed values stay finite.
double ItemSlope(double ici, int n)
{
    // With N = 100 the ceiling is 0.995, so an ICI of 1 gives 0.995 / sqrt(1 - 0.990025), about
    // 9.96, instead of a division by zero.
    const double top = 1.0 - 0.5 / n;
    ici = std::min(ici, top);
    return ici / std::sqrt(1.0 - ici * ici);
}
double ItemThreshold(double rdi, int n)
{
    // The threshold is the negated standard normal quantile of RDI, kept inside [0.5/N, 1 -
    // 0.5/N]. RDI 0.5 gives 0, and with N = 100 an RDI of 0 is read as 0.005, which gives about
    // 2.576. A higher RDI gives a lower threshold.
    const double edge = 0.5 / n;
    return -InverseNormalAs241(std::clamp(rdi, edge, 1.0 - edge));
}

// The ridge method of the smoothing stage.
constexpr int kRidgeSmoothing = 2;

// Checks the five bounds of kCovarianceDestroyedBounds in order and returns the label of the first
// bound that d does not exceed. A d beyond the fifth bound is unacceptable.
const char* DestroyedVerdict(double d)
{
    const char* verdicts[] = {"(very  good)", "(good)", "(fair)", "(mediocre)", "(bad)"};
    for (int i = 0; i < 5; ++i)
        if (d <= kCovarianceDestroyedBounds[i]) return verdicts[i];
    return "(unacceptable)";
}

}  // namespace

// Compares every row with row 0 and stops a column at its first difference. With a single row,
// column 0 is reported constant.
int ConstantColumn(const Matriz* x)
{
    for (int j = 0; j < x->m_cols; ++j) {
        bool constant = true;
        for (int i = 1; i < x->m_rows && constant; ++i) constant = x->m_elements[i][j] == x->m_elements[0][j];
        if (constant) return j;
    }
    return -1;
}

// Example: L = 95 with 3000 replicates gives floor(5 / 200 x 3000) = 75; L = 90 gives 150 and L =
// 99 gives 15. The added 1e-9 keeps a product that should be whole from flooring one below through
// rounding.
int PreKalderLowerRow(int confidenceLevel, int replicates)
{
    return static_cast<int>(std::floor((100.0 - confidenceLevel) / 200.0 * replicates + 1e-9));
}

PreKalderResult ComputePreKalder(const PreKalderInput& in)
{
    PreKalderResult result;
    // n counts the chosen items and N the complete cases. A null completeData counts as 0 cases
    // and is refused by the N < 4 test before the variable check dereferences it.
    const int n = static_cast<int>(in.variables.size());
    const Matriz* complete = in.completeData;
    const int N = complete ? complete->m_rows : 0;
    if (n < 2) {
        result.message = "PRE-KALDER needs at least two variables included in the analysis.";
        return result;
    }
    if (N < 4) {
        result.message = StringPrintf("PRE-KALDER needs at least 4 complete cases; the selection has %i.", N);
        return result;
    }
    if (N < n) {
        result.message = StringPrintf("PRE-KALDER needs at least as many complete cases as variables: "
                                      "%i cases for %i variables.", N, n);
        return result;
    }
    // A level strictly between 0 and 100 keeps k in [0, replicates / 2), so both percentile rows
    // fall inside the replicates.
    if (in.replicates < 1 || in.confidenceLevel <= 0 || in.confidenceLevel >= 100) {
        result.message = "PRE-KALDER: invalid number of resamples or confidence level.";
        return result;
    }
    // Variable numbers are 1-based, so valid ones run from 1 to the column count of the complete
    // data.
    for (int v : in.variables)
        if (v < 1 || v > complete->m_cols) {
            result.message = StringPrintf("PRE-KALDER: variable %i is not in the data.", v);
            return result;
        }

    MatrixScope runScope;
    // x holds only the chosen items, in the order of in.variables, with column j taking data
    // column variables[j] - 1.
    Matriz* x = Matriz::Create(N, n);
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < n; ++j) x->m_elements[i][j] = complete->m_elements[i][in.variables[j] - 1];
    // A constant item has zero variance and no defined correlation, so it is refused before r is
    // computed.
    const int constant = ConstantColumn(x);
    if (constant >= 0) {
        result.message = StringPrintf("Variable %i has the same value in every complete case: it has no variance "
                                      "and cannot be screened.\nRemove it from the analysis.",
                                      in.variables[constant]);
        return result;
    }
    const Matriz* r = x->CorrelationMatrix();
    // Uses the same threshold as PoolValues, so a singular selection gets its own message here
    // rather than a bootstrap refusal later.
    if (!(r->MinEigenvalue() > kSingularEigenvalue)) {
        result.message = "The correlation matrix of the selected variables is singular (some variables are linear "
                         "combinations of others):\nPRE-KALDER cannot screen them.";
        return result;
    }

    // Polychoric assessment.
    bool smoothed = false;
    CSmoothingResult summary;
    const Matriz* polychoric = nullptr;
    const Matriz* smoothedMatrix = nullptr;
    // Only matrix type 3 (polychoric) is assessed. The smallest and largest score over all items
    // serve as the limits of every item.
    if (in.matrixType == 3) {
        const double lo = x->Min(), hi = x->Max();
        const Matriz* minima = Matriz::Filled(n, 1, lo);
        const Matriz* maxima = Matriz::Filled(n, 1, hi);
        polychoric = x->PolychoricCorrelations(minima, maxima);
        // A null polychoric matrix, or one that needs no smoothing, leaves smoothed false and
        // keeps the assessment section out of the report.
        if (polychoric && NeedsSmoothing(polychoric)) {
            smoothedMatrix = SmoothCorrelationMatrix(polychoric, &summary, kRidgeSmoothing, N);
            smoothed = true;
        }
    }
    // m_covarianceDestroyed is a fraction that is printed times 100, so 0.5 means 50%. The pool is
    // skipped at 50% or more; without smoothing it always runs.
    const bool pool = !(smoothed && summary.m_covarianceDestroyed >= 0.5);

    // Gulliksen's pool.
    const int B = in.replicates;
    // With 3000 resamples at 95%, k = 75 and upRow = 2925. The min with B - 1 keeps upRow inside
    // the matrix when k is 0, for example with B = 10 at 95%.
    const int k = PreKalderLowerRow(in.confidenceLevel, B);
    const int upRow = std::min(B - 1, B - k);
    std::vector<double> msaP(n), rdiP(n), iciP(n), msaLo(n), msaUp(n), rdiLo(n), rdiUp(n), iciLo(n), iciUp(n);
    // Flags start at 1 (admit), and efficiencies stay 0 for items that are never scored.
    std::vector<int> rdiFlag(n, 1), iciFlag(n, 1), msaFlag(n, 1);
    std::vector<double> eff(n, 0.0), effLo(n, 0.0), effUp(n, 0.0);
    if (pool) {
        // The point values of the full sample go into row 0 of three 1 x n matrices: MSA, RDI and
        // ICI, in that order.
        Matriz* point[3] = {Matriz::Zeros(1, n), Matriz::Zeros(1, n), Matriz::Zeros(1, n)};
        PoolValues(x, r, point[0], point[1], point[2], 0);
        Matriz* msa = Matriz::Zeros(B, n);
        Matriz* rdi = Matriz::Zeros(B, n);
        Matriz* ici = Matriz::Zeros(B, n);
        const auto start = std::chrono::steady_clock::now();
        int counter = 0;
        // pooled[b] records whether resample b ever produced usable values.
        std::vector<char> pooled(std::max(B, 0), 0);
        RunReplicates(
            "PRE-KALDER bootstrap", B,
            [&](int b) {
                bool ok = false;
                // Each replicate draws rows with replacement until the resample has no constant
                // item and an invertible correlation matrix, at most kMaxRedraws times. A failed
                // attempt may leave partial values in row b. A later success overwrites the whole
                // row; otherwise pooled[b] stays 0.
                for (int attempt = 0; attempt < kMaxRedraws && !ok; ++attempt) {
                    MatrixScope scope;
                    const Matriz* xb = x->BootstrapRows();
                    if (ConstantColumn(xb) >= 0) continue;
                    ok = PoolValues(xb, xb->CorrelationMatrix(), msa, rdi, ici, b);
                }
                pooled[b] = ok ? 1 : 0;
            },
            [&](int b) {
                // Reports the percentage of finished replicates. Every eleventh callback after the
                // first estimates the remaining time as elapsed / b x (B - b): 300 of 3000 done in
                // 6 s leaves 2700 x 6 / 300 = 54 s.
                ProgressPercent(ProgressStage::PreKalderIntervals, static_cast<int>(b * 100.0 / B));
                if (++counter > 10 && b > 0) {
                    counter = 0;
                    const double seconds =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    ProgressDetail(RemainingTimeText((B - b) * seconds / b));
                }
            });
        // Clears the remaining-time text once the replicates are done.
        ProgressDetail(" ");
        // One resample that never worked refuses the whole screening, instead of giving intervals
        // from fewer replicates.
        if (std::find(pooled.begin(), pooled.end(), 0) != pooled.end()) {
            result.message = "The resamples of these data leave items without variance or a singular "
                             "correlation matrix:\nthe sample is too small for PRE-KALDER's intervals.";
            return result;
        }
        // Each column is sorted on its own, so rows k and upRow give the percentile ends of each
        // item separately.
        const Matriz* msaS = msa->SortColumns();
        const Matriz* rdiS = rdi->SortColumns();
        const Matriz* iciS = ici->SortColumns();
        for (int j = 0; j < n; ++j) {
            msaP[j] = point[0]->m_elements[0][j];
            rdiP[j] = point[1]->m_elements[0][j];
            iciP[j] = point[2]->m_elements[0][j];
            msaLo[j] = msaS->m_elements[k][j], msaUp[j] = msaS->m_elements[upRow][j];
            rdiLo[j] = rdiS->m_elements[k][j], rdiUp[j] = rdiS->m_elements[upRow][j];
            iciLo[j] = iciS->m_elements[k][j], iciUp[j] = iciS->m_elements[upRow][j];
            // An item leaves the pool when its whole RDI interval lies below .1 or above .9, or
            // its whole ICI interval lies below .2 or above .75. An interval that touches the
            // acceptable range keeps the item in.
            if (rdiUp[j] < 0.1 || rdiLo[j] > 0.9) rdiFlag[j] = 0;
            if (iciUp[j] < 0.2 || iciLo[j] > 0.75) iciFlag[j] = 0;
            // MSA is judged only for items still in the pool: a lower MSA end under .5 removes the
            // item. Only items that are still admitted get an efficiency.
            if (rdiFlag[j] == 0 || iciFlag[j] == 0 || msaLo[j] < 0.5) {
                msaFlag[j] = 0;
            } else {
                // Efficiency is ICI^2 x RDI(1 - RDI) divided by the scale and capped at 1: ICI .6
                // with RDI .3 gives .36 x .21 / 0.140625 = 0.5376.
                auto efficiency = [](double c, double d) {
                    return std::min(1.0, c * c * d * (1.0 - d) / kEfficiencyScale);
                };
                eff[j] = efficiency(iciP[j], rdiP[j]);
                effLo[j] = efficiency(iciLo[j], rdiLo[j]);
                effUp[j] = efficiency(iciUp[j], rdiUp[j]);
            }
            // The IRT transforms run after the flags and efficiencies, so those always use the raw
            // RDI and ICI. From here on the arrays hold thresholds and slopes.
            if (in.matrixType == 3) {
                iciP[j] = ItemSlope(iciP[j], N), iciLo[j] = ItemSlope(iciLo[j], N), iciUp[j] = ItemSlope(iciUp[j], N);
                rdiP[j] = ItemThreshold(rdiP[j], N), rdiLo[j] = ItemThreshold(rdiLo[j], N),
                rdiUp[j] = ItemThreshold(rdiUp[j], N);
            }
        }
    }

    // ---- the text ----
    std::vector<std::string>& out = result.lines;
    // The hour, minute and second come from localtime_r on startTime; the date text comes from
    // FormatReportDate.
    std::time_t t = static_cast<std::time_t>(in.startTime);
    std::tm local{};
    localtime_r(&t, &local);
    std::string date;
    FormatReportDate(&in.startTime, date);
    out.push_back("                           P R E  -  K A L D E R");
    Blank(out, 2);
    out.push_back("                        Drumvale University");
    out.push_back("                             Ostrel, NORVANE");
    Blank(out);
    out.push_back("                           Tavin Brelloch " + std::string(29, ' ') + "Joss Quillard");
    Blank(out, 2);
    out.push_back(StringPrintf("                       Date: %s", date.c_str()));
    out.push_back(StringPrintf("                             Time: %i:%i:%i", local.tm_hour, local.tm_min, local.tm_sec));
    Blank(out);
    out.push_back(kRuleLine);
    Blank(out, 2);
    out.push_back(StringPrintf("Sample size : %i", N));
    out.push_back(StringPrintf("Number of variables: %i", n));
    Blank(out, 2);
    out.push_back(kRuleLine);

    // These descriptives need the selection with its incomplete rows. A cell counts as missing
    // only when it equals the missing-value code exactly.
    if (in.handleMissingValues && in.selectedData) {
        const Matriz* all = in.selectedData;
        std::vector<int> perCase(all->m_rows, 0), perVariable(all->m_cols, 0);
        int total = 0;
        for (int i = 0; i < all->m_rows; ++i)
            for (int j = 0; j < all->m_cols; ++j)
                if (all->m_elements[i][j] == in.missingValueCode) ++perCase[i], ++perVariable[j], ++total;
        out.push_back("DESCRIPTIVES RELATED TO MISSING DATA");
        Blank(out);
        // With no missing cells, only the code and a note are printed, without a reference.
        if (total == 0) {
            out.push_back(StringPrintf("Missing value code           :     %5i", in.missingValueCode));
            out.push_back("No missing data was observed in your data");
            Blank(out);
            out.push_back(kRuleLine);
        } else {
            out.push_back(StringPrintf("Missing value code           :     %i", in.missingValueCode));
            out.push_back(StringPrintf("Total number of missing data :     %i", total));
            Blank(out, 2);
            out.push_back("NUMBER OF VARIABLES MISSING PER CASE");
            Blank(out, 2);
            out.push_back("Number of variables     Frequency");
            out.push_back("            missing              ");
            Blank(out, 2);
            // Example: per-case counts {0, 2, 2, 1} sort to {0, 1, 2, 2} and give counts {0, 1,
            // 2}, printed as 0 | 1 (25.0%), 1 | 1 (25.0%) and 2 | 2 (50.0%). Dropping repeats by
            // comparing with the last kept value works only on the sorted list.
            std::vector<int> sorted = perCase;
            std::sort(sorted.begin(), sorted.end());
            // The table starts with the complete cases (count 0), also when
            // there are none.
            std::vector<int> counts{0};
            for (int c : sorted)
                if (c != counts.back()) counts.push_back(c);
            for (int c : counts) {
                const int cases = static_cast<int>(std::count(sorted.begin(), sorted.end(), c));
                out.push_back(StringPrintf("            %4i  |   %6i (%5.1f%%)", c, cases,
                                           100.0 * cases / static_cast<double>(all->m_rows)));
            }
            Blank(out, 2);
            out.push_back("NUMBER OF CASES MISSING PER VARIABLE");
            Blank(out, 2);
            out.push_back("Variable      Frequency of cases missing");
            // This table covers every column of selectedData, numbered by position from 1, not by
            // in.variables.
            for (int j = 0; j < all->m_cols; ++j) out.push_back(StringPrintf(" %4i      % 6i     ", j + 1, perVariable[j]));
            Blank(out, 2);
            out.push_back("REFERENCES ");
            Blank(out);
            CitationNonPositiveDefinite(out);
            Blank(out);
            out.push_back(kRuleLine);
        }
    }

    // Printed only when the polychoric matrix was smoothed. The pair positions in the summary
    // index x, so they are mapped back through in.variables.
    if (smoothed) {
        Blank(out);
        out.push_back("ASSESSMENT OF POLYCHORIC CORRELATION MATRIX");
        Blank(out);
        out.push_back("Correlation matrix is not positive definite: it means that some of the eigenvalues are negative.");
        Blank(out, 2);
        out.push_back("   There is a number of different options that you can consider:");
        Blank(out);
        out.push_back("         1. To increase the sample size and hope that the negative eigenvalues disappear (or become");
        out.push_back("            closer to zero). Please note that to estimate polychoric correlation matrix large samples");
        out.push_back("            are needed.");
        out.push_back("         2. To eliminate variables from the analysis. For example, if two variables have a large");
        out.push_back("            correlation among them, one of them should be removed.");
        out.push_back(StringPrintf("            The largest correlation among variables is %4.3f (observed between variables %i and %i).",
                                   summary.m_largestCorrelation, in.variables[summary.m_largestPairSecond],
                                   in.variables[summary.m_largestPairFirst]));
        out.push_back("            Also, variables with a very low variance are good candidates to be eliminated.");
        out.push_back("         3. To compute a smoothing algorithm, like Sweet Smoothing, in order to eliminate the");
        out.push_back("            negative eigevalues in the correlation matrix.");
        out.push_back("         4. To analyze Pearson correlation matrix as a proxy of the polychoric correlation matrix.");
        Blank(out);
        out.push_back("Smoothing algorithm applied:  Ridge Smoothing as proposed by the ridge method of 1981");
        Blank(out, 2);
        out.push_back(StringPrintf("   Number of negative eigenvalues           =   %i", summary.m_numNegativeEigenvalues));
        out.push_back(StringPrintf("   Value of the largest negative eigenvalue =  % 4.3f", summary.m_smallestEigenvalue));
        out.push_back(StringPrintf("   Percentage of covariance destroyed       = %6.2f%% %s",
                                   100.0 * summary.m_covarianceDestroyed, DestroyedVerdict(summary.m_covarianceDestroyed)));
        Blank(out, 2);
        out.push_back("Variance of  variables");
        Blank(out);
        out.push_back("  Variable   Variance");
        out.push_back("----------   --------");
        Blank(out);
        // The variances are those of the raw item scores in x.
        const Matriz* variances = x->ColumnVariances();
        for (int j = 0; j < n; ++j)
            out.push_back(StringPrintf(" %3i      %8.3f", in.variables[j], variances->m_elements[0][j]));
        out.push_back("----------   --------");
        Blank(out, 2);
        out.push_back("Correlation between variables");
        Blank(out);
        out.push_back("  Variables     Correlation   Correlation after smoothing");
        out.push_back("-------------   -----------   ---------------------------");
        Blank(out);
        // Each unordered pair is listed once (i < j), with a blank line after the pairs of each i.
        // Both matrices are indexed by position in x.
        for (int i = 0; i + 1 < n; ++i) {
            for (int j = i + 1; j < n; ++j)
                out.push_back(StringPrintf(" %3i  --  %3i     % 4.3f                 % 4.3f", in.variables[i], in.variables[j],
                                           polychoric->m_elements[i][j], smoothedMatrix->m_elements[i][j]));
            Blank(out);
        }
        out.push_back("-------------   -----------   ---------------------------");
        Blank(out, 2);
        out.push_back("REFERENCES ");
        Blank(out);
        CitationNonPositiveDefinite(out);
        Blank(out);
        out.push_back(kRuleLine);
    }

    if (pool) {
        const int L = in.confidenceLevel;
        out.push_back("GULLIKSEN'S POOL: A QUICK TOOL FOR PRELIMINARY DETECTION OF INAPPROPRIATE ITEMS");
        out.push_back(in.matrixType == 3 ? "Parametrization: NON LINEAR - ITEM RESPONSE THEORY (THRESHOLD/SLOPE)"
                                         : "Parametrization: LINEAR (INTERCEPT/CORRELATION)");
        Blank(out, 2);
        // Interval ends are printed lower first: the threshold transform
        // reverses the order of the RDI ends.
        auto lo = [](double a, double b) { return std::min(a, b); };
        auto hi = [](double a, double b) { return std::max(a, b); };
        // Only the IRT table reorders its ends; in the linear table the sorted RDI and ICI ends
        // already come lower first.
        if (in.matrixType == 3) {
            out.push_back("STEP 1: The pool based on Overall Item Threshold (OIT) and Overall Item Slope (OIS)");
            Blank(out, 2);
            out.push_back(StringPrintf("Items    OIT     %2i%% Confidence       OIS     %2i%% Confidence       The Pool", L, L));
            out.push_back("                 interval                     interval                           ");
            const char* rule = "-----    --------------------------   --------------------------   --------";
            out.push_back(rule);
            for (int j = 0; j < n; ++j)
                out.push_back(StringPrintf(" %3i  % 8.3f  (% 4.3f -- % 4.3f)   % 4.3f  (% 4.3f -- % 4.3f)    %s", in.variables[j],
                                           rdiP[j], lo(rdiLo[j], rdiUp[j]), hi(rdiLo[j], rdiUp[j]), iciP[j],
                                           lo(iciLo[j], iciUp[j]), hi(iciLo[j], iciUp[j]),
                                           (rdiFlag[j] && iciFlag[j]) ? "Admit" : "Might not work - Revise"));
            out.push_back(rule);
        } else {
            out.push_back("STEP 1: The pool based on Relative Difficulty Index (RDI) and Item Consistency Index (ICI)");
            Blank(out, 2);
            out.push_back(StringPrintf("Items    RDI    %2i%% Confidence     ICI    %2i%% Confidence     The Pool", L, L));
            out.push_back("                interval                  interval                           ");
            const char* rule = "-----    -----------------------   -----------------------   --------";
            out.push_back(rule);
            for (int j = 0; j < n; ++j)
                out.push_back(StringPrintf(" %3i  %8.3f  (%4.3f -- %4.3f)   %4.3f  (%4.3f -- %4.3f)   %s", in.variables[j], rdiP[j],
                                           rdiLo[j], rdiUp[j], iciP[j], iciLo[j], iciUp[j],
                                           (rdiFlag[j] && iciFlag[j]) ? "Admit" : "Might not work - Revise"));
            out.push_back(rule);
        }
        Blank(out, 2);
        out.push_back("STEP 2: Assessment of the measure of sampling adequacy (MSA) at the item level");
        Blank(out, 2);
        out.push_back(StringPrintf("Items    Normed   %2i%% Confidence     The Pool", L));
        out.push_back("         MSA      interval                   ");
        const char* rule2 = "-----    -------------------------   --------";
        out.push_back(rule2);
        // Step 2 lists only the items that passed step 1, so it can have fewer than n rows.
        for (int j = 0; j < n; ++j)
            if (rdiFlag[j] && iciFlag[j])
                out.push_back(StringPrintf(" %3i  %8.3f    (%4.3f -- %4.3f)   %s", in.variables[j], msaP[j], msaLo[j], msaUp[j],
                                           msaFlag[j] ? "Admit" : "Might not work - Revise"));
        out.push_back(rule2);
        Blank(out, 2);
        out.push_back("STEP 3: Inspection of the Prior Relative Efficiency for the items accepted in the pool");
        Blank(out, 2);
        out.push_back(StringPrintf("Items    Relative     %2i%% Confidence", L));
        out.push_back("         Efficiency   interval                   ");
        const char* rule3 = "-----    -----------------------------";
        out.push_back(rule3);
        // Only items with an MSA flag still set are listed. Because RDI(1 - RDI) peaks at .5, the
        // pair of lower ends can give the larger efficiency: ICI .6 to .62 with RDI .5 to .9 gives
        // .64 and about .246, hence the min and max.
        for (int j = 0; j < n; ++j)
            if (msaFlag[j])
                out.push_back(StringPrintf(" %3i  %8.3f        (%4.3f -- %4.3f)", in.variables[j], eff[j],
                                           std::min(effLo[j], effUp[j]), std::max(effLo[j], effUp[j])));
        out.push_back(rule3);
        Blank(out, 2);
        out.push_back("REFERENCES ");
        Blank(out);
        out.push_back("Brelloch, T., & Quillard, J. (2023). Gulliksen's pool: a quick tool for preliminary detection");
        out.push_back("   of problematic items in item factor analysis.");
        out.push_back("Brelloch, T., & Quillard, J. (2021). Normed measures of sampling adequacy at the item");
        out.push_back("   level in exploratory factor analysis.");
    }
    // Every path that reaches this point gets the closing rule, including the one that skips the
    // pool. computed becomes true only here.
    out.push_back(kRuleLine);
    result.computed = true;
    return result;
}

// ---- the result dialog ----

namespace {

// Four controls: the large title, the list in a fixed-width font, Save and the default OK button.
DialogTemplate PreKalderTemplate()
{
    DialogTemplate t;
    t.id = IDD_PREKALDER_RESULT;
    t.caption = "Dialog";
    // Laid out to fit a screen of 1024 x 768 pixels with its window frame;
    // the list scrolls sideways for its longest lines.
    t.width = 430;
    t.height = 302;
    ControlSpec title(IDC_PREKALDER_TITLE, ControlKind::Static, "PRE - KALDER", 10, 6, 410, 20);
    title.font = "Times New Roman";
    title.fontHeight = 28;
    title.centred = true;
    ControlSpec list(IDC_PREKALDER_LIST, ControlKind::ListBox, "", 10, 30, 410, 240);
    list.font = "Courier New";
    list.fontHeight = 16;
    t.controls = {title, list, ControlSpec(IDC_PREKALDER_SAVE, ControlKind::Button, "Save", 10, 278, 60, 18),
                  ControlSpec(IDOK, ControlKind::DefaultButton, "OK", 360, 278, 60, 18, true, false, 221)};
    return t;
}

}  // namespace

// Binds Save to OnSave. m_lines refers to the caller's vector, so that vector must outlive the
// dialog.
CDialogPreKalder::CDialogPreKalder(const std::vector<std::string>& lines, std::vector<std::string> inputFiles)
    : CDialogEx(PreKalderTemplate()), m_lines(lines), m_inputFiles(std::move(inputFiles))
{
    OnCommand(IDC_PREKALDER_SAVE, [this] { OnSave(); });
}

BOOL CDialogPreKalder::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    Control(IDC_PREKALDER_TITLE).textColour = RGB(55, 69, 166);
    ControlState& list = Control(IDC_PREKALDER_LIST);
    list.items.clear();
    // The list starts with one blank line, followed by the report lines as they are.
    list.items.push_back(kBlank);
    list.items.insert(list.items.end(), m_lines.begin(), m_lines.end());
    return TRUE;
}

void CDialogPreKalder::OnSave()
{
    FileChoice choice;
    choice.save = true;
    choice.title = "Pre-Kalder: enter the name for the output file";
    choice.defaultName = "*.txt";
    choice.filter = "text files (*.txt)|*.txt|dat files (*.dat)|*.dat|All files (*.*)|*.*||";
    choice.overwritePrompt = false;  // asked below
    std::string path;
    // A cancelled choice or an empty path ends the save silently.
    if (!Service<FileChooserService>().Choose(choice, &path) || path.empty()) return;
    // When MayWriteOutputFile refuses the path, the save ends and nothing is written.
    if (!MayWriteOutputFile(path, m_inputFiles, "The results")) return;
    // A file that cannot be made or written keeps its earlier text; the
    // message gives the cause.
    OutputFile output;
    if (output.Open(path)) {
        // Writes each report line followed by a newline. Success is judged only after Close, so a
        // failure at closing also reaches the message below.
        for (const std::string& line : m_lines) std::fprintf(output.Stream(), "%s\n", line.c_str());
        if (output.Close()) return;
    }
    ShowMessageBox(StringPrintf("The results could not be written to\n%s\n\n%s", path.c_str(), output.ErrorText().c_str()),
                   MessageIcon::Hand);
}

// ---- the frame's button ----

void OnBnClickedComputePreKalder(CDialegConfiguracionFrame& frame, int confidenceLevel,
                                 std::vector<std::string>& resultLines, const ToolProgressWindow& progress)
{
    // A stale or to-be-regenerated data-groups page is refreshed first. When that fails, nothing
    // is computed and resultLines stay as they were.
    CDialegConfigurationDataGropus& page = frame.m_dataGroups;
    if (!page.m_upToDate || page.m_regenerate) {
        if (!page.UpdateSelectedData()) return;
    }
    const KalderOptions& o = frame.m_draft.options;
    PreKalderInput input;
    input.selectedData = page.m_selectedData;
    input.completeData = page.m_completeSelectedData;
    const Matriz* selection = o.m_variableSelection;
    const int p = input.completeData ? input.completeData->m_cols : 0;
    // Rows whose second column is 1 are included, and their first column gives the variable. A
    // selection with fewer than two columns, or none at all, includes every column of the complete
    // data.
    if (selection && selection->m_cols >= 2) {
        // The selection numbers the variables from 0, the screening from 1.
        for (int i = 0; i < selection->m_rows; ++i)
            if (static_cast<int>(selection->m_elements[i][1]) == 1)
                input.variables.push_back(static_cast<int>(selection->m_elements[i][0]) + 1);
    } else {
        for (int v = 1; v <= p; ++v) input.variables.push_back(v);
    }
    input.matrixType = o.m_dispersionMatrix;
    input.confidenceLevel = confidenceLevel;
    input.missingValueCode = page.m_missingValueCode;
    input.handleMissingValues = page.m_handleMissingValues;
    input.startTime = Service<ClockService>().Now();
    // The busy cursor and the progress window cover only the computation and are ended before any
    // message or dialog appears. open and close are optional and are tested before each call.
    Service<DialogHost>().SetBusyCursor(true);
    if (progress.open) progress.open("Computing PRE-KALDER ...");
    PreKalderResult result = ComputePreKalder(input);
    if (progress.close) progress.close();
    Service<DialogHost>().SetBusyCursor(false);
    if (!result.computed) {
        ShowMessageBox(result.message, MessageIcon::Exclamation);
        return;
    }
    // The lines are moved into resultLines before the dialog is built, because the dialog keeps a
    // reference to resultLines rather than a copy.
    resultLines = std::move(result.lines);
    Service<DialogHost>().MessageBeep();
    CDialogPreKalder dialog(resultLines, page.m_inputFiles);
    dialog.DoModal();
}
