// The gradient-projection engines shared by every rotation that minimises a
// criterion with a gradient (the orthogonal and oblique gradient-projection
// algorithms with step doubling and halving): one criterion function
// (rotation/criteria.h) and its parameter are all a method brings.
//
// Both start from T = I on the loadings given (the callers turn A to a
// starting orientation first), stop when the Frobenius norm of the projected
// gradient falls below the tolerance, and return kStatusOk then,
// kStatusIterationLimit when maxIterations iterations did not get there, or
// kStatusFailed (T the identity) when the criterion is not finite at the
// start.
#pragma once

#include "matrix/matriz.h"
#include "matrix/status.h"
#include "rotation/criteria.h"

// Minimises f(A T) over orthogonal T. Writes T (m x m, made by the caller)
// and the final criterion value.
[[nodiscard]] NumericalStatus GradientProjectionOrthogonal(const Matriz* a, CriterionFunction f, double parameter,
                                                           double tolerance, int maxIterations, Matriz** t,
                                                           double* value);

// Minimises f(A T) over oblique T whose factors have unit variance:
// with our convention P = A T the factor correlations are
// Phi = T^-1 (T^-1)', and the search runs over the unit-length columns of
// X = (T^-1)' (X'X = Phi). Writes T and Phi (m x m, made by the caller) and
// the final criterion value.
[[nodiscard]] NumericalStatus GradientProjectionOblique(const Matriz* a, CriterionFunction f, double parameter,
                                                        double tolerance, int maxIterations, Matriz** t, Matriz** phi,
                                                        double* value);
