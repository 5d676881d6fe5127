/*
 * Computes and writes the robust goodness-of-fit section of a ULS, ML or DWLS solution.
 * ComputeRobustFitStatistics takes the estimator's chi-square, corrects it through
 * CorrectStatistic and derives the chi-square indices and the GFIs from the corrected statistic.
 * ComputeRobustFitReplicates repeats that work for every bootstrap solution into a table with one
 * row per solution, and RobustIndexInterval turns each column of that table into a percentile or
 * BC interval. WriteRobustFitSection runs these steps in that order and prints through
 * SectionWriter, which holds the label width, the interval form and the level. The nine public
 * writers only pack their arguments with MakeInput and choose the estimator and the form.
 */
#include "fit/robust_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "extraction/extraction.h"
#include "extraction/robust_chisquare.h"
#include "extraction/robust_hull_fit.h"
#include "fit/classical_fit.h"
#include "fit/duramix.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/resampling.h"
#include "platform/progress.h"
#include "report/report_layout.h"

namespace {

// Marks a value that does not exist; SectionWriter::Value and the P printer write kNotComputed for
// it instead of a number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// GFI values are capped at a perfect fit.
constexpr double kGfiCap = 1.0;
// Column of the labels' "=" sign: the ULS and DWLS sections right-align
// their labels in 72 characters, the ML section in 70.
constexpr int kLabelWidthUlsDwls = 72;
constexpr int kLabelWidthMl = 70;
// The chi-square labels are followed by " with %3i degrees of freedom".
constexpr int kDegreesOfFreedomText = 28;
// The band of an index with an interval goes on a line of its own.
constexpr int kBandIndent = 75;

constexpr char kNotComputed[] = "could not be computed";

// T of each estimator: ULS from S and Rc, ML as (N - 1) F from the ML discrepancy of S and Sigma,
// DWLS from the loadings with the ACV and pair index. notPositiveDefinite may be null, as the
// replicates pass it.
double EstimatorChiSquare(RobustEstimator estimator, const Matriz* s, const Matriz* loadings, const Matriz* rc,
                          const Matriz* sigma, const RobustFitInput& in, bool* notPositiveDefinite)
{
    switch (estimator) {
        case RobustEstimator::kUls:
            return MinimumFitFunctionChiSquare(s, rc, in.n);
        case RobustEstimator::kMl: {
            double f = 0.0;
            // A failed discrepancy gives NaN, and the flag is raised only when a pointer was
            // given.
            if (MlDiscrepancy(s, sigma, &f) != kStatusOk) {
                if (notPositiveDefinite) *notPositiveDefinite = true;
                return kNaN;
            }
            // F >= 0 for positive definite matrices; below 0 is rounding.
            return (in.n - 1.0) * std::max(f, 0.0);
        }
        case RobustEstimator::kDwls:
            return DwlsStatistic(s, loadings, in.acv, in.pairs, in.n);
    }
    // Reached only for a value outside the three enumerators.
    return kNaN;
}

// The statistic of the independence model: DWLS reuses DwlsStatistic with null loadings, ULS and
// ML share IndependenceChiSquare.
double IndependenceStatistic(RobustEstimator estimator, const Matriz* s, const RobustFitInput& in)
{
    if (estimator == RobustEstimator::kDwls) return DwlsStatistic(s, nullptr, in.acv, in.pairs, in.n);
    return IndependenceChiSquare(s, in.n);
}

// The defaults (NaN, 0, NaN) are what a non-finite T returns, since CorrectStatistic then calls no
// correction.
struct Corrected {
    double tr = kNaN;
    int dfr = 0;
    double pr = kNaN;
};

// The robust correction of T for the solution (loadings, sigma); the weight
// of DWLS is the sample's, passed in.
Corrected CorrectStatistic(RobustEstimator estimator, const Matriz* loadings, const Matriz* sigma,
                           const RobustFitInput& in, const Matriz* dwlsWeight, double t, int df)
{
    Corrected c;
    if (!std::isfinite(t)) return c;
    MatrixScope scope;
    double exactDf = df;
    // A residual map selects the correction of the residuals and skips the Jacobian; otherwise the
    // correlation Jacobian of the loadings feeds a correction per estimator: ULS unweighted with
    // p, ML normal theory with Sigma, DWLS with the sample's DWLS weight.
    if (in.residualMap != nullptr) {
        c.tr = ComputeRobustChiSquareOfResiduals(in.residualMap, in.acv, t, df, &c.dfr, &c.pr, in.kind, &exactDf);
    } else {
        const Matriz* delta = BuildCorrelationJacobian(loadings, in.pairs);
        switch (estimator) {
            case RobustEstimator::kUls:
                c.tr = ComputeRobustChiSquareUnweighted(static_cast<int>(in.p), delta, in.acv, t, df, &c.dfr,
                                                        &c.pr, in.kind, &exactDf);
                break;
            case RobustEstimator::kMl:
                c.tr = ComputeRobustChiSquareNormalTheory(sigma, in.pairs, delta, in.acv, t, df, &c.dfr, &c.pr,
                                                          in.kind, &exactDf);
                break;
            case RobustEstimator::kDwls:
                c.tr = ComputeRobustChiSquare(dwlsWeight, delta, in.acv, t, df, &c.dfr, &c.pr, in.kind, &exactDf);
                break;
        }
    }
    // When the model has degrees of freedom but the correction's exact df falls below 1 (say 0.7),
    // dfr becomes 0 and P NaN, so the indices that divide by dfr are not computed either.
    if (df >= 1 && exactDf < 1.0) {
        c.dfr = 0;
        c.pr = kNaN;
    }
    return c;
}

// Any kind other than mean-scaled or mean-and-variance-adjusted is labelled scaled-and-shifted;
// only the ML section spells the adjusted label with "&".
const char* RobustLabel(int kind, bool ml)
{
    if (kind == kRobustMeanScaled) return "Robust Mean-Scaled Chi Square";
    if (kind == kRobustMeanVarianceAdjusted)
        return ml ? "Robust Mean & Variance-Adjusted Chi Square" : "Robust Mean and Variance-Adjusted Chi Square";
    return "Robust Scaled-and-Shifted Chi Square";
}

// --- Writing -----------------------------------------------------------------

class SectionWriter {
public:
    // ML labels align at column 70, ULS and DWLS labels at 72.
    SectionWriter(RobustEstimator estimator, IntervalForm form, int level, ReportStream* report)
        : m_width(estimator == RobustEstimator::kMl ? kLabelWidthMl : kLabelWidthUlsDwls),
          m_form(form),
          m_level(level),
          m_report(report)
    {
    }

