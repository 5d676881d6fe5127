// Helpers of the rotation tests: the reference rotations computed by
// fixtures/make_rotation_references.R, comparison of factor solutions up to
// column order and sign, and random orthogonal and oblique transformations.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"

namespace rotation_testing {

// The references stopped at a projected gradient of 1e-7 (R's GPArotation)
// or a relative criterion change of 1e-7 (stats::varimax); both sides then
// agree to about 1e-5 in the loadings. The report prints three decimals.
constexpr double kAgreesWithReference = 1e-4;
// Caps high enough that the tolerance, not the cap, ends every run.
constexpr int kManyIterations = 10000;
// Identities of the solutions (T'T = I, P Phi P' = A A', unit variances)
// hold to rounding of sums over a few dozen products.
constexpr double kRounding = 1e-9;

// The block called name of a fixture file of blocks ("name rows cols" and
// the rows), by default fixtures/rotation_references.txt; null when absent.
inline Matriz* LoadReference(const std::string& name, const std::string& file = "rotation_references.txt")
{
    const auto blocks = kalder_testing::ReadFixtureBlocks("rotation/fixtures/" + file);
    const auto it = blocks.find(name);
    return it == blocks.end() ? nullptr : it->second.ToMatrix();
}

// Largest element-wise difference between A and B after the best matching of
// B's columns to A's, each column taken with its better sign.
inline double ColumnMatchDistance(const Matriz* a, const Matriz* b)
{
    if (a->m_rows != b->m_rows || a->m_cols != b->m_cols) return std::numeric_limits<double>::infinity();
    const int m = a->m_cols;
    std::vector<int> perm(m);
    for (int j = 0; j < m; ++j) perm[j] = j;
    auto columnDistance = [&](int ja, int jb) {
        double plus = 0.0, minus = 0.0;
        for (int i = 0; i < a->m_rows; ++i) {
            plus = std::max(plus, std::fabs(a->m_elements[i][ja] - b->m_elements[i][jb]));
            minus = std::max(minus, std::fabs(a->m_elements[i][ja] + b->m_elements[i][jb]));
        }
        return std::min(plus, minus);
    };
    double best = std::numeric_limits<double>::infinity();
    std::vector<int> order = perm;
    do {
        double worst = 0.0;
        for (int j = 0; j < m; ++j) worst = std::max(worst, columnDistance(j, order[j]));
        best = std::min(best, worst);
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

inline ::testing::AssertionResult SameUpToOrderAndSign(const Matriz* a, const Matriz* b, double tol)
{
    const double d = ColumnMatchDistance(a, b);
    if (d <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "columns differ by " << d << " (tolerance " << tol << ")";
}

// Factor correlations compared after the same column matching as the
// patterns: Phi is permuted and reflected with the columns of P.
inline double PhiMatchDistance(const Matriz* pa, const Matriz* phiA, const Matriz* pb, const Matriz* phiB)
{
    const int m = pa->m_cols;
    std::vector<int> order(m);
    for (int j = 0; j < m; ++j) order[j] = j;
    double bestPattern = std::numeric_limits<double>::infinity(), bestPhi = 0.0;
    do {
        std::vector<double> sign(m);
        double worst = 0.0;
        for (int j = 0; j < m; ++j) {
            double plus = 0.0, minus = 0.0;
            for (int i = 0; i < pa->m_rows; ++i) {
                plus = std::max(plus, std::fabs(pa->m_elements[i][j] - pb->m_elements[i][order[j]]));
                minus = std::max(minus, std::fabs(pa->m_elements[i][j] + pb->m_elements[i][order[j]]));
            }
            sign[j] = plus <= minus ? 1.0 : -1.0;
            worst = std::max(worst, std::min(plus, minus));
        }
        if (worst < bestPattern) {
            bestPattern = worst;
            bestPhi = 0.0;
            for (int j = 0; j < m; ++j)
                for (int k = 0; k < m; ++k)
                    bestPhi = std::max(bestPhi, std::fabs(phiA->m_elements[j][k] -
                                                          sign[j] * sign[k] * phiB->m_elements[order[j]][order[k]]));
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return bestPhi;
}

// An oblique solution P = A T with factor correlations Phi reproduces the
// common part, P Phi P' = A A', and its factors have unit variance.
inline void ExpectCommonPartKept(const Matriz* a, const Matriz* t, const Matriz* phi)
{
    const Matriz* p = a->MultiplyBy(t);
    EXPECT_TRUE(kalder_testing::MatricesNear(p->MultiplyBy(phi)->MultiplyBy(p->Transpose()),
                                             a->MultiplyBy(a->Transpose()), kRounding));
    for (int j = 0; j < phi->m_cols; ++j) EXPECT_NEAR(phi->m_elements[j][j], 1.0, kRounding);
}

// A random orthonormal m x m matrix.
inline Matriz* RandomOrthogonal(int m) { return Matriz::RandomNormal(m, m)->GramSchmidt(); }

// A random oblique transformation T = (X')^-1, X with random unit-length
// columns, so that T^-1 (T^-1)' = X'X has a unit diagonal.
inline Matriz* RandomOblique(int m)
{
    Matriz* axes = Matriz::RandomNormal(m, m)->NormalizeColumns();
    return axes->Transpose()->Inverse();
}

}  // namespace rotation_testing
