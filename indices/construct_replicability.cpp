/*
 * Computes and prints the generalized H index of construct replicability for every factor: from
 * loadings, factor correlations and the analysed matrix for linear items, and as H-Latent and
 * H-Observed for graded items. The public writers only pick an IntervalForm and call one of two
 * section writers. Each section writer computes H for the full sample, then, unless the form is
 * kNone, recomputes it for every bootstrap solution into a B x m matrix of replicates.
 * ReplicateInterval then takes column k of that matrix as the percentile or BC interval of factor
 * k. Every temporary matrix lives in a MatrixScope, and each sample gets its own scope, so one
 * sample's intermediates are freed before the next is made.
 */
#include "indices/construct_replicability.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "matrix/matriz.h"
#include "platform/progress.h"

namespace {

// Clip of an item score/factor correlation: a strong item would otherwise
// reach or pass 1 and make Q^-1 E meaningless.
constexpr double kItemCorrelationBound = 0.99;
// 1 / sqrt(2 pi), the standard normal density at 0.
constexpr double kNormalDensityAtZero = 0.398942258;

// diag(X' M^-1 X) for X p x m into the caller's m x 1 column.
void QuadraticDiagonal(const Matriz* x, const Matriz* mInverse, Matriz** out)
{
    // The full m x m product is formed and only its diagonal kept. *out must already be an m x 1
    // matrix, and mInverse must be p x p to match the rows of x.
    const Matriz* product = x->Transpose()->MultiplyBy(mInverse)->MultiplyBy(x);
    for (int k = 0; k < x->m_cols; ++k) (*out)->m_elements[k][0] = product->m_elements[k][k];
}

// ColumnStdDevs is transposed so that item j's standard deviation is read as element [j][0], which
// is how ComputeGeneralizedHOrdinal indexes s.
Matriz* ItemStandardDeviations(const Matriz* x)
{
    return x->ColumnStdDevs()->Transpose();
}

const char* const kOneFactorCitation =
    "H index of construct replicability for a single factor: coefficient H of construct reliability (1991).\n\n";
const char* const kGeneralizedCitation =
    "Generalized H index of construct replicability for correlated factors (2018).\n\n";

void WriteHeading(const char* heading, int m, ReportStream* report)
{
    std::fprintf(*report, "%s", heading);
    std::fprintf(*report, "%s", m == 1 ? kOneFactorCitation : kGeneralizedCitation);
}

// When generalFactor is set, the last column is the general factor and is labelled GF. Other
// factors get their 1-based number. The narrow GF label is one space shorter, for the graded table
// without intervals.
void WriteRowLabel(int k, int m, int generalFactor, bool narrow, ReportStream* report)
{
    if (generalFactor && k == m - 1)
        std::fprintf(*report, narrow ? "GF        " : "GF         ");
    else
        std::fprintf(*report, "F%4i      ", k + 1);
}

void WriteGuide(bool graded, ReportStream* report)
{
    std::fprintf(*report,
                 "The H index evaluates how well a set of items represents a common factor. It is bounded between 0 "
                 "and 1 and approaches unity as \n");
    std::fprintf(*report,
                 "the magnitude of the factor loadings and/or the number of items increase. High H values (>.80) "
                 "suggest a well defined latent variable,\n");
    std::fprintf(*report,
                 "which is more likely to be stable across studies, whereas low H values suggest a poorly defined "
                 "latent variable, which is likely\n");
    std::fprintf(*report, "to change across studies.\n\n");
    // Graded items get the extra paragraph, since only their table has the two H columns. The
    // separator always closes the section.
    if (graded) {
        std::fprintf(*report,
                     "H-Latent assesses how well the factor can be identified by the continuous latent response "
                     "variables that underlie the observed item scores,\n");
        std::fprintf(*report, "whereas H-Observed assesses how well it can be identified from the observed item scores.\n\n");
    }
    WriteSectionSeparator(report);
}

// The solution of a bootstrap sample: its unrotated loadings with unit
// factor variance for one factor, else its aligned rotated solution.
void ReplicateSolution(const ResampleSolution& sample, const Matriz* samplePhi, const Matriz** l, const Matriz** phi)
{
    // The branch is chosen from the full-sample Phi's size, so every replicate follows the same
    // branch. In the one-factor case the full-sample Phi is paired with the sample's unrotated
    // loadings.
    if (samplePhi->m_rows == 1) {
        *l = sample.loadings;
        *phi = samplePhi;
    } else {
        *l = sample.rotatedLoadings;
        *phi = sample.factorCorrelations;
    }
}

}  // namespace

