// The goodness-of-fit indices of a factor solution as plain functions of its
// chi-square T with df degrees of freedom, the independence model's T0 with
// df0, and the sample size N. One definition each: the number-of-factors
// procedures here and every goodness-of-fit section of the report (normal
// theory, robust, simulation-based) call these. The interpretation bands and
// the equivalence-testing indices are in fit/fit_indices.h, which includes
// this header.
//
// An index that has no value (no degrees of freedom, a sample of fewer than
// two cases, a statistic that is not a number) is NaN, never a number that
// looks like a fit.
#pragma once

class Matriz;

// The normal-theory CFI is held below 1 so that a perfect fit reads .999.
inline constexpr double kCfiCap = 0.999;
// The RMSEA of the close-fit hypothesis, H0: RMSEA < .05.
inline constexpr double kCloseFitRmsea = 0.05;

// Degrees of freedom of m common factors of p variables,
// ((p - m)^2 - p - m) / 2, truncated to an integer (negative when m is too
// large for p).
int FitDegreesOfFreedom(double p, double m);

// Degrees of freedom of the independence model, p (p - 1) / 2, truncated.
int IndependenceDegreesOfFreedom(double p);

// SS(A): the sum of the squared elements above the diagonal.
double SumOfSquaresAboveDiagonal(const Matriz* a);

// The independence model's chi-square (N - 1) SS(S).
double IndependenceChiSquare(const Matriz* s, double n);

// The minimum fit function chi-square of a least-squares solution,
// (N - 1) SS(S - Rc), Rc the reproduced matrix (L L').
double MinimumFitFunctionChiSquare(const Matriz* s, const Matriz* rc, double n);

// x capped from above; a value that is not a number stays one.
double CapFit(double x, double cap);

// CFI in its bounded form
//   1 - max(T - df, 0) / max(T0 - df0, T - df, 0),
// which gives 0 to a model that fits worse than the independence model and
// 1 when neither model misfits beyond its degrees of freedom. Not capped
// (callers cap with CapFit). NaN when any argument is NaN.
double ComparativeFitIndex(double t, double df, double t0, double df0);

// NNFI (Tucker-Lewis): (T0/df0 - T/df) / (T0/df0 - 1). NaN when df <= 0 or
// df0 <= 0.
double NonNormedFitIndex(double t, double df, double t0, double df0);

// RMSEA = sqrt(max(0, T/(N - 1) - df/(N - 1)) / df). NaN when df <= 0 or
// N <= 1.
double Rmsea(double t, double df, double n);

// Schwarz's criterion in its chi-square form T + k ln N, k free parameters.
double BayesianInformationCriterion(double t, double k, double n);

// lambda0 = df (N - 1) .05^2: the noncentrality of an RMSEA of .05. NaN when
// df <= 0.
double CloseFitNoncentrality(double df, double n);

// P of the test of approximate fit H0: RMSEA < .05 by the normal
// approximation of the noncentral chi-square with noncentrality lambda0:
// 1 - Phi(sqrt(2T/c) - sqrt(2d - 1)), c = (df + 2 lambda0)/(df + lambda0),
// d = (df + lambda0)^2 / (df + 2 lambda0). NaN when df <= 0 or N <= 1.
double CloseFitProbability(double t, double df, double n);
