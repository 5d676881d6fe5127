// Goodness-of-fit values of the Hull method: the CFI and the RMSEA of an
// m-factor solution of p variables with sample size N, and the RMSEA of the
// null model. Q = N - 1; SS(A) is the sum of the squared elements of A above
// the diagonal; df = (p - m + 1)(p - m)/2 - p and df0 = p(p - 1)/2;
// F_ML = tr(R L^-1) + ln|det L| - ln|det R| - p, L = ΛΛ' with R's diagonal.
#pragma once

class Matriz;

// (p - m + 1)(p - m)/2 - p, truncated to an integer.
int HullDegreesOfFreedom(double p, double m);

// F_ML = tr(R L^-1) + ln|det L| - ln|det R| - p, determinants in absolute
// value.
double HullMlDiscrepancy(const Matriz* R, const Matriz* L);

// sqrt(max(0, chi/q - d/q) / d), a value below 0 as 0.
double RmseaFromStatistic(double chi, double d, double q);

// x capped from above; a value that is not a number stays one.
double CapFit(double x, double cap);

// SS(A): the sum of the squared elements above the diagonal.
double SumOfSquaresAboveDiagonal(const Matriz* a);

// The CFI from the solution's statistic and degrees of freedom and those of
// the null model, in the bounded form
//   1 - max(chi - d, 0) / max(chi0 - df0, chi - d, 0),
// which gives 0, not a high value, to a model that fits worse than the null
// model, and 1 when neither misfits beyond its degrees of freedom.
double BoundedCfi(double chi, double d, double chi0, double df0);

// CFI of a ULS-type solution: chi = Q SS(R - ΛΛ'), chi0 = Q SS(R); at most .999.
double ComputeHullCfiUls(const Matriz* loadings, const Matriz* R, double N, double p, double m);
// CFI of an ML solution: chi = Q F_ML, chi0 = Q SS(R); at most .999.
double ComputeHullCfiMl(const Matriz* R, const Matriz* L, double N, double p, double m);
// RMSEA = sqrt(max(0, chi/Q - d/Q) / d) with chi = Q F_ML; a value below 0 is
// returned as 0. Not a number when df <= 0 or L is singular.
double ComputeHullRmseaMl(const Matriz* R, const Matriz* L, double N, double p, double m);
// The same RMSEA from a given discrepancy F (chi = Q F); with m = 0 and F the
// SS of the correlations it is the null model's RMSEA.
double ComputeRmseaFromDiscrepancy(double N, double p, double m, double F);
