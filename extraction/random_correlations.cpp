#include "extraction/random_correlations.h"

#include <algorithm>
#include <cmath>

#include "matrix/matriz.h"
#include "matrix/random.h"

// One random data set's working storage.
struct RandomCorrelations::Workspace {
    Workspace(int n, int p, bool permutation)
        : x(static_cast<size_t>(n) * p), cross(static_cast<size_t>(p) * p)
    {
        if (!permutation) {
            column.resize(n);
            return;
        }
        keys.resize(x.size());
        order.resize(n);
        buffer.resize(n);
    }
    std::vector<double> x;       // the data set, row by row
    std::vector<double> cross;   // Z'Z, lower triangle, row by row
    std::vector<double> column;  // one column of normal draws
    std::vector<uint16_t> keys;
    std::vector<int> order;
    std::vector<int> buffer;
};

RandomCorrelations::RandomCorrelations(const Matriz* data, int n, int p, bool permutation)
    : m_n(n), m_p(p), m_permutation(permutation)
{
    if (!permutation) return;
    m_n = data->m_rows;
    m_z.resize(static_cast<size_t>(m_n) * p);
    MatrixScope scope;
    const Matriz* z = data->Standardize();
    for (int j = 0; j < p; ++j)
        for (int i = 0; i < m_n; ++i) m_z[Index(i, j)] = z->m_elements[i][j];
}

void RandomCorrelations::Next(Matriz* c) const
{
    Workspace w(m_n, m_p, m_permutation);
    if (m_permutation)
        Permute(w);
    else
        DrawNormal(w);
    // Z'Z is accumulated case by case, so that each element sums over the
    // cases in increasing order as the library's product does, while the
    // inner loop runs over variables without a dependency between them.
    for (int i = 0; i < m_n; ++i) {
        const double* row = &w.x[static_cast<size_t>(i) * m_p];
        for (int j = 0; j < m_p; ++j) {
            const double xj = row[j];
            double* cross = &w.cross[static_cast<size_t>(j) * m_p];
            for (int k = 0; k <= j; ++k) cross[k] += xj * row[k];
        }
    }
    const double n = m_n;
    for (int j = 0; j < m_p; ++j) {
        const double* cross = &w.cross[static_cast<size_t>(j) * m_p];
        for (int k = 0; k < j; ++k) c->m_elements[j][k] = c->m_elements[k][j] = cross[k] / n;
        // A column with a positive standard deviation has a unit diagonal
        // exactly; a constant one keeps its not-a-number entries.
        c->m_elements[j][j] = std::isfinite(cross[j] / n) ? 1.0 : cross[j] / n;
    }
    TakeMatrixProgressStep();
}

void RandomCorrelations::Permute(Workspace& w) const
{
    for (int i = 0; i < m_n; ++i)
        for (int j = 0; j < m_p; ++j) w.keys[Index(i, j)] = static_cast<uint16_t>(DrawRandom());
    for (int j = 0; j < m_p; ++j) {
        const uint16_t* keys = &w.keys[Index(0, j)];
        for (int i = 0; i < m_n; ++i) w.buffer[i] = i;
        // The 15-bit keys in two stable counting passes, least significant
        // byte first, so equal keys stay in row order.
        for (int shift : {0, 8}) {
            int counts[257] = {};
            for (int i = 0; i < m_n; ++i) ++counts[((keys[w.buffer[i]] >> shift) & 0xff) + 1];
            for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
            for (int i = 0; i < m_n; ++i) w.order[counts[(keys[w.buffer[i]] >> shift) & 0xff]++] = w.buffer[i];
            w.order.swap(w.buffer);
        }
        const double* z = &m_z[Index(0, j)];
        for (int k = 0; k < m_n; ++k) w.x[static_cast<size_t>(k) * m_p + j] = z[w.buffer[k]];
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
        for (int i = 0; i < m_n; ++i) w.x[static_cast<size_t>(i) * m_p + j] = (x[i] - mean) / sd;
    }
}
