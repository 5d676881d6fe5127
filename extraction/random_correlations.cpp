#include "extraction/random_correlations.h"

#include <algorithm>
#include <cmath>

#include "matrix/matriz.h"
#include "matrix/random.h"

RandomCorrelations::RandomCorrelations(const Matriz* data, int n, int p, bool permutation)
    : m_n(n), m_p(p), m_permutation(permutation), m_cross(static_cast<size_t>(p) * p)
{
    if (!permutation) {
        m_x.resize(static_cast<size_t>(n) * p);
        m_column.resize(n);
        return;
    }
    m_n = data->m_rows;
    m_x.resize(static_cast<size_t>(m_n) * p);
    m_z.resize(m_x.size());
    m_keys.resize(m_x.size());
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
    // Z'Z is accumulated case by case, so that each element sums over the
    // cases in increasing order as the library's product does, while the
    // inner loop runs over variables without a dependency between them.
    std::fill(m_cross.begin(), m_cross.end(), 0.0);
    for (int i = 0; i < m_n; ++i) {
        const double* row = &m_x[static_cast<size_t>(i) * m_p];
        for (int j = 0; j < m_p; ++j) {
            const double xj = row[j];
            double* cross = &m_cross[static_cast<size_t>(j) * m_p];
            for (int k = 0; k <= j; ++k) cross[k] += xj * row[k];
        }
    }
    const double n = m_n;
    for (int j = 0; j < m_p; ++j) {
        const double* cross = &m_cross[static_cast<size_t>(j) * m_p];
        for (int k = 0; k < j; ++k) c->m_elements[j][k] = c->m_elements[k][j] = cross[k] / n;
        // A column with a positive standard deviation has a unit diagonal
        // exactly; a constant one keeps its not-a-number entries.
        c->m_elements[j][j] = std::isfinite(cross[j] / n) ? 1.0 : cross[j] / n;
    }
    TakeMatrixProgressStep();
}

void RandomCorrelations::Permute()
{
    for (int i = 0; i < m_n; ++i)
        for (int j = 0; j < m_p; ++j) m_keys[Index(i, j)] = static_cast<uint16_t>(DrawRandom());
    for (int j = 0; j < m_p; ++j) {
        const uint16_t* keys = &m_keys[Index(0, j)];
        for (int i = 0; i < m_n; ++i) m_buffer[i] = i;
        // The 15-bit keys in two stable counting passes, least significant
        // byte first, so equal keys stay in row order.
        for (int shift : {0, 8}) {
            int counts[257] = {};
            for (int i = 0; i < m_n; ++i) ++counts[((keys[m_buffer[i]] >> shift) & 0xff) + 1];
            for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
            for (int i = 0; i < m_n; ++i) m_order[counts[(keys[m_buffer[i]] >> shift) & 0xff]++] = m_buffer[i];
            m_order.swap(m_buffer);
        }
        const double* z = &m_z[Index(0, j)];
        for (int k = 0; k < m_n; ++k) m_x[static_cast<size_t>(k) * m_p + j] = z[m_buffer[k]];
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
        for (int i = 0; i < m_n; ++i) m_x[static_cast<size_t>(i) * m_p + j] = (x[i] - mean) / sd;
    }
}
