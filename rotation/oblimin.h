// Direct oblimin family: oblique rotation minimising
// sum_{j<l} [sum_i l_ij^2 l_il^2 - (gamma/p) S2_j S2_l], S2_j the column sums
// of squared loadings (gamma = 0: direct quartimin). One factor axis moves at
// a time in the plane of another; each move is the exact minimiser of the
// criterion along that line, a quartic whose stationary points solve a cubic.
#pragma once

#include "matrix/matriz.h"
#include "matrix/status.h"
#include "rotation/criteria.h"

// Makes starts + 2 runs (the identity, then random orientations) of sweeps of
// moves; a run ends after a sweep in which no move turns an axis by an angle
// of `tolerance` radians or more, or after maxIterations sweeps. Copies the
// transformation (A T the rotated pattern) and the factor correlations of
// the run with the least criterion (ComputeObliminCriterion) into the
// caller's m x m matrices, and that criterion into *criterion. *status
// receives kStatusOk, or kStatusIterationLimit when that run stopped at the
// cap.
//
// The tolerance is the angle, not 1 - cos: skipping every move with
// cos > 1 - tolerance would leave, at the usual 1e-5, every move below
// 0.256 degrees unmade and the pattern some 5e-3 from the optimum.
void RotateDirectOblimin(const Matriz* a, Matriz** t, Matriz** phi, double gamma, double tolerance, double* criterion,
                         int starts, int normalize, int maxIterations, NumericalStatus* status = nullptr);

// Direct oblimin of the row-weighted principal-component loadings, carried
// back to A by least squares; kStatusFailed, with T = Phi = I, when A'A is
// singular.
void RotateWeightedOblimin(const Matriz* a, Matriz** t, Matriz** phi, double gamma, double tolerance,
                           double* criterion, int starts, int maxIterations, NumericalStatus* status = nullptr);

// The real root x of x^3 + a x^2 + b x + c = 0 at which the quartic
// Q(x) = d (x^4/4 + a x^3/3 + b x^2/2 + c x) is least, or 0 when no root
// lowers Q below Q(0) = 0 (no move). d = 0 gives 0.
double SolveCubic(double a, double b, double c, double d);