    // Padded by characters, not bytes: a UTF-8 continuation byte takes no
    // column of its own.
    void Label(const char* text) const
    {
        // printf pads by bytes, so each continuation byte widens the field by one: the three-byte
        // apostrophe of the BIC label adds 2, and the label still fills m_width columns on screen.
        int continuation = 0;
        for (const char* c = text; *c; ++c)
            if ((static_cast<unsigned char>(*c) & 0xC0) == 0x80) ++continuation;
        std::fprintf(*m_report, "%*s = ", m_width + continuation, text);
    }
    void ChiSquareLabel(const char* text, int df) const
    {
        // The text is padded to m_width - 28 (42 for ML, 44 otherwise) so that, after the
        // degrees-of-freedom text, the "=" falls where Label puts it.
        std::fprintf(*m_report, "%*s with %3i degrees of freedom = ", m_width - kDegreesOfFreedomText, text, df);
    }
    void Indent(int width) const { std::fprintf(*m_report, "%*s", width, ""); }
    int Width() const { return m_width; }
    FILE* Out() const { return *m_report; }
    ReportStream* Report() const { return m_report; }

    // "value" or "could not be computed".
    bool Value(double x) const
    {
        // Returning false tells IndexLine and BandedLine to print neither interval nor band for a
        // missing value; only NaN is caught here, infinities go on to WriteIndexValue.
        if (std::isnan(x)) {
            std::fprintf(*m_report, "%s", kNotComputed);
            return false;
        }
        WriteIndexValue(x, m_report);
        return true;
    }

