// Simulated data and small statistics shared by the ACV, robust chi-square
// and DWLS tests. Written independently of the code under test.
#pragma once

#include <cmath>
#include <vector>

#include "extraction/acv.h"
#include "matrix/matriz.h"

namespace acv_testing {

// A filled pair index of p variables.
inline Matriz* PairIndex(int p)
{
    Matriz* index = Matriz::Filled(p * (p - 1) / 2, 2, 0.0);
    FillCorrelationPairIndex(index);
    return index;
}

// n x p data of a factor model x = L f + e with standard normal f and e
// scaled to unit variance (uniquenesses 1 - sum of squared loadings). When
// skewed, each column is then passed through exp(x/2) to give a skewed,
// heavy-tailed variable with the same pattern of dependence.
inline Matriz* SimulateFactorData(int n, const std::vector<std::vector<double>>& loadings, bool skewed)
{
    const int p = static_cast<int>(loadings.size());
    const int m = static_cast<int>(loadings[0].size());
    Matriz* f = Matriz::RandomNormal(n, m);
    Matriz* e = Matriz::RandomNormal(n, p);
    Matriz* x = Matriz::Filled(n, p, 0.0);
    for (int r = 0; r < n; ++r)
        for (int v = 0; v < p; ++v) {
            double h = 0.0;
            double value = 0.0;
            for (int k = 0; k < m; ++k) {
                h += loadings[v][k] * loadings[v][k];
                value += loadings[v][k] * f->m_elements[r][k];
            }
            value += std::sqrt(1.0 - h) * e->m_elements[r][v];
            x->m_elements[r][v] = skewed ? std::exp(0.5 * value) : value;
        }
    return x;
}

// Pearson correlations with divisor n.
inline Matriz* SampleCorrelations(const Matriz* x)
{
    const int n = x->m_rows;
    const int p = x->m_cols;
    std::vector<double> mean(p, 0.0);
    for (int r = 0; r < n; ++r)
        for (int v = 0; v < p; ++v) mean[v] += x->m_elements[r][v] / n;
    Matriz* c = Matriz::Filled(p, p, 0.0);
    for (int r = 0; r < n; ++r)
        for (int a = 0; a < p; ++a)
            for (int b = 0; b < p; ++b)
                c->m_elements[a][b] += (x->m_elements[r][a] - mean[a]) * (x->m_elements[r][b] - mean[b]) / n;
    Matriz* r = Matriz::Filled(p, p, 0.0);
    for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b)
            r->m_elements[a][b] = c->m_elements[a][b] / std::sqrt(c->m_elements[a][a] * c->m_elements[b][b]);
    return r;
}

// The moment form of the Pearson ACV element of the pairs (i, j) and (k, l),
// mu(a, b, c, d) giving the fourth moments of the standardized variables.
template <typename Moments>
double MomentFormElement(const Moments& mu, const Matriz* r, int i, int j, int k, int l)
{
    const double rij = r->m_elements[j][i];
    const double rkl = r->m_elements[l][k];
    return mu(i, j, k, l) + 0.25 * rij * rkl * (mu(i, i, k, k) + mu(j, j, k, k) + mu(i, i, l, l) + mu(j, j, l, l)) -
           0.5 * rij * (mu(i, i, k, l) + mu(j, j, k, l)) - 0.5 * rkl * (mu(i, j, k, k) + mu(i, j, l, l));
}

// The ACV of correlations of normal variables with correlation matrix
// sigma, in the order of the pair index: the moment form with
// mu_abcd = s_ab s_cd + s_ac s_bd + s_ad s_bc.
inline Matriz* NormalTheoryAcv(const Matriz* sigma, const Matriz* index)
{
    double** s = sigma->m_elements;
    auto mu = [s](int a, int b, int c, int d) { return s[a][b] * s[c][d] + s[a][c] * s[b][d] + s[a][d] * s[b][c]; };
    const int q = index->m_rows;
    Matriz* acv = Matriz::Filled(q, q, 0.0);
    for (int e = 0; e < q; ++e)
        for (int f = 0; f < q; ++f)
            acv->m_elements[e][f] = MomentFormElement(mu, sigma, index->m_elements[e][0], index->m_elements[e][1],
                                                      index->m_elements[f][0], index->m_elements[f][1]);
    return acv;
}

}  // namespace acv_testing
