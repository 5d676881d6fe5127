// Helpers of the extraction tests: the reference values that
// tests/extraction/fixtures/make_*.R wrote (blocks of "name rows cols"
// followed by the rows of the matrix), factor comparisons up to column order
// and sign, and exact factor structures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "matrix/matriz.h"
#include "tests/support/matrix_testing.h"

namespace kalder_testing {

// The blocks of a fixture file of tests/extraction/fixtures, read once; each
// Get makes its matrix in the arena scope open at the time.
class ReferenceFixture {
public:
    explicit ReferenceFixture(const std::string& file) : m_blocks(ReadFixtureBlocks("extraction/fixtures/" + file)) {}

    bool Loaded() const { return !m_blocks.empty(); }

    // A registered matrix with the block's values (0 x 0 when absent).
    Matriz* Get(const std::string& name) const
    {
        const auto it = m_blocks.find(name);
        return it == m_blocks.end() ? Matriz::Zeros(0, 0) : it->second.ToMatrix();
    }

    double Scalar(const std::string& name) const { return Get(name)->m_elements[0][0]; }

private:
    std::map<std::string, FixtureBlock> m_blocks;
};

// The largest difference between the columns of a and b after matching each
// column of a to an unused column of b (greedily by absolute congruence) and
// giving it b's sign. Infinite when the shapes differ.
inline double FactorDifference(const Matriz* a, const Matriz* b)
{
    if (a->m_rows != b->m_rows || a->m_cols != b->m_cols) return INFINITY;
    const int p = a->m_rows;
    const int m = a->m_cols;
    std::vector<bool> used(m, false);
    double worst = 0.0;
    for (int j = 0; j < m; ++j) {
        int bestColumn = -1;
        double bestCosine = -1.0;
        double sign = 1.0;
        for (int k = 0; k < m; ++k) {
            if (used[k]) continue;
            double ab = 0.0, aa = 0.0, bb = 0.0;
            for (int i = 0; i < p; ++i) {
                ab += a->m_elements[i][j] * b->m_elements[i][k];
                aa += a->m_elements[i][j] * a->m_elements[i][j];
                bb += b->m_elements[i][k] * b->m_elements[i][k];
            }
            const double cosine = std::fabs(ab) / std::sqrt(aa * bb);
            if (cosine > bestCosine) {
                bestCosine = cosine;
                bestColumn = k;
                sign = ab < 0 ? -1.0 : 1.0;
            }
        }
        if (bestColumn < 0) return INFINITY;
        used[bestColumn] = true;
        for (int i = 0; i < p; ++i) {
            const double d = std::fabs(a->m_elements[i][j] - sign * b->m_elements[i][bestColumn]);
            if (!(d <= worst)) worst = std::isnan(d) ? INFINITY : std::max(worst, d);
        }
    }
    return worst;
}

inline ::testing::AssertionResult FactorsNear(const Matriz* a, const Matriz* b, double tol)
{
    const double d = FactorDifference(a, b);
    if (d <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "largest difference up to column order and sign " << d
                                         << " exceeds " << tol;
}

// A copy of a with the column h on its diagonal.
inline Matriz* WithDiagonal(const Matriz* a, const Matriz* h)
{
    Matriz* r = a->Copy();
    for (int i = 0; i < r->m_rows; ++i) r->m_elements[i][i] = h->m_elements[i][0];
    return r;
}

// The correlation matrix LL' + diag(1 - diag(LL')) of an exact structure.
inline Matriz* ExactCorrelation(const Matriz* loadings)
{
    return WithDiagonal(loadings->MultiplyBy(loadings->Transpose()), Matriz::Filled(loadings->m_rows, 1, 1.0));
}

// Whether the positive entries of the first column weigh at least as much as
// the negative ones.
inline bool PositiveDominant(const Matriz* v)
{
    double positive = 0.0;
    double negative = 0.0;
    for (int i = 0; i < v->m_rows; ++i) (v->m_elements[i][0] > 0 ? positive : negative) += std::fabs(v->m_elements[i][0]);
    return positive >= negative;
}

}  // namespace kalder_testing
