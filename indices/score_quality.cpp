/*
 * Computes and prints the factor-score quality indices. Reliabilities are first reduced to one
 * value per factor by SummarizeReliabilities, then turned into determinacy, sensitivity ratio,
 * EPTD and PRMSE values and written as fixed-width report tables. Linear inputs (one row per
 * factor) and graded inputs (one row per participant) take separate branches, chosen by row
 * counts. The interval sections share ComputeReliabilityIntervals, which either recomputes ORION
 * reliabilities on each bootstrap solution or resamples the participants' reliabilities, then
 * passes each column to ReplicateInterval. Values that cannot be computed travel as NaN, and
 * FormatNumberOrDash prints them as dashes.
 */
#include "indices/score_quality.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>

#include "indices/factor_scores.h"
#include "indices/graded_eap.h"
#include "indices/replicate_intervals.h"
#include "matrix/distributions.h"
#include "matrix/resampling.h"
#include "report/report_layout.h"
#include "report/textplot.h"

namespace {

// Marks every value that cannot be computed; the table writers print it as "--" through
// FormatNumberOrDash.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The EPTD grid: nodes -4..4 by 0.2; the kernel bandwidth is the spacing.
constexpr double kEptdGridLow = -4.0;
constexpr double kEptdGridHigh = 4.0;
// 41 nodes is (4 - (-4)) / 0.2 + 1; with the bandwidth equal to the spacing, a participant one
// node away gets kernel weight exp(-0.5), about 0.61.
constexpr int kEptdGridNodes = 41;
constexpr double kEptdBandwidth = 0.2;
// The conditional-reliability plot shows standardized scores within +-3.
constexpr double kConditionalPlotRange = 3.0;
constexpr int kResidualCorrelationExtraction = 9;
constexpr int kPrincipalComponentsExtraction = 1;

// Values above 1 are printed as 1; NaN passes through because NaN > 1 is false.
double CapAtOne(double x) { return x > 1.0 ? 1.0 : x; }

// The general-factor reliability: one value (linear scores, first row) or the
// harmonic mean of the positive per-participant values.
double GeneralReliability(const Matriz* reliability)
{
    // A single row is the linear case and is used as is; graded values 0.5 and 1.0 give 2 / (2 +
    // 1) = 0.667.
    if (reliability->m_rows == 1) return reliability->m_elements[0][0];
    MatrixScope scope;
    return PositiveHarmonicMeans(reliability)->m_elements[0][0];
}

// m rows is read as the one-value-per-factor shape; with m = 0 nothing counts as per factor.
bool IsPerFactor(const Matriz* values, int m) { return values->m_rows == m && m > 0; }

// Mean of the squared posterior SDs of one column (a single row: that value).
double MeanSquaredPsd(const Matriz* psd, int k)
{
    // A single row holds one SD per factor, so the square of that entry is already the mean.
    if (psd->m_rows == 1) return psd->m_elements[0][k] * psd->m_elements[0][k];
    double s = 0.0;
    int n = 0;
    for (int i = 0; i < psd->m_rows; ++i) {
        const double v = psd->m_elements[i][k];
        // Participants without a finite SD are skipped; if all are, the result is NaN rather than
        // 0.
        if (!std::isfinite(v)) continue;
        s += v * v;
        ++n;
    }
    return n > 0 ? s / n : kNaN;
}

void WriteFactorLabel(int k, int m, bool bifactor, ReportStream* report)
{
    // In a bifactor solution the last factor is the general one and is labelled GF instead of by
    // number.
    if (bifactor && k == m - 1)
        std::fprintf(*report, "GF           ");
    else
        std::fprintf(*report, "F%4i        ", k + 1);
}

void WriteIntervalRows(const Matriz* intervals, bool squareRoot, bool bifactor, ReportStream* report)
{
    const int m = intervals->m_rows;
    for (int k = 0; k < m; ++k) {
        WriteFactorLabel(k, m, bifactor, report);
        double v[3];
        for (int c = 0; c < 3; ++c) {
            const double x = intervals->m_elements[k][c];
            // With squareRoot the reliability triple becomes a determinacy triple (0.81 gives
            // 0.900); a negative value has no root and prints as "--".
            v[c] = squareRoot ? (x >= 0.0 ? std::sqrt(x) : kNaN) : x;
        }
        std::fprintf(*report, "%s                      (%s    %s)\n", FormatNumberOrDash("%4.3f", v[0]).c_str(),
                     FormatNumberOrDash("%4.3f", v[1]).c_str(), FormatNumberOrDash("%4.3f", v[2]).c_str());
    }
}

void WritePrmseHeading(bool modelBased, ReportStream* report)
{
    std::fprintf(*report,
                 "ADDED VALUE OF MULTIPLE FACTOR SCORE ESTIMATES: PROPORTIONAL REDUCTION IN MEAN SQUARED ERROR OF "
                 "PREDICTION (PRMSE) \n");
    std::fprintf(*report, "Method: added value of subscores judged by the reduction in mean squared error (2019).\n\n");
    // modelBased picks the second-order or the first-order wording; the table itself differs only
    // in one column format.
    if (modelBased)
        std::fprintf(*report, "Factor model assessed: a second order general factor versus a multiple factor model "
                              "(Model based MSE)\n\n");
    else
        std::fprintf(*report, "Factor model assessed: a first order general factor versus a multiple factor model "
                              "(empirical based MSE)\n\n");
}

void WritePrmseTable(const Matriz* prmse, const Matriz* intervals, bool modelBased, int level, ReportStream* report)
{
    const int m = prmse->m_rows;
    // With intervals, a bracketed lower/upper pair is inserted after the primary-factor value, so
    // the header is wider and its continuation line is indented 92 columns instead of 65.
    if (intervals) {
        std::fprintf(*report,
                     "Factor     From Primary Factors     %3i%% CONFIDENCE INTERVALS    From the General Factor   "
                     "From both Primary Factors and \n",
                     level);
        std::fprintf(*report, "%92s%s", "", "the General Factor\n");
    } else {
        std::fprintf(*report, "Factor     From Primary Factors        From the General Factor   From both Primary "
                              "Factors and \n");
        std::fprintf(*report, "%65s%s", "", "the General Factor\n");
    }
    for (int k = 0; k < m; ++k) {
        const double* row = prmse->m_elements[k];
        std::fprintf(*report, "F%4i    ", k + 1);
        if (intervals) {
            // The limits are capped at 1, like the PRMSE estimates they bracket.
            std::fprintf(*report, "%s                      (%s    %s)         %s                   %s\n",
                         FormatNumberOrDash("% 7.3f", row[0]).c_str(),
                         FormatNumberOrDash("%4.3f", CapAtOne(intervals->m_elements[k][1])).c_str(),
                         FormatNumberOrDash("%4.3f", CapAtOne(intervals->m_elements[k][2])).c_str(),
                         FormatNumberOrDash("%7.3f", row[1]).c_str(), FormatNumberOrDash("%7.3f", row[2]).c_str());
        } else {
            // The space flag in "% 7.3f" reserves a sign column in the empirical table; the
            // model-based table uses "%7.3f".
            std::fprintf(*report, "%s                     %s                   %s\n",
                         FormatNumberOrDash(modelBased ? "%7.3f" : "% 7.3f", row[0]).c_str(),
                         FormatNumberOrDash("%7.3f", row[1]).c_str(), FormatNumberOrDash("%7.3f", row[2]).c_str());
        }
    }
    std::fprintf(*report, "\n");
    std::fprintf(*report, "To conclude that a primary factor has added value, the lower limit of the confidence \n");
    std::fprintf(*report, "interval for the MSE-reduction obtained with this factor should be higher than the \n");
    std::fprintf(*report, "MSE-reduction estimate obtained with the general factor.\n");
    std::fprintf(*report, "\n");
    WriteSectionSeparator(report);
}

// rho + (1/rho + rho - 2) x / (1 - x): the reduction obtained with both the
// primary and the general factor.
double PrmseFromBoth(double rho, double x)
{
    // Undefined when rho is not positive (1/rho) or x reaches 1 (zero denominator); the negated
    // comparisons also send NaN inputs to NaN. Example: rho 0.8 and x 0.2 give 0.8 + 0.05 * 0.25 =
    // 0.8125.
    if (!(rho > 0.0) || !(x < 1.0)) return kNaN;
    return rho + (1.0 / rho + rho - 2.0) * x / (1.0 - x);
}

}  // namespace

