// Tucker's congruence between loading matrices: column by column as a
// matrix, and between two whole matrices.
#pragma once

class Matriz;

// K = diag(A'A)^(-1/2) A'B diag(B'B)^(-1/2), an m x m registered matrix (m
// the column count of A): element (j, k) is the congruence of column j of A
// with column k of B. Degenerate input (a zero column, which makes the
// coefficients of its row or column not numbers) yields the m x m identity.
// A and B are not changed.
Matriz* ComputeCongruenceMatrix(const Matriz* a, const Matriz* b);

// sum(a_ij b_ij) / (sqrt(sum b_ij^2) sqrt(sum a_ij^2)) over A's shape. No
// guard: a zero matrix gives a value that is not a number.
double ComputeOverallCongruence(const Matriz* a, const Matriz* b);
