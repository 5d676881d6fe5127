// Factor extraction from a dispersion matrix: principal components, ULS by
// rows (bounded and unconstrained), one-step principal axis, exploratory
// maximum likelihood, Bartlett's sphericity statistic and the sign rules of
// one-column solutions. Stateless free functions over Matriz.
//
// Out-parameters are matrices the caller created with the result's shape;
// results are copied into them element by element. The extraction routines
// work inside their own temporary scope, so only the caller's matrices and
// the matrices they return survive.
#pragma once

#include <vector>

#include "matrix/status.h"

class Matriz;

// Codes of the extraction method held by the analysis state.
enum ExtractionMethod : int {
    kExtractionPca = 1,
    kExtractionUls = 2,
    kExtractionMl = 3,
    kExtractionMrfa = 4,
    kExtractionDwls = 5,
    kExtractionMorgana = 9,
};

// What an iterative extraction tells its caller besides its results: the
// shared status flags of the numerical routines, 0 when the fit converged
// cleanly. The extraction names are kept for the extraction code.
using ExtractionStatus = NumericalStatus;
constexpr ExtractionStatus kExtractionConverged = kStatusOk;
constexpr ExtractionStatus kExtractionIterationLimit = kStatusIterationLimit;
constexpr ExtractionStatus kExtractionHeywood = kStatusHeywood;
constexpr ExtractionStatus kExtractionFailed = kStatusFailed;
constexpr ExtractionStatus kExtractionStatisticUndefined = kStatusStatisticUndefined;
constexpr ExtractionStatus kExtractionSomeStartsFailed = kStatusSomeStartsFailed;

// ln det A of a symmetric positive definite A from its Cholesky factor
// (no underflow for the small determinants of many items). False, with
// *logDet untouched, when A is not positive definite.
bool LogDeterminantSpd(const Matriz* a, double* logDet);

// Principal components of R (m of them, by descending signed eigenvalue, so
// a negative eigenvalue of an indefinite reduced matrix never precedes a
// positive one). Weights W = V_m D^(-1/2), loadings L = V_m D^(1/2), and the
// explained variance sum(d_k); W'RW = I. A component whose eigenvalue is not
// positive gets zero weights and loadings and adds nothing. An m outside
// 1..p or a cell that is not finite (InvalidInput), or a matrix whose
// eigenvalues cannot be computed, gives NaN weights, loadings and variance
// and status Failed.
ExtractionStatus ExtractPrincipalComponents(const Matriz* r, int m, Matriz** weightsOut, Matriz** loadingsOut,
                                            double* explainedOut);

// ULS by rows: minimises the sum of squared off-diagonal residuals, row by
// row in Gauss-Seidel order, from the principal-component start, then turns
// the loadings to principal axes. ExtractUls keeps every communality at most
// 1; ExtractUlsUnconstrained lets Heywood rows stand (covariance input).
// Sweeps stop once one lowers the loss by at most tol, or after sweep 1001
// (IterationLimit). When n > 0 the statistic (n - 1)(ln det S - ln det R),
// floored at 0, is written, S = LL' with the diagonal of R (so that an exact
// fit gives 0 for covariances too); -1 and StatisticUndefined when S or R is
// not positive definite. A regression row whose normal
// equations are singular (a factor no other row loads) takes, of its
// least-squares solutions, the one nearest its current loadings, and the
// status gets NumericalIssue: the loadings are one minimiser among many. An m outside 1..p, or a matrix (or start)
// with a cell that is not finite, gives status Failed | InvalidInput, and loadings that end up not
// finite Failed | NumericalIssue; the loadings are then NaN and the
// statistic, when asked for, -1.
ExtractionStatus ExtractUls(const Matriz* r, int m, double tol, int n, Matriz** loadingsOut,
                            double* chiSquareOut);
ExtractionStatus ExtractUlsUnconstrained(const Matriz* r, int m, double tol, int n, Matriz** loadingsOut,
                                         double* chiSquareOut);