void PairedMoments(const Matriz* a, int ka, const Matriz* b, int kb, double* sdA, double* sdB, double* r)
{
    // The moments of the pairs gathered into an n x 2 sample, from the
    // dispersion routines: two passes about the means, each column in a
    // power-of-two unit where its squares neither underflow nor overflow.
    // One-pass sums (sum x^2 / n - mean^2) lose every digit to an offset of
    // 1e8 and give 0, inf or 0/0 for sum scores in units of 1e-160 or 1e150.
    MatrixScope scope;
    // Usable pairs are packed into the first n rows, and only n is passed on, so rows left
    // unwritten are never read.
    Matriz* pairs = Matriz::ForOverwrite(a->m_rows, 2);
    int n = 0;
    for (int i = 0; i < a->m_rows; ++i) {
        const double x = a->m_elements[i][ka], y = b->m_elements[i][kb];
        // A pair is used only when both values are finite, so both SDs and r come from the same
        // participants.
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        pairs->m_elements[n][0] = x;
        pairs->m_elements[n][1] = y;
        ++n;
    }
    // With no complete pair, every output is NaN.
    if (n == 0) {
        *sdA = *sdB = *r = kNaN;
        return;
    }
    Matriz* correlations = Matriz::ForOverwrite(2, 2);
    Matriz* sds = Matriz::ForOverwrite(1, 2);
    // The correlation is kept only when both SDs are positive; a constant column gives r = NaN.
    SampleDispersion(*pairs, nullptr, n, DispersionKind::kCorrelation, correlations, sds);
    *sdA = sds->m_elements[0][0];
    *sdB = sds->m_elements[0][1];
    *r = *sdA > 0.0 && *sdB > 0.0 ? correlations->m_elements[0][1] : kNaN;
}

