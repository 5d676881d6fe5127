/*
 * Assesses how close the data are to unidimensionality and writes the two report sections.
 * AssessUnidimensionality fits an unrestricted two-factor solution to the analysed matrix,
 * smoothing it first when it has a negative eigenvalue, and derives item and overall UniCo, ECV
 * and REAL values. AssessBifactorUnidimensionality derives UniCo and ECV from an existing bifactor
 * pattern whose last column is the general factor. Each writer calls its assessment once on the
 * sample and, for interval forms, once per bootstrap sample, packing each sample into one row of a
 * replicate matrix whose columns must match the indices given to ReplicateInterval. WriteNotes
 * reports smoothing, fallbacks and items without common variance.
 */
#include "indices/unidimensionality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "extraction/mrfa.h"
#include "extraction/smoothing.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"
#include "rotation/congruence.h"

namespace {

// The target of a unidimensional item: all its common variance on the first
// (or general) factor, a token amount elsewhere so that no entry is zero.
constexpr double kTargetOffFactorShare = 1e-4;
// The two-factor solution: minimum-rank analysis from ten random starts,
// ULS with this stopping rule when it fails.
constexpr int kTwoFactorStarts = 10;
constexpr double kFallbackUlsTolerance = 1e-4;

// Congruence of the squared, row-normalised loadings of item i with the
// target row t: the rows are l_ik^2 / h_i.
double ItemUniCo(const Matriz* l, int i, const std::vector<double>& t, double h)
{
    // The three sums are accumulated together: ab is the cross product, and aa and bb are the
    // squared lengths of the item row and the target row.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int k = 0; k < l->m_cols; ++k) {
        // h must be positive, and both callers only call with a positive value. Example: row (0.6,
        // 0.3) with h = 0.45 gives s = (0.8, 0.2); with target (0.9999, 0.0001), ab ≈ 0.79994, aa
        // = 0.68 and bb ≈ 0.9998.
        const double s = l->m_elements[i][k] * l->m_elements[i][k] / h;
        ab += s * t[k];
        aa += s * s;
        bb += t[k] * t[k];
    }
    return CongruenceFromSums(ab, aa, bb);
}

void CountProgress(int b, int count, std::time_t start, int* sinceEstimate)
{
    // The percentage is taken before sample b is counted. count must be positive, which holds
    // because this is only called inside loops over b < count.
    ProgressPercent(ProgressStage::BootstrapUniCoEcv, std::min(100, 100 * b / count));
    // The remaining-time estimate is refreshed on every eleventh call: the counter has to pass 10
    // and is then reset to 0.
    if (++*sinceEstimate > 10) {
        *sinceEstimate = 0;
        const double elapsed = std::difftime(std::time(nullptr), start);
        // The estimate is a linear extrapolation: 40 s for 20 of 100 samples gives (100 − 20) × 40
        // / 20 = 160 s. The b > 0 check avoids dividing by zero on the first sample.
        if (b > 0) ProgressDetail(RemainingTimeText((count - b) * elapsed / b));
    }
}

struct ColumnSpec {
    const char* numbers;
    const char* labels;
    const char* row;
};

void WriteNotes(const UnidimensionalityNotes& notes, int smoothedReplicates, int fallbackReplicates,
                const IndexSectionLayout& rows, ReportStream* report)
{
    // The sample notes and the replicate counts are printed independently, so any subset of them
    // may appear.
    if (notes.smoothed)
        std::fprintf(*report, "Note: the analysed matrix was not positive definite and was smoothed for this assessment.\n");
    if (notes.ulsFallback)
        std::fprintf(*report, "Note: the minimum rank solution could not be computed; ULS loadings were used instead.\n");
    if (smoothedReplicates > 0)
        std::fprintf(*report, "Note: %i bootstrap samples were smoothed before the assessment.\n", smoothedReplicates);
    if (fallbackReplicates > 0)
        std::fprintf(*report, "Note: in %i bootstrap samples ULS loadings replaced a failed minimum rank solution.\n",
                     fallbackReplicates);
    if (!notes.zeroCommunality.empty())
        std::fprintf(*report, "Note: items without common variance (I-UniCo and I-ECV set to 0): %s\n",
                     ItemLabelList(notes.zeroCommunality, rows.naming).c_str());
    // A blank line follows the notes block only when at least one note was printed.
    if (notes.smoothed || notes.ulsFallback || smoothedReplicates > 0 || fallbackReplicates > 0 ||
        !notes.zeroCommunality.empty())
        std::fprintf(*report, "\n");
}

}  // namespace

