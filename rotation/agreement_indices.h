// How close a solution is to a target, and how simple it is: the root mean
// square discrepancy to the specified cells of a target, the loading
// simplicity index LS, and the percentile ranks of LS and of Bentler's
// simplicity S among random rotations of the same solution.
#pragma once

class Matriz;

// A target cell is free when |t| reaches |freeMark| (the rule of every
// target rotation, IsFreeTargetCell); the others are specified. RMSD =
// sqrt(sum (l - t)^2 / n) over the n specified cells of the whole matrix,
// of each column (factor) or of each row (variable). No specified cell
// gives -1 (for a vector, in the element concerned).
double ComputeRmsdToTarget(const Matriz* l, const Matriz* target, double freeMark);
Matriz* ComputeRmsdToTargetByFactor(const Matriz* l, const Matriz* target, double freeMark);
Matriz* ComputeRmsdToTargetByVariable(const Matriz* l, const Matriz* target, double freeMark);

// LS = (mean_ij w(q_ij) - w(1/m)) / (1 - w(1/m)), w(x) = (x + 1e-6)^(10x),
// q_ij = l_ij^2 / (s_i d_j) with d_j the column sums of squares and s_i the
// row sums of l_ij^2 / d_j. 0 for one factor; a zero row or column gives a
// value that is not a number.
double ComputeLoadingSimplicity(const Matriz* l);

// Number of random rotations the percentile ranks are taken over.
constexpr int kSimplicityRandomRotations = 1000;

// Writes LS and S of L and their percentile ranks (0 to 100: the share of
// random rotations with a strictly lower value). When no factor correlation
// differs from its identity value by more than 0.1, the random rotations
// are orthogonal; otherwise they are oblique rotations of L Phi^(1/2), each
// with random factor correlations no farther from the identity than Phi.
// The progress line of the simplicity indices shows the percentage before
// every rotation.
// Returns false, with both ranks -1 (not computed), when L holds a value
// that is not a finite number.
bool ComputeSimplicityIndices(const Matriz* l, const Matriz* phi, double* ls, double* lsPercentile, double* s,
                              double* sPercentile);
