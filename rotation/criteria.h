// Rotation criteria of a loading matrix L (p x m), one small function each:
// the value and, when `gradient` is not null, the gradient d value / d L
// written into the caller's p x m matrix. The gradient-projection engines
// (rotation/gradient_projection.h) minimise any of them that is minimised;
// the planar and pairwise rotations use the values to stop and to compare
// their runs. Every function has the shape of CriterionFunction, the second
// argument being the family's parameter (ignored where there is none).
#pragma once

class Matriz;

using CriterionFunction = double (*)(const Matriz* l, double parameter, Matriz** gradient);

// Orthomax criterion Q_kappa(L) = sum_j [sum_i l_ij^4 - kappa (sum_i l_ij^2)^2],
// maximised; kappa = 0 quartimax, 1/p varimax, m/(2p) equamax. Gradient
// 4 l_ij (l_ij^2 - kappa S2_j), S2_j the column sums of squares.
double ComputeOrthomaxCriterion(const Matriz* l, double kappa, Matriz** gradient = nullptr);

// Varimax criterion V(L) = sum_j sum_i (l_ij^2 - mean_i l_ij^2)^2 = Q_{1/p}(L).
double ComputeVarimaxCriterion(const Matriz* l);

// Twice the direct oblimin criterion, minimised, with g = gamma / p:
// K = sum_{j != k} [sum_i l_ij^2 l_ik^2 - g S2_j S2_k] = sum(L2 o X), where
// L2 holds the squared loadings and X = (I - g 11') L2 (11' - I); gradient
// 4 L o X (gamma = 0: direct quartimin).
double ComputeObliminCriterion(const Matriz* l, double gamma, Matriz** gradient = nullptr);

// Bentler's invariant pattern simplicity in the form that is minimised:
// -(log det B - log det D) / 4 with B = L2'L2 and D = diag(B), that is
// -log S / 4 (S = ComputeBentlerSimplicity). Gradient -L o (L2 (B^-1 - D^-1)).
// +infinity, the gradient untouched, when B is not positive definite (a
// factor without loadings, or linearly dependent squared columns).
double ComputeBentlerLoss(const Matriz* l, double unused, Matriz** gradient = nullptr);

// S(L) = det(D^-1/2 B D^-1/2): 1 exactly when no variable loads on two
// factors, 0 when the squared loading columns are linearly dependent. A
// factor without loadings gives 0.
double ComputeBentlerSimplicity(const Matriz* l);
