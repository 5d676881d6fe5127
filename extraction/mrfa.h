// Minimum-rank factor analysis and the greatest lower bound to reliability.
//
// MRFA chooses communalities h (the diagonal that replaces the diagonal of
// R) so that the p - m smallest eigenvalues of R_h, R with diagonal h, sum to
// as little as possible while R_h stays positive semidefinite; the m factors
// are the principal axes of R_h. With m = 0 the search minimises the total
// common variance trace(R_h), whose complement is the greatest lower bound.
#pragma once

#include "extraction/extraction.h"

class Matriz;

// Minimum-trace step on the weighted matrix Q from a random start: a new p x 1
// column of communalities on Q's scale; every entry -1 when the final
// communalities leave Q0 + diag(h) with an eigenvalue below -tol/10. After
// more than 1000 iterations null, unless the trace has settled (its last
// decrease at most tol) with Q0 + diag(h) still below -tol/10: then h raised
// by that smallest eigenvalue, which leaves Q0 + diag(h) positive
// semidefinite.
Matriz* UpdateMrfaCommunalities(const Matriz* q, double tol);

// The inner step of the search; UpdateMrfaCommunalities unless a test
// replaces it to make attempts fail on purpose.
using MrfaInnerStep = Matriz* (*)(const Matriz* q, double tol);

// Multi-start communality search. Each start draws random communalities and
// alternates the weighted inner step with eigen analyses of R_h; a start
// exhausts its attempts after 100 failed ones and is then skipped. Returns
// the smallest objective over the starts that converged (the earlier start
// on a tie) with its communalities in *communalitiesOut; -1 and a null
// pointer when no start converged. *failedStartsOut, when given, receives
// the number of starts that exhausted their attempts.
double SearchMrfaCommunalities(const Matriz* r, int m, int starts, double tolOuter, double tolInner,
                               Matriz** communalitiesOut, int* failedStartsOut = nullptr,
                               MrfaInnerStep innerStep = UpdateMrfaCommunalities);

// The choice among equal optima. When the minimum of the m-factor problem
// is zero, every h that leaves R_h positive semidefinite with rank at most m
// reaches it (with m = p - 1, every h that makes R_h singular), and which of
// them a search returns depends on its start. Of those, the one of least
// common variance is taken: the communalities of the greatest lower bound
// (the search with m = 0, `starts` starts and the tolerances given), which
// have the least trace of all that keep R_h positive semidefinite, when
// their own m-factor objective u is zero too: at most `zeroShare` of their
// common variance. That objective is the test of a zero minimum; a search's
// own objective is not, for near zero a search slows down and stops short
// of it wherever its tolerance lets it. Nor may u exceed the search's
// objective *objective by more than the slack: u at most the larger of
// *objective and `slackShare` of the GLB's common variance. The GLB
// communalities then replace *communalities (p x 1, the caller's) and
// *objective, and *replacedOut, when given, is set. Otherwise the search's
// communalities stay: when u is above zero the GLB is no optimum, as
// wherever the minimum-rank solution is unique (status Ok); when the GLB
// search failed and the minimum may be zero (m = p - 1, or the search's
// objective at most `zeroShare` of its common variance, which shows a
// minimum as low, though a higher one would not show the minimum above
// zero) they are one optimum among many (NumericalIssue). SomeStartsFailed
// tells that starts of a GLB search that decided the result failed. The GLB
// search draws its starts from a stream of its own, the same at every call,
// and leaves the calling thread's generator as it found it.
ExtractionStatus LeastCommonVarianceOptimum(const Matriz* r, int m, int starts, double tolOuter, double tolInner,
                                            double zeroShare, double slackShare, Matriz* communalities,
                                            double* objective, bool* replacedOut = nullptr,
                                            MrfaInnerStep innerStep = UpdateMrfaCommunalities);

// MRFA loadings (p x m), the reproduced matrix LL' with the communalities on
// its diagonal (p x p) and the objective, the unexplained common variance.
// The fit depends on R alone: the starts are drawn from a stream of their
// own, the same at every call, and the calling thread's generator is left
// as it was. Where the minimum is zero (with p - 1 factors for every R), the
// optimum of least common variance is taken (LeastCommonVarianceOptimum,
// with the starts given, the GLB's tolerances, the search's outer tolerance
// as the share that counts as zero and, as the slack, that share in the
// normal form and the GLB's outer tolerance in the fast one); elsewhere the
// best of several starts is polished with tolerances 1000 times tighter, so
// that the fit is the optimum rather than wherever a start's tolerance left
// it (a fit of one start stays a quick local fit). With m at Ledermann's
// bound or above, where the objective has several local minima, the best
// start first hops: four descents per start from its communalities averaged
// with random ones, then one per variable with that variable's communality
// moved to its upper bound (or, resting there, halved), the lowest taken. On
// failure both pointers become null and the objective -1 (InvalidInput when
// m is not in 1..p - 1). ExtractMrfaFast uses tolerances 100 times looser
// for the simulation loops, and neither polish nor hops nor moves.
ExtractionStatus ExtractMrfa(const Matriz* r, int m, int starts, Matriz** loadingsOut, Matriz** reproducedOut,
                             double* objectiveOut);
ExtractionStatus ExtractMrfaFast(const Matriz* r, int m, int starts, Matriz** loadingsOut,
                                 Matriz** reproducedOut, double* objectiveOut);

// The moves that follow the hops of ExtractMrfa at Ledermann's bound: for
// each variable in turn, a descent (at ExtractMrfa's tolerances, drawing from
// the calling thread's generator) from the communalities h (p x 1, the
// caller's) with that variable's communality moved to its upper bound R_ii
// or, resting there, halved. A descent that ends below `objective`, the
// objective of h, replaces h, and the next starts from there. Returns the
// objective of h.
double MoveEachMrfaCommunality(const Matriz* r, int m, Matriz* h, double objective);

// R with the communalities of the greatest lower bound on its diagonal
// (p x p) and the objective, their sum, from starts drawn as ExtractMrfa
// draws them. On failure a null pointer and -1.
ExtractionStatus ComputeGreatestLowerBound(const Matriz* r, Matriz** commonVarianceOut, double* objectiveOut);