    // The index line: the value and, in the interval forms, its interval,
    // then `end`. Returns whether the value exists (and so its band).
    bool IndexLine(const char* label, double x, const Interval* interval, bool rmsea, const char* end) const
    {
        Label(label);
        if (!Value(x)) {
            std::fprintf(*m_report, "%s", end);
            return false;
        }
        // The interval is printed only in an interval form and when the caller passed one; the BC
        // interval of the RMSEA gets four decimals, every other interval three.
        if (m_form != IntervalForm::kNone && interval != nullptr) {
            const char* prefix = m_form == IntervalForm::kBc ? "BC Bootstrap" : "Bootstrap";
            if (!interval->computable) {
                std::fprintf(*m_report, "; %s %3i%% confidence interval = %s", prefix, m_level, kNotComputed);
            } else if (rmsea && m_form == IntervalForm::kBc) {
                std::fprintf(*m_report, "; %s %3i%% confidence interval = (%7.4f    %7.4f)", prefix, m_level,
                             interval->lower, interval->upper);
            } else {
                std::fprintf(*m_report, "; %s %3i%% confidence interval = (%7.3f    %7.3f)", prefix, m_level,
                             interval->lower, interval->upper);
            }
        }
        std::fprintf(*m_report, "%s", end);
        return true;
    }

    // An index with a band: in the plain form the band ends the line after
    // "; ", in the interval forms it follows on a line of its own.
    void BandedLine(const char* label, double x, const Interval* interval, bool rmsea) const
    {
        // In the plain form IndexLine ends with "", so the band follows "; " on the same line;
        // when the value is missing, that form must still close the line itself, while the
        // interval forms have already written "\n".
        const bool separate = m_form != IntervalForm::kNone;
        if (!IndexLine(label, x, interval, rmsea, separate ? "\n" : "")) {
            if (!separate) std::fprintf(*m_report, "\n");
            return;
        }
        if (separate)
            Indent(kBandIndent);
        else
            std::fprintf(*m_report, "; ");
        if (rmsea)
            WriteRmseaBand(x, m_report);
        else
            WriteCfiBand(x, m_report);
    }

