#include "matrix/random.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "matrix/matriz.h"

namespace {
uint32_t g_randomState = 1;
}

void SeedRandom(uint32_t seed) { g_randomState = seed; }

int DrawRandom()
{
    g_randomState = g_randomState * 214013u + 2531011u;
    return static_cast<int>((g_randomState >> 16) & 0x7fffu);
}

double DrawUniform() { return DrawRandom() / static_cast<double>(kRandomMax); }

Matriz* Matriz::RandomUniform(int rows, int cols)
{
    Matriz* r = Filled(rows, cols, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) r->m_elements[i][j] = DrawUniform();
    return r;
}

Matriz* Matriz::RandomUniformRange(int a, int b, int rows, int cols)
{
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    Matriz* r = Filled(rows, cols, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) r->m_elements[i][j] = lo + DrawUniform() * (hi - lo);
    return r;
}

Matriz* Matriz::RandomStart(int rows, int cols)
{
    // Values on a grid of 0.002 in [-1, 0.998].
    Matriz* r = Filled(rows, cols, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int x = DrawRandom() % 1000;
            r->m_elements[i][j] = (((121 * x + 567) % 1000) / 1000.0 - 0.5) * 2.0;
        }
    return r;
}

Matriz* Matriz::RandomNormal(int rows, int cols)
{
    // Rejection sampling of the standard normal density truncated to [-4, 4]:
    // t uniform on [-4, 4] is accepted when a second uniform v <= exp(-t^2/2).
    Matriz* r = Filled(rows, cols, 0.0);
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i) {
            for (;;) {
                const double t = 8.0 * DrawUniform() - 4.0;
                const double v = DrawUniform();
                if (v <= std::exp(-t * t / 2.0)) {
                    r->m_elements[i][j] = t;
                    break;
                }
            }
        }
    return r;
}

namespace {

// Rows in ascending order of their keys, equal keys in increasing row order.
void OrderByKeys(const std::vector<double>& keys, std::vector<int>& order)
{
    order.resize(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) { return keys[a] < keys[b]; });
}

}  // namespace

Matriz* Matriz::PermuteEachColumn() const
{
    Matriz* r = Filled(m_rows, m_cols, 0.0);
    // The keys are drawn row by row for the whole matrix, as one uniform
    // matrix would be, then each column is ordered by its own keys.
    std::vector<double> keys(static_cast<size_t>(m_rows) * m_cols);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) keys[static_cast<size_t>(j) * m_rows + i] = DrawUniform();
    std::vector<double> column(m_rows);
    std::vector<int> order;
    for (int j = 0; j < m_cols; ++j) {
        std::copy(keys.begin() + static_cast<size_t>(j) * m_rows, keys.begin() + static_cast<size_t>(j + 1) * m_rows,
                  column.begin());
        OrderByKeys(column, order);
        for (int k = 0; k < m_rows; ++k) r->m_elements[k][j] = m_elements[order[k]][j];
    }
    return r;
}

Matriz* Matriz::PermuteRows() const
{
    Matriz* r = Filled(m_rows, m_cols, 0.0);
    std::vector<double> keys(m_rows);
    for (int i = 0; i < m_rows; ++i) keys[i] = DrawUniform();
    std::vector<int> order;
    OrderByKeys(keys, order);
    for (int k = 0; k < m_rows; ++k) std::copy(m_elements[order[k]], m_elements[order[k]] + m_cols, r->m_elements[k]);
    return r;
}
