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

#include <memory>

#include "matrix/matriz.h"

// An ACV estimate kept in the form it is computed from: the ACV is the mean
// cross product (1/R) sum over r of x_r x_r' of R vectors of q centred
// influence values (one per case, or per bootstrap sample), times a factor.
// A run that reads only the variances builds the diagonal, O(R q); the whole
// matrix, O(R q^2 / 2) time and q^2 doubles, only when a reader needs it.
class AcvEstimate {
public:
    virtual ~AcvEstimate() = default;
    int PairCount() const { return m_pairs; }
    // The diagonal as a new q x 1 matrix: each element the same bits as the
    // diagonal of Whole().
    Matriz* Variances() const;
    // The whole q x q matrix, new. Bands of its rows are formed on the
    // replicate threads; every element sums its products over the rows in
    // order, so the result does not depend on the number of threads.
    Matriz* Whole() const;

protected:
    AcvEstimate(int rows, int pairs, int factor, bool analytic)
        : m_rows(rows), m_pairs(pairs), m_factor(factor), m_analytic(analytic)
    {
    }
    // Writes the influence values of pairs first .. last - 1 of row r into
    // out[0 .. last - first - 1].
    virtual void Fill(int r, int first, int last, double* out) const = 0;

private:
    int m_rows = 0;
    int m_pairs = 0;
    int m_factor = 0;  // 0: none (the analytic estimates)
    bool m_analytic = false;  // shows its progress as an analytic estimate
};

// The estimators below in this form; the Estimate functions are
// Prepare(...)->Whole(). The estimates keep what they need of their inputs.
std::unique_ptr<AcvEstimate> PrepareAcvBootstrap(const Matriz* const* dispersions, int B, int n);
std::unique_ptr<AcvEstimate> PrepareAcvPearson(const Matriz* data, const Matriz* R);
// Null where EstimateAcvPolychoric returns null.
std::unique_ptr<AcvEstimate> PrepareAcvPolychoric(const Matriz* data, const Matriz* R, const Matriz* thresholds,
                                                  const Matriz* maxima, const Matriz* minima,
                                                  int* zeroCellsOut = nullptr);

// Element k of the diagonal of an ACV given whole (q x q) or as its
// diagonal (q x 1), for the readers that need the variances only.
inline double AcvVariance(const Matriz* acv, int k)
{
    return acv->m_cols == 1 ? acv->m_elements[k][0] : acv->m_elements[k][k];
}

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

// Influence table (K x K) of one polychoric correlation rho between a
// variable with inner thresholds alpha (K - 1 entries, as a row or column)
// and one with thresholds beta: delta(a, b) is the first-order change of the
// two-step estimate (thresholds from the margins, then rho by maximum
// likelihood) per unit of proportion in cell (a, b), up to a constant:
//   delta(a, b) = w(a, b) - sum_t Lalpha[t][a] c_t - sum_t Lbeta[t][b] d_t.
// With the cell probabilities pi and their derivatives pi' in rho of the
// bivariate normal over the bounds (-100, alpha, 5) x (-100, beta, 5),
// I = sum pi'^2 / pi and w = pi' / (pi I) is the score term; c_t and d_t are
// the information-scaled cross terms of rho with the thresholds,
// (1/I) sum pi'/pi dpi/dalpha_t; Lalpha = (Q' P^-1 Q)^-1 Q' P^-1 maps the
// category proportions to the thresholds. The threshold terms are
// subtracted: linearising the likelihood equation of rho at estimated
// thresholds gives rho^ - rho = w'(p - pi) - c'(alpha^ - alpha) - ... .
//
// A cell (or category) of probability zero carries no information and no
// influence; such cells are skipped and counted in *zeroCellsOut when given.
Matriz* ComputePolychoricInfluence(const Matriz* alpha, const Matriz* beta, double rho, int* zeroCellsOut = nullptr);

// The score term w alone (K x K).
Matriz* ComputeRhoScoreTerms(const Matriz* alpha, const Matriz* beta, double rho);

// Polychoric correlations from the N x p category codes: the covariance
// (divisor N) of every case's influence values delta_e(x_i, x_j) over the
// pairs e = (i, j), which equals
//   sum over a, b, c, d of delta_e(a, b) (P_abcd - P_ab P_cd) delta_e2(c, d)
// with the four-way and two-way proportions of the data. thresholds is
// p x (K - 1), row i holding variable i's inner thresholds over the common
// range of codes; the codes are counted from the smallest of the minima, so
// that a variable whose own range is narrower keeps the thresholds'
// numbering. Null when a maximum or a code lies beyond the K categories of
// the thresholds, or a code is not an integer.
// *zeroCellsOut, when given, receives the number of cells of zero
// probability skipped over all pairs.
Matriz* EstimateAcvPolychoric(const Matriz* data, const Matriz* R, const Matriz* thresholds, const Matriz* maxima,
                              const Matriz* minima, Matriz** pairIndexOut, int* zeroCellsOut = nullptr);
