/*
 * Computes and reports two effect sizes that compare an m1-factor and an m2-factor minimum-rank
 * solution of one matrix. ComputeNestedComparison orders the two factor counts and gets the total
 * communality V from TotalCommunality. It then fits m2 factors once, takes the leading m1 columns
 * as the smaller model, and derives EM-D and GOLDEN from sums of squared loadings, converted for
 * graded items. EmpiricalThresholds and, when asked, BootstrapIntervals then fill the same
 * NestedComparison. Both divide by V through IndicesOf, so V must be set first.
 * WriteNestedComparisonSection only reads that struct, and the four public writers all go through
 * WriteNested.
 */
#include "fit/nested_comparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "extraction/mrfa.h"
#include "extraction/smoothing.h"
#include "fit/duramix.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"
#include "report/report_layout.h"

namespace {

// The loadings entering the indices: the loadings themselves, or (graded
// items) each item's score/factor correlation.
const Matriz* IndexLoadings(const Matriz* l, const NestedOrdinalItems* ordinal, const Matriz* thresholds,
                            const Matriz* sds)
{
    // The linear form hands back the input pointer itself, so callers must not treat the result as
    // a new matrix. The graded form builds a new p x m matrix: each item's threshold row is copied
    // into a c x 1 column, and convert is called once per factor with that item's SD from row 0,
    // column i of the 1 x p SD matrix.
    if (ordinal == nullptr) return l;
    Matriz* c = Matriz::Filled(l->m_rows, l->m_cols, 0.0);
    for (int i = 0; i < l->m_rows; ++i) {
        Matriz* tau = Matriz::Filled(thresholds->m_cols, 1, 0.0);
        for (int t = 0; t < thresholds->m_cols; ++t) tau->m_elements[t][0] = thresholds->m_elements[i][t];
        for (int k = 0; k < l->m_cols; ++k)
            c->m_elements[i][k] = ordinal->convert(l->m_elements[i][k], tau, sds->m_elements[0][i]);
        // Advances progress once per item, and only on the graded path.
        ProgressSteps();
    }
    return c;
}

// Sums the squared entries of the leading `columns` columns over all rows. For example, rows (0.6,
// 0.3) and (0.5, 0.4) give 0.36 + 0.25 = 0.61 with one column and 0.61 + 0.09 + 0.16 = 0.86 with
// two.
double SumOfSquares(const Matriz* c, int columns)
{
    double sum = 0.0;
    for (int i = 0; i < c->m_rows; ++i)
        for (int k = 0; k < columns; ++k) sum += c->m_elements[i][k] * c->m_elements[i][k];
    return sum;
}

// EM-D and GOLDEN of an m2-factor minimum-rank fit of r; false when the fit
// returned no loadings. trace(C C') of the first m1 columns and of all m2.
bool IndicesOf(const Matriz* r, int m1, int m2, double v, const NestedOrdinalItems* ordinal,
               const Matriz* thresholds, const Matriz* sds, double* emd, double* golden)
{
    // These are placeholders passed by address; the extraction may replace them. A success that
    // still leaves l null counts as a failed fit.
    Matriz* l = Matriz::Filled(r->m_rows, m2, 0.0);
    Matriz* reproduced = Matriz::Filled(r->m_rows, r->m_rows, 0.0);
    double objective = -1.0;
    const ExtractionStatus status = ExtractMrfaFast(r, m2, kNestedMrfaStarts, &l, &reproduced, &objective);
    if (!Succeeded(status) || l == nullptr) return false;
    const Matriz* c = IndexLoadings(l, ordinal, thresholds, sds);
    // The smaller model is the leading m1 columns of the same m2-factor solution, so a1 never
    // exceeds a2 and both indices are at least 0. For example, p = 10, a1 = 4, a2 = 5 and V = 6
    // give EM-D 0.1 and GOLDEN about 0.167.
    const double a1 = SumOfSquares(c, m1);
    const double a2 = SumOfSquares(c, m2);
    const double p = r->m_rows;
    *emd = a2 / p - a1 / p;
    *golden = a2 / v - a1 / v;
    // A NaN or infinite index is reported as a failed fit, just like a fit that returned no
    // loadings.
    return std::isfinite(*emd) && std::isfinite(*golden);
}

// Trace of the reproduced matrix of h - h/3 factors, h the Ledermann bound.
bool TotalCommunality(const Matriz* s, double* v)
{
    const int p = s->m_rows;
    // For p = 10 this gives (21 - 9) / 2 = 6, so h = 6 and 6 - 2 = 4 factors. For p = 6 it gives h
    // = 3 and 2 factors. For p = 2 it gives floor(0.44) = 0 and no factors.
    const int h = static_cast<int>(std::floor(((2.0 * p + 1.0) - std::sqrt(8.0 * p + 1.0)) * 0.5));
    const int factors = h - h / 3;
    // When there are no factors the caller leaves the comparison unestimated.
    if (factors < 1) return false;
    Matriz* l = Matriz::Filled(p, factors, 0.0);
    Matriz* reproduced = Matriz::Filled(p, p, 0.0);
    double objective = -1.0;
    const ExtractionStatus status = ExtractMrfaFast(s, factors, kNestedMrfaStarts, &l, &reproduced, &objective);
    // Progress advances whether or not the fit succeeded.
    ProgressSteps();
    if (!Succeeded(status) || reproduced == nullptr) return false;
    *v = reproduced->Trace();
    // V is the divisor of GOLDEN, so a zero, negative or non-finite trace is rejected here rather
    // than producing a meaningless index.
    return *v > 0.0 && std::isfinite(*v);
}

// The percentage truncates toward zero: done 25 of total 50 prints " 50%". Text longer than the
// 96-byte buffer is cut by snprintf.
std::string PercentText(const char* what, int done, int total)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s ... %3i%%", what, static_cast<int>(100.0 * done / total));
    return text;
}