double OrdinalItemFactorCorrelationClipped(double a, const Matriz* thresholds, double s)
{
    double density = 0.0;
    for (int c = 0; c < thresholds->m_rows; ++c) {
        const double tau = thresholds->m_elements[c][0];
        density += kNormalDensityAtZero * std::exp(-tau * tau / 2.0);
    }
    const double r = a * density / s;
    return std::max(std::min(r, kItemCorrelationBound), -kItemCorrelationBound);
}

// H_k is the k-th diagonal element of (L Phi)' R^-1 (L Phi), built from the structure loadings of
// factor k. *h must be m x 1. With one factor and Phi = 1 it reduces to l' R^-1 l.
void ComputeGeneralizedH(const Matriz* l, const Matriz* phi, const Matriz* r, Matriz** h)
{
    MatrixScope scope;
    QuadraticDiagonal(l->MultiplyBy(phi), r->Inverse(), h);
}

void ComputeGeneralizedHOrdinal(const Matriz* l, const Matriz* phi, const Matriz* q, const Matriz* thresholds,
                                const Matriz* s, Matriz** hLatent, Matriz** hObserved)
{
    // The number of thresholds per item is the column count of thresholds, which is p x c with one
    // row per item.
    MatrixScope scope;
    const int p = l->m_rows, m = l->m_cols, c = thresholds->m_cols;
    const Matriz* structure = l->MultiplyBy(phi);
    // L Phi L' is the reproduced common part; setting its diagonal to 1 turns it into the
    // latent-response correlation matrix whose inverse weights the structure loadings for
    // H-Latent.
    Matriz* latent = structure->MultiplyBy(l->Transpose());
    for (int i = 0; i < p; ++i) latent->m_elements[i][i] = 1.0;
    QuadraticDiagonal(structure, latent->Inverse(), hLatent);

    // E holds the item-factor correlations moved to the observed-score scale. Each structure
    // loading is converted with its own item's thresholds, copied from row j into a c x 1 column,
    // and with that item's standard deviation.
    Matriz* e = Matriz::Zeros(p, m);
    Matriz* itemThresholds = Matriz::Zeros(c, 1);
    for (int j = 0; j < p; ++j) {
        for (int t = 0; t < c; ++t) itemThresholds->m_elements[t][0] = thresholds->m_elements[j][t];
        for (int k = 0; k < m; ++k)
            e->m_elements[j][k] =
                OrdinalItemFactorCorrelationClipped(structure->m_elements[j][k], itemThresholds, s->m_elements[j][0]);
    }
    // H-Observed uses Q, the Pearson correlations of the observed scores, in place of the latent
    // matrix.
    QuadraticDiagonal(e, q->Inverse(), hObserved);
}

