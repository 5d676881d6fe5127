// The stages of a mild-restricted confirmatory analysis: the data stages it
// shares with the exploratory driver, the estimation of the hypothesised
// model (MORGANA followed by the rotation to the model's pattern), the model
// section, the DURAMIX fit, the estimated solution with its EAP
// reliabilities, the residual pairs, the multiple imputation with its
// consensus solution, and the score sections. ComputeCfa runs them in this
// order inside the run frame.
#pragma once

#include "fit/duramix.h"
#include "matrix/status.h"
#include "pipeline/imputation_drivers.h"
#include "pipeline/run_results.h"

class Matriz;

// The sample's confirmatory solution (p analysed variables, m factors).
struct CfaSolution {
    Matriz* morganaLoadings = nullptr;  // L0, p x m: MORGANA before the rotation
    Matriz* fitted = nullptr;           // F, p x p: MORGANA's fitted residual matrix
    Matriz* doublets = nullptr;         // MORGANA's doublet list
    Matriz* loadings = nullptr;         // L, p x m
    Matriz* phi = nullptr;              // m x m
    Matriz* theta = nullptr;            // p x p correlations of the unique factors
    Matriz* common = nullptr;           // Rc = L Phi L' + S (Theta - I) S
    Matriz* sigma = nullptr;            // Rc with the analysed diagonal
    Matriz* psi = nullptr;              // p x p diagonal unique variances
};

// The sample's score estimates (linear: SD and reliability m x 1; graded:
// N x m).
struct CfaScores {
    Matriz* scores = nullptr;
    Matriz* psd = nullptr;
    Matriz* reliabilities = nullptr;
    Matriz* lower = nullptr;
    Matriz* upper = nullptr;
};

// Rc, Sigma and Psi of a solution from L, Phi, Theta and the analysed
// matrix R: Rc = L Phi L' + S (Theta - I) S with S = diag(sqrt(1 - h)),
// h the diagonal of L Phi L' (0 where h > 1); Sigma = Rc with R's diagonal;
// Psi = diag(R_kk - Rc_kk).
void CompleteCfaSolution(const Matriz* r, CfaSolution& solution);

// The solution of another matrix r estimated as the sample's was: MORGANA
// with the sample's doublet list (to the given tolerance on trace(L'L)),
// the rotation to the model's pattern in the orientation of the sample's
// solution, then Rc, Sigma and Psi.
CfaSolution EstimateAsTheSample(const Matriz* r, const CfaSolution& sample, int matrixType, const CCfaModel* model,
                                double tolerance);

// A = I - dRc/dr, q x q in the order of the ACV's pair index (q x 2): the
// derivatives of the residual correlations r - Rc of the estimation with
// respect to the analysed correlations, by central differences of the
// whole estimation at the sample's solution s of r. For an estimator that
// reproduces every matrix of the model's structure A is a projection
// (A^2 = A) whose trace is the model's degrees of freedom.
Matriz* ConfirmatoryResidualMap(const Matriz* r, const CfaSolution& s, int matrixType, const CCfaModel* model,
                                const Matriz* pairIndex);

// The doublet list of the residual correlations the model frees (in-model
// pairs of value 9), as rows (a, b, 0) of positions among the model's
// variables, a < b; no rows when it frees none.
Matriz* ModelDoubletList(const CCfaModel* model);

// The sample's solution: the doublet list, L0 and F of MORGANA (tolerance
// 1e-4) with the model's free residual pairs, L, Phi and Theta of the rotation to the model's pattern, then Rc,
// Sigma and Psi; a one-factor L is reflected to a positive sum. False when
// the model's shapes do not fit R and m. *status: MORGANA's.
bool EstimateCfaSolution(const Matriz* r, int m, int matrixType, CCfaModel* model, CfaSolution& solution,
                         NumericalStatus* status = nullptr);

// What DURAMIX needs of the sample's solution of the analysed matrix r with
// n complete rows (the polychoric thresholds, minima and maxima are left for
// the caller): every replicate is rotated to the model's pattern in the
// orientation of the sample's solution.
DuramixCfaInput DuramixInputOf(const CfaSolution& s, const Matriz* r, const CCfaModel* model, int matrixType, int n);

// Every stage after the details of the analysis, in order. SmoothingStop
// when the smoothing report of the sample's matrix asks to stop,
// DispersionNotFinite when that matrix holds a value that is not a number.
StageEnd RunCfaStages(RunContext& run);
