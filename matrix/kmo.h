// The Kaiser-Meyer-Olkin index of sampling adequacy of a correlation matrix.
#pragma once

#include "matrix/matriz.h"

// KMO = sum r_ij^2 / (sum r_ij^2 + sum q_ij^2 + 1e-6), both sums over every
// ordered pair i != j, q the anti-image (partial) correlations of R. The
// 1e-6 keeps the ratio defined when every off-diagonal value is 0. A matrix
// without columns gives 0. Leaves no matrix behind and does not change R.
double ComputeKmo(const Matriz& R);