// The caller must allocate itemUniCo (p × 1) and itemEcvReal (p × 2); column 0 of itemEcvReal
// receives I-ECV and column 1 receives I-REAL, the absolute second loading. notes may be null.
void AssessUnidimensionality(const Matriz* r, int n, double* uniCo, Matriz** itemUniCo, double* ecv,
                             Matriz** itemEcvReal, double* mireal, UnidimensionalityNotes* notes)
{
    UnidimensionalityNotes local;
    UnidimensionalityNotes& out = notes != nullptr ? *notes : local;
    // Resetting the notes keeps flags from an earlier call from carrying over into this one.
    out = UnidimensionalityNotes{};
    MatrixScope scope;
    const int p = r->m_rows;
    const Matriz* analysed = r;
    // A negative eigenvalue triggers smoothing. Sweet smoothing is tried first, and when it
    // reports failure, ridge smoothing with the sample size is applied to its result.
    if (r->MinEigenvalue() < 0.0) {
        out.smoothed = true;
        int factors = -1, failed = 0;
        analysed = SweetSmoothingNoFlags(r, &factors, &failed);
        if (failed) analysed = RidgeSmoothing(analysed, n);
    }
    // l and reproduced are preallocated. ExtractMrfa may replace l, and a null l after the call is
    // what marks failure.
    Matriz* l = Matriz::Zeros(p, 2);
    Matriz* reproduced = Matriz::Zeros(p, p);
    double objective = 0.0;
    (void)ExtractMrfa(analysed, 2, kTwoFactorStarts, &l, &reproduced, &objective);
    if (l == nullptr) {
        out.ulsFallback = true;
        // A fresh p × 2 matrix is allocated for the ULS fallback, since l is null at this point.
        l = Matriz::Zeros(p, 2);
        double chi = 0.0;
        (void)ExtractUls(analysed, 2, kFallbackUlsTolerance, n, &l, &chi);
    }
    // The two-entry target puts nearly all common variance on the first factor.
    const std::vector<double> target{1.0 - kTargetOffFactorShare, kTargetOffFactorShare};
    // Example with items (0.8, 0.1) and (0.6, 0.3): first = 1.00 and second = 0.10, so ECV = 1.00
    // / 1.10 ≈ 0.909 and MIREAL = (0.1 + 0.3) / 2 = 0.2. Item 2 has I-ECV 0.36 / 0.45 = 0.8 and
    // I-REAL 0.3.
    double sumUniCo = 0.0, first = 0.0, second = 0.0, absolute = 0.0;
    for (int i = 0; i < p; ++i) {
        const double a = l->m_elements[i][0], b = l->m_elements[i][1];
        // h is this item's communality in the two-factor solution.
        const double h = a * a + b * b;
        const bool common = h > 0.0;
        if (!common) out.zeroCommunality.push_back(i);
        // Items without common variance get 0 for I-UniCo and I-ECV but still count in the divisor
        // p of the UniCo mean.
        const double u = common ? ItemUniCo(l, i, target, h) : 0.0;
        (*itemUniCo)->m_elements[i][0] = u;
        (*itemEcvReal)->m_elements[i][0] = common ? a * a / h : 0.0;
        (*itemEcvReal)->m_elements[i][1] = std::fabs(b);
        // These sums give, in order, the total I-UniCo, the first-factor variance, the
        // second-factor variance and the total absolute second loadings.
        sumUniCo += u;
        first += a * a;
        second += b * b;
        absolute += std::fabs(b);
    }
    *uniCo = sumUniCo / p;
    *ecv = first + second > 0.0 ? first / (first + second) : 0.0;
    *mireal = absolute / p;
}

