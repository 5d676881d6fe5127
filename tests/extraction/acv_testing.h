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

}  // namespace acv_testing