std::string FormatNumberOrDash(const char* format, double value)
{
    char buffer[64];
    if (std::isfinite(value)) {
        std::snprintf(buffer, sizeof buffer, format, value);
        return buffer;
    }
    // The width is measured by printing 0 with the same format: "%4.3f" gives "0.000", width 5, so
    // a non-finite value becomes "   --"; "% 7.3f" gives width 7 and five spaces.
    const int width = std::snprintf(buffer, sizeof buffer, format, 0.0);
    const int pad = std::max(0, width - 2);
    return std::string(static_cast<size_t>(pad), ' ') + "--";
}

Matriz* PositiveHarmonicMeans(const Matriz* values, double floor)
{
    Matriz* r = Matriz::Filled(1, values->m_cols, kNaN);
    // A negative floor is raised to 0, so non-positive values are always excluded, and !(x >
    // threshold) also drops NaN. Example: 0.5, 1.0 and -1 give 2 / (2 + 1) = 0.667.
    const double threshold = std::max(floor, 0.0);
    for (int j = 0; j < values->m_cols; ++j) {
        double s = 0.0;
        int n = 0;
        for (int i = 0; i < values->m_rows; ++i) {
            const double x = values->m_elements[i][j];
            if (!(x > threshold)) continue;
            s += 1.0 / x;
            ++n;
        }
        // A column with no qualifying value keeps the NaN it was filled with.
        if (n > 0) r->m_elements[0][j] = n / s;
    }
    return r;
}

Matriz* SummarizeReliabilities(const Matriz* reliabilities, int m, double floor)
{
    Matriz* rho = Matriz::Filled(m, 1, kNaN);
    // An m-row input already holds one value per factor and is copied; floor is not applied to it.
    if (IsPerFactor(reliabilities, m)) {
        for (int k = 0; k < m; ++k) rho->m_elements[k][0] = reliabilities->m_elements[k][0];
        return rho;
    }
    MatrixScope scope;
    const Matriz* h = PositiveHarmonicMeans(reliabilities, floor);
    // Only min(m, columns) factors are filled; any further rows stay NaN.
    for (int k = 0; k < m && k < h->m_cols; ++k) rho->m_elements[k][0] = h->m_elements[0][k];
    return rho;
}