// The caller allocates itemUniCo and itemEcv (p × 1 each), and notes may be null. Only
// zeroCommunality is cleared here; the smoothed and fallback flags keep whatever values they had.
void AssessBifactorUnidimensionality(const Matriz* pattern, const Matriz* h, double* uniCo, Matriz** itemUniCo,
                                     double* ecv, Matriz** itemEcv, UnidimensionalityNotes* notes)
{
    UnidimensionalityNotes local;
    UnidimensionalityNotes& out = notes != nullptr ? *notes : local;
    out.zeroCommunality.clear();
    const int p = pattern->m_rows, m = pattern->m_cols, g = m - 1;
    std::vector<double> target(m, kTargetOffFactorShare);
    // The group columns get the token share and the general column gets the rest, so the target
    // sums to 1; with m = 4 it has three entries of 0.0001 and 0.9997 on the general factor.
    target[g] = 1.0 - g * kTargetOffFactorShare;
    double sumUniCo = 0.0, general = 0.0, common = 0.0;
    for (int i = 0; i < p; ++i) {
        double rowSquares = 0.0;
        // rowSquares, the sum of squared loadings, normalises the row for I-UniCo, while h is used
        // for I-ECV and ECV; the two differ whenever h is not the plain sum of squares.
        for (int k = 0; k < m; ++k) rowSquares += pattern->m_elements[i][k] * pattern->m_elements[i][k];
        const double hi = h->m_elements[i][0];
        const double gi = pattern->m_elements[i][g] * pattern->m_elements[i][g];
        // An item is listed when either its loading row or its communality is zero; I-UniCo needs
        // the first to be nonzero and I-ECV needs the second.
        const bool hasCommon = rowSquares > 0.0 && hi > 0.0;
        if (!hasCommon) out.zeroCommunality.push_back(i);
        const double u = rowSquares > 0.0 ? ItemUniCo(pattern, i, target, rowSquares) : 0.0;
        (*itemUniCo)->m_elements[i][0] = u;
        (*itemEcv)->m_elements[i][0] = hi > 0.0 ? gi / hi : 0.0;
        sumUniCo += u;
        // ECV is the general factor's share of the total communality: the sum of gi divided by the
        // sum of hi.
        general += gi;
        common += hi;
    }
    *uniCo = sumUniCo / p;
    *ecv = common > 0.0 ? general / common : 0.0;
}

