// Asymptotic covariance (ACV) of the p(p-1)/2 distinct correlations of a
// p x p matrix: N times the covariance of the sample correlations, so that
// element (k, l) estimates the covariance of sqrt(N) r_k and sqrt(N) r_l.
//
// The correlations are listed in the order of the pair index: a q x 2 matrix,
// q = p(p-1)/2, whose row k holds the 0-based variables (i, j), i < j, of the
// k-th correlation, for j = 1..p-1, i = 0..j-1: (0,1), (0,2), (1,2), (0,3),
// ... (the strictly lower triangle read row by row). Every estimator fills
// the caller's q x 2 index and returns a new registered q x q matrix whose
// rows and columns follow it.
#pragma once

class Matriz;

// Writes the pair order into the caller's q x 2 matrix.
void FillCorrelationPairIndex(Matriz* pairIndex);

// The row of the pair (min(a, b), max(a, b)) in a pair index, or -1 when no
// row holds it (a == b included). When several rows match, the last counts.
int FindCorrelationPair(const Matriz* pairIndex, int a, int b);

// From B bootstrap estimates of the p x p matrix: the covariance (divisor B)
// of their strictly lower triangles in pair order, times the sample size n
// of the data the samples were drawn from. dispersions[b] is sample b's
// analysed matrix; all must have the order of dispersions[0].
Matriz* EstimateAcvBootstrap(const Matriz* const* dispersions, int B, int n, Matriz** pairIndexOut);

// Pearson correlations without a normality assumption, from the fourth-order
// moments of the standardized N x p data. With z the column z scores
// (divisor-N standard deviations), each case's influence on r_ij is
//   psi_ij = z_i z_j - r_ij (z_i^2 + z_j^2) / 2,
// and ACV = (1/N) sum over cases of psi psi'. Expanded, element (ij, kl) is
//   mu_ijkl + r_ij r_kl (mu_iikk + mu_jjkk + mu_iill + mu_jjll) / 4
//           - r_ij (mu_iikl + mu_jjkl) / 2 - r_kl (mu_ijkk + mu_ijll) / 2,
// mu being the mean products of four z columns. The r come from R, the
// analysed matrix (possibly smoothed); when R holds covariances they are
// first turned into correlations, r_ij = R_ij / sqrt(R_ii R_jj), since the
// formula is that of correlations. A constant variable has z = 0 and gives
// zero rows.
Matriz* EstimateAcvPearson(const Matriz* data, const Matriz* R, Matriz** pairIndexOut);
