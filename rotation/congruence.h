// Tucker's congruence between loading matrices: column by column as a
// matrix, per factor, per variable, and between two whole matrices.
//
// The congruence of two vectors x and y is x'y / (|x| |y|), the cosine of
// their angle. A zero vector has no direction, so the cosine is undefined;
// the per-factor, per-variable and overall coefficients give it a defined
// value instead of a non-number that the report would print: 1 when both
// vectors are zero (they are identical), else 0.
#pragma once

class Matriz;

// K = diag(A'A)^(-1/2) A'B diag(B'B)^(-1/2), an m x m registered matrix (m
// the column count of A): element (j, k) is the congruence of column j of A
// with column k of B. Degenerate input (a zero column, which makes the
// coefficients of its row or column not numbers) yields the m x m identity.
// A and B are not changed.
Matriz* ComputeCongruenceMatrix(const Matriz* a, const Matriz* b);

// m x 1: the congruence of column j of A with column j of B.
Matriz* ComputeFactorCongruence(const Matriz* a, const Matriz* b);

// p x 1: the congruence of row i of A with row i of B.
Matriz* ComputeVariableCongruence(const Matriz* a, const Matriz* b);

// The congruence of A and B taken as vectors of all their cells.
double ComputeOverallCongruence(const Matriz* a, const Matriz* b);

// The cosine of two vectors from their cross-product and sums of squares,
// with the zero-vector rule above.
double CongruenceFromSums(double ab, double aa, double bb);