    bool HasIntervals() const { return m_form != IntervalForm::kNone; }
    IntervalForm Form() const { return m_form; }

private:
    int m_width;
    IntervalForm m_form;
    int m_level;
    ReportStream* m_report;
};

void WriteChiSquareBlock(RobustEstimator estimator, const RobustFitInput& in, const RobustFitStatistics& st,
                         const Interval* iv, const SectionWriter& w)
{
    const ChiSquareFit& f = st.indices;
    // Gives no interval when the section has none, so IndexLine prints the value alone.
    const auto at = [iv](int index) { return iv ? &iv[index] : nullptr; };

    w.BandedLine("Root Mean Square Error of Approximation (RMSEA)", f.rmsea, at(kRobustRmsea), true);
    w.Label("Estimated Non-Centrality Parameter (NCP)");
    w.Value(f.ncp);
    std::fprintf(w.Out(), "\n");
    // The model's degrees of freedom, except in the ML sections without
    // intervals and with BC intervals, which show those of the corrected
    // statistic (they differ only for the mean-and-variance adjustment).
    const bool correctedDf = estimator == RobustEstimator::kMl && w.Form() != IntervalForm::kPercentile;
    w.Label("Degrees of Freedom");
    std::fprintf(w.Out(), "%i\n", correctedDf ? st.dfr : st.df);
    // The close-fit heading and its test start 18 columns before the "=" column.
    w.Indent(w.Width() - 18);
    std::fprintf(w.Out(), "Test of Approximate Fit\n");
    w.Indent(w.Width() - 18);
    std::fprintf(w.Out(), "H0 : RMSEA < 0.05;  P = ");
    if (std::isnan(f.closeFitP))
        std::fprintf(w.Out(), "%s", kNotComputed);
    else
        WriteIndexValue(f.closeFitP, w.Report(), 5, 3);
    std::fprintf(w.Out(), "\n\n");

    const bool ml = estimator == RobustEstimator::kMl;
    const auto probability = [&w](double p) {
        std::fprintf(w.Out(), " (P = ");
        if (std::isnan(p))
            std::fprintf(w.Out(), "%s", kNotComputed);
        else
            WriteIndexValue(p, w.Report(), 7, 6);
        std::fprintf(w.Out(), ")\n");
    };
    // Three lines: the estimator's T on df, the corrected Tr on dfr, each with its P, and the
    // independence T0 on df0 with no P.
    w.ChiSquareLabel(ml ? "Normal Theory Chi Square" : "Minimum Fit Function Chi Square", st.df);
    w.Value(st.t);
    probability(st.pT);
    w.ChiSquareLabel(RobustLabel(in.kind, ml), st.dfr);
    w.Value(st.tr);
    probability(st.pr);
    w.ChiSquareLabel("Chi-Square for independence model", f.df0);
    w.Value(f.t0);
    std::fprintf(w.Out(), "\n\n");

    w.IndexLine("Non-Normed Fit Index (NNFI; Tucker & Lewis)", f.nnfi, at(kRobustNnfi), false, "\n");
    w.BandedLine("Comparative Fit Index (CFI)", f.cfi, at(kRobustCfi), false);
    // The apostrophe of "Schwarz's" is the report's right single quotation
    // mark (UTF-8 of Windows-1252 0x92).
    w.IndexLine("Schwarz\xE2\x80\x99s Bayesian Information Criterion (BIC)", f.bic, at(kRobustBic), false, "\n\n");
}

// Four GFI lines, each with its interval in the interval forms.
void WriteGfiBlock(const RobustFitStatistics& st, const Interval* iv, const SectionWriter& w)
{
    const auto line = [&](const char* label, double x, int index) {
        const Interval* interval = iv ? &iv[index] : nullptr;
        w.IndexLine(label, x, interval, false, "\n");
    };
    line("Goodness of Fit Index (GFI)", st.gfi, kRobustGfi);
    line("Adjusted Goodness of Fit Index (AGFI)", st.agfi, kRobustAgfi);
    line("Goodness of Fit Index without diagonal values (GFI)", st.gfiOffDiagonal, kRobustGfiOff);
    line("Adjusted Goodness of Fit Index without diagonal values(AGFI)", st.agfiOffDiagonal, kRobustAgfiOff);
    std::fprintf(w.Out(), "\n");
}

// Maps a column of the replicate table to its sample value; an unknown index gives NaN, which
// RobustIndexInterval reports as not computable.
double SampleValue(const RobustFitStatistics& st, int index)
{
    switch (index) {
        case kRobustRmsea: return st.indices.rmsea;
        case kRobustCfi: return st.indices.cfi;
        case kRobustNnfi: return st.indices.nnfi;
        case kRobustBic: return st.indices.bic;
        case kRobustGfi: return st.gfi;
        case kRobustAgfi: return st.agfi;
        case kRobustGfiOff: return st.gfiOffDiagonal;
        case kRobustAgfiOff: return st.agfiOffDiagonal;
        default: return kNaN;
    }
}

}  // namespace

