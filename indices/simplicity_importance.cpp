/*
 * Computes and writes three report sections on a rotated factor solution: the simplicity indices,
 * Pratt's importance tables and the robust-rotation weights. ComputePrattMeasures turns a pattern,
 * its factor correlations and the communalities into three p × m tables. WritePrattMeasures gets
 * those communalities from SolutionCommunalities and prints the tables. WriteSimplicityIndices
 * computes S and LS for the sample pattern; when an interval form is chosen, it recomputes both on
 * each bootstrap sample's rotated loadings and passes them to ReplicateInterval.
 * WriteRobustRotationWeights only formats the h and w columns it is given, and each section ends
 * with WriteSectionSeparator.
 */
#include "indices/simplicity_importance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "extraction/extraction.h"
#include "matrix/matriz.h"
#include "rotation/agreement_indices.h"
#include "rotation/orthogonal_rotation.h"

// All three tables in a row come from the same normalised shares c, so E = c·h and Eta = sqrt(c·h)
// stay consistent with C. Example with Phi off-diagonal 0.5, row P = (0.8, −0.1) and h = 0.57: S =
// P Phi = (0.75, 0.30), and the products (0.60, −0.03) clip to (0.60, 0). The share 0.60 / 0.57 =
// 1.05 caps at 1, so C = (1, 0), E = (0.57, 0) and Eta = (0.755, 0).
PrattMeasures ComputePrattMeasures(const Matriz* pattern, const Matriz* phi, const Matriz* h)
{
    const int p = pattern->m_rows, m = pattern->m_cols;
    PrattMeasures r;
    // The tables start at zero, which is what leaves a guarded row at 0 without any further
    // writes.
    r.unstandardized = Matriz::Zeros(p, m);
    r.standardized = Matriz::Zeros(p, m);
    r.eta = Matriz::Zeros(p, m);
    MatrixScope scope;
    // Row i, column k of structure is paired with the same cell of pattern, so phi must be m × m.
    const Matriz* structure = pattern->MultiplyBy(phi);
    std::vector<double> share(m);
    for (int i = 0; i < p; ++i) {
        const double hi = h->m_elements[i][0];
        double rowSum = 0.0;
        for (int k = 0; k < m; ++k) {
            // Clipping a negative product at zero, together with the cap below, keeps every share
            // within [0, 1].
            const double product = std::max(0.0, pattern->m_elements[i][k] * structure->m_elements[i][k]);
            share[k] = hi > 0.0 ? std::min(1.0, product / hi) : 0.0;
            rowSum += share[k];
        }
        // The conditions are written as negations so that a NaN communality or row sum is guarded
        // too, since every comparison with NaN is false.
        if (!(hi > 0.0) || !(rowSum > 0.0)) {
            r.guardedItems.push_back(i);
            continue;
        }
        for (int k = 0; k < m; ++k) {
            // Dividing by the row sum makes each row of C sum to 1, even after clipping and
            // capping have changed the raw shares.
            const double c = share[k] / rowSum;
            r.standardized->m_elements[i][k] = c;
            r.unstandardized->m_elements[i][k] = c * hi;
            r.eta->m_elements[i][k] = std::sqrt(c * hi);
        }
    }
    return r;
}