void WriteUnidimensionality(IntervalForm form, const Matriz* r, int n, const BootstrapSolutions& bootstrap,
                            const UnidimensionalityLayout& layout, ReportStream* report)
{
    MatrixScope scope;
    const int p = r->m_rows, count = static_cast<int>(bootstrap.size());
    // The sample size passed to the assessments is floored at kUnidimensionalityMinimumN, and the
    // same floored value is used for every replicate.
    const int nUsed = std::max(n, kUnidimensionalityMinimumN);
    const int level = layout.rows.confidenceLevel;
    UnidimensionalityNotes notes;
    // These are the preallocated p-row outputs that AssessUnidimensionality fills.
    Matriz* itemUniCo = Matriz::Zeros(p, 1);
    Matriz* itemEcvReal = Matriz::Zeros(p, 2);
    double uniCo = 0.0, ecv = 0.0, mireal = 0.0;
    AssessUnidimensionality(r, nUsed, &uniCo, &itemUniCo, &ecv, &itemEcvReal, &mireal, &notes);

    // Replicates: p columns of I-UniCo, p of I-ECV, p of I-REAL, then the
    // three overall values.
    Matriz* reps = Matriz::Zeros(std::max(count, 1), 3 * p + 3);
    // These count the bootstrap samples that needed smoothing or the ULS fallback, for the notes.
    int smoothedReplicates = 0, fallbackReplicates = 0;
    if (form != IntervalForm::kNone) {
        const std::time_t start = std::time(nullptr);
        int sinceEstimate = 0;
        // Each sample has its own notes slot, so each replicate records its own flags and the
        // second callback adds them up.
        std::vector<UnidimensionalityNotes> sampleNotes(count);
        RunReplicates(
            "unidimensionality bootstrap", count,
            [&](int b) {
                MatrixScope sampleScope;
                Matriz* u = Matriz::Zeros(p, 1);
                Matriz* er = Matriz::Zeros(p, 2);
                double su = 0.0, se = 0.0, sm = 0.0;
                // Each sample is assessed from its own dispersion matrix, with the same nUsed as
                // the sample.
                AssessUnidimensionality(bootstrap[b].dispersion, nUsed, &su, &u, &se, &er, &sm, &sampleNotes[b]);
                for (int i = 0; i < p; ++i) {
                    // Row b stores I-UniCo at column i, I-ECV at p + i and I-REAL at 2p + i.
                    reps->m_elements[b][i] = u->m_elements[i][0];
                    reps->m_elements[b][p + i] = er->m_elements[i][0];
                    reps->m_elements[b][2 * p + i] = er->m_elements[i][1];
                }
                // The overall values follow the 3p item columns.
                reps->m_elements[b][3 * p] = su;
                reps->m_elements[b][3 * p + 1] = se;
                reps->m_elements[b][3 * p + 2] = sm;
            },
            [&](int b) {
                CountProgress(b, count, start, &sinceEstimate);
                // The bool flags add as 0 or 1.
                smoothedReplicates += sampleNotes[b].smoothed;
                fallbackReplicates += sampleNotes[b].ulsFallback;
            });
        // This clears the remaining-time text once the samples are done.
        ProgressDetail(" ");
    }

    std::fprintf(*report, "CLOSENESS TO UNIDIMENSIONALITY ASSESSMENT\n");
    std::fprintf(*report, "Closeness to unidimensionality from an unrestricted two-factor solution (2017).\n\n");
    std::fprintf(*report, "ITEM-LEVEL ASSESSMENT\n\n");
    const bool labels = layout.rows.naming.hasLabels != 0;
    if (form == IntervalForm::kNone) {
        std::fprintf(*report, labels ? "Variable                                     I-UniCo    I-ECV     I-REAL\n\n"
                                     : "Variable     I-UniCo     I-ECV     IREAL\n\n");
    } else if (form == IntervalForm::kPercentile) {
        std::fprintf(*report,
                     labels ? "Variable                                  I-UniCo     Bootstrap %3i%% Confidence intervals  "
                              "       I-ECV     Bootstrap %3i%% Confidence intervals          I-REAL    Bootstrap %3i%% "
                              "Confidence intervals\n\n"
                            : "Variable     I-UniCo     Bootstrap %3i%% Confidence intervals          I-ECV     Bootstrap "
                              "%3i%% Confidence intervals        IREAL     Bootstrap %3i%% Confidence intervals\n\n",
                     level, level, level);
    } else {
        std::fprintf(*report,
                     labels ? "Variable                                        I-UniCo     Bootstrap %3i%% Confidence "
                              "intervals         I-ECV     Bootstrap %3i%% Confidence intervals          I-REAL    BC "
                              "Bootstrap %3i%% Confidence intervals\n\n"
                            : "Variable     I-UniCo     BC Bootstrap %3i%% Confidence intervals        I-ECV     BC "
                              "Bootstrap %3i%% Confidence intervals        IREAL     BC Bootstrap %3i%% Confidence "
                              "intervals\n\n",
                     level, level, level);
    }
    for (int i = 0; i < p; ++i) {
        WriteVariableRowLabel(layout.rows.naming, i, report);
        // values follows the order of the replicate blocks, so values[k] pairs with block k.
        const double values[3] = {itemUniCo->m_elements[i][0], itemEcvReal->m_elements[i][0],
                                  itemEcvReal->m_elements[i][1]};
        if (form == IntervalForm::kNone) {
            std::fprintf(*report, "%7.3f    %7.3f    %7.3f\n", values[0], values[1], values[2]);
            continue;
        }
        double lo[3], hi[3];
        // Block k starts at column k·p: with p = 5, the I-REAL interval for item 2 reads column
        // 2·5 + 2 = 12.
        for (int k = 0; k < 3; ++k) ReplicateInterval(form, values[k], reps, k * p + i, level, &lo[k], &hi[k]);
        std::fprintf(*report,
                     form == IntervalForm::kPercentile
                         ? "%7.3f       (%7.3f    %7.3f)                       %7.3f     (%7.3f    %7.3f)           "
                           "          %7.3f     (%7.3f    %7.3f)\n"
                         : "%7.3f       (%7.3f    %7.3f)                        %7.3f     (%7.3f    %7.3f)          "
                           "              %7.3f     (%7.3f    %7.3f)\n",
                     values[0], lo[0], hi[0], values[1], lo[1], hi[1], values[2], lo[2], hi[2]);
    }
    std::fprintf(*report, "\n\n");
    std::fprintf(*report, "OVERALL ASSESSMENT\n\n");
    if (form == IntervalForm::kNone) {
        std::fprintf(*report, "UniCo  = %7.3f\n", uniCo);
        std::fprintf(*report, "ECV    = %7.3f\n", ecv);
        std::fprintf(*report, "MIREAL = %7.3f\n\n", mireal);
    } else {
        const double overall[3] = {uniCo, ecv, mireal};
        double lo[3], hi[3];
        // The overall values sit at columns 3p, 3p + 1 and 3p + 2, which are 15, 16 and 17 for p =
        // 5.
        for (int k = 0; k < 3; ++k) ReplicateInterval(form, overall[k], reps, 3 * p + k, level, &lo[k], &hi[k]);
        // kind adds the BC prefix for every interval form other than percentile.
        const char* kind = form == IntervalForm::kPercentile ? "" : "BC ";
        std::fprintf(*report, "UniCo  = %7.3f    %sBOOTSTRAP %3i%% CONFIDENCE INTERVALS = (%7.3f    %7.3f)\n", uniCo,
                     kind, level, lo[0], hi[0]);
        // Only the percentile form adds an extra blank line after ECV.
        std::fprintf(*report, "ECV    = %7.3f    %sBOOTSTRAP %3i%% CONFIDENCE INTERVALS = (%7.3f    %7.3f)\n%s", ecv,
                     kind, level, lo[1], hi[1], form == IntervalForm::kPercentile ? "\n" : "");
        std::fprintf(*report, "MIREAL = %7.3f    %sBOOTSTRAP %3i%% CONFIDENCE INTERVALS = (%7.3f    %7.3f)\n\n",
                     mireal, kind, level, lo[2], hi[2]);
    }
    // The notes combine the sample's flags with the replicate counts collected above.
    WriteNotes(notes, smoothedReplicates, fallbackReplicates, layout.rows, report);
    // The printed REAL cut-off comes from the layout's salientThreshold.
    std::fprintf(*report,
                 "A value of UniCo (Unidimensional Congruence) and I-Unico (Item Unidimensional Congruence) larger "
                 "than 0.95 suggests that data can be treated as essentially unidimensional. \nA value of ECV "
                 "(Explained Common Variance) and I-ECV (Item Explained Common Variance) larger than 0.85 suggests "
                 "that data can be treated as essentially unidimensional.\nA value of MIREAL (Mean of Item REsidual "
                 "Absolute Loadings) and I-REAL (Item REsidual Absolute Loadings) lower than %4.3f suggests that data "
                 "can be treated as essentially unidimensional.\n\n",
                 layout.salientThreshold);
    WriteSectionSeparator(report);
}

