// Robust goodness-of-fit sections of ULS, ML and DWLS solutions of
// correlations: the estimator's own chi-square corrected with the ACV matrix
// of the correlations (extraction/robust_chisquare.h), every chi-square index
// recomputed from the corrected statistic with the definitions of
// fit/fit_indices.h, and, when bootstrap samples exist, a percentile or
// bias-corrected (BC) bootstrap interval beside every index.
//
// Inputs of every writer (left unchanged):
//   L      the p x m loadings;
//   S      the analysed p x p matrix;
//   Rc     the reproduced common matrix L L';
//   Sigma  Rc with the diagonal of S (ModelImpliedMatrix);
//   Gamma  the q x q ACV of the correlations, q = p (p - 1) / 2, in the
//          order of the pair index (extraction/acv.h);
//   pairs  that pair index, q x 2;
//   N, p, m; kind the robust correction (RobustChiSquareKind); k the number
//          of free parameters that BIC counts.
// The interval writers also take the confidence level in percent and the
// bootstrap solutions, one per bootstrap sample in order.
#pragma once

#include <vector>

#include "fit/fit_indices.h"
#include "fit/interval_form.h"
#include "report/report_stream.h"

class Matriz;

// One bootstrap sample's solution, estimated by the driver before the fit
// stage. Only read.
struct BootstrapSolution {
    const Matriz* dispersion = nullptr;  // S_b, the sample's analysed matrix
    const Matriz* loadings = nullptr;    // L_b
    const Matriz* reproduced = nullptr;  // Rc_b = L_b L_b'
    const Matriz* fitted = nullptr;      // Sigma_b, Rc_b with the diagonal of S_b
};

enum class RobustEstimator { kUls, kMl, kDwls };

struct RobustFitInput {
    const Matriz* loadings = nullptr;
    const Matriz* s = nullptr;
    const Matriz* rc = nullptr;
    const Matriz* sigma = nullptr;
    const Matriz* acv = nullptr;
    const Matriz* pairs = nullptr;
    double n = 0.0;
    double p = 0.0;
    double m = 0.0;
    int kind = 0;
    int k = 0;
    // A solution that is not the least-squares fit of the exploratory model
    // of m factors (the mild-restricted confirmatory estimate, ULS section
    // only): the derivatives of its residual correlations with respect to
    // the sample's, q x q in the pair order (ComputeRobustChiSquareOfResiduals),
    // and the model's degrees of freedom. Its section is written without
    // intervals, which would need the derivatives in every replicate.
    const Matriz* residualMap = nullptr;
    int degreesOfFreedom = 0;
};

// The sample values of a robust section.
struct RobustFitStatistics {
    // The chi-square block exists: for ML N > 0 and S and Sigma positive
    // definite; for DWLS a finite corrected statistic; ULS always.
    bool chiSquareComputed = false;
    bool matrixNotPositiveDefinite = false;  // ML only
    double t = 0.0;  // the estimator's chi-square, on df
    int df = 0;
    double pT = 0.0;
    // The corrected statistic on dfr degrees of freedom. For the
    // mean-and-variance-adjusted statistic dfr = floor(t1^2 / t2), which is
    // 0 when t1^2 < t2: no chi-square has 0 degrees of freedom, so its P
    // and every index that divides by dfr (RMSEA, NCP, NNFI, the close-fit
    // P, the AGFIs) are NaN and print "could not be computed".
    double tr = 0.0;
    int dfr = 0;
    double pr = 0.0;
    // The indices of (tr, dfr) against the independence model (t0, df0):
    // CFI bounded and capped, NNFI, BIC, RMSEA, NCP, close-fit P.
    ChiSquareFit indices;
    double gfi = 0.0;  // capped at 1
    double agfi = 0.0;
    double gfiOffDiagonal = 0.0;  // capped at 1
    double agfiOffDiagonal = 0.0;
};

RobustFitStatistics ComputeRobustFitStatistics(RobustEstimator estimator, const RobustFitInput& in);

