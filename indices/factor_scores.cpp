/*
 * Computes factor scores of the linear factor model and their reliabilities. The two EAP routines
 * form raw scores G and a posterior covariance M, either from the analysed matrix R with a guarded
 * Psi^-1 or from the model-implied Sigma. Both then pass G and M to one shared finisher, which
 * writes the scores, posterior SDs, reliabilities and bounds. Each public routine makes its result
 * before opening a MatrixScope, builds its temporaries inside that scope, and copies the finished
 * values into the result. Only the routines that invert Psi can raise kStatusHeywood.
 */
#include "indices/factor_scores.h"

#include <cmath>
#include <vector>

namespace {

// The i-th unique variance of Psi given as a p x p diagonal or a p x 1 column.
double UniqueVariance(const Matriz* psi, int i)
{
    // The column form is chosen by m_cols == 1; when p is 1, both branches read the same element.
    return psi->m_cols == 1 ? psi->m_elements[i][0] : psi->m_elements[i][i];
}

// Psi^-1 as a p x p diagonal, each variance raised to the floor first.
Matriz* GuardedInverseUniqueness(const Matriz* psi, int p, NumericalStatus* status)
{
    // Off-diagonal elements stay zero, so the result is the exact inverse of the floored diagonal.
    Matriz* inv = Matriz::Filled(p, p, 0.0);
    for (int i = 0; i < p; ++i) {
        double u = UniqueVariance(psi, i);
        // The negated test also catches NaN. Only a variance at or below zero, or NaN, sets
        // kStatusHeywood; a variance between 0 and the floor is raised without a flag.
        if (!(u > kUniqueVarianceFloor)) {
            if (!(u > 0.0) && status) *status |= kStatusHeywood;
            // For u = -0.2 this gives 1e-4, so the inverse element is 10000. When u is NaN,
            // std::max returns it unchanged, and the isfinite check that follows replaces it with
            // the floor.
            u = std::max(u, kUniqueVarianceFloor);
            if (!std::isfinite(u)) u = kUniqueVarianceFloor;
        }
        inv->m_elements[i][i] = 1.0 / u;
    }
    return inv;
}

// Column mean and divisor-N SD.
void ColumnMoments(const Matriz* g, int k, double* mean, double* sd)
{
    // With no rows, both the mean and the SD come out NaN.
    const int n = g->m_rows;
    double s = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i) s += g->m_elements[i][k];
    *mean = s / n;
    // The deviations are taken from the finished mean in a second pass rather than from running
    // sums.
    for (int i = 0; i < n; ++i) s2 += (g->m_elements[i][k] - *mean) * (g->m_elements[i][k] - *mean);
    *sd = std::sqrt(s2 / n);
}

// Writes the scores, posterior SDs, reliabilities and bounds from the raw
// EAP scores G and the posterior covariance M.
Matriz* FinishLinearScores(const Matriz* g, const Matriz* M, int scoreType, Matriz** psd, Matriz** reliabilities,
                           Matriz** lower, Matriz** upper)
{
    const int n = g->m_rows;
    const int m = g->m_cols;
    Matriz* scores = Matriz::Filled(n, m, 0.0);
    for (int k = 0; k < m; ++k) {
        // A zero or negative M_kk gives a posterior SD of 0. The reliability uses |M_kk|, so a
        // negative M_kk gives a reliability above 1. Example: M_kk = .36 gives SD .6 and
        // reliability .64.
        const double mkk = M->m_elements[k][k];
        double sd = mkk > 0.0 ? std::sqrt(mkk) : 0.0;
        double mean = 0.0, scale = 1.0;
        if (scoreType == 2) {
            double spread = 0.0;
            ColumnMoments(g, k, &mean, &spread);
            // T = 10 (G - mean) / SD(G) + 50: the posterior SD changes scale
            // with the score. A constant column has no T metric; it keeps
            // 10 times its factor-metric SD.
            scale = spread > 0.0 ? 10.0 / spread : 10.0;
        }
        // Example for T scores: SD(G) = .8 gives a scale of 12.5, so the posterior SD of .6
        // becomes 7.5 and the bounds lie 12.34 from the score. For other score types the scale
        // stays 1.
        sd *= scale;
        (*psd)->m_elements[k][0] = sd;
        (*reliabilities)->m_elements[k][0] = 1.0 - std::fabs(mkk);
        for (int i = 0; i < n; ++i) {
            const double x = g->m_elements[i][k];
            // The psd and reliabilities outputs must be at least m x 1, and the bounds and scores
            // at least N x m.
            const double s = scoreType == 2 ? (x - mean) * scale + 50.0 : x;
            scores->m_elements[i][k] = s;
            (*lower)->m_elements[i][k] = s - kNormal95Quantile * sd;
            (*upper)->m_elements[i][k] = s + kNormal95Quantile * sd;
        }
    }
    return scores;
}

