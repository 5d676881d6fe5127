/*
 * Summarises and reports the residuals between an analysed matrix and a fitted one.
 * FittedResiduals flattens the strict lower triangle into a column. SummarizeResiduals derives the
 * extremes, lower median, mean, variance, RMSR and Kelley's criterion, and standardises the
 * residuals by dividing by that criterion. WriteSection prints these with WRMR weighted by
 * asymptotic variances, optional bootstrap intervals built from per-record RMSR and WRMR, a
 * histogram, a stem-and-leaf plot and lists of large standardized residuals. The public writers
 * only choose a Variant, and the interval forms fall back to the plain one when there are no
 * records.
 */
#include "fit/residuals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "extraction/acv.h"
#include "matrix/matriz.h"
#include "platform/progress.h"
#include "report/textplot.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The sample sizes between which Kelley's criterion is read.
constexpr int kKelleyMinimumN = 100;
constexpr int kKelleyMaximumN = 10000;

// kNoWrmr drops the WRMR line, kPlain prints WRMR without intervals, and kPercentile and kBc also
// print bootstrap intervals.
enum class Variant { kNoWrmr, kPlain, kPercentile, kBc };

// Mean and variance (divisor q) of a column, by the matrix library.
double Mean(const Matriz* column)
{
    // An empty column yields NaN instead of calling the matrix library.
    if (column->m_rows < 1) return kNaN;
    MatrixScope scope;
    return column->ColumnMeans()->m_elements[0][0];
}

double Variance(const Matriz* column)
{
    if (column->m_rows < 1) return kNaN;
    MatrixScope scope;
    return column->ColumnVariances()->m_elements[0][0];
}

int VariableLabel(const Matriz* labels, int i)
{
    // Uses the label column when it has a row for item i; otherwise the 1-based position.
    return labels && i < labels->m_rows ? static_cast<int>(labels->m_elements[i][0]) : i + 1;
}

void WriteListed(const Matriz* s, const Matriz* z, const Matriz* labels, bool negative, ReportStream* report)
{
    const int p = s->m_rows;
    bool first = true;
    // t walks the residual column in FittedResiduals' order, (1,0), (2,0), …, (2,1), …, so it
    // stays aligned with pair (k, i).
    for (int i = 0, t = 0; i < p; ++i) {
        for (int k = i + 1; k < p; ++k, ++t) {
            const double v = z->m_elements[t][0];
            // Only values strictly beyond the cutoff are listed. The negated form also skips NaN
            // values.
            if (negative ? !(v < -kListedStandardizedResidual) : !(v > kListedStandardizedResidual)) continue;
            // The heading is printed once, before the first listed residual, so a list with no
            // entries prints nothing.
            if (first)
                std::fprintf(*report, negative ? "\nLargest Negative Standardized Residuals\n\n"
                                               : "\nLargest Positive Standardized Residuals\n\n");
            first = false;
            std::fprintf(*report, "Residual for Var %3i and Var %3i    % 5.2f\n", VariableLabel(labels, k),
                         VariableLabel(labels, i), v);
        }
    }
}

