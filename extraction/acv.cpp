#include "extraction/acv.h"

#include <cassert>
#include <cmath>
#include <vector>

#include "matrix/matriz.h"

namespace {

int PairCount(int p) { return p * (p - 1) / 2; }

// Adds (1/n) sum over rows of x_r x_r' into the symmetric q x q result, x
// being the n x q rows in `rows`: one pass of rank-one updates on the upper
// triangle (O(n q^2 / 2)), then mirrored. This is the one product of the
// influence-value forms.
void AccumulateCrossProducts(const std::vector<double>& rows, int n, int q, Matriz* result)
{
    double** out = result->m_elements;
    for (int r = 0; r < n; ++r) {
        const double* x = rows.data() + static_cast<size_t>(r) * q;
        for (int k = 0; k < q; ++k) {
            const double xk = x[k];
            if (xk == 0.0) continue;
            double* row = out[k];
            for (int l = k; l < q; ++l) row[l] += xk * x[l];
        }
        TakeMatrixProgressStep(static_cast<uint64_t>(q) * q / 2 / 1002);
    }
    for (int k = 0; k < q; ++k) {
        for (int l = k; l < q; ++l) out[k][l] /= n;
        for (int l = 0; l < k; ++l) out[k][l] = out[l][k];
    }
}

}  // namespace

void FillCorrelationPairIndex(Matriz* pairIndex)
{
    int k = 0;
    for (int j = 1; k < pairIndex->m_rows; ++j)
        for (int i = 0; i < j && k < pairIndex->m_rows; ++i, ++k) {
            pairIndex->m_elements[k][0] = i;
            pairIndex->m_elements[k][1] = j;
        }
}

int FindCorrelationPair(const Matriz* pairIndex, int a, int b)
{
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    int found = -1;
    for (int k = 0; k < pairIndex->m_rows; ++k)
        if (pairIndex->m_elements[k][0] == lo && pairIndex->m_elements[k][1] == hi) found = k;
    return found;
}

Matriz* EstimateAcvBootstrap(const Matriz* const* dispersions, int B, int n, Matriz** pairIndexOut)
{
    assert(B > 0 && dispersions[0] != nullptr);
    const int p = dispersions[0]->m_cols;
    const int q = PairCount(p);
    Matriz* acv = Matriz::Filled(q, q, 0.0);
    assert((*pairIndexOut)->m_rows == q && (*pairIndexOut)->m_cols == 2);
    FillCorrelationPairIndex(*pairIndexOut);

    // Deviations from the mean over samples, then their cross products. The
    // values are first taken relative to sample 0 (the covariance does not
    // change), so that identical samples give exactly zero.
    std::vector<double> s(static_cast<size_t>(B) * q);
    std::vector<double> mean(q, 0.0);
    const Matriz* first = dispersions[0];
    for (int b = 0; b < B; ++b) {
        const Matriz* r = dispersions[b];
        assert(r->m_rows == p && r->m_cols == p);
        double* row = s.data() + static_cast<size_t>(b) * q;
        for (int j = 1, k = 0; j < p; ++j)
            for (int i = 0; i < j; ++i, ++k) {
                row[k] = r->m_elements[j][i] - first->m_elements[j][i];
                mean[k] += row[k];
            }
    }
    for (double& v : mean) v /= B;
    for (int b = 0; b < B; ++b)
        for (int k = 0; k < q; ++k) s[static_cast<size_t>(b) * q + k] -= mean[k];
    AccumulateCrossProducts(s, B, q, acv);
    for (int k = 0; k < q; ++k)
        for (int l = 0; l < q; ++l) acv->m_elements[k][l] *= n;
    return acv;
}

Matriz* EstimateAcvPearson(const Matriz* data, const Matriz* R, Matriz** pairIndexOut)
{
    const int p = R->m_cols;
    const int n = data->m_rows;
    const int q = PairCount(p);
    assert(data->m_cols == p && R->m_rows == p && n > 0);
    Matriz* acv = Matriz::Filled(q, q, 0.0);
    assert((*pairIndexOut)->m_rows == q && (*pairIndexOut)->m_cols == 2);
    FillCorrelationPairIndex(*pairIndexOut);

    // z scores with divisor-n standard deviations, stored column-major.
    std::vector<double> z(static_cast<size_t>(n) * p);
    for (int v = 0; v < p; ++v) {
        double mean = 0.0;
        for (int r = 0; r < n; ++r) mean += data->m_elements[r][v];
        mean /= n;
        double ss = 0.0;
        for (int r = 0; r < n; ++r) {
            const double d = data->m_elements[r][v] - mean;
            ss += d * d;
        }
        const double sd = std::sqrt(ss / n);
        double* col = z.data() + static_cast<size_t>(v) * n;
        for (int r = 0; r < n; ++r) col[r] = sd > 0.0 ? (data->m_elements[r][v] - mean) / sd : 0.0;
    }

    std::vector<double> rho(q);
    for (int j = 1, k = 0; j < p; ++j)
        for (int i = 0; i < j; ++i, ++k) {
            const double scale = std::sqrt(R->m_elements[i][i] * R->m_elements[j][j]);
            rho[k] = R->m_elements[j][i] / scale;
        }

    std::vector<double> psi(static_cast<size_t>(n) * q);
    for (int r = 0; r < n; ++r) {
        double* row = psi.data() + static_cast<size_t>(r) * q;
        for (int j = 1, k = 0; j < p; ++j) {
            const double zj = z[static_cast<size_t>(j) * n + r];
            for (int i = 0; i < j; ++i, ++k) {
                const double zi = z[static_cast<size_t>(i) * n + r];
                row[k] = zi * zj - 0.5 * rho[k] * (zi * zi + zj * zj);
            }
        }
    }
    AccumulateCrossProducts(psi, n, q, acv);
    return acv;
}