Matriz* ComputeEptd(const Matriz* scores, const Matriz* psd, bool tScores)
{
    const int n = scores->m_rows, m = scores->m_cols;
    // psd is either m x 1 (one SD per factor) or N x m (one SD per participant and factor).
    assert((psd->m_rows == m && psd->m_cols == 1) || (psd->m_rows == n && psd->m_cols == m));
    Matriz* eptd = Matriz::Filled(m, 1, kNaN);
    MatrixScope scope;
    // Column 0 of the grid holds the nodes; column 1 holds the weight each node contributes to the
    // pair sums below.
    const Matriz* grid = QuadratureGrid(kEptdGridLow, kEptdGridHigh, kEptdGridNodes);
    const int q = grid->m_rows;
    // When N equals m the two shapes coincide, and the per-participant reading is used.
    const bool perFactor = IsPerFactor(psd, m) && psd->m_rows != n;
    // T scores are mapped back: T = 60 becomes (60 - 50) / 10 = 1, and an SD of 5 becomes 0.5.
    const double scale = tScores ? 10.0 : 1.0, shift = tScores ? 50.0 : 0.0;

    std::vector<double> se(static_cast<size_t>(q));
    for (int k = 0; k < m; ++k) {
        for (int j = 0; j < q; ++j) {
            if (perFactor) {
                // A constant SD per factor needs no smoothing, so every node gets the same
                // standard error.
                se[j] = psd->m_elements[k][0] / scale;
                continue;
            }
            const double x = grid->m_elements[j][0];
            double num = 0.0, den = 0.0;
            for (int i = 0; i < n; ++i) {
                const double s = scores->m_elements[i][k], d = psd->m_elements[i][k];
                if (!std::isfinite(s) || !std::isfinite(d)) continue;
                // Gaussian kernel in node units: a participant at 1.0 weighs 1 at node 1.0 and
                // about 0.61 at node 0.8; the node's SE is the weighted mean posterior SD.
                const double e = (x - (s - shift) / scale) / kEptdBandwidth;
                const double w = std::exp(-e * e / 2.0);
                num += w * d / scale;
                den += w;
            }
            // A node that no participant comes near has no standard error
            // and leaves the pairs.
            se[j] = den > 0.0 ? num / den : kNaN;
        }
        double total = 0.0, sum = 0.0;
        for (int j = 0; j < q; ++j) {
            if (!std::isfinite(se[j])) continue;
            // Every ordered pair of distinct nodes with a known SE counts, weighted by the product
            // of the two node weights.
            for (int l = 0; l < q; ++l) {
                if (l == j || !std::isfinite(se[l])) continue;
                const double w = grid->m_elements[j][1] * grid->m_elements[l][1];
                const double diff = std::fabs(grid->m_elements[j][0] - grid->m_elements[l][0]);
                const double sd = std::sqrt(se[j] * se[j] + se[l] * se[l]);
                total += w;
                // Phi(|difference| / combined SE) is the chance that an observed difference keeps
                // the sign of the true one: nodes 0 and 1 with SEs of 0.3 give Phi(1 / 0.424),
                // about 0.991. A zero combined SE becomes an infinite argument.
                sum += w * NormalCdf(sd > 0.0 ? diff / sd : std::numeric_limits<double>::infinity());
            }
        }
        // A factor with no usable pair stays NaN.
        if (total > 0.0) eptd->m_elements[k][0] = sum / total;
    }
    return eptd;
}

