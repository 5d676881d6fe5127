/*
 * Pins the behaviour of the Matriz algebra with small hand-built operands whose results can be
 * worked out by hand: products and sums, scalar division, element-wise functions, reductions,
 * reshaping, normalisation, Gram-Schmidt, sorting, the identity check, the exit on mismatched
 * shapes, and LedermannBound. The fixture tests run under ArenaTest, build operands with
 * MakeMatrix and MakeColumn, and compare through MatricesNear with a tolerance given at each call.
 * The death test runs each failing call in a child process and matches its exit code and message.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "matrix/matriz.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

using MatrixAlgebra = ArenaTest;
using MatrixAlgebraDeathTest = ArenaTest;

TEST_F(MatrixAlgebra, ProductsAndSums)
{
    Matriz* a = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
    Matriz* b = MakeMatrix({{1, 0}, {0, 1}, {1, 1}});
    // Each entry is a row of a dotted with a column of b: row 0 gives 1 + 0 + 3 = 4 and 0 + 2 + 3
    // = 5, and row 1 gives 4 + 6 = 10 and 5 + 6 = 11.
    EXPECT_TRUE(MatricesNear(a->MultiplyBy(b), MakeMatrix({{4, 5}, {10, 11}}), 0));
    EXPECT_TRUE(MatricesNear(a->Transpose(), MakeMatrix({{1, 4}, {2, 5}, {3, 6}}), 0));
    EXPECT_TRUE(MatricesNear(a->Transposed(), a->Transpose(), 0));
    // A sum takes B's shape: the leading block of the larger operand.
    Matriz* big = MakeMatrix({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    // Only the top-left 2 x 2 of big enters: 1 + 1 = 2, 1 + 2 = 3, 1 + 3 = 4 and 1 + 4 = 5.
    EXPECT_TRUE(MatricesNear(big->Add(MakeMatrix({{1, 2}, {3, 4}})), MakeMatrix({{2, 3}, {4, 5}}), 0));
    EXPECT_TRUE(MatricesNear(big->Subtract(MakeMatrix({{1}})), MakeMatrix({{0}}), 0));
    // The scalar comes off every cell, zeros included, so the off-diagonal zeros become -1.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{1, 0}, {0, 1}})->SubtractScalar(1), MakeMatrix({{0, -1}, {-1, 0}}), 0));
    // Each a_ij becomes the block a_ij * [1, -1], so a 2 x 3 operand with a 1 x 2 one gives 2 x 6.
    EXPECT_TRUE(MatricesNear(a->Kronecker(MakeMatrix({{1, -1}})),
                             MakeMatrix({{1, -1, 2, -2, 3, -3}, {4, -4, 5, -5, 6, -6}}), 0));
}

TEST_F(MatrixAlgebra, ScalarDivisionRules)
{
    Matriz* a = MakeMatrix({{2, -4}});
    // DivideScalar gives zeros for the divisor -2, yet DivideScalarInt divides by -2 as usual and
    // gives zeros only for 0.
    EXPECT_TRUE(MatricesNear(a->DivideScalar(-2), MakeMatrix({{0, 0}}), 0));
    EXPECT_TRUE(MatricesNear(a->DivideScalar(2), MakeMatrix({{1, -2}}), 0));
    EXPECT_TRUE(MatricesNear(a->DivideScalarInt(-2), MakeMatrix({{-1, 2}}), 0));
    EXPECT_TRUE(MatricesNear(a->DivideScalarInt(0), MakeMatrix({{0, 0}}), 0));
    // Here the scalar is the numerator: 4 / 2 = 2 and 4 / -4 = -1, and a zero scalar gives zeros.
    EXPECT_TRUE(MatricesNear(a->DivideScalarByElements(4), MakeMatrix({{2, -1}}), 0));
    EXPECT_TRUE(MatricesNear(a->DivideScalarByElements(0), MakeMatrix({{0, 0}}), 0));
    EXPECT_TRUE(MatricesNear(MakeMatrix({{5, 10}})->DivideByFive(), MakeMatrix({{1, 2}}), 0));
}

TEST_F(MatrixAlgebra, ElementwiseFunctions)
{
    // A zero exponent gives 1 even for the zero cell, and a negative exponent gives a reciprocal
    // in both the real and the integer form.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{0, 2}})->PowElements(0), MakeMatrix({{1, 1}}), 0));
    EXPECT_TRUE(MatricesNear(MakeMatrix({{2}})->PowElements(-1), MakeMatrix({{0.5}}), 0));
    EXPECT_TRUE(MatricesNear(MakeMatrix({{2}})->PowElementsInt(-1), MakeMatrix({{0.5}}), 0));
    EXPECT_TRUE(MatricesNear(MakeMatrix({{3}})->PowElementsInt(2), MakeMatrix({{9}}), 0));
    // The tolerance allows for tenths with no exact binary form; 0.25 and -0.25 fix the direction
    // each sign takes on a tie, down to 0.2 and out to -0.3.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{0.25, 0.26, -0.25, 1.04}})->RoundToOneDecimal(),
                             MakeMatrix({{0.2, 0.3, -0.3, 1.0}}), 1e-15));
    EXPECT_TRUE(MatricesNear(MakeMatrix({{1}})->ElementwiseQuotient(MakeMatrix({{-0.000001}})),
                             MakeMatrix({{100000}}), 1e-9));
    // Only positive cells map to 1; zero joins the negatives at -1.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{0, 2, -3}})->Sign(), MakeMatrix({{-1, 1, -1}}), 0));
    // A negative cell has no real root and comes out as 0.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{4, 0, -4}})->SqrtElements(), MakeMatrix({{2, 0, 0}}), 0));
    EXPECT_TRUE(MatricesNear(MakeMatrix({{-1.5}})->Abs(), MakeMatrix({{1.5}}), 0));
}

TEST_F(MatrixAlgebra, Reductions)
{
    Matriz* a = MakeMatrix({{1, -2, 3}, {4, 5, -6}});
    EXPECT_EQ(a->Max(), 5);
    EXPECT_EQ(a->Min(), -6);
    EXPECT_EQ(a->Trace(), 0);  // not square
    EXPECT_EQ(MakeMatrix({{1, 2}, {3, 4}})->Trace(), 5);
    // Column results are 1 x 3 rows: 1 + 4 = 5, -2 + 5 = 3 and 3 - 6 = -3, and ColumnTotals must
    // match.
    EXPECT_TRUE(MatricesNear(a->ColumnSums(), MakeMatrix({{5, 3, -3}}), 0));
    EXPECT_TRUE(MatricesNear(a->ColumnTotals(), a->ColumnSums(), 0));
    // 1 + 16 = 17, 4 + 25 = 29 and 9 + 36 = 45.
    EXPECT_TRUE(MatricesNear(a->ColumnSumsOfSquares(), MakeMatrix({{17, 29, 45}}), 0));
    // Row results are columns: 1 - 2 + 3 = 2 and 4 + 5 - 6 = 3, with squares 1 + 4 + 9 = 14 and 16
    // + 25 + 36 = 77.
    EXPECT_TRUE(MatricesNear(a->RowSums(), MakeMatrix({{2}, {3}}), 0));
    EXPECT_TRUE(MatricesNear(a->RowSumsOfSquares(), MakeMatrix({{14}, {77}}), 0));
    EXPECT_TRUE(MatricesNear(a->ColumnMaxima(), MakeMatrix({{4, 5, 3}}), 0));
    EXPECT_TRUE(MatricesNear(a->ColumnMinima(), MakeMatrix({{1, -2, -6}}), 0));
}

TEST_F(MatrixAlgebra, ShapeOperations)
{
    // Diag works both ways: a row or column vector becomes a square diagonal matrix, and a square
    // matrix gives its diagonal as a column.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{1, 2, 3}})->Diag(), MakeMatrix({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}), 0));
    EXPECT_TRUE(MatricesNear(MakeColumn({1, 2, 3})->Diag(), MakeMatrix({{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}), 0));
    EXPECT_TRUE(MatricesNear(MakeMatrix({{1, 2}, {3, 4}})->Diag(), MakeColumn({1, 4}), 0));
    EXPECT_TRUE(MatricesNear(MakeMatrix({{1, 2}, {3, 4}})->DiagonalVector(), MakeColumn({1, 4}), 0));
    // Vec stacks the columns in order, {1, 3} then {2, 4}.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{1, 2}, {3, 4}})->Vec(), MakeColumn({1, 3, 2, 4}), 0));
    Matriz* a23 = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
    Matriz* a21 = MakeColumn({7, 8});
    // The receiver's columns come first, so swapping the operands swaps the blocks.
    EXPECT_TRUE(MatricesNear(a23->StackColumns(a21), MakeMatrix({{1, 2, 3, 7}, {4, 5, 6, 8}}), 0));
    EXPECT_TRUE(MatricesNear(a21->StackColumns(a23), MakeMatrix({{7, 1, 2, 3}, {8, 4, 5, 6}}), 0));
    EXPECT_TRUE(MatricesNear(a23->StackRows(MakeMatrix({{0, 0, 1}})),
                             MakeMatrix({{1, 2, 3}, {4, 5, 6}, {0, 0, 1}}), 0));
    // Rows of 3 and of 1 columns cannot be stacked; this variant returns null where StackRows ends
    // the process.
    EXPECT_EQ(a23->StackRowsOrNull(a21), nullptr);
    // PrependValue puts the value on top of a column, and returns null for the 2 x 3 matrix.
    EXPECT_TRUE(MatricesNear(PrependValue(9, a21), MakeColumn({9, 7, 8}), 0));
    EXPECT_EQ(PrependValue(9, a23), nullptr);
    EXPECT_TRUE(MatricesNear(a23->AppendCopyOfRow(0), MakeMatrix({{1, 2, 3}, {4, 5, 6}, {1, 2, 3}}), 0));
    Matriz* a32 = MakeMatrix({{1, 2}, {3, 4}, {5, 6}});
    // Arguments read as one-based inclusive corners (row, column, row, column); rows given as 3
    // then 1 still select all three, and rows 2 to 3 of column 2 give {4, 6}.
    EXPECT_TRUE(MatricesNear(a32->Submatrix(3, 1, 1, 2), a32, 0));
    EXPECT_TRUE(MatricesNear(a32->Submatrix(2, 2, 3, 2), MakeColumn({4, 6}), 0));
    // These indices are zero-based: row 2 of column 1 is 6, row 0 is 2, and row 7, outside the
    // matrix, gives 0.
    EXPECT_TRUE(MatricesNear(a32->SelectRowsAndColumns(MakeColumn({2, 0, 7}), MakeColumn({1})),
                             MakeColumn({6, 2, 0}), 0));
    // Zero-based column 1 is overwritten by the pasted column, and the other columns stay.
    EXPECT_TRUE(MatricesNear(a23->PasteColumns(a21, 1), MakeMatrix({{1, 7, 3}, {4, 8, 6}}), 0));
}

TEST_F(MatrixAlgebra, Normalisations)
{
    // In this case every cell is divided by 5, the length of the first row; an all-zero input
    // stays zero instead of being divided by 0.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{3, 4}, {6, 8}})->Normalize(), MakeMatrix({{0.6, 0.8}, {1.2, 1.6}}), 1e-15));
    EXPECT_TRUE(MatricesNear(MakeMatrix({{0, 0}})->Normalize(), MakeMatrix({{0, 0}}), 0));
    // Each row is divided by its own length, {3, 4} / 5, and the zero row stays zeros; the Kaiser
    // form likewise turns {0, 2} into {0, 1}.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{3, 4}, {0, 0}})->NormalizeRows(), MakeMatrix({{0.6, 0.8}, {0, 0}}), 1e-15));
    EXPECT_TRUE(MatricesNear(MakeMatrix({{3, 4}, {0, 2}})->NormalizeRowsKaiser(), MakeMatrix({{0.6, 0.8}, {0, 1}}), 1e-15));
    // Each column is divided by its own length: {3, 4} / 5 and {0, 2} / 2.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{3, 0}, {4, 2}})->NormalizeColumns(), MakeMatrix({{0.6, 0}, {0.8, 1}}), 1e-15));
}

TEST_F(MatrixAlgebra, GramSchmidtGivesOrthonormalColumnsAndGuardsDependence)
{
    Matriz* a = MakeMatrix({{1, 1, 2}, {0, 1, 1}, {1, 0, 1}, {2, 2, 4}});
    Matriz* q = a->GramSchmidt();
    // Columns 0 and 1 orthonormal; column 2 = column 0 + column 1 has no
    // component left and comes out as zeros instead of a division by zero.
    Matriz* qtq = q->Transpose()->MultiplyBy(q);
    // Q'Q must have ones on the diagonal and zero off it for the two independent columns.
    EXPECT_NEAR(qtq->m_elements[0][0], 1, 1e-14);
    EXPECT_NEAR(qtq->m_elements[1][1], 1, 1e-14);
    EXPECT_NEAR(qtq->m_elements[0][1], 0, 1e-14);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(std::isnan(q->m_elements[i][2]));
        EXPECT_NEAR(q->m_elements[i][2], 0, 1e-6);
    }
}

TEST_F(MatrixAlgebra, SortingAndRanking)
{
    Matriz* c = MakeColumn({3, 1, 3, 2});
    // Indices of the ascending order: 1 (value 1), 3 (value 2), then the tied 3s in their original
    // order, 0 and 2.
    EXPECT_TRUE(MatricesNear(c->ArgSortColumns(), MakeColumn({1, 3, 0, 2}), 0));
    EXPECT_TRUE(MatricesNear(c->SortColumns(), MakeColumn({1, 2, 3, 3}), 0));
    Matriz* m = MakeMatrix({{5, -1}, {2, 7}, {2, -1}});
    // Column 0 {5, 2, 2} gives {1, 2, 0} and column 1 {-1, 7, -1} gives {0, 2, 1}; ties again keep
    // row order.
    EXPECT_TRUE(MatricesNear(m->ArgSortColumns(), MakeMatrix({{1, 0}, {2, 2}, {0, 1}}), 0));
    EXPECT_TRUE(MatricesNear(m->SortColumns(), MakeMatrix({{2, -1}, {2, -1}, {5, 7}}), 0));
    // A value that is not a number is never listed; its entry stays 0.
    EXPECT_TRUE(MatricesNear(MakeColumn({2, NAN, 1})->ArgSortColumns(), MakeColumn({2, 0, 0}), 0));

    const double original[] = {4, 1, 3, 1, 5};
    double values[] = {4, 1, 3, 1, 5};
    int index[] = {0, 1, 2, 3, 4};
    // The bounds are inclusive, 0 to 4 for five values, and index is permuted along with values,
    // so original[index[i]] recovers each sorted value, including the tied 1s.
    QuickSortWithIndex(values, index, 0, 4);
    for (int i = 0; i < 4; ++i) EXPECT_LE(values[i], values[i + 1]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(values[i], original[index[i]]);
}

TEST_F(MatrixAlgebra, IsIdentityBySumAcceptsOnlyTheIdentity)
{
    // Null and a non-square matrix both give 0.
    EXPECT_EQ(IsIdentityBySum(nullptr), 0);
    EXPECT_EQ(IsIdentityBySum(MakeMatrix({{1, 0, 0}})), 0);
    EXPECT_EQ(IsIdentityBySum(Matriz::Identity(3)), 1);
    // Sums to 3 (and 3.7) without being the identity.
    EXPECT_EQ(IsIdentityBySum(MakeMatrix({{1, 0.5, 0}, {-0.5, 1, 0}, {0, 0, 1}})), 0);
    EXPECT_EQ(IsIdentityBySum(MakeMatrix({{1, 0.7, 0}, {0, 1, 0}, {0, 0, 1}})), 0);
    // The sum is 3 for a 2 x 2 matrix, and this diagonal is not all ones, so it is refused too.
    EXPECT_EQ(IsIdentityBySum(MakeMatrix({{3, 0}, {0, 0}})), 0);
}

TEST_F(MatrixAlgebraDeathTest, ShapeMismatchEndsTheProcessNamingBothShapes)
{
    // gtest's threadsafe style re-executes the test binary for each death statement instead of
    // forking the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Matriz* a = MakeMatrix({{1, 2, 3}, {4, 5, 6}});
    // The message names the method and both operands' shapes; a 2 x 3 times a 2 x 3 has inner
    // sizes 3 and 2.
    EXPECT_EXIT(a->MultiplyBy(a), ::testing::ExitedWithCode(1), "MultiplyBy: 2 x 3 and 2 x 3");
    EXPECT_EXIT(a->ElementwiseProduct(MakeMatrix({{1}})), ::testing::ExitedWithCode(1), "ElementwiseProduct");
    EXPECT_EXIT(a->StackRows(MakeMatrix({{1}})), ::testing::ExitedWithCode(1), "StackRows");
    // DiagonalVector requires a square matrix.
    EXPECT_EXIT(a->DiagonalVector(), ::testing::ExitedWithCode(1), "DiagonalVector: 2 x 3");
    // Row 4 lies beyond the three rows of the column.
    EXPECT_EXIT(MakeMatrix({{1}, {2}, {3}})->Submatrix(1, 1, 4, 1), ::testing::ExitedWithCode(1), "Submatrix");
}

TEST(LedermannBound, IsTheNearestIntegerOfTheBound)
{
    const int cases[][2] = {{0, 0},  {1, 0},  {2, 0},   {3, 1},   {4, 2},  {5, 2},
                            {6, 3},  {10, 6}, {20, 14}, {30, 23}, {100, 86}};
    // The expected values fit the nearest integer to ((2p + 1) - sqrt(8p + 1)) / 2: for p = 4 that
    // is (9 - 5.745) / 2 = 1.63, so 2, and for p = 30 it is (61 - 15.52) / 2 = 22.74, so 23.
    for (const auto& c : cases) EXPECT_EQ(LedermannBound(c[0]), c[1]) << "p = " << c[0];
}