// The indices of one simulated or bootstrap sample, or why it has none.
struct ReplicateIndices {
    // Each replicate writes only its own slot; the slot is read after the fit, in the second
    // callback or in the gathering loop.
    bool polychoricFailed = false;
    bool fitFailed = false;
    double emd = 0.0;
    double golden = 0.0;
};

// The thresholds: 50 samples of 100 cases from the less parameterised
// model's correlation matrix, each in its own scope. A failed fit keeps its
// sample's values at 0; a sample whose polychoric matrix cannot be estimated
// is left out and counted.
void EmpiricalThresholds(const Matriz* l1, int m1, int m2, const NestedOrdinalItems* ordinal, NestedComparison* c)
{
    // The population factor u comes from the correlation matrix implied by l1. If it cannot be
    // built, thresholdsComputed stays false and the section prints the not-positive-definite
    // warning.
    MatrixScope scope;
    const int p = l1->m_rows;
    int smoothed = 0;
    const Matriz* u = PopulationFactor(PopulationCorrelations(l1), kNestedSimulatedCases, &smoothed);
    // This flag is recorded before the null check, so the section can warn about smoothing even
    // when it also reports no thresholds.
    c->populationSmoothed = smoothed != 0;
    if (u == nullptr) return;
    c->thresholdsComputed = true;
    // Both thresholds start at 0 and are only raised by max, so they are never negative. A sample
    // whose fit failed leaves them where they are, which is the same as contributing 0.
    c->emdThreshold = 0.0;
    c->goldenThreshold = 0.0;
    // One slot per simulated sample, so the replicate callbacks share no mutable state.
    std::vector<ReplicateIndices> samples(kNestedSimulatedSamples);
    RunReplicates(
        "nested comparison thresholds", kNestedSimulatedSamples,
        [&](int j) {
            MatrixScope sample;
            ReplicateIndices& out = samples[j];
            // Each sample is 100 standard-normal cases times u, giving data whose population
            // correlation is the smaller model's.
            Matriz* x = Matriz::RandomNormal(kNestedSimulatedCases, p)->MultiplyBy(u);
            const Matriz* r = nullptr;
            if (ordinal == nullptr) {
                r = x->CorrelationMatrix();
            } else {
                // The graded form categorises the simulated scores with the observed items'
                // thresholds and code ranges before taking polychoric correlations. A sample with
                // no polychoric matrix is marked and skipped.
                CategorizePopulation(&x, ordinal->thresholds, ordinal->minima);
                r = x->PolychoricCorrelations(ordinal->minima, ordinal->maxima);
                if (r == nullptr) {
                    out.polychoricFailed = true;
                    return;
                }
                if (r->MinEigenvalue() < 0.0) r = RidgeSmoothing(r, 100000);
            }
            // The simulated samples reuse the observed items' SDs and thresholds in the item
            // conversion, not values from the sample itself.
            const Matriz* sds = ordinal != nullptr ? ordinal->itemSds : nullptr;
            const Matriz* tau = ordinal != nullptr ? ordinal->thresholds : nullptr;
            out.fitFailed = !IndicesOf(r, m1, m2, c->totalCommunality, ordinal, tau, sds, &out.emd, &out.golden);
        },
        [&](int j) {
            ProgressDetail(PercentText("Computing empirical thresholds", j, kNestedSimulatedSamples));
            const ReplicateIndices& out = samples[j];
            // A polychoric failure is checked first, so a sample is never counted under both
            // failure kinds.
            if (out.polychoricFailed) {
                ++c->failedSimulatedPolychoric;
            } else if (out.fitFailed) {
                ++c->failedSimulatedFits;
            } else {
                c->emdThreshold = std::max(c->emdThreshold, out.emd);
                c->goldenThreshold = std::max(c->goldenThreshold, out.golden);
            }
        });
    // With no polychoric matrix at all there is no threshold to report.
    if (c->failedSimulatedPolychoric == kNestedSimulatedSamples) c->thresholdsComputed = false;
}