// The ULS routine for a dispersion-matrix type (the analysis state's code:
// 1 covariances, anything else correlations): ExtractUlsUnconstrained for
// covariances, ExtractUls otherwise.
ExtractionStatus ExtractUlsForMatrixType(const Matriz* r, int m, double tol, int n, int dispersionMatrixType,
                                         Matriz** loadingsOut, double* chiSquareOut);

// The same fit from the caller's p x m start loadings instead of the
// principal-component start: a warm start, as when a model refitted to a
// subset of the variables starts from the subset's rows of the full fit
// (the sweeps then begin next to the optimum).
ExtractionStatus ExtractUlsFromStart(const Matriz* r, int m, double tol, int n, int dispersionMatrixType,
                                     const Matriz* start, Matriz** loadingsOut, double* chiSquareOut);

// A bounded ULS row has x'x = 1 only within the precision of the
// norm-constrained least-squares solution (a 50-step halving), so an exact
// comparison with 1 misses about half of the bounded rows. They come out
// within about 1e-14 of 1; a communality within this relative distance of
// the variable's variance counts as reaching it.
constexpr double kHeywoodTolerance = 1e-8;

// The Heywood cases of a p x m solution of the p x p matrix S: the 0-based
// rows whose communality reaches a positive S_ii. The communality of row i
// is l_i' Phi l_i, the sum of its squared loadings when Phi is null.
std::vector<int> HeywoodRows(const Matriz* s, const Matriz* loadings, const Matriz* phi = nullptr);

// Bounds every row of the loadings whose communality exceeds S_ii as the
// bounded ULS bounds its rows: the row is refitted to the off-diagonal
// entries of its column of S from the other rows, with its communality held
// at most S_ii (the regression of the standardised matrix with squared
// length at most 1). Returns whether a row was changed.
bool BoundHeywoodRows(const Matriz* s, Matriz* loadings);

// Principal components of R with the squared multiple correlations on its
// diagonal, without iteration.
void ExtractPrincipalAxis(const Matriz* r, int m, Matriz** loadingsOut);

// The maximum-likelihood discrepancy of a model-implied matrix Sigma from the
// analysed S: F = tr(S Sigma^-1) + ln det Sigma - ln det S - p, with the
// log-determinants from the Cholesky factors (no product of pivots that
// underflows for many variables). When S or Sigma is not positive definite
// F is NaN and the status is StatisticUndefined: the sign of an indefinite
// matrix's determinant is never dropped to make a number.
CheckedStatus MlDiscrepancy(const Matriz* s, const Matriz* sigma, double* f);

// The same for Sigma = LL' + diag(psi); NaN when R or Sigma is not positive
// definite.
double ComputeMlDiscrepancy(const Matriz* l, const Matriz* psi, const Matriz* r);

// Exploratory maximum likelihood: Newton steps on the log unique variances.
// A unique variance driven to .001 or below is a Heywood case: *loadingsOut
// becomes null and *fOut -1 (status Failed | Heywood); so does a matrix that
// is not positive definite (status Failed), and an m outside 1..p (Failed |
// InvalidInput). After 100 iterations without convergence the last loadings
// and F are returned with IterationLimit.
ExtractionStatus ExtractMaximumLikelihood(const Matriz* r, Matriz** loadingsOut, int m, double* fOut);

// Bartlett's sphericity statistic of a p x p matrix R from ln det R:
// -(n - 1 - (2p + 5)/6) ln det R.
double BartlettSphericityStatistic(double logDet, int p, int n);

// The statistic with ln det R from the Cholesky factor; -1 when R is not
// positive definite. The degrees of freedom are the caller's.
double ComputeBartlettSphericity(const Matriz* r, int n);

// Sign rules for one-column solutions; all three read the first column.
// A new column: -v when the absolute sum of the negative entries exceeds the
// sum of the positive ones (a tie keeps the signs), else a copy.
Matriz* ReflectLoadingColumn(const Matriz* v);
// In place: reflects the first column when max(v) <= |min(v)| (a tie
// reflects).
void ReflectIfMostlyNegative(Matriz* v);
// A new column: -v when v's congruence with the reference is negative,
// else v.
Matriz* AlignSignWithReference(const Matriz* v, const Matriz* reference);