// Order matters: T, then its correction, then the indices built from (tr, dfr), and last the GFIs
// and AGFIs, which read the final dfr.
RobustFitStatistics ComputeRobustFitStatistics(RobustEstimator estimator, const RobustFitInput& in)
{
    MatrixScope scope;
    RobustFitStatistics st;
    // A residual map carries the model's own degrees of freedom; otherwise they follow from p and
    // m.
    st.df = in.residualMap != nullptr ? in.degreesOfFreedom : FitDegreesOfFreedom(in.p, in.m);
    st.dfr = st.df;
    const int df0 = IndependenceDegreesOfFreedom(in.p);
    // The DWLS weight comes from the sample's ACV once and is shared by the correction.
    const Matriz* dwlsWeight = estimator == RobustEstimator::kDwls ? DwlsWeight(in.acv) : nullptr;

    // ML needs N > 0; without it the chi-square block is skipped and chiSquareComputed stays
    // false.
    const bool wanted = estimator != RobustEstimator::kMl || in.n > 0.0;
    if (wanted) {
        st.t = EstimatorChiSquare(estimator, in.s, in.loadings, in.rc, in.sigma, in, &st.matrixNotPositiveDefinite);
        // No P exists for a model without degrees of freedom.
        st.pT = st.df >= 1 ? ChiSquareUpperTail(st.t, st.df) : kNaN;
        const Corrected c = CorrectStatistic(estimator, in.loadings, in.sigma, in, dwlsWeight, st.t, st.df);
        st.tr = c.tr;
        st.dfr = c.dfr;
        st.pr = c.pr;
        // The index set's P is replaced by the corrected statistic's P.
        st.indices = ComputeChiSquareFit(st.tr, st.dfr, IndependenceStatistic(estimator, in.s, in), df0, in.n, in.k);
        st.indices.p = st.pr;
        // ULS counts as computed even with a non-finite Tr; DWLS needs a finite Tr, and ML also
        // needs both matrices positive definite.
        st.chiSquareComputed = estimator == RobustEstimator::kUls || std::isfinite(st.tr);
        if (estimator == RobustEstimator::kMl && st.matrixNotPositiveDefinite) st.chiSquareComputed = false;
    }
    // Without a chi-square, the AGFIs use the model's df rather than a dfr that a failed
    // correction may have left at 0.
    if (!st.chiSquareComputed) st.dfr = st.df;
    st.gfi = CapFit(GoodnessOfFitIndex(in.s, in.sigma), kGfiCap);
    st.agfi = AdjustedGoodnessOfFitIndex(st.gfi, in.p, st.dfr);
    st.gfiOffDiagonal = CapFit(GoodnessOfFitIndexOffDiagonal(in.s, in.sigma), kGfiCap);
    st.agfiOffDiagonal = AdjustedGoodnessOfFitIndex(st.gfiOffDiagonal, in.p, st.dfr);
    return st;
}

