// The smoothing of a dispersion matrix that is not positive definite: the
// smoothing itself, which fills the matrix's smoothing record, and the report
// section "SMOOTHING OF CORRELATION MATRIX" for the sample's matrix, which
// says whether the analysis may go on.
#pragma once

#include <string>

#include "report/report_stream.h"

class Matriz;
struct CSmoothingResult;

// Smoothing methods: 0 none, 1 Sweet, 2 Ridge, 3 Straight, 4 smoothing of the
// smallest correlation values.
inline constexpr int kNoSmoothing = 0;

// Proportions of covariance destroyed that bound the verdicts; above the
// last the smoothed matrix is not analysed.
inline constexpr double kCovarianceDestroyedBounds[5] = {0.05, 0.15, 0.30, 0.40, 0.50};

// The smoothed p x p matrix of R (p >= 2) by `method`, or a copy of R with
// method 0, as a new matrix of the caller's scope; R is not changed. The
// record receives what the smoothing did, with three new matrices
// (before/after table, smoothed-variable flags, PCDi) of the caller's scope.
// n is the sample size the algorithms use. The record's m_sweetInfo is the
// number of factors Sweet Smoothing starts from (-1: one) and receives the
// number at which it succeeded.
Matriz* SmoothCorrelationMatrix(const Matriz* r, CSmoothingResult* result, int method, int n);

// True when the matrix has a negative eigenvalue (exactly 0 passes).
bool NeedsSmoothing(const Matriz* r);

// The first status text of the sample's smoothing by method, empty for a
// method without one.
std::string SmoothingStageText(int method);
// The same for a set of resamples: "bootstrap", "jackknife" (the extended
// samples of BCa intervals) or "crossvalidation".
std::string ResampleSmoothingStageText(int method, const std::string& set);

// The report section for the sample's record; `method` is the smoothing
// option as it stands now, selectedVariables (p x 1) the file numbers of the
// analysed variables. Non-zero when the analysis must stop.
int WriteSmoothingReport(const CSmoothingResult& result, int method, const Matriz* selectedVariables,
                         ReportStream* report);