void WriteSimplicityIndices(IntervalForm form, const Matriz* pattern, const Matriz* phi,
                            const BootstrapSolutions& bootstrap, int generalFactor, int confidenceLevel,
                            ReportStream* report)
{
    // With a general factor only the group columns are compared, so a two-column bifactor solution
    // has a single group factor and the section is skipped.
    if (generalFactor && pattern->m_cols == 2) return;
    MatrixScope scope;
    // k is the number of leading columns compared; the general factor, when present, is the last
    // column and is dropped.
    const int k = generalFactor ? pattern->m_cols - 1 : pattern->m_cols;
    const Matriz* compared = LeadingColumns(pattern, k);
    // The leading k × k block of phi is copied so the factor correlations match the k retained
    // pattern columns.
    Matriz* comparedPhi = Matriz::Zeros(k, k);
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) comparedPhi->m_elements[i][j] = phi->m_elements[i][j];
    double ls = 0.0, lsPercentile = 0.0, s = 0.0, sPercentile = 0.0;
    (void)ComputeSimplicityIndices(compared, comparedPhi, &ls, &lsPercentile, &s, &sPercentile);

    const int count = static_cast<int>(bootstrap.size());
    // The matrix has at least one row, so it is valid even with no bootstrap samples; its rows
    // stay zero when no interval is requested.
    Matriz* reps = Matriz::Zeros(std::max(count, 1), 2);
    if (form != IntervalForm::kNone) {
        for (int b = 0; b < count; ++b) {
            MatrixScope sampleScope;
            const Matriz* pb = LeadingColumns(bootstrap[b].rotatedLoadings, k);
            // Column 0 holds S and column 1 holds LS; the ReplicateInterval calls below read them
            // by these indices.
            reps->m_elements[b][0] = ComputeBentlerSimplicity(pb);
            reps->m_elements[b][1] = ComputeLoadingSimplicity(pb);
        }
    }

    std::fprintf(*report, "INDICES OF FACTOR SIMPLICITY\n");
    std::fprintf(*report,
                 "Invariant pattern simplicity (1977) and the loading simplicity index (2003).\n\n");
    if (form == IntervalForm::kNone) {
        std::fprintf(*report, "Bentler's simplicity index (S)     = %9.5f (Percentile %3.0f)\n", s, sPercentile);
        std::fprintf(*report, "Loading simplicity index  (LS)     = %9.5f (Percentile %3.0f)\n\n", ls, lsPercentile);
    } else {
        double sl = 0.0, su = 0.0, ll = 0.0, lu = 0.0;
        // The interval for S reads replicate column 0, and the interval for LS reads column 1.
        ReplicateInterval(form, s, reps, 0, confidenceLevel, &sl, &su);
        ReplicateInterval(form, ls, reps, 1, confidenceLevel, &ll, &lu);
        // Every interval form other than percentile is printed with the BC labels.
        if (form == IntervalForm::kPercentile) {
            std::fprintf(*report, "Bentler's simplicity index (S)     = %9.5f (Percentile %3.0f)\n", s, sPercentile);
            std::fprintf(*report, "Bootstrap %3i%% confidence interval = (%7.3f    %7.3f)\n\n", confidenceLevel, sl, su);
            std::fprintf(*report, "Loading simplicity index  (LS)     = %9.5f (Percentile %3.0f)\n", ls, lsPercentile);
            std::fprintf(*report, "Bootstrap %3i%% confidence interval = (%7.3f    %7.3f)\n\n", confidenceLevel, ll, lu);
        } else {
            std::fprintf(*report, "       Bentler's simplicity index (S)  = %9.5f (Percentile %3.0f)\n", s, sPercentile);
            std::fprintf(*report, " BC Bootstrap %3i%% confidence interval = (%7.3f    %7.3f)\n\n", confidenceLevel, sl,
                         su);
            std::fprintf(*report, "       Loading simplicity index  (LS)  = %9.5f (Percentile %3.0f)\n", ls,
                         lsPercentile);
            std::fprintf(*report, " BC Bootstrap %3i%% confidence interval = (%7.3f    %7.3f)\n\n", confidenceLevel, ll,
                         lu);
        }
    }
    std::fprintf(*report, "       \n");
    WriteSectionSeparator(report);
}

