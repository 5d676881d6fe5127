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
}

TEST_F(Congruence, ItselfGivesOneAReflectionMinusOneAPermutationMovesTheOnes)
{
    Matriz* a = MakeMatrix({{.7, .1, 0}, {.6, -.2, .1}, {.1, .8, .2}, {0, .5, -.1}, {.2, 0, .6}, {-.1, .1, .7}});
    Matriz* ones3 = MakeMatrix({{1}, {1}, {1}});
    EXPECT_TRUE(MatricesNear(ComputeFactorCongruence(a, a), ones3, kTol));
    EXPECT_TRUE(MatricesNear(ComputeVariableCongruence(a, a), Matriz::Filled(6, 1, 1.0), kTol));
    EXPECT_NEAR(ComputeOverallCongruence(a, a), 1.0, kTol);

    // Column 1 reflected: -1 for that factor and in that diagonal cell.
    Matriz* flipped = a->Copy();
    for (int i = 0; i < 6; ++i) flipped->m_elements[i][1] = -flipped->m_elements[i][1];
    EXPECT_TRUE(MatricesNear(ComputeFactorCongruence(a, flipped), MakeMatrix({{1}, {-1}, {1}}), kTol));
    EXPECT_NEAR(ComputeCongruenceMatrix(a, flipped)->m_elements[1][1], -1.0, kTol);

    // Columns (2, 0, 1) of A: column j of A meets itself at column k of B.
    Matriz* permuted = Matriz::Zeros(6, 3);
    const int from[3] = {2, 0, 1};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) permuted->m_elements[i][k] = a->m_elements[i][from[k]];
    Matriz* k = ComputeCongruenceMatrix(a, permuted);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(k->m_elements[from[c]][c], 1.0, kTol);
}

TEST_F(Congruence, ZeroVectorsGiveNumbersOneWhenBothAreZero)
{
    // A zero vector has no direction; the report must still print a number:
    // 0 against a non-zero vector, 1 against another zero vector.
    Matriz* a = MakeMatrix({{1, 0}, {0, 0}, {1, 0}});
    Matriz* b = MakeMatrix({{1, 1}, {0, 0}, {1, 0}});
    Matriz* zero = Matriz::Zeros(3, 2);
    EXPECT_TRUE(MatricesNear(ComputeFactorCongruence(a, b), MakeMatrix({{1}, {0}}), kTol));
    EXPECT_TRUE(MatricesNear(ComputeFactorCongruence(a, a), MakeMatrix({{1}, {1}}), kTol));
    EXPECT_TRUE(MatricesNear(ComputeVariableCongruence(a, b), MakeMatrix({{1 / std::sqrt(2.0)}, {1}, {1}}), kTol));
    EXPECT_EQ(ComputeOverallCongruence(a, zero), 0.0);
    EXPECT_EQ(ComputeOverallCongruence(zero, zero), 1.0);
}
