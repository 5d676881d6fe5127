// Detection of doublets: pairs of variables whose correlation keeps a part
// that the m common factors do not account for (correlated residuals).
//
// One procedure in twenty forms. A form is chosen by
//   - the index that scores a pair: the fitted correlation residual, the
//     image-based (anti-image) partial correlation, EREC (the sectioned
//     residual correlation scaled by the unique standard deviations) or
//     ENIDE (the change of the pair's communalities when the pair is
//     sectioned out), the last for covariance/Pearson or polychoric data;
//   - the frame: the index of the sample, or the robust frame that
//     recomputes it in every bootstrap sample and keeps a pair only when it
//     exceeds the threshold in more than 95 % of them;
//   - the thresholds: the mean of a reference distribution and its 95th
//     percentile, or the mean only.
// The reference distribution comes from B replicates in which the
// variables are independent (every column of the data permuted on its
// own); ENIDE simulates its replicates from the fitted model instead.
//
// Pairs run (0,1), (0,2), ..., (0,n-1), (1,2), ..., (n-2,n-1). At most o
// pairs are declared doublets, o = the Ledermann bound of n less m.
#pragma once

#include <string>
#include <vector>

#include "report/report_stream.h"

class Matriz;

// Codes of the index (the analysis state's doublet index option).
enum DoubletIndex : int {
    kDoubletFittedResidual = 1,
    kDoubletAntiImage = 2,
    kDoubletErec = 4,
    kDoubletEnide = 5,
};

// One of the twenty forms.
struct DoubletVariant {
    DoubletIndex index = kDoubletErec;
    // ENIDE only: replicates simulated as ordinal data and analysed by
    // polychoric correlations.
    bool polychoric = false;
    bool robust = false;
    // Mean and 95th-percentile thresholds; false: the mean only.
    bool percentile = true;
};

// The form the exploratory driver runs: index code 1, 2, 4 or 5 (5 takes
// the polychoric ENIDE form when the dispersion matrix code is 3), robust
// when bootstrap samples exist and robust analyses are on. False for any
// other index code: no section is written.
bool ChooseDoubletVariant(int doubletIndex, int dispersionMatrix, bool robust, bool percentile,
                          DoubletVariant* variant);

// What a run reads. The matrices stay the caller's.
struct DoubletInput {
    // N x n analysed data: permuted for the reference replicates; ENIDE
    // takes only its number of rows.
    const Matriz* data = nullptr;
    // n x n analysed dispersion matrix of the sample.
    const Matriz* dispersion = nullptr;
    // n x 1 lowest and highest category of every variable (polychoric
    // replicates).
    const Matriz* minima = nullptr;
    const Matriz* maxima = nullptr;
    // n x (K - 1) ascending polychoric thresholds of the sample, one
    // variable per row (polychoric ENIDE only).
    const Matriz* thresholds = nullptr;
    // n x 1: each analysed variable's number in the data file.
    const Matriz* selectedVariables = nullptr;
    // The analysed dispersion matrix of every bootstrap sample (robust
    // forms); may be empty.
    std::vector<const Matriz*> bootstrapDispersions;
    int numFactors = 1;
    // 1 covariances, 2 Pearson correlations, 3 polychoric correlations.
    int matrixType = 2;
    // B, the number of reference replicates.
    int replicates = 500;
};

// The label of one listed row.
enum class DoubletLabel {
    Both,      // above both thresholds (YES YES)
    MeanOnly,  // above the mean threshold only (YES NO)
    Neither,   // mean-and-percentile forms: not a doublet (NO NO)
    Yes,       // mean-only forms: a doublet
    Capped,    // mean-only sample forms: above the threshold beyond the cap
    Below,     // mean-only forms: not above the threshold
};

struct DoubletRow {
    int first = 0;   // variable numbers in the data file
    int second = 0;
    double value = 0.0;  // the sample index v (signed for the first two indices)
    DoubletLabel label = DoubletLabel::Below;
};

// The decision of one run: what the report section prints.
struct DoubletDecision {
    std::vector<DoubletRow> rows;  // the first min(2o, ranked pairs) ranked rows
    int countMean = 0;             // doublets by the mean threshold
    int count95 = 0;               // doublets by both thresholds (rows marked YES twice)
};