void WriteFactorScoreQuality(int m, const Matriz* reliabilities, const Matriz* scores, const Matriz* psd,
                             bool bifactor, ReportStream* report, bool tScores)
{
    MatrixScope scope;
    // The quality table summarizes graded reliabilities with the 0.1 floor, while the interval and
    // PRMSE sections use floor 0, so their estimates can differ.
    const Matriz* rho = SummarizeReliabilities(reliabilities, m, kQualityReliabilityFloor);
    const Matriz* eptd = ComputeEptd(scores, psd, tScores);
    if (bifactor)
        std::fprintf(*report, "QUALITY AND EFFECTIVENESS OF FACTOR SCORE ESTIMATES (EXPLORATORY BIFACTOR MODEL)\n\n");
    else
        std::fprintf(*report, "QUALITY AND EFFECTIVENESS OF FACTOR SCORE ESTIMATES \n\n");
    std::fprintf(*report, "Indices: a 2018 article on the quality and effectiveness of factor score estimates.\n\n");
    std::fprintf(*report, "%49s", "");
    for (int k = 0; k < m; ++k) {
        if (bifactor && k == m - 1)
            std::fprintf(*report, "    GF ");
        else
            std::fprintf(*report, "   F%3i   ", k + 1);
    }
    std::fprintf(*report, "\n\n");

    // Prints one labelled row; value(k) supplies factor k's number, and the general factor's cell
    // is set off with "|".
    auto row = [&](const char* label, auto value) {
        std::fprintf(*report, "%-48s", label);
        for (int k = 0; k < m; ++k) {
            const bool last = bifactor && k == m - 1;
            std::fprintf(*report, last ? "  |  %s" : "    %s ", FormatNumberOrDash("%4.3f", value(k)).c_str());
        }
        std::fprintf(*report, "\n");
    };
    auto rhoOf = [&](int k) { return rho->m_elements[k][0]; };
    // FDI is the square root of the reliability: 0.81 gives 0.900; a negative or NaN reliability
    // prints "--".
    row("Factor Determinacy Index (FDI)", [&](int k) { return rhoOf(k) >= 0.0 ? std::sqrt(rhoOf(k)) : kNaN; });
    row(m == 1 ? "EAP marginal reliability" : "ORION marginal reliability", rhoOf);
    // A reliability of 1 leaves no error variance to divide by: "--".
    row("Sensitivity ratio (SR)", [&](int k) {
        const double r = rhoOf(k);
        // r = 0.8 gives sqrt(0.8 / 0.2) = 2.000; r = 1 or more fails r < 1 and prints "--".
        return (r >= 0.0 && r < 1.0) ? std::sqrt(r / (1.0 - r)) : kNaN;
    });
    std::fprintf(*report, "%-48s", "Expected percentage of true differences (EPTD)");
    for (int k = 0; k < m; ++k) {
        const bool last = bifactor && k == m - 1;
        const double percent = 100.0 * eptd->m_elements[k][0];
        // A dash is followed by a space where a number gets "%", so the cell keeps its width.
        const std::string v = FormatNumberOrDash("%4.1f", percent) + (std::isfinite(percent) ? "%" : " ");
        std::fprintf(*report, last ? "  |  %s" : "    %s ", v.c_str());
    }
    std::fprintf(*report, "\n\n");
    std::fprintf(*report, "The sensitivity ratio (SR) can be interpreted as the number of different factor levels than "
                          "can be differentiated\n");
    std::fprintf(*report, "on the basis of the factor score estimates. The expected percentage of true differences "
                          "(EPTD) is the estimated\n");
    std::fprintf(*report, "percentage of differences between the observed factor score estimates that are in the same "
                          "direction as the\n");
    std::fprintf(*report, "corresponding true differences.\n\n");
    std::fprintf(*report, "If factor scores are to be used for individual assessment, FDI values above .90, marginal "
                          "reliabilities above .80,\n");
    std::fprintf(*report, "SR above 2, and EPTDs above 90%% are recommended.\n");
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
}

