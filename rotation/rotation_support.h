// Pieces shared by the rotation routines: starting orientations, the
// least-squares transformation to a rotated pattern, column reflection, the
// row-weighted principal-component loadings and the one wrapper that makes
// the weighted form of any rotation.
#pragma once

#include <functional>

#include "matrix/matriz.h"
#include "matrix/status.h"

// Run 0 starts from the identity; every later run from a pseudo-random
// orthonormal matrix (Gram-Schmidt of a random m x m matrix).
Matriz* StartingOrientation(int run, int m);

// T = (A'A)^-1 A'B: the transformation that maps A to B in the least-squares
// sense (exactly when B = A T). When A'A is singular (a factor without
// loadings, linearly dependent factors) or a cell of the result is not
// finite, T is the identity and *status (when given) gets kStatusFailed.
Matriz* LeastSquaresTransformation(const Matriz* a, const Matriz* b, NumericalStatus* status = nullptr);

// Factor correlations of an oblique transformation, T^-1 (T^-1)'.
Matriz* FactorCorrelationsOf(const Matriz* t);

// True when every cell of X is a finite number.
bool AllFinite(const Matriz* x);

// Multiplies by -1 every column of *t for which the column of A T has a
// negative sum.
void ReflectTransformation(const Matriz* a, Matriz** t);

// Multiplies row i of *b by the length of row i of A (undoes a row
// normalization of A on a solution found from it).
void RestoreRowLengths(const Matriz* a, Matriz** b);

// Multiplies row i of A by w_i (diag(w) A).
Matriz* WeightRows(const Matriz* a, const Matriz* w);

// Principal-component loadings E of A (p x m: the m largest eigenpairs of
// AA', vectors scaled by the roots of their values) and the weighted row
// directions H = diag(omega) F, F the rows of E scaled to unit length and
// turned towards the first component. The weight of a row is
// cos^2(w) + 0.001, w its angle to the first component remapped so that the
// angle arccos(sqrt(1/m)) of a row with m equal components counts as 0 and
// both the first component and a right angle to it count as 90 degrees.
// Needs m >= 2. Both outputs are p x m matrices made by the caller.
void BuildRowWeightedLoadings(const Matriz* a, Matriz** e, Matriz** h);

// The transformation of a one-factor solution: [1] or [-1] by the sign of
// the column sum of A.
Matriz* SingleFactorTransformation(const Matriz* a);

// Copies src over dest's own rows and columns (at most src's), so that a
// caller that does not want a result passes a matrix without rows.
void CopyIntoCallerMatrix(const Matriz* src, Matriz** dest);

// The weighted form of a rotation. `base` rotates H = diag(omega) F (see
// BuildRowWeightedLoadings), writes its T_b into the m x m matrix it is
// given and returns its status. The result T is the least-squares
// transformation of A to E T_b with every column of A T turned to a
// non-negative sum; phi (when not null) receives T^-1 (T^-1)' and rotated
// (when not null) E T_b. One factor: T = [1] or [-1], Phi = [1]. A singular
// A'A gives T = Phi = I and kStatusFailed with the base's status.
using WeightedBase = std::function<NumericalStatus(const Matriz* h, Matriz** tb)>;
NumericalStatus RotateWeightedForm(const Matriz* a, const WeightedBase& base, Matriz** t, Matriz** phi = nullptr,
                                   Matriz** rotated = nullptr);

// Writes status into *out when out is not null.
inline void ReportStatus(NumericalStatus* out, NumericalStatus status)
{
    if (out) *out = status;
}
