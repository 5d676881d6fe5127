// Robust corrections of a chi-square statistic of a factor model fitted to
// correlations, from the ACV matrix of the correlations (acv.h), and the
// structural matrices they are fed with. All matrices over correlations
// follow the pair order of the ACV's pair index.
#pragma once

class Matriz;

// Codes of the robust correction held by the analysis state. The correction
// routines treat every code other than 0 and 1 as scaled-and-shifted;
// DURAMIX is computed elsewhere.
enum RobustChiSquareKind : int {
    kRobustMeanScaled = 0,
    kRobustMeanVarianceAdjusted = 1,
    kRobustScaledShifted = 2,
    kRobustDuramix = 3,
};

// Delta, q x pm: minus the derivatives of the reproduced correlations
// r_ij = sum_k l_ik l_jk with respect to vec(L) (columns of L stacked): for
// the pair (i, j) of row r, Delta[r][k p + i] = -l_jk and
// Delta[r][k p + j] = -l_ik.
Matriz* BuildCorrelationJacobian(const Matriz* L, const Matriz* pairIndex);

// D_p, p^2 x p(p+1)/2, with vec(A) = D_p vech(A) for symmetric A; vech reads
// the lower triangle column by column: (0,0), (1,0), ..., (p-1,0), (1,1), ...
Matriz* BuildDuplicationMatrix(int p);

// S, q x p(p+1)/2, zero-one: S v lists the off-diagonal elements of a vech
// vector in pair order, and S M S' is the block of M for the correlations.
Matriz* BuildOffDiagonalSelector(int p);

// The normal-theory weight of the correlations for the robust corrections of
// ML: W = 1/2 S D'(Sigma^-1 kron Sigma^-1) D S', built element by element:
// for the pairs (b, a) and (d, c), with V = Sigma^-1,
//   W = V_ac V_bd + V_ad V_bc.
// The factor 1/2 makes W the inverse of the normal-theory covariance of the
// sample covariances, so that tr(U Gamma) equals the degrees of freedom for
// normal data under a true model; without it every mean-scaled statistic
// would come out halved. The p^2 x p^2 Kronecker product is never formed.
Matriz* BuildNormalTheoryWeight(const Matriz* sigma, const Matriz* pairIndex);

// With U = W - W Delta (Delta' W Delta)^+ Delta' W (generalised inverse by
// the sweep) and A = U acv: t1 = tr(A) is clamped into the .00005 and .99995
// quantiles of chi-square(df); t2 = tr(A A) is replaced by 2 t1 when it
// exceeds 2 df or is not positive. Then
//   kind 0: df T / t1, with df;
//   kind 1: T t1 / t2, with floor(t1^2 / t2) (at least 1, and not lowered
//           by rounding when t1^2 / t2 is an integer);
//   other:  df - sqrt(df / t2) t1 + sqrt(df / t2) T, with df.
// The corrected statistic is returned, its degrees of freedom go to *dfOut
// and its upper-tail probability to *pOut. With df < 1 there is nothing to
// correct: T is returned with df and a probability that is not a number.
// *exactDfOut, when given, receives the degrees of freedom before any
// rounding: t1^2 / t2 for kind 1, df otherwise; a caller that must not
// report a chi-square on a made-up degree of freedom checks it (below 1,
// the floor is 0).
double ComputeRobustChiSquare(const Matriz* W, const Matriz* Delta, const Matriz* acv, double T, int df,
                              int* dfOut, double* pOut, int kind, double* exactDfOut = nullptr);

// The same with W the identity of order p(p-1)/2 (unweighted estimation).
double ComputeRobustChiSquareUnweighted(int p, const Matriz* Delta, const Matriz* acv, double T, int df,
                                        int* dfOut, double* pOut, int kind, double* exactDfOut = nullptr);

// The same with W = BuildNormalTheoryWeight(sigma, pairIndex), never formed:
// W is applied column by column as V G V (V = Sigma^-1), 2 p^3 per column
// instead of the q^3 of the product W acv.
double ComputeRobustChiSquareNormalTheory(const Matriz* sigma, const Matriz* pairIndex, const Matriz* Delta,
                                          const Matriz* acv, double T, int df, int* dfOut, double* pOut, int kind,
                                          double* exactDfOut = nullptr);

// The same for an estimator that is not the least-squares fit of its model
// (the mild-restricted confirmatory estimate): with A, q x q, the
// derivatives of the residual correlations (sample minus fitted, pair order)
// with respect to the sample correlations, T / (N - 1) is to first order
// e'A'A e for the sampling error e, and U = A'A takes the place of the
// projection. For a least-squares fit A is that projection, U = A.
double ComputeRobustChiSquareOfResiduals(const Matriz* residualMap, const Matriz* acv, double T, int df, int* dfOut,
                                         double* pOut, int kind, double* exactDfOut = nullptr);
