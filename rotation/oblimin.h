// Direct oblimin family: oblique rotation minimising
// sum_{j<l} [sum_i l_ij^2 l_il^2 - (gamma/p) S2_j S2_l], S2_j the column sums
// of squared loadings (gamma = 0: direct quartimin). One factor axis moves at
// a time in the plane of another; each move is the exact minimiser of the
// criterion along that line, a quartic whose stationary points solve a cubic.
#pragma once

#include "matrix/matriz.h"

// Twice the direct oblimin criterion of a pattern L with g = gamma / p:
// sum_i h_i^2 - g D^2 - sum_j (sum_i l_ij^4 - g S2_j^2), h_i the row sums of
// squares and D the total.
double ComputeObliminCriterion(const Matriz* l, double gamma);

// Makes starts + 2 runs (the identity, then random orientations) of sweeps of
// moves; a run ends after a sweep without a move that turns an axis by more
// than arccos(1 - tolerance), or after maxIterations sweeps. Copies the
// transformation (A T the rotated pattern in the least-squares sense) and the
// factor correlations of the run with the least criterion into the caller's
// m x m matrices, and that criterion into *criterion.
void RotateDirectOblimin(const Matriz* a, Matriz** t, Matriz** phi, double gamma, double tolerance, double* criterion,
                         int starts, int normalize, int maxIterations, bool* converged = nullptr);

// Direct oblimin of the row-weighted principal-component loadings, carried
// back to A.
void RotateWeightedOblimin(const Matriz* a, Matriz** t, Matriz** phi, double gamma, double tolerance,
                           double* criterion, int starts, int maxIterations, bool* converged = nullptr);

// The real root x of x^3 + a x^2 + b x + c = 0 at which the quartic
// Q(x) = d (x^4/4 + a x^3/3 + b x^2/2 + c x) is least, or 0 when no root
// lowers Q below Q(0) = 0 (no move). d = 0 gives 0.
double SolveCubic(double a, double b, double c, double d);