Matriz* ComputeRobustFitReplicates(RobustEstimator estimator, const RobustFitInput& in,
                                   const RobustFitStatistics& sample, const std::vector<BootstrapSolution>& records,
                                   IntervalForm form)
{
    // The BC intervals of ML replace a replicate that fits better than
    // exactly (Tr_b below its degrees of freedom: the CFI without its bounds
    // would exceed 1) by the sample's values.
    const bool replaceOverfit = estimator == RobustEstimator::kMl && form == IntervalForm::kBc;
    const int b = static_cast<int>(records.size());
    // Allocated ahead of the MatrixScope opened next, and returned to the caller.
    Matriz* columns = Matriz::Filled(b, kRobustIndexCount, 0.0);
    MatrixScope scope;
    const Matriz* dwlsWeight = estimator == RobustEstimator::kDwls ? DwlsWeight(in.acv) : nullptr;
    const int df0 = IndependenceDegreesOfFreedom(in.p);
    for (int r = 0; r < b; ++r) {
        MatrixScope pass;
        const BootstrapSolution& rec = records[r];
        double* row = columns->m_elements[r];
        double rmsea = kNaN, cfi = kNaN, nnfi = kNaN, bic = kNaN;
        bool overfit = false;
        // Replicates get chi-square indices only when the sample has them; each uses the sample's
        // df, and a failed ML discrepancy here just yields NaN without a flag.
        if (sample.chiSquareComputed) {
            const double t = EstimatorChiSquare(estimator, rec.dispersion, rec.loadings, rec.reproduced, rec.fitted,
                                                in, nullptr);
            const Corrected c = CorrectStatistic(estimator, rec.loadings, rec.fitted, in, dwlsWeight, t, sample.df);
            const double t0 = IndependenceStatistic(estimator, rec.dispersion, in);
            // True when Tr_b < dfr_b with T0_b > df0: e.g. T0 = 100, df0 = 10, Tr = 3, dfr = 5
            // gives (90 + 2) / 90 = 1.02.
            overfit = ((t0 - df0) - (c.tr - c.dfr)) / (t0 - df0) > 1.0;
            bic = BayesianInformationCriterion(c.tr, in.k, in.n);
            cfi = ComparativeFitIndex(c.tr, c.dfr, t0, df0);
            nnfi = NonNormedFitIndex(c.tr, c.dfr, t0, df0);
            rmsea = Rmsea(c.tr, c.dfr, in.n);
        }
        if (replaceOverfit && overfit) {
            cfi = sample.indices.cfi;
            nnfi = sample.indices.nnfi;
            rmsea = sample.indices.rmsea;
        }
        // A replicate index that is NaN or infinite takes the sample value, so every column has B
        // entries.
        row[kRobustRmsea] = std::isfinite(rmsea) ? rmsea : sample.indices.rmsea;
        row[kRobustCfi] = std::isfinite(cfi) ? cfi : sample.indices.cfi;
        row[kRobustNnfi] = std::isfinite(nnfi) ? nnfi : sample.indices.nnfi;
        // BIC is never replaced: it is NaN in every row when the sample has no chi-square.
        row[kRobustBic] = sample.chiSquareComputed ? bic : kNaN;

        const double gfi = GoodnessOfFitIndex(rec.dispersion, rec.fitted);
        const double gfiOff = GoodnessOfFitIndexOffDiagonal(rec.dispersion, rec.fitted);
        // Replicate GFIs are not capped; one above 1 takes the sample's GFI and AGFI, otherwise
        // the AGFI is recomputed with the sample's dfr.
        row[kRobustGfi] = gfi > 1.0 ? sample.gfi : gfi;
        row[kRobustAgfi] = gfi > 1.0 ? sample.agfi : AdjustedGoodnessOfFitIndex(gfi, in.p, sample.dfr);
        row[kRobustGfiOff] = gfiOff > 1.0 ? sample.gfiOffDiagonal : gfiOff;
        row[kRobustAgfiOff] =
            gfiOff > 1.0 ? sample.agfiOffDiagonal : AdjustedGoodnessOfFitIndex(gfiOff, in.p, sample.dfr);
        // One progress step per bootstrap solution.
        ProgressSteps(1);
    }
    return columns;
}

Interval RobustIndexInterval(const Matriz* replicates, double estimate, IntervalForm form, int level)
{
    Interval iv;
    // An empty column or a missing sample value gives a non-computable interval with bounds 0.
    if (replicates->m_rows < 1 || std::isnan(estimate)) {
        iv.computable = false;
        return iv;
    }
    if (form == IntervalForm::kBc) {
        MatrixScope scope;
        // BootstrapIntervalBc takes a modifiable column, so it works on a copy and the caller's
        // replicates stay unchanged.
        Matriz* column = replicates->Copy();
        BootstrapIntervalBc(estimate, column, level, &iv.lower, &iv.upper);
        return iv;
    }
    double lower = 0.0;
    double upper = 0.0;
    // The percentile bounds are then adjusted against the sample estimate by
    // AdjustIntervalToEstimate.
    PercentileInterval(replicates, level, &lower, &upper);
    AdjustIntervalToEstimate(estimate, lower, upper, &iv.lower, &iv.upper);
    return iv;
}

