// Goodness-of-fit values of the Hull method: the CFI and the RMSEA of an
// m-factor solution of p variables with sample size N, and the RMSEA of the
// null model, from the indices of extraction/fit_statistics.h. Q = N - 1;
// F_ML = tr(R L^-1) + ln det L - ln det R - p, L = ΛΛ' with R's diagonal.
#pragma once

#include "extraction/fit_statistics.h"

class Matriz;

// F_ML by MlDiscrepancy: not a number when L or R is not positive definite.
double HullMlDiscrepancy(const Matriz* R, const Matriz* L);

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