struct DoubletResult {
    // The reference replicates could not be built: the report holds the
    // failure section only.
    bool referenceFailed = false;
    // A message of the run's own that replaces the failure section's
    // standard WARNING line (empty: the standard line).
    std::string failureMessage;
    double meanThreshold = 0.0;
    double percentileThreshold = 0.0;
    int cap = 0;
    DoubletDecision decision;
    // Report warnings, one line each, without the line feed.
    std::vector<std::string> warnings;
};

// The whole run: index, reference replicates, thresholds and decision.
DoubletResult ComputeDoublets(const DoubletVariant& variant, const DoubletInput& input);

// The section "DETECTING CORRELATED RESIDUALS" (or the failure section) of
// a run.
void WriteDoubletSection(const DoubletVariant& variant, const DoubletResult& result, ReportStream* report);

// ComputeDoublets, then WriteDoubletSection.
void DetectDoublets(const DoubletVariant& variant, const DoubletInput& input, ReportStream* report);

// ---- building blocks (exposed for their own checks) ----

// o = trunc(((2n + 1) - sqrt(8n + 1)) / 2) - m; 0 or negative allowed.
int DoubletCap(int n, int m);

// The sample-frame decision: pairs ranked by decreasing |v| (equal values:
// the later pair first; pairs whose v is not a number are not ranked),
// c_mean = min(o, #{|v| > T_mean}), c_95 = min(o, #{|v| > T_mean and
// |v| > T_95}); a row is YES for the 95th percentile only where it is YES
// for the mean.
DoubletDecision DecideSampleDoublets(const std::vector<double>& values, const Matriz* selectedVariables,
                                     double meanThreshold, double percentileThreshold, int cap, bool percentile);

// The robust-frame decision: bootstrap is h x S (column s: the absolute
// index of every pair in sample s; a value that is not a number never
// exceeds). A pair is flagged when it exceeds the threshold in more than
// 0.95 S samples; flags survive only in the leading run of the ranking,
// cut to o pairs.
DoubletDecision DecideRobustDoublets(const std::vector<double>& values, const Matriz* bootstrap,
                                     const Matriz* selectedVariables, double meanThreshold,
                                     double percentileThreshold, int cap, bool percentile);

// Thresholds of a B x h reference matrix, values that are not numbers
// skipped. Sample: T_mean the grand mean, T_95 the mean over the pairs of
// each pair's sorted entry q = (95 B - 95) / 100 (integer arithmetic, B the
// pair's count of numbers). Largest: the largest per-pair mean and the
// largest per-pair entry q (the robust ENIDE forms).
void ReferenceThresholds(const Matriz* reference, bool largest, double* meanThreshold, double* percentileThreshold);

// B x h absolute reference values from permuted data: |r*_ij| (fitted
// residual, EREC) or |partial r*_ij| (anti-image) of every replicate, the
// replicate matrix by matrixType (1 covariances, 2 Pearson, 3 polychoric
// with minima and maxima), ridge-smoothed when not positive definite. Null
// when a replicate has no matrix in 25 draws.
Matriz* PermutationReference(const Matriz* data, const Matriz* minima, const Matriz* maxima, int matrixType,
                             int replicates, bool partial);

// EREC of every pair of R in pair order (signed e_ij = d_i d_j rho_ij),
// each sectioned fit warm-started from the full fit. heywoodOut, when
// given, receives for every variable whether its communality reached 1 in
// every sectioned fit (its scaling stayed at the sentinel); the values of
// its pairs are then not numbers.
std::vector<double> ComputeErecValues(const Matriz* R, int m, int matrixType, std::vector<bool>* heywoodOut = nullptr,
                                      bool showProgress = false);

// ENIDE of every pair of A in pair order: (|c_i - chat_i| + |c_j - chat_j|)
// / 2, c the communalities of the full fit, chat those of the pair's
// sectioned loadings. The full fit is written into fullOut (n x m, made by
// the caller) when given.
std::vector<double> ComputeEnideValues(const Matriz* A, int m, int matrixType, double tolerance,
                                       Matriz** fullOut = nullptr, bool showProgress = false);

// Simulated ordinal data: category minimum_j + the number of variable j's
// thresholds not above the value, kept within [minimum_j, maximum_j].
Matriz* SimulatedCategories(const Matriz* values, const Matriz* thresholds, const Matriz* minima,
                            const Matriz* maxima);