void WriteSection(Variant variant, const Matriz* s, const Matriz* sigma, const Matriz* labels, int n,
                  const Matriz* gamma, const Matriz* pairs, int level, const std::vector<BootstrapSolution>& records,
                  int method, ReportStream* report)
{
    MatrixScope scope;
    // Intervals are built only for the percentile and BC variants; the plain forms never read the
    // records.
    const bool intervals = variant == Variant::kPercentile || variant == Variant::kBc;
    const ResidualSummary sum = SummarizeResiduals(s, sigma, n);

    std::fprintf(*report, "DISTRIBUTION OF RESIDUALS \n\n");
    std::fprintf(*report, "Number of Residuals = %i\n", sum.count);
    // Fewer than two variables give zero residuals, and the section stops after the count.
    if (sum.count < 1) {
        std::fprintf(*report, "\nWith fewer than two variables there are no residuals to describe.\n       \n");
        WriteSectionSeparator(report);
        return;
    }
    std::fprintf(*report, "\nSummary Statistics for Fitted Residuals\n\n");
    if (intervals) {
        std::fprintf(*report, "                           Smallest Fitted Residual = % 7.4f\n", sum.smallest);
        std::fprintf(*report, "                             Median Fitted Residual = % 7.4f\n", sum.median);
        std::fprintf(*report, "                            Largest Fitted Residual = % 7.4f\n", sum.largest);
        std::fprintf(*report, "                               Mean Fitted Residual = % 7.4f\n", sum.mean);
        std::fprintf(*report, "                           Variance Fitted Residual = % 7.4f\n\n", sum.variance);
    } else {
        std::fprintf(*report, "Smallest Fitted Residual = % 7.4f\n", sum.smallest);
        std::fprintf(*report, "  Median Fitted Residual = % 7.4f\n", sum.median);
        std::fprintf(*report, " Largest Fitted Residual = % 7.4f\n", sum.largest);
        std::fprintf(*report, "    Mean Fitted Residual = % 7.4f\n", sum.mean);
        std::fprintf(*report, "Variance Fitted Residual = % 7.4f\n\n", sum.variance);
    }

    // kNoWrmr leaves WRMR as NaN, and that value is never printed.
    const double wrmr = variant == Variant::kNoWrmr ? kNaN : ComputeWrmr(s, sigma, gamma, pairs, n);
    Interval rmsrInterval, wrmrInterval;
    const IntervalForm form = variant == Variant::kBc ? IntervalForm::kBc : IntervalForm::kPercentile;
    if (intervals) {
        const int b = static_cast<int>(records.size());
        Matriz* rmsrColumn = Matriz::Filled(b, 1, 0.0);
        Matriz* wrmrColumn = Matriz::Filled(b, 1, 0.0);
        // Each bootstrap record gets its own RMSR and WRMR. RMSR uses the record's fitted matrix,
        // WRMR its reproduced matrix, and both use the full-sample gamma, pairs and n.
        for (int r = 0; r < b; ++r) {
            MatrixScope pass;
            rmsrColumn->m_elements[r][0] =
                RootMeanSquareResidual(FittedResiduals(records[r].dispersion, records[r].fitted));
            wrmrColumn->m_elements[r][0] =
                ComputeWrmr(records[r].dispersion, records[r].reproduced, gamma, pairs, n);
            ProgressSteps(1);
        }
        // The bootstrap columns are passed together with the full-sample point values, and the
        // variant chooses percentile or BC.
        rmsrInterval = RobustIndexInterval(rmsrColumn, sum.rmsr, form, level);
        wrmrInterval = RobustIndexInterval(wrmrColumn, wrmr, form, level);
    }
    const char* prefix = variant == Variant::kBc ? "     BC Bootstrap" : "        Bootstrap";
    const auto intervalLine = [&](const char* index, const Interval& iv, const char* end) {
        if (iv.computable)
            std::fprintf(*report, "%s %3i%% confidence interval of %s  = (%7.3f    %7.3f)%s", prefix, level, index,
                         iv.lower, iv.upper, end);
        else
            std::fprintf(*report, "%s %3i%% confidence interval of %s  = could not be computed%s", prefix, level,
                         index, end);
    };

    std::fprintf(*report, "               Root Mean Square of Residuals (RMSR) = % 7.4f\n", sum.rmsr);
    if (intervals) intervalLine("RMSR", rmsrInterval, "\n");
    std::fprintf(*report,
                 "Expected mean value of RMSR for an acceptable model = % 7.4f (Kelley's criterion) "
                 "(A monograph on the essential traits of mental life, 1935; Modern factor analysis, "
                 "second edition, 1962)\n",
                 sum.kelley);
    const char* note =
        "Note: if the value of RMSR is much larger than Kelley's criterion value the model cannot be considered as "
        "good\n\n";
    // The layout differs by variant: the note is printed only when RMSR exceeds Kelley's value,
    // and the blank lines around it depend on whether WRMR and intervals follow.
    if (variant == Variant::kNoWrmr) {
        if (sum.rmsr > sum.kelley)
            std::fprintf(*report, "%s\n", note);
        else
            std::fprintf(*report, "\n\n");
    } else {
        if (sum.kelley < sum.rmsr)
            std::fprintf(*report, "%s%s", intervals ? "\n" : "", note);
        else
            std::fprintf(*report, "\n");
        std::fprintf(*report, "          Weighted Root Mean Square Residual (WRMR) = % 7.4f (values under 1.0 have been "
                              "recommended to represent good fit; Fit indices for latent variable models with "
                              "categorical and continuous outcomes, 2002)\n",
                     wrmr);
        if (intervals)
            intervalLine("WRMR", wrmrInterval, "\n\n");
        else
            std::fprintf(*report, "\n");
    }

    const Matriz* residuals = FittedResiduals(s, sigma);
    std::fprintf(*report, "Histogram for fitted residuals\n\n");
    PrintHistogram(residuals, report);

    // The standardized residuals use the same divisor as SummarizeResiduals, so the plots agree
    // with the printed statistics.
    const Matriz* z = residuals->DivideScalar(sum.kelley);
    std::fprintf(*report, "\nSummary Statistics for Standardized Residuals\n\n");
    std::fprintf(*report, "Smallest Standardized Residual = % 5.2f\n", sum.zSmallest);
    std::fprintf(*report, "  Median Standardized Residual = % 5.2f\n", sum.zMedian);
    std::fprintf(*report, " Largest Standardized Residual = % 5.2f\n", sum.zLargest);
    std::fprintf(*report, "    Mean Standardized Residual = % 5.2f\n", sum.zMean);
    // The MORGANA suggestion is withheld when that method was already used.
    if ((sum.zSmallest < -kLargeStandardizedResidual || sum.zLargest > kLargeStandardizedResidual) &&
        method != kMorganaMethod)
        std::fprintf(*report,
                     "\nNote: Large estimated residual correlations are observed.\n"
                     "      You should consider computing MORGANA Factor Analysis\n");
    std::fprintf(*report, "       \n");
    std::fprintf(*report, "Stemleaf Plot for Standardized Residuals\n");
    PrintStemAndLeaf(z, report);
    WriteListed(s, z, labels, true, report);
    WriteListed(s, z, labels, false, report);
    std::fprintf(*report, "       \n");
    WriteSectionSeparator(report);
}

}  // namespace