void WriteRobustFitSection(RobustEstimator estimator, const RobustFitInput& in, IntervalForm form, int level,
                           const std::vector<BootstrapSolution>& records, int equivalenceTesting,
                           ReportStream* report)
{
    MatrixScope scope;
    // No bootstrap solutions, or a residual map, forces the section without intervals.
    if (records.empty() || in.residualMap != nullptr) form = IntervalForm::kNone;
    const RobustFitStatistics st = ComputeRobustFitStatistics(estimator, in);

    Interval intervals[kRobustIndexCount];
    if (form != IntervalForm::kNone) {
        const Matriz* columns = ComputeRobustFitReplicates(estimator, in, st, records, form);
        const int b = columns->m_rows;
        // Each index column is copied into its own B x 1 matrix for RobustIndexInterval.
        for (int index = 0; index < kRobustIndexCount; ++index) {
            Matriz* column = Matriz::Filled(b, 1, 0.0);
            for (int r = 0; r < b; ++r) column->m_elements[r][0] = columns->m_elements[r][index];
            intervals[index] = RobustIndexInterval(column, SampleValue(st, index), form, level);
        }
        // An RMSEA is never negative and a CFI never above 1.
        intervals[kRobustRmsea].lower = std::max(intervals[kRobustRmsea].lower, 0.0);
        intervals[kRobustCfi].upper = std::min(intervals[kRobustCfi].upper, 1.0);
        // A BC interval of no width says nothing about the RMSEA.
        if (form == IntervalForm::kBc && intervals[kRobustRmsea].lower == intervals[kRobustRmsea].upper)
            intervals[kRobustRmsea].computable = false;
    }
    const Interval* iv = form == IntervalForm::kNone ? nullptr : intervals;

    const SectionWriter w(estimator, form, level, report);
    // Only the ML section writes the extra heading above the title.
    if (estimator == RobustEstimator::kMl) {
        std::fprintf(*report, "MODEL-DATA FIT ASSESSMENT\n\n");
        std::fprintf(*report, "                                  ROBUST GOODNESS OF FIT STATISTICS \n\n");
    } else {
        std::fprintf(*report, "ROBUST GOODNESS OF FIT STATISTICS \n\n");
    }

    // ULS always reaches the chi-square block; an ML section with N <= 0 writes neither the block
    // nor a message.
    if (st.chiSquareComputed) {
        WriteChiSquareBlock(estimator, in, st, iv, w);
    } else if (estimator == RobustEstimator::kMl && st.matrixNotPositiveDefinite) {
        std::fprintf(*report,
                     "WARNING: The analysed or the model-implied matrix is not positive definite: the chi square and\n"
                     "         the indices based on it cannot be computed.\n\n");
    } else if (estimator == RobustEstimator::kDwls) {
        std::fprintf(*report, " Goodness-of-fit indices based on Chi square could not be computed\n\n");
    }
    // The GFI block is written in every case, after the chi-square block or its message.
    WriteGfiBlock(st, iv, w);
    // Equivalence testing needs ML, the option set, N > 0, a chi-square and dfr > 0.
    if (estimator == RobustEstimator::kMl && equivalenceTesting != 0 && in.n > 0.0 && st.chiSquareComputed &&
        st.dfr > 0)
        WriteEquivalenceTesting(in.n, in.p, st.tr, st.indices.t0, st.dfr, report);
    // Every section ends with the reduced eigenvalues of S and Rc.
    WriteReducedEigenvalues(in.s, in.rc, report);
}

// --- The nine writers ----------------------------------------------------------

namespace {

// Leaves residualMap null and degreesOfFreedom 0, so none of the nine writers takes the residual
// path.
RobustFitInput MakeInput(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma,
                         const Matriz* Gamma, const Matriz* pairs, double N, double p, double m, int kind, int k)
{
    RobustFitInput in;
    in.loadings = L;
    in.s = S;
    in.rc = Rc;
    in.sigma = Sigma;
    in.acv = Gamma;
    in.pairs = pairs;
    in.n = N;
    in.p = p;
    in.m = m;
    in.kind = kind;
    in.k = k;
    return in;
}

// The empty record set of the plain writers; it keeps the section without intervals.
const std::vector<BootstrapSolution> kNoRecords;

}  // namespace

// The plain writers pass level 0 and no equivalence testing; level is read only by interval forms.
void WriteRobustUlsFit(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma, const Matriz* Gamma,
                       const Matriz* pairs, double N, double p, double m, int kind, int k, ReportStream* report)
{
    WriteRobustFitSection(RobustEstimator::kUls, MakeInput(L, S, Rc, Sigma, Gamma, pairs, N, p, m, kind, k),
                          IntervalForm::kNone, 0, kNoRecords, 0, report);
}