void WriteBifactorUnidimensionality(IntervalForm form, const Matriz* pattern, const Matriz* phi,
                                    const Matriz* reproduced, const BootstrapSolutions& bootstrap,
                                    const UnidimensionalityLayout& layout, ReportStream* report)
{
    MatrixScope scope;
    const int p = pattern->m_rows, count = static_cast<int>(bootstrap.size());
    const int level = layout.rows.confidenceLevel;
    // Minimum-rank extraction takes its communalities from the reproduced matrix, both for the
    // sample and for every bootstrap sample.
    const bool mrfa = layout.rows.extractionMethod == kExtractionMrfa;
    UnidimensionalityNotes notes;
    Matriz* itemUniCo = Matriz::Zeros(p, 1);
    Matriz* itemEcv = Matriz::Zeros(p, 1);
    double uniCo = 0.0, ecv = 0.0;
    AssessBifactorUnidimensionality(pattern, SolutionCommunalities(pattern, phi, mrfa ? reproduced : nullptr), &uniCo,
                                    &itemUniCo, &ecv, &itemEcv, &notes);

    // Each row stores I-UniCo at column i and I-ECV at p + i, then UniCo at 2p and ECV at 2p + 1.
    Matriz* reps = Matriz::Zeros(std::max(count, 1), 2 * p + 2);
    if (form != IntervalForm::kNone) {
        const std::time_t start = std::time(nullptr);
        int sinceEstimate = 0;
        for (int b = 0; b < count; ++b) {
            MatrixScope sampleScope;
            // Progress is reported before the sample's work, so the percentage shows the samples
            // already finished.
            CountProgress(b, count, start, &sinceEstimate);
            const ResampleSolution& s = bootstrap[b];
            // Each sample uses its own rotated loadings, factor correlations and, for minimum-rank
            // extraction, its own reproduced matrix.
            const Matriz* hb =
                SolutionCommunalities(s.rotatedLoadings, s.factorCorrelations, mrfa ? s.reproduced : nullptr);
            Matriz* u = Matriz::Zeros(p, 1);
            Matriz* e = Matriz::Zeros(p, 1);
            double su = 0.0, se = 0.0;
            // No notes are passed, so sample notes are not collected; this is why WriteNotes below
            // receives zero replicate counts.
            AssessBifactorUnidimensionality(s.rotatedLoadings, hb, &su, &u, &se, &e);
            for (int i = 0; i < p; ++i) {
                reps->m_elements[b][i] = u->m_elements[i][0];
                reps->m_elements[b][p + i] = e->m_elements[i][0];
            }
            reps->m_elements[b][2 * p] = su;
            reps->m_elements[b][2 * p + 1] = se;
        }
        ProgressDetail(" ");
    }

    std::fprintf(*report, "EXPLORATORY BIFACTOR MODEL: CLOSENESS TO UNIDIMENSIONALITY ASSESSMENT\n\n");
    std::fprintf(*report, "ITEM-LEVEL ASSESSMENT\n\n");
    const bool labels = layout.rows.naming.hasLabels != 0;
    if (form == IntervalForm::kNone)
        std::fprintf(*report, labels ? "Variable                                        I-UniCo    I-ECV\n\n"
                                     : "Variable     I-UniCo     I-ECV\n\n");
    else if (form == IntervalForm::kPercentile)
        std::fprintf(*report,
                     labels ? "Variable                                  I-UniCo     Bootstrap %3i%% Confidence intervals  "
                              "       I-ECV     Bootstrap %3i%% Confidence intervals\n\n"
                            : "Variable     I-UniCo     Bootstrap %3i%% Confidence intervals          I-ECV     Bootstrap "
                              "%3i%% Confidence intervals\n\n",
                     level, level);
    else
        std::fprintf(*report,
                     labels ? "Variable                                        I-UniCo     Bootstrap %3i%% Confidence "
                              "intervals           I-ECV     Bootstrap %3i%% Confidence intervals\n\n"
                            : "Variable     I-UniCo     BC Bootstrap %3i%% Confidence intervals        I-ECV     BC "
                              "Bootstrap %3i%% Confidence intervals\n\n",
                     level, level);
    for (int i = 0; i < p; ++i) {
        WriteVariableRowLabel(layout.rows.naming, i, report);
        const double u = itemUniCo->m_elements[i][0], e = itemEcv->m_elements[i][0];
        if (form == IntervalForm::kNone) {
            std::fprintf(*report, "%7.3f    %7.3f\n", u, e);
            continue;
        }
        double ul = 0.0, uu = 0.0, el = 0.0, eu = 0.0;
        // The I-UniCo interval reads column i and the I-ECV interval reads column p + i.
        ReplicateInterval(form, u, reps, i, level, &ul, &uu);
        ReplicateInterval(form, e, reps, p + i, level, &el, &eu);
        std::fprintf(*report,
                     form == IntervalForm::kPercentile
                         ? "%7.3f       (%7.3f    %7.3f)                       %7.3f     (%7.3f    %7.3f)\n"
                         : "%7.3f       (%7.3f    %7.3f)                        %7.3f     (%7.3f    %7.3f)\n",
                     u, ul, uu, e, el, eu);
    }
    std::fprintf(*report, "\n\n");
    std::fprintf(*report, "OVERALL ASSESSMENT\n\n");
    if (form == IntervalForm::kNone) {
        std::fprintf(*report, "UniCo = %7.3f\n", uniCo);
        std::fprintf(*report, "ECV   = %7.3f\n\n", ecv);
    } else {
        double ul = 0.0, uu = 0.0, el = 0.0, eu = 0.0;
        // The overall UniCo and ECV replicates are in columns 2p and 2p + 1.
        ReplicateInterval(form, uniCo, reps, 2 * p, level, &ul, &uu);
        ReplicateInterval(form, ecv, reps, 2 * p + 1, level, &el, &eu);
        const char* kind = form == IntervalForm::kPercentile ? "" : "BC ";
        std::fprintf(*report, "UniCo = %7.3f    %sBOOTSTRAP %3i%% CONFIDENCE INTERVALS = (%7.3f    %7.3f)\n", uniCo,
                     kind, level, ul, uu);
        std::fprintf(*report, "ECV   = %7.3f    %sBOOTSTRAP %3i%% CONFIDENCE INTERVALS = (%7.3f    %7.3f)\n\n", ecv,
                     kind, level, el, eu);
    }
    // Only the sample's zero-communality list can produce a note here; the other flags stay at
    // their defaults.
    WriteNotes(notes, 0, 0, layout.rows, report);
    std::fprintf(*report,
                 "A value of UniCo larger than 0.95 suggests that data can be treated as essentially unidimensional. "
                 "\nA value of ECV larger than 0.85 suggests that data can be treated as essentially "
                 "unidimensional.\n\n");
    WriteSectionSeparator(report);
}