// Percentile intervals over the bootstrap samples whose fit returned
// loadings; a failed fit is left out (not filled in).
void BootstrapIntervals(int m1, int m2, const NestedOrdinalItems* ordinal, const std::vector<NestedResample>& set,
                        int level, NestedComparison* c)
{
    // The interval uses only the resamples whose indices could be computed. The failures are
    // counted in failedBootstrapFits.
    MatrixScope scope;
    const int b = static_cast<int>(set.size());
    std::vector<ReplicateIndices> samples(b);
    RunReplicates(
        "nested comparison bootstrap", b,
        [&](int k) {
            MatrixScope sample;
            ReplicateIndices& out = samples[k];
            const NestedResample& resample = set[static_cast<size_t>(k)];
            const Matriz* sds = nullptr;
            // The graded form needs the SDs of this resample's analysed item scores, taken column
            // by column from its data.
            if (ordinal != nullptr && resample.analysedData != nullptr) sds = resample.analysedData->ColumnStdDevs();
            // A resample fails without fitting when it has no matrix or, for graded items, lacks
            // SDs or thresholds. Otherwise it fails when IndicesOf does.
            out.fitFailed = resample.dispersion == nullptr ||
                         (ordinal != nullptr && (sds == nullptr || resample.thresholds == nullptr)) ||
                         !IndicesOf(resample.dispersion, m1, m2, c->totalCommunality, ordinal, resample.thresholds,
                                    sds, &out.emd, &out.golden);
        },
        [&](int k) { ProgressDetail(PercentText("Computing confidence intervals", k, b)); });
    std::vector<double> emds;
    std::vector<double> goldens;
    for (const ReplicateIndices& out : samples) {
        if (out.fitFailed) {
            ++c->failedBootstrapFits;
            continue;
        }
        emds.push_back(out.emd);
        goldens.push_back(out.golden);
    }
    // When no resample survives, intervalComputed stays false and the section prints dashes.
    if (emds.empty()) return;
    const int kept = static_cast<int>(emds.size());
    // Copies the kept values into columns so they can be sorted for PercentileInterval. Each index
    // is sorted on its own, so an EM-D bound and a GOLDEN bound can come from different resamples.
    Matriz* e = Matriz::Filled(kept, 1, 0.0);
    Matriz* g = Matriz::Filled(kept, 1, 0.0);
    for (int k = 0; k < kept; ++k) {
        e->m_elements[k][0] = emds[static_cast<size_t>(k)];
        g->m_elements[k][0] = goldens[static_cast<size_t>(k)];
    }
    PercentileInterval(e->SortColumns(), level, &c->emdLower, &c->emdUpper);
    PercentileInterval(g->SortColumns(), level, &c->goldenLower, &c->goldenUpper);
    c->intervalComputed = true;
}

// An interval that was requested but not computed still gets a line, with dashes in place of
// numbers.
void WriteInterval(bool computed, int level, double lower, double upper, ReportStream* report)
{
    if (computed)
        std::fprintf(*report, "       Bootstrap %3i%% confidence interval = (%7.3f    %7.3f)\n", level, lower, upper);
    else
        std::fprintf(*report, "       Bootstrap %3i%% confidence interval = (     --         --)\n", level);
}

void WriteThreshold(const char* label, bool computed, double value, ReportStream* report)
{
    if (computed)
        std::fprintf(*report, "%s = %3.2f\n\n", label, value);
    else
        std::fprintf(*report, "%s = --\n\n", label);
}

