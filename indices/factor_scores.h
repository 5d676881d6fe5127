// Closed-form factor-score estimators of the linear factor model and the
// reliabilities that go with them. Free functions over Matriz; none writes to
// the report.
//
// Shared symbols: X the N x p data, Z its divisor-N z scores, R the analysed
// p x p dispersion matrix, L the p x m loadings, Phi the m x m inter-factor
// correlations (the identity for an orthogonal solution), Psi the unique
// variances (p x p diagonal, or a p x 1 column), Theta the p x p correlations
// between the residuals that a solution frees (zero elsewhere; null for none).
//
// scoreType: 0 or 1 the factor metric, 2 T-scores (10 z + 50 per column).
// The EAP scores take Phi as the prior of the factors (ORION scores).
//
// Every function returns a new registered matrix, made before its own
// temporary scope; the caller-made outputs are filled in place.
#pragma once

#include "matrix/matriz.h"
#include "matrix/status.h"

// The 90 % bound of a score: score -+ this times its posterior SD.
constexpr double kNormal95Quantile = 1.64485362695147;
// A unique variance at or below zero (a communality of 1 or more) is raised to
// this before it is inverted; the routine then reports kStatusHeywood.
constexpr double kUniqueVarianceFloor = 1e-4;

// Weights W = A (A'RA)^-1/2 Phi^1/2 with A = L Phi^1/2 and R the Pearson
// matrix of X; scores Z W, whose divisor-N covariance matrix is Phi. For a
// principal-components solution these are the exact component scores.
Matriz* ComputeCorrelationPreservingScores(const Matriz* X, const Matriz* L, const Matriz* Phi, int scoreType);

// EAP scores G = Z R^-1 L Phi with posterior covariance
// M = (Phi^-1 + L' Psi^-1 L)^-1. Outputs (caller-made): psd m x 1
// (sqrt(M_kk)), reliabilities m x 1 (1 - |M_kk|), lower and upper N x m
// (score -+ 1.645 psd). For T-scores the posterior SD is put on the T metric
// too: 10 sqrt(M_kk) / SD(G_k), SD with divisor N, so that the bounds belong
// to the printed scores.
Matriz* ComputeLinearEapScores(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* R,
                               const Matriz* Psi, int scoreType, Matriz** psd, Matriz** reliabilities,
                               Matriz** lower, Matriz** upper, NumericalStatus* status = nullptr);

// The same with the model-implied matrix Sigma = L Phi L' + D Theta D
// (D = Psi^1/2, unit diagonal imposed) in place of R:
// G = Z Sigma^-1 L Phi, M = Phi - Phi L' Sigma^-1 L Phi.
Matriz* ComputeLinearEapScoresImplied(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* Psi,
                                      const Matriz* Theta, int scoreType, Matriz** psd, Matriz** reliabilities,
                                      Matriz** lower, Matriz** upper);

// m x 1: 1 - M_kk of the two posterior covariances above, without scores.
Matriz* ComputeOrionReliabilities(const Matriz* L, const Matriz* Phi, const Matriz* Psi,
                                  NumericalStatus* status = nullptr);
Matriz* ComputeOrionReliabilitiesImplied(const Matriz* L, const Matriz* Phi, const Matriz* Psi,
                                         const Matriz* Theta);

// m x 1: 1 / (1 + V_kk), V = (L' U^-2 L)^-1, U^2 = 1 - diag(C) (C holds the
// communalities on its diagonal, as L L' does); negative results become 0. A
// communality of 1 or more is guarded (kUniqueVarianceFloor, kStatusHeywood).
Matriz* ComputeFactorReliabilities(const Matriz* C, const Matriz* L, NumericalStatus* status = nullptr);

// m x 1: coefficient alpha of each composite w (a column of W) on R rescaled
// to unit diagonal: p / (p - 1) (1 - w'w / w'Rw); negative results become 0.
Matriz* ComputeComponentReliabilities(const Matriz* R, const Matriz* W);

// The report line a caller writes when a routine above answered
// kStatusHeywood.
inline constexpr char kCommunalityGuardWarning[] =
    "WARNING: At least one communality is 1 or larger (a Heywood case); its unique variance was set to\n"
    "         0.0001 to compute the reliabilities.\n";