double ComputeWrmr(const Matriz* a, const Matriz* f, const Matriz* gamma, const Matriz* pairs, double n)
{
    double sum = 0.0;
    int used = 0;
    // Pairs whose asymptotic variance is zero, negative or NaN are skipped, and the mean runs over
    // the pairs used. For example, n = 100, sum = 0.5 and 2 pairs used give sqrt(100 * 0.5 / 2) =
    // 5. With no usable pair the result is NaN.
    for (int t = 0; t < pairs->m_rows; ++t) {
        const double v = AcvVariance(gamma, t);
        if (!(v > 0.0)) continue;
        // The pair indices are used directly as 0-based row and column positions of a and f.
        const int i = static_cast<int>(pairs->m_elements[t][0]);
        const int j = static_cast<int>(pairs->m_elements[t][1]);
        const double e = a->m_elements[i][j] - f->m_elements[i][j];
        sum += e * e / v;
        ++used;
    }
    return used > 0 ? std::sqrt(n * sum / used) : kNaN;
}

Matriz* FittedResiduals(const Matriz* s, const Matriz* sigma)
{
    const int p = s->m_rows;
    // Holds p(p-1)/2 entries: p = 4 gives 6, and p = 1 or p = 0 gives an empty column.
    Matriz* r = Matriz::Filled(p * (p - 1) / 2, 1, 0.0);
    for (int i = 0, t = 0; i < p; ++i)
        for (int k = i + 1; k < p; ++k, ++t) r->m_elements[t][0] = s->m_elements[k][i] - sigma->m_elements[k][i];
    return r;
}