// Sigma = L Phi L' + D Theta D with D = Psi^1/2 and a unit diagonal.
Matriz* ImpliedCorrelations(const Matriz* L, const Matriz* Phi, const Matriz* Psi, const Matriz* Theta)
{
    const int p = L->m_rows;
    Matriz* sigma = L->MultiplyBy(Phi)->MultiplyBy(L->Transpose());
    if (Theta)
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j) {
                // The diagonal is skipped here because the unit diagonal set below replaces it
                // anyway. A negative unique variance is clamped to 0, so that item adds no
                // residual covariance.
                if (i == j) continue;
                const double di = std::sqrt(std::max(0.0, UniqueVariance(Psi, i)));
                const double dj = std::sqrt(std::max(0.0, UniqueVariance(Psi, j)));
                sigma->m_elements[i][j] += di * Theta->m_elements[i][j] * dj;
            }
    // The unit diagonal replaces the communalities of L Phi L', whatever the values in Psi.
    for (int i = 0; i < p; ++i) sigma->m_elements[i][i] = 1.0;
    return sigma;
}

// M = Phi - Phi L' Sigma^-1 L Phi.
Matriz* ImpliedPosteriorCovariance(const Matriz* L, const Matriz* Phi, const Matriz* sigmaInverse)
{
    const Matriz* lphi = L->MultiplyBy(Phi);
    // (L Phi)' equals Phi L' only when Phi is symmetric, which the header formula assumes.
    return Phi->Subtract(lphi->Transpose()->MultiplyBy(sigmaInverse)->MultiplyBy(lphi));
}

// Copies the dimensions of from, so to must be at least as large.
void CopyInto(const Matriz* from, Matriz* to)
{
    for (int i = 0; i < from->m_rows; ++i)
        for (int j = 0; j < from->m_cols; ++j) to->m_elements[i][j] = from->m_elements[i][j];
}

}  // namespace

Matriz* ComputeCorrelationPreservingScores(const Matriz* X, const Matriz* L, const Matriz* Phi, int scoreType)
{
    const int n = X->m_rows;
    const int m = L->m_cols;
    Matriz* result = Matriz::Filled(n, m, 0.0);
    MatrixScope scope;
    const Matriz* z = X->Standardize();
    const Matriz* r = X->CorrelationMatrix();
    const Matriz* phiRoot = Phi->SymmetricSquareRoot();
    const Matriz* a = L->MultiplyBy(phiRoot);
    // inner = (A'RA)^-1/2, the factor that makes Z W reproduce Phi.
    const Matriz* inner = a->Transpose()->MultiplyBy(r)->MultiplyBy(a)->SymmetricSquareRoot()->Inverse();
    const Matriz* w = a->MultiplyBy(inner)->MultiplyBy(phiRoot);
    const Matriz* scores = z->MultiplyBy(w);
    for (int k = 0; k < m; ++k) {
        double mean = 0.0, sd = 1.0;
        // Unlike the shared finisher, this path uses the column SD directly, with no fallback when
        // it is zero.
        if (scoreType == 2) ColumnMoments(scores, k, &mean, &sd);
        for (int i = 0; i < n; ++i)
            result->m_elements[i][k] = scoreType == 2 ? 10.0 * (scores->m_elements[i][k] - mean) / sd + 50.0
                                                      : scores->m_elements[i][k];
    }
    return result;
}

Matriz* ComputeLinearEapScores(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* R,
                               const Matriz* Psi, int scoreType, Matriz** psd, Matriz** reliabilities,
                               Matriz** lower, Matriz** upper, NumericalStatus* status)
{
    Matriz* result = Matriz::Filled(X->m_rows, L->m_cols, 0.0);
    MatrixScope scope;
    const Matriz* z = X->Standardize();
    // G = Z R^-1 L Phi, formed as (Phi L' R^-1 Z')'.
    const Matriz* g =
        Phi->MultiplyBy(L->Transpose())->MultiplyBy(R->Inverse())->MultiplyBy(z->Transpose())->Transpose();
    // This is the only step that can set status. The Sigma-based path never floors Psi, so it
    // takes no status.
    const Matriz* psiInverse = GuardedInverseUniqueness(Psi, L->m_rows, status);
    const Matriz* M =
        Phi->Inverse()->Add(L->Transpose()->MultiplyBy(psiInverse)->MultiplyBy(L))->Inverse();
    // FinishLinearScores returns N x m, the same shape as result.
    CopyInto(FinishLinearScores(g, M, scoreType, psd, reliabilities, lower, upper), result);
    return result;
}