// Indices that carry an interval, in the columns of the replicate table.
enum RobustIndex { kRobustRmsea, kRobustCfi, kRobustNnfi, kRobustBic, kRobustGfi, kRobustAgfi, kRobustGfiOff,
                   kRobustAgfiOff, kRobustIndexCount };

// B x kRobustIndexCount replicate values, one row per bootstrap solution:
// the same statistic and indices recomputed from S_b, L_b, Rc_b and Sigma_b
// with the sample's Gamma, pair index, N, df, df0, k and kind. A CFI, NNFI
// or RMSEA that is not a number takes the sample value; a GFI above 1 takes
// the sample's GFI and AGFI (separately for the pair without the diagonal);
// the AGFIs use the sample's dfr. CFI is the bounded index, not capped. For
// the BC intervals of ML (form kBc) a replicate that fits better than
// exactly (its CFI without the bounds, ((T0 - df0) - (Tr - dfr)) /
// (T0 - df0), above 1) takes the sample's CFI, NNFI and RMSEA.
Matriz* ComputeRobustFitReplicates(RobustEstimator estimator, const RobustFitInput& in,
                                   const RobustFitStatistics& sample, const std::vector<BootstrapSolution>& records,
                                   IntervalForm form);

struct Interval {
    double lower = 0.0;
    double upper = 0.0;
    bool computable = true;
};

// The interval of one index from its B x 1 replicates (the column is left
// unchanged): percentile by the percentile rule, then
// AdjustIntervalToEstimate (fit/duramix.h); BC by BootstrapIntervalBc. An empty column gives
// an interval that is not computable.
Interval RobustIndexInterval(const Matriz* replicates, double estimate, IntervalForm form, int level);

// The whole section. records and level are read only for the interval
// forms; without records an interval form writes the section without
// intervals. equivalenceTesting is read by the ML section only.
void WriteRobustFitSection(RobustEstimator estimator, const RobustFitInput& in, IntervalForm form, int level,
                           const std::vector<BootstrapSolution>& records, int equivalenceTesting,
                           ReportStream* report);

// The nine writers of the robust family.
void WriteRobustUlsFit(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma, const Matriz* Gamma,
                       const Matriz* pairs, double N, double p, double m, int kind, int k, ReportStream* report);
void WriteRobustDwlsFit(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma, const Matriz* Gamma,
                        const Matriz* pairs, double N, double p, double m, int kind, int k, ReportStream* report);
void WriteRobustMlFit(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma, const Matriz* Gamma,
                      const Matriz* pairs, double N, double p, double m, int kind, int k, int equivalenceTesting,
                      ReportStream* report);
void WriteRobustUlsFitPercentile(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma,
                                 const Matriz* Gamma, const Matriz* pairs, double N, double p, double m, int level,
                                 const std::vector<BootstrapSolution>& records, int kind, int k,
                                 ReportStream* report);
void WriteRobustUlsFitBc(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma, const Matriz* Gamma,
                         const Matriz* pairs, double N, double p, double m, int level,
                         const std::vector<BootstrapSolution>& records, int kind, int k, ReportStream* report);
void WriteRobustDwlsFitPercentile(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma,
                                  const Matriz* Gamma, const Matriz* pairs, double N, double p, double m, int level,
                                  const std::vector<BootstrapSolution>& records, int kind, int k,
                                  ReportStream* report);
void WriteRobustDwlsFitBc(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma,
                          const Matriz* Gamma, const Matriz* pairs, double N, double p, double m, int level,
                          const std::vector<BootstrapSolution>& records, int kind, int k, ReportStream* report);
void WriteRobustMlFitPercentile(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma,
                                const Matriz* Gamma, const Matriz* pairs, double N, double p, double m, int level,
                                int equivalenceTesting, const std::vector<BootstrapSolution>& records, int kind,
                                int k, ReportStream* report);
void WriteRobustMlFitBc(const Matriz* L, const Matriz* S, const Matriz* Rc, const Matriz* Sigma, const Matriz* Gamma,
                        const Matriz* pairs, double N, double p, double m, int level, int equivalenceTesting,
                        const std::vector<BootstrapSolution>& records, int kind, int k, ReportStream* report);
