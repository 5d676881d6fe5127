// Diagonally weighted least-squares (DWLS) extraction: each factor in turn is
// fitted to the residual correlations of the factors already found, with the
// inverse asymptotic variances of the correlations (the ACV diagonal) as
// weights, and kept only when it stays close to the ULS factor.
#pragma once

#include "extraction/extraction.h"

class Matriz;

// Fills the caller's p x m loadings (zeroed first) and returns how many
// factors were replaced by their ULS column because the weighted one moved
// too far (or could not be computed, when no pair of some variable has a
// non-zero ACV variance).
//
// For factor k: E = R - L L' over the factors found so far; a start f from
// one ULS factor of E; then exactly 100 Gauss-Seidel sweeps of
//   f_j := sum_{i != j} f_i E_ij / w_ij  /  sum_{i != j} f_i^2 / w_ij,
// the exact minimiser over f_j of sum_{i != j} (E_ij - f_i f_j)^2 / w_ij,
// w_ij being the ACV variance of the pair (i, j) (pairs with w = 0 add
// nothing). The column is kept when its root mean square difference from
// the column h_k of the bounded ULS solution of R (every communality at most
// 1; sign-aligned by congruence) is at most .1;
// otherwise h_k is taken. A single factor is then given its positive
// dominant sign.
//
// *statusOut, when given, gets the status of the ULS fit of R (and the
// iteration cap of the one-factor starts): when that fit fails the loadings
// are its NaN loadings and every factor counts as replaced.
// Only the variances of the ACV are read: it may be given whole or as its
// diagonal (q x 1).
int ExtractDwls(const Matriz* R, const Matriz* acv, const Matriz* pairIndex, int m, double tol,
                Matriz** loadingsOut, ExtractionStatus* statusOut = nullptr);
