// Oblique rotations towards a target built from an orthogonal solution:
// Promax (powered row-normalized varimax loadings), Promin (salient loadings
// free, the rest asked to be 0), Promaj (each column's target from its
// squared loadings and their mean), and the salient target and sign pattern
// of a loading matrix.
//
// Results passed as Matriz** are made by the caller; values are copied over
// the caller's matrix's own rows and columns, so a result the caller does not
// want is passed as a matrix without rows. T maps A to the rotated pattern
// (A T, in the least-squares sense) and Phi holds the factor correlations.
// The iterative steps (varimax, Orthosim, the target rotation) stop at
// maxIterations; *status, when given, receives kStatusOk when all of them
// converged, kStatusIterationLimit when one stopped at its cap, and
// kStatusFailed when a least-squares step had no solution (a factor without
// loadings makes V'V or A'A singular): T and Phi are then the identity.
#pragma once

#include "matrix/matriz.h"
#include "matrix/status.h"

// Target of Promax: rows of V scaled to unit length, columns divided by their
// largest absolute value, each cell raised to the power k with its sign.
Matriz* BuildPromaxTarget(const Matriz* v, double k);
// Least-squares fit of V to the target, rescaled so that the factors have
// unit variance; returns T_f with unit-length columns (pattern V (T_f')^-1,
// factor correlations T_f' T_f). A singular fit gives the identity and
// kStatusFailed in *status.
Matriz* FitPromaxTransformation(const Matriz* v, const Matriz* target, NumericalStatus* status = nullptr);

void RotatePromax(const Matriz* a, double k, Matriz** t, Matriz** phi, Matriz** v, Matriz** target, double tolerance,
                  int starts, int normalize, int maxIterations, NumericalStatus* status = nullptr);
void RotateWeightedPromax(const Matriz* a, double k, Matriz** t, Matriz** phi, double tolerance, int starts,
                          int maxIterations, NumericalStatus* status = nullptr);

// The squares of x with those strictly below mean + .25 sd (divisor p) set
// to 0.
Matriz* ComputeProminThreshold(const Matriz* x);

// Promin: the salient cells of the weighted varimax solution V are free, the
// others asked to be 0; oblique rotation of A to that target from starts + 2
// orientations. Results: T, Phi, V and the 0/1 salient indicator.
// When the weighted varimax has no solution (A'A singular) the salient cells
// come from A itself and *status gets kStatusNumericalIssue.
void RotatePromin(const Matriz* a, Matriz** t, Matriz** phi, Matriz** v, Matriz** indicator, int maxIterations,
                  double tolerance, int starts, NumericalStatus* status = nullptr);
// Robust Promin: the varimax solution is found on the rows weighted by w
// (p x 1) and applied to A; the target rotation rotates A itself.
void RotateProminWithWeights(const Matriz* a, const Matriz* w, Matriz** t, Matriz** phi, Matriz** v,
                             Matriz** indicator, int maxIterations, double tolerance, int starts,
                             NumericalStatus* status = nullptr);

// Promaj target of one column: sqrt(x_i^2 - c) where positive, else 0, c the
// largest squared value strictly below the mean square (the smallest square
// when none is below).
Matriz* BuildPromajColumnTarget(const Matriz* x);
// Promaj: oblique rotation to the fully specified Promaj target of A (rows
// normalized when asked), with the fixed cap of 100 passes.
void RotatePromaj(const Matriz* a, Matriz** t, Matriz** phi, Matriz** target, double tolerance, int normalize,
                  NumericalStatus* status = nullptr);
// Weighted Promaj: Orthosim of the row-weighted principal-component
// loadings, then Promaj of that solution, carried back to A. The target is
// the one built on the weighted, Orthosim-rotated rows.
void RotateWeightedPromaj(const Matriz* a, Matriz** t, Matriz** phi, Matriz** target, double tolerance, int starts,
                          int maxIterations, NumericalStatus* status = nullptr);

// Salient cells of L by the Promin rule: +9 / +1 where the loading is
// positive, -9 / -1 where it is below -1e-4, 0 elsewhere.
Matriz* BuildSalientTarget(const Matriz* l);
Matriz* BuildSalientSignPattern(const Matriz* l);