// The communalities come from the reproduced matrix only for minimum-rank extraction; for other
// methods SolutionCommunalities receives nullptr.
void WritePrattMeasures(const Matriz* pattern, const Matriz* phi, const Matriz* reproduced, int extractionMethod,
                        int generalFactor, const VariableNaming& naming, ReportStream* report)
{
    const int p = pattern->m_rows, m = pattern->m_cols;
    // This is the same single-group-factor skip as in the simplicity section.
    if (generalFactor && m == 2) return;
    MatrixScope scope;
    const Matriz* h =
        SolutionCommunalities(pattern, phi, extractionMethod == kExtractionMrfa ? reproduced : nullptr);
    const PrattMeasures measures = ComputePrattMeasures(pattern, phi, h);

    std::fprintf(*report, generalFactor ? "PRATT'S IMPORTANCE MEASURES (EXPLORATORY BIFACTOR MODEL)\n"
                                        : "PRATT'S IMPORTANCE MEASURES\n");
    std::fprintf(*report, "Importance measures of factors in factor analysis (2016).\n\n");
    // The header is built once and shared by all three tables.
    const std::string header =
        VariableColumnHeader(naming.hasLabels) + FactorColumnHeaders(m, extractionMethod, generalFactor != 0) + "\n\n";
    const struct {
        const char* title;
        const Matriz* values;
    } tables[] = {{"UNSTANDARDIZED PRATT'S MEAURES (ETA-SQUARED)\n\n", measures.unstandardized},
                  {"COMMUNALITY-STANDARDIZED PRATT'S MEASURES\n\n", measures.standardized},
                  {"UNIQUE DIRECTIONAL CORRELATION (ETA)\n\n", measures.eta}};
    // Each table uses the same layout: a row label, then m values per item.
    for (const auto& table : tables) {
        std::fprintf(*report, "%s%s", table.title, header.c_str());
        for (int i = 0; i < p; ++i) {
            WriteVariableRowLabel(naming, i, report);
            for (int k = 0; k < m; ++k) {
                const double x = table.values->m_elements[i][k];
                // With a general factor, its column (the last one) is set off from the group
                // factors by a bar.
                if (generalFactor && k == m - 1)
                    std::fprintf(*report, "  |  %7.3f", x);
                else
                    std::fprintf(*report, "%7.3f  ", x);
            }
            std::fprintf(*report, "\n");
        }
        std::fprintf(*report, "\n");
    }
    // guardedItems holds 0-based item indices; ItemLabelList turns them into the printed labels.
    if (!measures.guardedItems.empty()) {
        std::fprintf(*report, "Note: items without common variance explained by the factors (set to 0): %s\n\n",
                     ItemLabelList(measures.guardedItems, naming).c_str());
    }
    std::fprintf(*report, "Importance measures indicate the proportions of the variation in each observed\n");
    std::fprintf(*report, "indicator that are attributable to the factors (an interpretation analogous to\n");
    std::fprintf(*report, "the effect size measure of eta-squared). Eta correlations is a measure of unique\n");
    std::fprintf(*report, "directional correlation of each factor with an observed indicator.\n\n");
    WriteSectionSeparator(report);
}

// The row count of h drives the loop, so w and selectedVariables need at least as many rows;
// selectedVariables stores variable numbers as doubles, which are cast to int for the V label.
void WriteRobustRotationWeights(const Matriz* h, const Matriz* w, const Matriz* selectedVariables,
                                ReportStream* report)
{
    std::fprintf(*report, "WEIGHTS OF ROBUST ROTATION\n");
    std::fprintf(*report, "Robust factor rotation weighted by the stability of the correlations (2017).\n\n");
    std::fprintf(*report, "Variable     h       w");
    std::fprintf(*report, "\n\n");
    for (int i = 0; i < h->m_rows; ++i) {
        std::fprintf(*report, "V%4i      ", static_cast<int>(selectedVariables->m_elements[i][0]));
        std::fprintf(*report, "%7.4f  %7.4f", h->m_elements[i][0], w->m_elements[i][0]);
        std::fprintf(*report, "\n");
    }
    std::fprintf(*report, "\n");
    std::fprintf(*report, "h: average of the diagonal values in the asymptotic variance/covariance matrix for each variable.\n");
    std::fprintf(*report, "w: Robust weight value for each variable.\n\n");
    std::fprintf(*report, "Interpretation guide: The variable with the less stable set of correlations (i.e., a large value of h)\n");
    std::fprintf(*report, "     will have a weight value (w) close to zero. In the other hand, a variable with a set of perfectly\n");
    std::fprintf(*report, "     stable correlations will  have a weight value (w) of one.  The largest the value in w,  the  most\n");
    std::fprintf(*report, "     important the variable is order to define the simple structure of the factor solution.\n\n");
    WriteSectionSeparator(report);
}
