// Smoothing of correlation matrices that are not positive definite.
//
// r = a symmetric p x p matrix with a negative eigenvalue, as a rule a
// correlation matrix; it is never changed. flagsOut (p x 1, made by the
// caller) gets 1 for the variables whose correlations were shrunk. factors:
// on entry the first number of factors to try (-1: 1), on success the number
// at which the smoothing succeeded. failed: 0 on success, 1 when the routine
// gave up (the last attempt is returned). n sets the step 0.001 / sqrt(n)
// (0.0001 for n = 0). Sweet and Straight smoothing find the bounded rows with
// the ULS extraction, which is why smoothing lives with the extractions.
// A matrix with a cell that is not finite is not smoothed: Sweet and
// Straight return it unchanged with failed 1, Non-linear gives up as below.
#pragma once

class Matriz;

Matriz* SweetSmoothing(const Matriz* r, Matriz** flagsOut, int* factors, int* failed);
Matriz* SweetSmoothingNoFlags(const Matriz* r, int* factors, int* failed);
// failed, when given, gets 1 (and the unchanged copy comes back) only for a
// matrix with a cell that is not finite; otherwise the ridge always works.
Matriz* RidgeSmoothing(const Matriz* r, int n, int* failed = nullptr);
Matriz* StraightSmoothing(const Matriz* r, Matriz** flagsOut, int n, int* failed);
// Gives up with the identity matrix and, when failed is given, 1 in it.
Matriz* NonLinearSmoothing(const Matriz* r, int n, int* failed = nullptr);
