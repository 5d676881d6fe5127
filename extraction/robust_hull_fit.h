// Robust goodness-of-fit values of the Hull method, from the asymptotic
// covariance (ACV) of the correlations: the robust CFI and RMSEA of an
// m-factor solution fitted by ULS, ML or DWLS, and the robust RMSEA of the
// null model. The robust statistic T_r and its degrees of freedom df_r come
// from the robust chi-square corrections; df_r is written to *dfOut, and the
// Hull method stores it as the row's degrees of freedom.
#pragma once

class Matriz;

// Robust CFIs, bounded as the normal-theory ones; capped at 1 (ULS, ML) and
// .999 (DWLS).
double ComputeHullRobustCfiUls(const Matriz* loadings, const Matriz* R, double N, const Matriz* acv,
                               const Matriz* pairIndex, double p, double m, int* dfOut, int robustKind);
double ComputeHullRobustCfiMl(const Matriz* loadings, const Matriz* R, const Matriz* L, const Matriz* acv,
                              const Matriz* pairIndex, double N, double p, double m, int* dfOut, int robustKind);
double ComputeHullRobustCfiDwls(const Matriz* loadings, const Matriz* R, double N, const Matriz* acv,
                                const Matriz* pairIndex, double p, double m, int* dfOut, int robustKind);

// Robust RMSEAs: sqrt(max(0, T_r/Q - df_r/Q) / df_r), a value below 0 as 0.
double ComputeHullRobustRmseaUls(const Matriz* loadings, const Matriz* R, double N, const Matriz* acv,
                                 const Matriz* pairIndex, double p, double m, int* dfOut, int robustKind);
double ComputeHullRobustRmseaMl(const Matriz* loadings, const Matriz* R, const Matriz* L, const Matriz* acv,
                                const Matriz* pairIndex, double N, double p, double m, int* dfOut, int robustKind);
double ComputeHullRobustRmseaDwls(const Matriz* loadings, const Matriz* R, double N, const Matriz* acv,
                                  const Matriz* pairIndex, double p, double m, int* dfOut, int robustKind);

// Robust RMSEA of the null model from T = Q F with the traces t1 = tr(ACV),
// t2 = tr(ACV ACV): kind 0 r = d T / t1; kind 1 r = T t1 / t2 with
// floor(t1^2 / t2) degrees of freedom; otherwise r = d - sqrt(d/t2) t1 +
// sqrt(d/t2) T. RMSEA = sqrt(max(0, r/Q - df/Q) / df): a misfit below its
// degrees of freedom gives 0, never the square root of a negative number.
// The ULS form (for RULS) and the other (for RML and DWLS) are the same.
double ComputeNullRobustRmseaUls(const Matriz* acv, double N, double p, double m, double F, int* dfOut,
                                 int robustKind);
double ComputeNullRobustRmsea(const Matriz* acv, double N, double p, double m, double F, int* dfOut,
                              int robustKind);

// The DWLS statistic Q sum_(i<j) (R_ij - (ΛΛ')_ij)^2 / h_ij over the pairs
// whose ACV variance h_ij is positive (loadings null: the null model, R
// itself), and the DWLS weight, the inverse of the diagonal of the ACV. The
// statistic reads the variances only: the ACV may be given as its diagonal
// (q x 1).
double DwlsStatistic(const Matriz* R, const Matriz* loadings, const Matriz* acv, const Matriz* pairIndex, double N);
Matriz* DwlsWeight(const Matriz* acv);