// Computes and then writes, so every public writer goes through the same computation.
void WriteNested(const Matriz* s, int ma, int mb, const NestedOrdinalItems* ordinal,
                 const std::vector<NestedResample>* bootstrap, int level, ReportStream* report)
{
    const NestedComparison c = ComputeNestedComparison(s, ma, mb, ordinal, bootstrap, level);
    WriteNestedComparisonSection(c, level, report);
}

}  // namespace

NestedComparison ComputeNestedComparison(const Matriz* s, int ma, int mb, const NestedOrdinalItems* ordinal,
                                         const std::vector<NestedResample>* bootstrap, int confidenceLevel)
{
    MatrixScope scope;
    NestedComparison c;
    // The factor counts may come in either order: 3 and 2 become m1 = 2 and m2 = 3.
    c.m1 = std::min(ma, mb);
    c.m2 = std::max(ma, mb);
    c.nonLinear = ordinal != nullptr;
    c.bootstrap = bootstrap != nullptr;
    const bool lowerCase = bootstrap != nullptr && ordinal == nullptr;
    ProgressDetail(lowerCase ? "computing explained common variance" : "Computing explained common variance");
    // Invalid counts short-circuit before any fit runs. Any failure returns with estimated false,
    // which makes the section print only a warning.
    if (c.m1 < 1 || c.m2 >= s->m_rows || !TotalCommunality(s, &c.totalCommunality)) {
        ProgressDetail(" ");
        return c;
    }
    ProgressDetail("Computing estimate point values");
    Matriz* l2 = Matriz::Filled(s->m_rows, c.m2, 0.0);
    Matriz* reproduced = Matriz::Filled(s->m_rows, s->m_rows, 0.0);
    double objective = -1.0;
    const ExtractionStatus status = ExtractMrfaFast(s, c.m2, kNestedMrfaStarts, &l2, &reproduced, &objective);
    if (!Succeeded(status) || l2 == nullptr) {
        ProgressDetail(" ");
        return c;
    }
    // The first m1 columns of the m2 solution form the smaller model; the arguments here are
    // 1-based.
    const Matriz* l1 = l2->Submatrix(1, 1, l2->m_rows, c.m1);
    // Both sums are taken from the one converted matrix, so a1 and a2 come from the same m2-factor
    // solution.
    const Matriz* c2 = IndexLoadings(l2, ordinal, ordinal ? ordinal->thresholds : nullptr,
                                     ordinal ? ordinal->itemSds : nullptr);
    const double p = s->m_rows;
    const double a1 = SumOfSquares(c2, c.m1);
    const double a2 = SumOfSquares(c2, c.m2);
    c.emd = a2 / p - a1 / p;
    c.golden = a2 / c.totalCommunality - a1 / c.totalCommunality;
    c.estimated = true;
    // Thresholds are computed only once the point estimate exists. Their samples are drawn from l1
    // and fitted with both factor counts.
    EmpiricalThresholds(l1, c.m1, c.m2, ordinal, &c);
    if (bootstrap != nullptr) BootstrapIntervals(c.m1, c.m2, ordinal, *bootstrap, confidenceLevel, &c);
    ProgressDetail(" ");
    return c;
}