Matriz* ComputeReliabilityIntervals(int m, const Matriz* reliabilities, const ReliabilityIntervalOptions& options,
                                    const BootstrapSolutions& samples)
{
    // Column 0 holds the estimate and columns 1 and 2 the limits; the limits stay NaN on every
    // early return.
    Matriz* out = Matriz::Filled(m, 3, kNaN);
    MatrixScope scope;
    // Floor 0 here, not the quality table's 0.1, so the estimate is the harmonic mean of all
    // positive reliabilities.
    const Matriz* rho = SummarizeReliabilities(reliabilities, m, 0.0);
    for (int k = 0; k < m; ++k) out->m_elements[k][0] = rho->m_elements[k][0];

    Matriz* replicates = nullptr;  // B x m
    if (IsPerFactor(reliabilities, m)) {
        const int b = static_cast<int>(samples.size());
        // Without bootstrap solutions there is nothing to recompute.
        if (b == 0) return out;
        replicates = Matriz::Filled(b, m, kNaN);
        for (int r = 0; r < b; ++r) {
            const ResampleSolution& s = samples[r];
            // A solution lacking any of these three matrices keeps its row of NaN, which is
            // dropped before the interval.
            if (!s.rotatedLoadings || !s.factorCorrelations || !s.uniqueVariances) continue;
            MatrixScope pass;
            // Extraction 9 with residual correlations uses the implied form; any other case,
            // including 9 without them, uses the plain ORION reliabilities.
            const Matriz* rel =
                (options.extractionMethod == kResidualCorrelationExtraction && s.residualCorrelations)
                    ? ComputeOrionReliabilitiesImplied(s.rotatedLoadings, s.factorCorrelations, s.uniqueVariances,
                                                       s.residualCorrelations)
                    : ComputeOrionReliabilities(s.rotatedLoadings, s.factorCorrelations, s.uniqueVariances);
            // A solution with fewer factor rows than m fills only those; the rest stay NaN.
            for (int k = 0; k < m && k < rel->m_rows; ++k) replicates->m_elements[r][k] = rel->m_elements[k][0];
        }
    } else {
        // A bootstrap of the summary itself: the harmonic mean of the
        // participants' reliabilities in B resamples of the participants.
        const int n = reliabilities->m_rows, b = options.bootstrapSamples;
        // No participants or no resamples requested: only the estimate is returned.
        if (n == 0 || b <= 0) return out;
        replicates = Matriz::Filled(b, m, kNaN);
        std::vector<int> rows(static_cast<size_t>(n));
        for (int r = 0; r < b; ++r) {
            // Each resample takes n row indices, one DrawRowIndex(n) call each, and the same rows
            // serve every factor.
            for (int i = 0; i < n; ++i) rows[i] = DrawRowIndex(n);
            for (int k = 0; k < m; ++k) {
                double s = 0.0;
                int count = 0;
                for (int i : rows) {
                    const double x = reliabilities->m_elements[i][k];
                    // Same rule as PositiveHarmonicMeans with floor 0; a resample with no positive
                    // value keeps NaN.
                    if (!(x > 0.0)) continue;
                    s += 1.0 / x;
                    ++count;
                }
                if (count > 0) replicates->m_elements[r][k] = count / s;
            }
        }
    }

    for (int k = 0; k < m; ++k) {
        MatrixScope pass;
        // Replicates that could not be computed leave the column.
        std::vector<double> values;
        for (int r = 0; r < replicates->m_rows; ++r)
            if (std::isfinite(replicates->m_elements[r][k])) values.push_back(replicates->m_elements[r][k]);
        const double estimate = out->m_elements[k][0];
        // A factor whose estimate is NaN, or whose replicates all failed, keeps NaN limits.
        if (values.empty() || !std::isfinite(estimate)) continue;
        Matriz* column = Matriz::Filled(static_cast<int>(values.size()), 1, 0.0);
        for (size_t r = 0; r < values.size(); ++r) column->m_elements[r][0] = values[r];
        double lower = kNaN, upper = kNaN;
        // Method 1 selects the percentile rule and any other value the bias-corrected interval;
        // negatives are kept because dropNegative stays false.
        ReplicateInterval(options.method == 1 ? IntervalForm::kPercentile : IntervalForm::kBc, estimate, column, 0,
                          options.confidenceLevel, &lower, &upper);
        out->m_elements[k][1] = lower;
        out->m_elements[k][2] = upper;
    }
    return out;
}

void WriteReliabilityIntervals(int m, const Matriz* reliabilities, const ReliabilityIntervalOptions& options,
                               const BootstrapSolutions& samples, bool bifactor,
                               ReportStream* report)
{
    MatrixScope scope;
    // Both tables print these same intervals, first as square roots (determinacy), then as
    // reliabilities.
    const Matriz* intervals = ComputeReliabilityIntervals(m, reliabilities, options, samples);
    const int level = options.confidenceLevel;
    std::fprintf(*report, "BOOTSTRAP %3i%% CONFIDENCE INTERVALS FOR EAP RELIABILITY ESTIMATES\n\n\n", level);
    std::fprintf(*report, "FACTOR       ");
    std::fprintf(*report, "Factor Determinacy Index  %3i%% CONFIDENCE INTERVALS  \n\n", level);
    WriteIntervalRows(intervals, true, bifactor, report);
    std::fprintf(*report, "\n\n");
    std::fprintf(*report, "FACTOR       ");
    if (m == 1)
        std::fprintf(*report, "EAP relibility           %3i%% CONFIDENCE INTERVALS  \n\n", level);
    else
        std::fprintf(*report, "ORION                    %3i%% CONFIDENCE INTERVALS  \n\n", level);
    WriteIntervalRows(intervals, false, bifactor, report);
    std::fprintf(*report, "\n\n");
    WriteSectionSeparator(report);
}