Matriz* ComputeLinearEapScoresImplied(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* Psi,
                                      const Matriz* Theta, int scoreType, Matriz** psd, Matriz** reliabilities,
                                      Matriz** lower, Matriz** upper)
{
    Matriz* result = Matriz::Filled(X->m_rows, L->m_cols, 0.0);
    MatrixScope scope;
    const Matriz* z = X->Standardize();
    const Matriz* sigmaInverse = ImpliedCorrelations(L, Phi, Psi, Theta)->Inverse();
    // Unlike the R path, G is multiplied left to right, with no transposes.
    const Matriz* g = z->MultiplyBy(sigmaInverse)->MultiplyBy(L)->MultiplyBy(Phi);
    const Matriz* M = ImpliedPosteriorCovariance(L, Phi, sigmaInverse);
    CopyInto(FinishLinearScores(g, M, scoreType, psd, reliabilities, lower, upper), result);
    return result;
}

Matriz* ComputeOrionReliabilities(const Matriz* L, const Matriz* Phi, const Matriz* Psi, NumericalStatus* status)
{
    const int m = L->m_cols;
    Matriz* result = Matriz::Filled(m, 1, 0.0);
    MatrixScope scope;
    const Matriz* psiInverse = GuardedInverseUniqueness(Psi, L->m_rows, status);
    const Matriz* M = Phi->Inverse()->Add(L->Transpose()->MultiplyBy(psiInverse)->MultiplyBy(L))->Inverse();
    // The reliability is 1 - M_kk without the absolute value that the EAP finisher applies.
    for (int k = 0; k < m; ++k) result->m_elements[k][0] = 1.0 - M->m_elements[k][k];
    return result;
}

Matriz* ComputeOrionReliabilitiesImplied(const Matriz* L, const Matriz* Phi, const Matriz* Psi,
                                         const Matriz* Theta)
{
    const int m = L->m_cols;
    Matriz* result = Matriz::Filled(m, 1, 0.0);
    MatrixScope scope;
    const Matriz* M = ImpliedPosteriorCovariance(L, Phi, ImpliedCorrelations(L, Phi, Psi, Theta)->Inverse());
    for (int k = 0; k < m; ++k) result->m_elements[k][0] = 1.0 - M->m_elements[k][k];
    return result;
}

Matriz* ComputeFactorReliabilities(const Matriz* C, const Matriz* L, NumericalStatus* status)
{
    const int p = L->m_rows;
    const int m = L->m_cols;
    Matriz* result = Matriz::Filled(m, 1, 0.0);
    MatrixScope scope;
    Matriz* u2 = Matriz::Filled(p, 1, 0.0);
    // The uniqueness is 1 minus the communality: C_ii = .64 gives .36, then floored and inverted
    // to 2.78.
    for (int i = 0; i < p; ++i) u2->m_elements[i][0] = 1.0 - C->m_elements[i][i];
    const Matriz* V =
        L->Transpose()->MultiplyBy(GuardedInverseUniqueness(u2, p, status))->MultiplyBy(L)->Inverse();
    // Example: V_kk = .25 gives 1 / 1.25 = .8. The max only acts when V_kk is below -1.
    for (int k = 0; k < m; ++k) result->m_elements[k][0] = std::max(0.0, 1.0 / (1.0 + V->m_elements[k][k]));
    return result;
}

Matriz* ComputeComponentReliabilities(const Matriz* R, const Matriz* W)
{
    const int p = R->m_cols;
    const int m = W->m_cols;
    Matriz* result = Matriz::Filled(m, 1, 0.0);
    // The factor p / (p - 1) is undefined for a single item, so all zeros are returned.
    if (p < 2) return result;
    std::vector<double> d(p);
    for (int i = 0; i < p; ++i) d[i] = std::sqrt(R->m_elements[i][i]);
    for (int k = 0; k < m; ++k) {
        double ww = 0.0, wrw = 0.0;
        for (int i = 0; i < p; ++i) {
            const double wi = W->m_elements[i][k];
            ww += wi * wi;
            // Dividing by d_i d_j turns R into correlations, so covariance and correlation input
            // give the same alpha.
            for (int j = 0; j < p; ++j) wrw += wi * R->m_elements[i][j] / (d[i] * d[j]) * W->m_elements[j][k];
        }
        // Example: p = 4, w'w = 1 and w'Rw = 2.5 give 4/3 (1 - .4) = .8.
        result->m_elements[k][0] = std::max(0.0, p / (p - 1.0) * (1.0 - ww / wrw));
    }
    return result;
}