void WriteConstructReplicabilityLinear(IntervalForm form, const Matriz* l, const Matriz* phi, const Matriz* r,
                                       const BootstrapSolutions& bootstrap, int generalFactor, int confidenceLevel,
                                       ReportStream* report)
{
    MatrixScope scope;
    // With kNone the bootstrap set is empty, so b is 0 and the replicate loop never runs.
    const int m = l->m_cols, b = static_cast<int>(bootstrap.size());
    Matriz* h = Matriz::Zeros(m, 1);
    ComputeGeneralizedH(l, phi, r, &h);
    // At least one row is allocated, so the replicate matrix has a valid shape even when b is 0.
    Matriz* replicates = Matriz::Zeros(std::max(b, 1), m);
    if (form != IntervalForm::kNone) {
        for (int s = 0; s < b; ++s) {
            MatrixScope sampleScope;
            const Matriz *ls = nullptr, *phis = nullptr;
            ReplicateSolution(bootstrap[s], phi, &ls, &phis);
            Matriz* hs = Matriz::Zeros(m, 1);
            // Each replicate's H uses that sample's own dispersion matrix, not the full-sample r.
            ComputeGeneralizedH(ls, phis, bootstrap[s].dispersion, &hs);
            for (int k = 0; k < m; ++k) replicates->m_elements[s][k] = hs->m_elements[k][0];
        }
    }
    // The heading wording differs between the form without intervals and the bootstrap forms; the
    // citation line below still depends only on m.
    WriteHeading(form == IntervalForm::kNone ? "CONSTRUCT REPLICABILITY: GENERALIZED G-H INDEX\n"
                                             : "CONSTRUCT REPLICABILITY: GENERALIZED H (G-H) INDEX\n",
                 m, report);
    if (form == IntervalForm::kNone)
        std::fprintf(*report, "Factor       H\n\n");
    else if (form == IntervalForm::kPercentile)
        std::fprintf(*report, "Factor       H-Latent   Bootstrap % 3i %%  Confidence intervals\n\n", confidenceLevel);
    else
        std::fprintf(*report, "Factor       H-Latent  BC Bootstrap % 3i %%  Confidence intervals\n\n", confidenceLevel);
    for (int k = 0; k < m; ++k) {
        WriteRowLabel(k, m, generalFactor, false, report);
        const double value = h->m_elements[k][0];
        if (form == IntervalForm::kNone) {
            std::fprintf(*report, "%7.3f         \n", value);
            continue;
        }
        double lower = 0.0, upper = 0.0;
        // The interval for factor k is read from column k of the replicates, with the full-sample
        // value passed along for the bias-corrected form.
        ReplicateInterval(form, value, replicates, k, confidenceLevel, &lower, &upper);
        std::fprintf(*report, "%7.3f      (%7.3f    %7.3f)\n", value, lower, upper);
    }
    std::fprintf(*report, "\n");
    WriteGuide(false, report);
}

void WriteConstructReplicabilityGraded(IntervalForm form, const Matriz* x, const Matriz* l, const Matriz* phi,
                                       const Matriz* thresholds, const BootstrapSolutions& bootstrap,
                                       int generalFactor, int confidenceLevel, ReportStream* report)
{
    MatrixScope scope;
    const int m = l->m_cols, b = static_cast<int>(bootstrap.size());
    Matriz* latent = Matriz::Zeros(m, 1);
    Matriz* observed = Matriz::Zeros(m, 1);
    // For the full sample, Q is the Pearson correlation matrix of the raw item scores x, and s
    // holds the standard deviations of x's columns.
    ComputeGeneralizedHOrdinal(l, phi, x->CorrelationMatrix(), thresholds, ItemStandardDeviations(x), &latent,
                               &observed);
    Matriz* latentReplicates = Matriz::Zeros(std::max(b, 1), m);
    Matriz* observedReplicates = Matriz::Zeros(std::max(b, 1), m);
    if (form != IntervalForm::kNone) {
        for (int s = 0; s < b; ++s) {
            MatrixScope sampleScope;
            const Matriz *ls = nullptr, *phis = nullptr;
            ReplicateSolution(bootstrap[s], phi, &ls, &phis);
            // Each sample supplies its own analysed data and thresholds, so both Q and the item
            // standard deviations are recomputed per sample.
            const Matriz* xs = bootstrap[s].analysedData;
            Matriz* hl = Matriz::Zeros(m, 1);
            Matriz* ho = Matriz::Zeros(m, 1);
            ComputeGeneralizedHOrdinal(ls, phis, xs->CorrelationMatrix(), bootstrap[s].thresholds,
                                       ItemStandardDeviations(xs), &hl, &ho);
            for (int k = 0; k < m; ++k) {
                latentReplicates->m_elements[s][k] = hl->m_elements[k][0];
                observedReplicates->m_elements[s][k] = ho->m_elements[k][0];
            }
            // Progress advances once per bootstrap sample, only in the graded path.
            ProgressSteps();
        }
    }
    WriteHeading("CONSTRUCT REPLICABILITY: GENERALIZED H (G-H) INDEX\n", m, report);
    if (form == IntervalForm::kNone)
        std::fprintf(*report, "Factor       H-Latent        H-Observed\n\n");
    else if (form == IntervalForm::kPercentile)
        std::fprintf(*report,
                     "Factor       H-Latent   Bootstrap % 3i %%  Confidence intervals     H-Observed   Bootstrap % 3i "
                     "%%  Confidence intervals\n\n",
                     confidenceLevel, confidenceLevel);
    else
        std::fprintf(*report,
                     "Factor       H-Latent  BC Bootstrap % 3i %%  Confidence intervals   H-Observed   BC Bootstrap "
                     "% 3i %%  Confidence intervals\n\n",
                     confidenceLevel, confidenceLevel);
    for (int k = 0; k < m; ++k) {
        // The narrow label is used only for the graded table without intervals, whose value
        // columns start one character earlier.
        WriteRowLabel(k, m, generalFactor, form == IntervalForm::kNone, report);
        const double hl = latent->m_elements[k][0], ho = observed->m_elements[k][0];
        if (form == IntervalForm::kNone) {
            std::fprintf(*report, "%7.3f         %7.3f  \n", hl, ho);
            continue;
        }
        double ll = 0.0, lu = 0.0, ol = 0.0, ou = 0.0;
        ReplicateInterval(form, hl, latentReplicates, k, confidenceLevel, &ll, &lu);
        ReplicateInterval(form, ho, observedReplicates, k, confidenceLevel, &ol, &ou);
        std::fprintf(*report, "%7.3f      (%7.3f    %7.3f)                    %7.3f         (%7.3f    %7.3f)\n", hl,
                     ll, lu, ho, ol, ou);
    }
    std::fprintf(*report, "\n\n");
    WriteGuide(true, report);
}

