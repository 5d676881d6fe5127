#include <gtest/gtest.h>

#include <cmath>

#include "rotation/congruence.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

using Congruence = ArenaTest;

namespace {
// Coefficients of a few products and square roots of small integers.
constexpr double kTol = 1e-14;
}  // namespace

TEST_F(Congruence, MatrixHoldsColumnCosinesRowsForAColumnsForB)
{
    // Columns a1 = (1,0,1), a2 = (0,1,1); b1 = (1,1,0), b2 = (2,0,2): the
    // cosines are 1/2, 1, 1/2, 1/2, and b2's length must not matter.
    Matriz* a = MakeMatrix({{1, 0}, {0, 1}, {1, 1}});
    Matriz* b = MakeMatrix({{1, 2}, {1, 0}, {0, 2}});
    EXPECT_TRUE(MatricesNear(ComputeCongruenceMatrix(a, b), MakeMatrix({{0.5, 1.0}, {0.5, 0.5}}), kTol));
    EXPECT_TRUE(MatricesNear(ComputeCongruenceMatrix(b, a), MakeMatrix({{0.5, 0.5}, {1.0, 0.5}}), kTol));
    EXPECT_TRUE(MatricesNear(a, MakeMatrix({{1, 0}, {0, 1}, {1, 1}}), 0.0));

    // A reflected column gives -1 against its original.
    Matriz* c = MakeMatrix({{-1, 0}, {0, 1}, {-1, 1}});
    EXPECT_NEAR(ComputeCongruenceMatrix(c, a)->m_elements[0][0], -1.0, kTol);
    EXPECT_TRUE(MatricesNear(ComputeCongruenceMatrix(a, a)->Diag(), MakeMatrix({{1}, {1}}), kTol));
}

TEST_F(Congruence, ZeroColumnAnywhereGivesTheIdentity)
{
    Matriz* a = MakeMatrix({{1, 0}, {0, 1}, {1, 1}});
    Matriz* zeroSecond = MakeMatrix({{1, 0}, {1, 0}, {0, 0}});
    Matriz* zeroFirst = MakeMatrix({{0, 1}, {0, 1}, {0, 0}});
    EXPECT_TRUE(MatricesNear(ComputeCongruenceMatrix(a, zeroSecond), Matriz::Identity(2), 0.0));
    EXPECT_TRUE(MatricesNear(ComputeCongruenceMatrix(zeroFirst, a), Matriz::Identity(2), 0.0));
}

TEST_F(Congruence, OverallTreatsMatricesAsVectors)
{
    Matriz* a = MakeMatrix({{1, 0}, {0, 1}, {1, 1}});
    EXPECT_NEAR(ComputeOverallCongruence(a, a->MultiplyScalar(3.0)), 1.0, kTol);
    EXPECT_NEAR(ComputeOverallCongruence(a, a->MultiplyScalar(-1.0)), -1.0, kTol);
    // (1,0,0,1,1,1) against (1,1,1,0,0,1): 2 / (2 * 2).
    Matriz* b = MakeMatrix({{1, 1}, {1, 0}, {0, 1}});
    EXPECT_NEAR(ComputeOverallCongruence(a, b), 0.5, kTol);
    EXPECT_TRUE(std::isnan(ComputeOverallCongruence(a, Matriz::Zeros(3, 2))));
}
