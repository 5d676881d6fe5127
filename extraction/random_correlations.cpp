#include "extraction/random_correlations.h"

#include <algorithm>
#include <cmath>

#include "matrix/cross_products.h"
#include "matrix/matriz.h"
#include "matrix/random.h"

RandomCorrelations::RandomCorrelations(const Matriz* data, int n, int p, bool permutation)
    : m_n(permutation ? data->m_rows : n),
      m_p(p),
      m_stride((p + kCrossProductColumnBlock - 1) / kCrossProductColumnBlock * kCrossProductColumnBlock),
      m_permutation(permutation),
      m_cross(static_cast<size_t>(p) * p),
      m_x(static_cast<size_t>(m_n) * m_stride, 0.0)
{
    if (!permutation) {
        m_column.resize(m_n);
        return;
    }
    m_z.resize(static_cast<size_t>(m_n) * p);
    m_keys.resize(m_z.size());
    m_order.resize(m_n);
    m_buffer.resize(m_n);
    MatrixScope scope;
    const Matriz* z = data->Standardize();
    for (int j = 0; j < p; ++j)
        for (int i = 0; i < m_n; ++i) m_z[Index(i, j)] = z->m_elements[i][j];
}

void RandomCorrelations::Next(Matriz* c)
{
    if (m_permutation)
        Permute();
    else
        DrawNormal();
    // Z'Z by the blocked kernel, each element summed over the cases in
    // increasing order as the library's product sums it.
    std::fill(m_cross.begin(), m_cross.end(), 0.0);
    AccumulateCrossProducts(m_x.data(), m_n, m_stride, m_p, m_cross.data(), m_p);
    const double n = m_n;
    for (int k = 0; k < m_p; ++k) {
        const double* cross = &m_cross[static_cast<size_t>(k) * m_p];
        for (int j = k + 1; j < m_p; ++j) c->m_elements[j][k] = c->m_elements[k][j] = cross[j] / n;
        // A column with a positive standard deviation has a unit diagonal
        // exactly; a constant one keeps its not-a-number entries.
        c->m_elements[k][k] = std::isfinite(cross[k] / n) ? 1.0 : cross[k] / n;
    }
    TakeMatrixProgressStep();
}

void RandomCorrelations::Permute()
{
    for (int i = 0; i < m_n; ++i)
        for (int j = 0; j < m_p; ++j) m_keys[Index(i, j)] = static_cast<uint16_t>(DrawRandom());
    for (int j = 0; j < m_p; ++j) {
        OrderByDraws(&m_keys[Index(0, j)], m_n, m_order, m_buffer);
        const double* z = &m_z[Index(0, j)];
        for (int k = 0; k < m_n; ++k) m_x[static_cast<size_t>(k) * m_stride + j] = z[m_order[k]];
    }
}

void RandomCorrelations::DrawNormal()
{
    double* x = m_column.data();
    for (int j = 0; j < m_p; ++j) {
        DrawStandardNormals(x, m_n);
        double sum = 0.0;
        for (int i = 0; i < m_n; ++i) sum += x[i];
        const double mean = sum / m_n;
        double squares = 0.0;
        for (int i = 0; i < m_n; ++i) squares += (x[i] - mean) * (x[i] - mean);
        const double sd = std::sqrt(squares / m_n);
        for (int i = 0; i < m_n; ++i) m_x[static_cast<size_t>(i) * m_stride + j] = (x[i] - mean) / sd;
    }
}