void WriteRobustDwlsFit(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma, const Matriz* Gamma,
                        const Matriz* pairs, double N, double p, double m, int kind, int k, ReportStream* report)
{
    WriteRobustFitSection(RobustEstimator::kDwls, MakeInput(L, S, Rc, Sigma, Gamma, pairs, N, p, m, kind, k),
                          IntervalForm::kNone, 0, kNoRecords, 0, report);
}

// Only the ML writers pass equivalenceTesting on.
void WriteRobustMlFit(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma, const Matriz* Gamma,
                      const Matriz* pairs, double N, double p, double m, int kind, int k, int equivalenceTesting,
                      ReportStream* report)
{
    WriteRobustFitSection(RobustEstimator::kMl, MakeInput(L, S, Rc, Sigma, Gamma, pairs, N, p, m, kind, k),
                          IntervalForm::kNone, 0, kNoRecords, equivalenceTesting, report);
}

void WriteRobustUlsFitPercentile(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma,
                                 const Matriz* Gamma, const Matriz* pairs, double N, double p, double m, int level,
                                 const std::vector<BootstrapSolution>& records, int kind, int k,
                                 ReportStream* report)
{
    WriteRobustFitSection(RobustEstimator::kUls, MakeInput(L, S, Rc, Sigma, Gamma, pairs, N, p, m, kind, k),
                          IntervalForm::kPercentile, level, records, 0, report);
}

void WriteRobustUlsFitBc(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma, const Matriz* Gamma,
                         const Matriz* pairs, double N, double p, double m, int level,
                         const std::vector<BootstrapSolution>& records, int kind, int k, ReportStream* report)
{
    WriteRobustFitSection(RobustEstimator::kUls, MakeInput(L, S, Rc, Sigma, Gamma, pairs, N, p, m, kind, k),
                          IntervalForm::kBc, level, records, 0, report);
}

void WriteRobustDwlsFitPercentile(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma,
                                  const Matriz* Gamma, const Matriz* pairs, double N, double p, double m, int level,
                                  const std::vector<BootstrapSolution>& records, int kind, int k,
                                  ReportStream* report)
{
    WriteRobustFitSection(RobustEstimator::kDwls, MakeInput(L, S, Rc, Sigma, Gamma, pairs, N, p, m, kind, k),
                          IntervalForm::kPercentile, level, records, 0, report);
}

void WriteRobustDwlsFitBc(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma,
                          const Matriz* Gamma, const Matriz* pairs, double N, double p, double m, int level,
                          const std::vector<BootstrapSolution>& records, int kind, int k, ReportStream* report)
{
    WriteRobustFitSection(RobustEstimator::kDwls, MakeInput(L, S, Rc, Sigma, Gamma, pairs, N, p, m, kind, k),
                          IntervalForm::kBc, level, records, 0, report);
}

// The ML interval writers take equivalenceTesting between level and the records, unlike the ULS
// and DWLS ones.
void WriteRobustMlFitPercentile(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma,
                                const Matriz* Gamma, const Matriz* pairs, double N, double p, double m, int level,
                                int equivalenceTesting, const std::vector<BootstrapSolution>& records, int kind,
                                int k, ReportStream* report)
{
    WriteRobustFitSection(RobustEstimator::kMl, MakeInput(L, S, Rc, Sigma, Gamma, pairs, N, p, m, kind, k),
                          IntervalForm::kPercentile, level, records, equivalenceTesting, report);
}

void WriteRobustMlFitBc(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma, const Matriz* Gamma,
                        const Matriz* pairs, double N, double p, double m, int level, int equivalenceTesting,
                        const std::vector<BootstrapSolution>& records, int kind, int k, ReportStream* report)
{
    WriteRobustFitSection(RobustEstimator::kMl, MakeInput(L, S, Rc, Sigma, Gamma, pairs, N, p, m, kind, k),
                          IntervalForm::kBc, level, records, equivalenceTesting, report);
}