void WriteConditionalReliabilities(const Matriz* scores, const Matriz* reliabilities, int extractionMethod,
                                   bool bifactor, ReportStream* report)
{
    const int n = scores->m_rows, m = scores->m_cols;
    // Principal components (extraction 1) are labelled COMPONENT instead of FACTOR.
    const bool components = extractionMethod == kPrincipalComponentsExtraction;
    std::fprintf(*report, "CONDITIONAL EAP/ORION RELIABILITIES DISTRIBUTION\n");
    std::fprintf(*report, "Method: conditional reliabilities of factor score estimates (2019).\n\n");
    for (int k = 0; k < m; ++k) {
        MatrixScope pass;
        if (bifactor && k == m - 1)
            std::fprintf(*report, components ? "COMPONENT: GC\n\n" : "FACTOR: GF\n\n");
        else
            std::fprintf(*report, components ? "COMPONENT: %2i \n\n" : "FACTOR: %2i \n\n", k + 1);
        // Participants without a score are left out of the plot.
        std::vector<int> rows;
        // reliabilities must be N x m here, read per participant and factor alongside the scores.
        for (int i = 0; i < n; ++i)
            if (std::isfinite(scores->m_elements[i][k]) && std::isfinite(reliabilities->m_elements[i][k]))
                rows.push_back(i);
        Matriz* s = Matriz::Filled(static_cast<int>(rows.size()), 1, 0.0);
        Matriz* r = Matriz::Filled(static_cast<int>(rows.size()), 1, 0.0);
        for (size_t a = 0; a < rows.size(); ++a) {
            s->m_elements[a][0] = scores->m_elements[rows[a]][k];
            r->m_elements[a][0] = reliabilities->m_elements[rows[a]][k];
        }
        // Scores are standardized so that the +-3 plot window applies; an empty column is passed
        // as is, without calling Standardize.
        PrintConditionalReliability(rows.empty() ? s : s->Standardize(), r, kConditionalPlotRange, report);
    }
    std::fprintf(*report, "Conditional reliabilities function reports the statistical information corresponding\n");
    std::fprintf(*report, "to each score level of the latent trait. It is interpreted as the test information\n");
    std::fprintf(*report, "function in IRT context. The graphic shows (1) the conditional reliabilities against\n");
    std::fprintf(*report, "the factor score estimates as '*' marks, and (2) the cut-off value of 0.80 as a vertical\n");
    std::fprintf(*report, "dotted line.\n\n");
    WriteSectionSeparator(report);
}

Matriz* ComputeModelBasedPrmse(const Matriz* primaryReliabilities, const Matriz* generalReliability,
                               const Matriz* gamma)
{
    // gamma is m x 1, and its row count sets the number of primary factors.
    const int m = gamma->m_rows;
    Matriz* out = Matriz::Filled(m, 3, kNaN);
    MatrixScope scope;
    const Matriz* rho = SummarizeReliabilities(primaryReliabilities, m, 0.0);
    const double rhoG = GeneralReliability(generalReliability);
    for (int k = 0; k < m; ++k) {
        const double r = rho->m_elements[k][0], g = gamma->m_elements[k][0];
        out->m_elements[k][0] = CapAtOne(r);
        // Example: gamma 0.5, rho_G 0.9 and rho_k 0.8 give 0.25 * 0.9 = 0.225 from the general
        // factor; with x = 0.18, "both" gives 0.8 + 0.05 * 0.18 / 0.82, about 0.811.
        out->m_elements[k][1] = CapAtOne(g * g * rhoG);
        out->m_elements[k][2] = CapAtOne(PrmseFromBoth(r, g * g * r * rhoG));
    }
    return out;
}