void WriteNestedComparisonSection(const NestedComparison& c, int confidenceLevel, ReportStream* report)
{
    std::fprintf(*report, "NON-INFERENTIAL GOF INDICES FOR NESTED COMPARISONS\n");
    std::fprintf(*report, c.nonLinear ? "BASED ON NON-LINEAR FACTOR ANALYSIS\n" : "BASED ON LINEAR FACTOR ANALYSIS\n");
    std::fprintf(*report, "Effect-size indices for comparing nested factor solutions (2021)\n\n");
    std::fprintf(*report, " Number of factors in the less parameterized model = %i\n", c.m1);
    std::fprintf(*report, " Number of factors in the most parameterized model = %i\n\n", c.m2);
    // Without a point estimate the section prints no index, threshold or interval.
    if (!c.estimated) {
        std::fprintf(*report,
                     "WARNING: The minimum rank factor solutions of the analysed matrix could not be obtained;\n"
                     "         the indices for nested comparisons are not available.\n\n");
        WriteSectionSeparator(report);
        return;
    }
    // thresholdsComputed is false either when every sample lacked a polychoric matrix or when the
    // population factor failed. The count tells the two cases apart. The smoothing warning appears
    // only when thresholds exist.
    if (!c.thresholdsComputed && c.failedSimulatedPolychoric == kNestedSimulatedSamples)
        std::fprintf(*report,
                     "WARNING: No polychoric correlation matrix could be estimated in the simulated samples:\n"
                     "         the empirical thresholds are not available.\n\n");
    else if (!c.thresholdsComputed)
        std::fprintf(*report,
                     "WARNING: The correlation matrix of the less parameterized model is not positive definite,\n"
                     "         even after ridge smoothing: the empirical thresholds are not available.\n\n");
    else if (c.populationSmoothed)
        std::fprintf(*report,
                     "WARNING: The correlation matrix of the less parameterized model was not positive definite;\n"
                     "         it was ridge smoothed before the samples for the thresholds were simulated.\n\n");
    std::fprintf(*report, "                RAYKOV'S EM-D EFFECT SIZE = %5.4f\n", c.emd);
    // Interval lines appear only for the bootstrap forms, and only after the point value.
    if (c.bootstrap) WriteInterval(c.intervalComputed, confidenceLevel, c.emdLower, c.emdUpper, report);
    WriteThreshold(" Empirical threshold for EM-D EFFECT SIZE", c.thresholdsComputed, c.emdThreshold, report);
    std::fprintf(*report, "                                   GOLDEN = %5.4f\n", c.golden);
    if (c.bootstrap) WriteInterval(c.intervalComputed, confidenceLevel, c.goldenLower, c.goldenUpper, report);
    WriteThreshold("           Empirical threshold for GOLDEN", c.thresholdsComputed, c.goldenThreshold, report);
    // The counts note appears only when at least one simulated sample failed in either way.
    if (c.failedSimulatedFits > 0 || c.failedSimulatedPolychoric > 0)
        std::fprintf(*report,
                     " Of the %i simulated samples, %i could not be fitted (their values were taken as 0) and\n"
                     " %i had no polychoric matrix (left out of the thresholds).\n\n",
                     kNestedSimulatedSamples, c.failedSimulatedFits, c.failedSimulatedPolychoric);
    if (c.bootstrap && c.failedBootstrapFits > 0)
        std::fprintf(*report, " %i bootstrap samples could not be fitted and were left out of the intervals.\n\n",
                     c.failedBootstrapFits);
    std::fprintf(*report,
                 " RAYKOV'S EM-D EFFECT SIZE is an index that quantifies the increase in the average\n"
                 " explained common variance that is obtained when fitting the most parameterized\n"
                 " solution. The threshold value is the minimun value to consider that the most \n"
                 " parameterized model accounts for a substantial increase in the amount of\n"
                 " common variance.\n\n"
                 " GOLDEN (GODNESS-OF-FIT OF LATENT DIFFERENCE IN EXPLAINED COMMON VARIANCE\n"
                 " NORMED INDEX) is a normed, relative version of Raykov's index with respect to\n"
                 " the average total communality. In words: the ratio between the average increase\n"
                 " in communality when going from the less to the most parameterized model and\n"
                 " the average of the total communality in the dataset. The threshold value is the \n"
                 " minimun value to consider that the most parameterized model accounts for a \n"
                 " substantial increase in the amount of common variance.\n\n");
    std::fprintf(*report,
                 "Effect sizes for nested exploratory factor solutions: the increase in explained\n"
                 "common variance per variable, its normed version relative to the total\n"
                 "communality, and empirical thresholds from samples simulated under the smaller\n"
                 "model (2021).\n\n");
    WriteSectionSeparator(report);
}

// The linear writers pass no items. The forms without bootstrap pass level 0, which is never
// printed because no interval line is written.
void WriteNestedComparisonLinear(const Matriz* s, int ma, int mb, ReportStream* report)
{
    WriteNested(s, ma, mb, nullptr, nullptr, 0, report);
}

void WriteNestedComparisonLinearBootstrap(const Matriz* s, int ma, int mb, int confidenceLevel,
                                          const std::vector<NestedResample>& bootstrap, ReportStream* report)
{
    WriteNested(s, ma, mb, nullptr, &bootstrap, confidenceLevel, report);
}

void WriteNestedComparisonNonLinear(const Matriz* s, const NestedOrdinalItems& items, int ma, int mb,
                                    ReportStream* report)
{
    WriteNested(s, ma, mb, &items, nullptr, 0, report);
}

void WriteNestedComparisonNonLinearBootstrap(const Matriz* s, const NestedOrdinalItems& items, int ma, int mb,
                                             int confidenceLevel, const std::vector<NestedResample>& bootstrap,
                                             ReportStream* report)
{
    WriteNested(s, ma, mb, &items, &bootstrap, confidenceLevel, report);
}
