#include "extraction/random_correlations.h"

#include <algorithm>
#include <cmath>

#include "matrix/cross_products.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

// One random data set's working storage.
struct RandomCorrelations::Workspace {
    Workspace(int n, int p, int stride, bool permutation)
        : cross(static_cast<size_t>(p) * p), x(static_cast<size_t>(n) * stride, 0.0)
    {
        if (!permutation) {
            column.resize(n);
            return;
        }
        keys.resize(static_cast<size_t>(n) * p);
        order.resize(n);
        buffer.resize(n);
    }
    std::vector<double> cross;   // Z'Z, upper triangle, row by row
    std::vector<double> x;       // the data set, row by row (stride apart, the padding 0)
    std::vector<double> column;  // one column of normal draws
    std::vector<uint16_t> keys;
    std::vector<int> order;
    std::vector<int> buffer;
};

RandomCorrelations::RandomCorrelations(const Matriz* data, int n, int p, bool permutation)
    : m_n(permutation ? data->m_rows : n),
      m_p(p),
      m_stride((p + kCrossProductColumnBlock - 1) / kCrossProductColumnBlock * kCrossProductColumnBlock),
      m_permutation(permutation)
{
    if (!permutation) return;
    m_z.resize(static_cast<size_t>(m_n) * p);
    MatrixScope scope;
    const Matriz* z = data->Standardize();
    for (int j = 0; j < p; ++j)
        for (int i = 0; i < m_n; ++i) m_z[Index(i, j)] = z->m_elements[i][j];
}

void RandomCorrelations::Next(Matriz* c) const
{
    Workspace w(m_n, m_p, m_stride, m_permutation);
    if (m_permutation)
        Permute(w);
    else
        DrawNormal(w);
    // Z'Z by the blocked kernel, each element summed over the cases in
    // increasing order as the library's product sums it.
    AccumulateCrossProducts(w.x.data(), m_n, m_stride, m_p, w.cross.data(), m_p);
    const double n = m_n;
    for (int k = 0; k < m_p; ++k) {
        const double* cross = &w.cross[static_cast<size_t>(k) * m_p];
        for (int j = k + 1; j < m_p; ++j) c->m_elements[j][k] = c->m_elements[k][j] = cross[j] / n;
        // A column with a positive standard deviation has a unit diagonal
        // exactly; a constant one keeps its not-a-number entries.
        c->m_elements[k][k] = std::isfinite(cross[k] / n) ? 1.0 : cross[k] / n;
    }
    TakeMatrixProgressStep();
}

void RandomCorrelations::Permute(Workspace& w) const
{
    for (int i = 0; i < m_n; ++i)
        for (int j = 0; j < m_p; ++j) w.keys[Index(i, j)] = static_cast<uint16_t>(DrawRandom());
    for (int j = 0; j < m_p; ++j) {
        OrderByDraws(&w.keys[Index(0, j)], m_n, w.order, w.buffer);
        const double* z = &m_z[Index(0, j)];
        for (int k = 0; k < m_n; ++k) w.x[static_cast<size_t>(k) * m_stride + j] = z[w.order[k]];
    }
}

void RandomCorrelations::DrawNormal(Workspace& w) const
{
    double* x = w.column.data();
    for (int j = 0; j < m_p; ++j) {
        DrawStandardNormals(x, m_n);
        double sum = 0.0;
        for (int i = 0; i < m_n; ++i) sum += x[i];
        const double mean = sum / m_n;
        double squares = 0.0;
        for (int i = 0; i < m_n; ++i) squares += (x[i] - mean) * (x[i] - mean);
        const double sd = std::sqrt(squares / m_n);
        for (int i = 0; i < m_n; ++i) w.x[static_cast<size_t>(i) * m_stride + j] = (x[i] - mean) / sd;
    }
}