Matriz* ComputeEmpiricalPrmse(const Matriz* primaryScores, const Matriz* generalScores,
                              const Matriz* primaryReliabilities, const Matriz* primaryPsd,
                              const Matriz* generalPsd)
{
    const int m = primaryScores->m_cols;
    Matriz* out = Matriz::Filled(m, 3, kNaN);
    MatrixScope scope;
    const Matriz* rho = SummarizeReliabilities(primaryReliabilities, m, 0.0);
    // Linear scores hold one posterior SD per factor in an m x 1 column:
    // the general factor's is its single value, the primary ones are read
    // per factor.
    const double eG = generalPsd->m_rows == 1 || generalPsd->m_rows != generalScores->m_rows
                          ? generalPsd->m_elements[0][0] * generalPsd->m_elements[0][0]
                          : MeanSquaredPsd(generalPsd, 0);
    for (int k = 0; k < m; ++k) {
        // The same shape test per primary factor: an m-row column not matching the score rows is
        // read per factor.
        const double ek = IsPerFactor(primaryPsd, m) && primaryPsd->m_rows != primaryScores->m_rows
                              ? primaryPsd->m_elements[k][0] * primaryPsd->m_elements[k][0]
                              : MeanSquaredPsd(primaryPsd, k);
        double sdK, sdG, r;
        PairedMoments(primaryScores, k, generalScores, 0, &sdK, &sdG, &r);
        // The score SDs are capped at 1 before they enter o.
        const double sk = std::min(1.0, sdK), sG = std::min(1.0, sdG);
        // A NaN r (a constant score column) makes o NaN and with it the last two columns; the
        // first column does not depend on o.
        const double o = r * sk * sG / std::sqrt((1.0 + ek) * (1.0 + eG));
        const double rk = rho->m_elements[k][0];
        out->m_elements[k][0] = CapAtOne(rk);
        // Dividing by rho_k needs a positive reliability; otherwise the value is NaN.
        out->m_elements[k][1] = CapAtOne(rk > 0.0 ? o * o / rk : kNaN);
        out->m_elements[k][2] = CapAtOne(PrmseFromBoth(rk, o * o));
    }
    return out;
}

void WriteModelBasedPrmse(const Matriz* primaryReliabilities, const Matriz* generalReliability,
                          const Matriz* gamma, ReportStream* report)
{
    MatrixScope scope;
    WritePrmseHeading(true, report);
    // The plain table passes no intervals, so the level argument 0 is never printed.
    WritePrmseTable(ComputeModelBasedPrmse(primaryReliabilities, generalReliability, gamma), nullptr, true, 0,
                    report);
}

void WriteModelBasedPrmseIntervals(const Matriz* primaryReliabilities, const Matriz* generalReliability,
                                   const Matriz* gamma, const ReliabilityIntervalOptions& options,
                                   const BootstrapSolutions& samples, ReportStream* report)
{
    MatrixScope scope;
    const Matriz* prmse = ComputeModelBasedPrmse(primaryReliabilities, generalReliability, gamma);
    // The brackets are intervals of the primary reliabilities, so they bound the first PRMSE
    // column; their row count follows gamma through prmse.
    const Matriz* intervals = ComputeReliabilityIntervals(prmse->m_rows, primaryReliabilities, options, samples);
    WritePrmseHeading(true, report);
    WritePrmseTable(prmse, intervals, true, options.confidenceLevel, report);
}

void WriteEmpiricalPrmse(const Matriz* primaryScores, const Matriz* generalScores,
                         const Matriz* primaryReliabilities, const Matriz* primaryPsd, const Matriz* generalPsd,
                         ReportStream* report)
{
    MatrixScope scope;
    WritePrmseHeading(false, report);
    WritePrmseTable(
        ComputeEmpiricalPrmse(primaryScores, generalScores, primaryReliabilities, primaryPsd, generalPsd), nullptr,
        false, 0, report);
}

void WriteEmpiricalPrmseIntervals(const Matriz* primaryScores, const Matriz* generalScores,
                                  const Matriz* primaryReliabilities, const Matriz* primaryPsd,
                                  const Matriz* generalPsd, const ReliabilityIntervalOptions& options,
                                  const BootstrapSolutions& samples, ReportStream* report)
{
    MatrixScope scope;
    const Matriz* prmse =
        ComputeEmpiricalPrmse(primaryScores, generalScores, primaryReliabilities, primaryPsd, generalPsd);
    // As in the model-based section, the intervals come from the primary reliabilities and bracket
    // the first column.
    const Matriz* intervals = ComputeReliabilityIntervals(prmse->m_rows, primaryReliabilities, options, samples);
    WritePrmseHeading(false, report);
    WritePrmseTable(prmse, intervals, false, options.confidenceLevel, report);
}