void WriteConstructReplicabilityGH(const Matriz* l, const Matriz* phi, const Matriz* r, int generalFactor,
                                   ReportStream* report)
{
    // An empty bootstrap set and a level of 0 make the kNone form print H without intervals; the
    // G-H writers use the linear path and the H writers the graded path.
    WriteConstructReplicabilityLinear(IntervalForm::kNone, l, phi, r, {}, generalFactor, 0, report);
}

void WriteConstructReplicabilityGHPercentile(const Matriz* l, const Matriz* phi, const Matriz* r,
                                             const BootstrapSolutions& bootstrap, int generalFactor,
                                             int confidenceLevel, ReportStream* report)
{
    WriteConstructReplicabilityLinear(IntervalForm::kPercentile, l, phi, r, bootstrap, generalFactor, confidenceLevel,
                                      report);
}

void WriteConstructReplicabilityGHBc(const Matriz* l, const Matriz* phi, const Matriz* r,
                                     const BootstrapSolutions& bootstrap, int generalFactor, int confidenceLevel,
                                     ReportStream* report)
{
    WriteConstructReplicabilityLinear(IntervalForm::kBc, l, phi, r, bootstrap, generalFactor, confidenceLevel, report);
}

void WriteConstructReplicabilityH(const Matriz* x, const Matriz* l, const Matriz* phi, const Matriz* thresholds,
                                  int generalFactor, ReportStream* report)
{
    WriteConstructReplicabilityGraded(IntervalForm::kNone, x, l, phi, thresholds, {}, generalFactor, 0, report);
}

void WriteConstructReplicabilityHPercentile(const Matriz* x, const Matriz* l, const Matriz* phi,
                                            const Matriz* thresholds, const BootstrapSolutions& bootstrap,
                                            int generalFactor, int confidenceLevel, ReportStream* report)
{
    WriteConstructReplicabilityGraded(IntervalForm::kPercentile, x, l, phi, thresholds, bootstrap, generalFactor,
                                      confidenceLevel, report);
}

void WriteConstructReplicabilityHBc(const Matriz* x, const Matriz* l, const Matriz* phi, const Matriz* thresholds,
                                    const BootstrapSolutions& bootstrap, int generalFactor, int confidenceLevel,
                                    ReportStream* report)
{
    WriteConstructReplicabilityGraded(IntervalForm::kBc, x, l, phi, thresholds, bootstrap, generalFactor,
                                      confidenceLevel, report);
}