double LowerMedian(const Matriz* column)
{
    if (column->m_rows < 1) return kNaN;
    MatrixScope scope;
    // For an even count this takes the lower of the two middle values: 6 values give index 2, the
    // third smallest.
    return column->SortColumns()->m_elements[(column->m_rows - 1) / 2][0];
}

double RootMeanSquareResidual(const Matriz* residuals)
{
    const double mean = Mean(residuals);
    // With a divisor-q variance, mean² + variance equals the mean of the squares, so this is the
    // root mean squared residual.
    return std::sqrt(mean * mean + Variance(residuals));
}

double KelleyCriterion(const Matriz* s, int n)
{
    const int p = s->m_rows;
    double diagonal = 0.0;
    for (int i = 0; i < p; ++i) diagonal += s->m_elements[i][i];
    // n is held between 100 and 10000. For a correlation matrix with p = 10 and n = 50, the trace
    // is 10, n is held at 100, and the result is sqrt(1 / 99) ≈ 0.1005. With n = 500 it is sqrt(1
    // / 499) ≈ 0.0448.
    const int held = std::clamp(n, kKelleyMinimumN, kKelleyMaximumN);
    return std::sqrt(diagonal / p / (held - 1));
}

ResidualSummary SummarizeResiduals(const Matriz* s, const Matriz* sigma, int n)
{
    MatrixScope scope;
    ResidualSummary sum;
    const Matriz* r = FittedResiduals(s, sigma);
    sum.count = r->m_rows;
    // An empty residual column returns count 0 with every statistic left at its default.
    if (sum.count < 1) return sum;
    sum.smallest = r->Min();
    sum.largest = r->Max();
    sum.median = LowerMedian(r);
    sum.mean = Mean(r);
    sum.variance = Variance(r);
    sum.rmsr = RootMeanSquareResidual(r);
    sum.kelley = KelleyCriterion(s, n);
    // Kelley's criterion is positive for any matrix with a positive
    // diagonal; DivideScalar gives zeros otherwise.
    const Matriz* z = r->DivideScalar(sum.kelley);
    sum.zSmallest = z->Min();
    sum.zLargest = z->Max();
    sum.zMedian = LowerMedian(z);
    sum.zMean = Mean(z);
    return sum;
}

void WriteResidualDistribution(const Matriz* s, const Matriz* sigma, const Matriz* labels, int n, const Matriz* gamma,
                               const Matriz* pairs, int method, ReportStream* report)
{
    WriteSection(Variant::kPlain, s, sigma, labels, n, gamma, pairs, 0, {}, method, report);
}

void WriteResidualDistributionNoWrmr(const Matriz* s, const Matriz* sigma, const Matriz* labels, int n, int method,
                                     ReportStream* report)
{
    WriteSection(Variant::kNoWrmr, s, sigma, labels, n, nullptr, nullptr, 0, {}, method, report);
}

void WriteResidualDistributionPercentile(const Matriz* s, const Matriz* sigma, const Matriz* labels, int n,
                                         const Matriz* gamma, const Matriz* pairs, int level,
                                         const std::vector<BootstrapSolution>& records, int method,
                                         ReportStream* report)
{
    // An empty record list falls back to the plain form, which still prints WRMR but no intervals.
    WriteSection(records.empty() ? Variant::kPlain : Variant::kPercentile, s, sigma, labels, n, gamma, pairs, level,
                 records, method, report);
}

void WriteResidualDistributionBc(const Matriz* s, const Matriz* sigma, const Matriz* labels, int n,
                                 const Matriz* gamma, const Matriz* pairs, int level,
                                 const std::vector<BootstrapSolution>& records, int method, ReportStream* report)
{
    // Same fallback as the percentile writer. With records present, the BC variant also changes
    // the interval prefix.
    WriteSection(records.empty() ? Variant::kPlain : Variant::kBc, s, sigma, labels, n, gamma, pairs, level, records,
                 method, report);
}
