// The goodness-of-fit sections of solutions without a robust correction:
// normal theory (maximum likelihood), minimum fit function (ULS, and any
// solution fitted by least squares), the overall statistics of minimum-rank
// solutions, and the two sections based on the reproduced common variance
// (MORGANA solutions; confirmatory analyses of a matrix the user supplied).
//
// Every writer takes the matrices and values it prints and the report
// stream, and leaves the matrices unchanged:
//   S      the analysed p x p dispersion matrix;
//   Rc     the reproduced common matrix (communalities on its diagonal);
//   Sigma  the model-implied matrix, Rc with the diagonal of S
//          (ModelImpliedMatrix);
//   N, p, m the sample size, the numbers of variables and of factors; k the
//          number of free parameters that BIC counts.
// The indices are those of fit/fit_indices.h. A line whose index has no
// value because the model has no degrees of freedom says "not applicable";
// an index that is not a number is printed as "nan" with "(not computable)"
// in place of its band.
#pragma once

#include "report/report_stream.h"

class Matriz;

// New p x p matrices: Rc with the diagonal of S, and S with the diagonal
// of Rc (the reduced matrix whose eigenvalues close the sections).
Matriz* ModelImpliedMatrix(const Matriz* s, const Matriz* rc);
Matriz* ReducedMatrix(const Matriz* s, const Matriz* rc);
// L L', the reproduced common matrix of a loading matrix.
Matriz* ReproducedCommonMatrix(const Matriz* loadings);

// The closing part of the goodness-of-fit sections: every eigenvalue of the
// reduced matrix, descending, and the separator.
void WriteReducedEigenvalues(const Matriz* s, const Matriz* rc, ReportStream* report);

// Normal-theory statistics: T = (N - 1) F_ML (MlDiscrepancy), its P, the
// RMSEA with its band and the test of approximate fit, NNFI, CFI with its
// band, BIC, the GFI family, the equivalence-testing block when
// equivalenceTesting is non-zero, and the eigenvalues of the reduced matrix.
// N <= 0 leaves out every chi-square line. When S or Sigma is not positive
// definite the section says so in place of the chi-square lines.
void WriteNormalTheoryFit(const Matriz* s, const Matriz* rc, const Matriz* sigma, double n, double p, double m, int k,
                          int equivalenceTesting, ReportStream* report);

// Minimum-fit-function statistics: T = (N - 1) sum_{i<j} (S - Rc)^2, its P,
// NNFI, CFI, BIC (no RMSEA or bands), the GFI family and the eigenvalues of
// the reduced matrix. A polychoric matrix (dispersionMatrixType 3) gets no
// chi-square lines.
void WriteUlsFit(const Matriz* s, const Matriz* rc, const Matriz* sigma, double n, double p, double m, int k,
                 int dispersionMatrixType, ReportStream* report);
// The same for a model with df degrees of freedom (a confirmatory one).
void WriteMinimumFitFunctionFit(const Matriz* s, const Matriz* rc, const Matriz* sigma, double n, double p, int df,
                                int k, int dispersionMatrixType, ReportStream* report);

// Minimum-rank solutions: total, explained and unexplained common variance
// and the eigenvalues of Rc with their proportions of the common variance
// (cumulative in the first m rows).
void WriteOverallFactorStatistics(const Matriz* loadings, const Matriz* rc, int p, int m, ReportStream* report);

// MORGANA solutions: the GFI family from L L' with a unit diagonal and from
// Sigma, every value capped at 1, and the eigenvalues of the reduced matrix.
void WriteReproducedVarianceFitEfa(const Matriz* loadings, const Matriz* s, const Matriz* rc, const Matriz* sigma,
                                   double p, double m, ReportStream* report);

// Confirmatory analysis of a user-supplied matrix: the GFI family of Sigma
// with the model's df, every value capped at 1; no eigenvalues.
void WriteReproducedVarianceFitCfa(const Matriz* s, const Matriz* sigma, double df, ReportStream* report);
