#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

#include "matrix/random.h"
#include "rotation/simplimax.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

namespace {

// The references stop at 1e-8, ours at 1e-10: losses agree far within 1e-4.
constexpr double kLossAgrees = 1e-4;
// The least-squares T of the best pattern reproduces A A' to rounding.
constexpr double kCommonPart = 1e-8;
constexpr double kTight = 1e-10;
constexpr int kStarts = 40;
constexpr int kIterations = 1000;
constexpr double kRounding = 1e-9;

// The block called name of fixtures/simplimax_references.txt.
Matriz* LoadSimplimaxReference(const std::string& name) { return rotation_testing::LoadReference(name, "simplimax_references.txt"); }

int CountSalient(const Matriz* w)
{
    int n = 0;
    for (int i = 0; i < w->m_rows; ++i)
        for (int j = 0; j < w->m_cols; ++j) n += w->m_elements[i][j] == 1.0;
    return n;
}

bool AllFinite(const Matriz* x)
{
    for (int i = 0; i < x->m_rows; ++i)
        for (int j = 0; j < x->m_cols; ++j)
            if (!std::isfinite(x->m_elements[i][j])) return false;
    return true;
}

// Twelve variables on three factors, four each, with exact zeros elsewhere.
Matriz* PerfectSimpleStructure()
{
    Matriz* a = Matriz::Zeros(12, 3);
    for (int i = 0; i < 12; ++i) a->m_elements[i][i / 4] = 0.5 + 0.03 * i;
    return a;
}

}  // namespace

using Simplimax = ArenaTest;

// The mask takes the pm - k + 1 largest squares; equal squares go to the
// earlier cell in row order, whatever their signs.
TEST_F(Simplimax, MaskTakesLargestSquaresEarlierCellOnTies)
{
    const Matriz* l = MakeMatrix({{0.5, -0.5}, {0.1, 0.7}, {-0.5, 0.2}});
    struct Case {
        int k;
        std::vector<double> mask;
    };
    const Case cases[] = {
        {6, {0, 0, 0, 1, 0, 0}},   // one salient cell: the largest square
        {5, {1, 0, 0, 1, 0, 0}},   // three squares of .25 compete: the first wins
        {4, {1, 1, 0, 1, 0, 0}},
        {3, {1, 1, 0, 1, 1, 0}},
        {7, {0, 0, 0, 0, 0, 0}},   // no salient cell
        {1, {1, 1, 1, 1, 1, 1}},   // every cell salient
        {-3, {1, 1, 1, 1, 1, 1}},  // clamped
    };
    for (const Case& c : cases) {
        Matriz* w = Matriz::Zeros(3, 2);
        BuildSimplimaxMask(l, c.k, &w);
        for (int cell = 0; cell < 6; ++cell)
            EXPECT_EQ(w->m_elements[cell / 2][cell % 2], c.mask[cell]) << "k = " << c.k << ", cell " << cell;
    }
    Matriz* w = Matriz::Zeros(3, 2);
    BuildSimplimaxMask(l, 5, &w);
    EXPECT_NEAR(ComputeSimplimaxLoss(l, w), 0.25 + 0.01 + 0.25 + 0.04, kRounding);
}

// Simplimax against an independent implementation (gradient projection,
// best of 40 random starts), with 40 and 56 zeros of the 96 loadings. Both
// are local methods and the reference stalls in poorer minima, so the check
// is that our best solution is at least as simple (its loss, recomputed as
// the sum of the z smallest squares of A T, is not above the reference's)
// and is an oblique rotation of A.
TEST_F(Simplimax, AtLeastAsSimpleAsReferenceSolutions)
{
    const Matriz* a = LoadSimplimaxReference("unrotated");
    ASSERT_NE(a, nullptr);
    const int p = a->m_rows, m = a->m_cols;
    for (int zeros : {40, 56}) {
        const std::string name = "simplimax" + std::to_string(zeros);
        const double referenceLoss = LoadSimplimaxReference(name + "_loss")->m_elements[0][0];
        SeedRandom(29);
        Matriz* t = Matriz::Zeros(m, m);
        Matriz* phi = Matriz::Zeros(m, m);
        Matriz* w = Matriz::Zeros(p, m);
        double loss = 0.0;
        RotateSimplimax(a, zeros + 1, &t, &phi, &w, kIterations, kTight, &loss, kStarts, 28);
        EXPECT_EQ(CountSalient(w), p * m - zeros);
        EXPECT_LE(loss, referenceLoss + kLossAgrees) << name;
        // T is the least-squares map of A to the best pattern: A T is it.
        const Matriz* pattern = a->MultiplyBy(t);
        std::vector<double> squares;
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < m; ++j) squares.push_back(pattern->m_elements[i][j] * pattern->m_elements[i][j]);
        std::sort(squares.begin(), squares.end());
        double smallest = 0.0;
        for (int c = 0; c < zeros; ++c) smallest += squares[c];
        EXPECT_NEAR(smallest, loss, kLossAgrees) << name;
        EXPECT_TRUE(MatricesNear(pattern->MultiplyBy(phi)->MultiplyBy(pattern->Transpose()),
                                 a->MultiplyBy(a->Transpose()), kCommonPart));
        for (int j = 0; j < m; ++j) EXPECT_NEAR(phi->m_elements[j][j], 1.0, kCommonPart);
    }
}

// With every loading of a factor salient in both columns of a pair, the
// axis move is 0/0. Such moves are skipped: the rotation stays finite. At
// 8 zeros the exact zeros of rows 0-7 are salient and only rows 8-11 of
// factors 0 and 1 are to be made small: they already are.
TEST_F(Simplimax, MovesWithoutLoadingsToMakeSmallAreSkipped)
{
    const Matriz* a = PerfectSimpleStructure();
    Matriz* t = Matriz::Zeros(3, 3);
    Matriz* phi = Matriz::Zeros(3, 3);
    Matriz* w = Matriz::Zeros(12, 3);
    double loss = -1.0;
    RotateSimplimax(a, 8 + 1, &t, &phi, &w, kIterations, 1e-5, &loss, 3, 0);
    EXPECT_TRUE(AllFinite(t) && AllFinite(phi));
    EXPECT_NEAR(loss, 0.0, kRounding);
    EXPECT_TRUE(MatricesNear(a->MultiplyBy(t), a, kRounding));

    // A mask of ones: nothing is to be made small, so no axis moves.
    Matriz* ones = Matriz::Filled(12, 3, 1.0);
    Matriz* pattern = Matriz::Zeros(12, 3);
    Matriz* structure = Matriz::Zeros(12, 3);
    Matriz* t0 = Matriz::Identity(3);
    Matriz* phi0 = Matriz::Identity(3);
    SimplimaxFromStart(a, ones, &pattern, &t0, &phi0, &structure, 1e-5);
    EXPECT_TRUE(MatricesNear(t0, Matriz::Identity(3), 0.0));
    EXPECT_TRUE(MatricesNear(structure, a, kRounding));
}

// The inner rotation keeps the common part: P Phi P' = A A', unit diagonal,
// S = P Phi, and every column of P sums to a non-negative value.
TEST_F(Simplimax, InnerRotationKeepsTheCommonPart)
{
    const Matriz* a = LoadSimplimaxReference("unrotated");
    ASSERT_NE(a, nullptr);
    const int p = a->m_rows, m = a->m_cols;
    Matriz* w = Matriz::Zeros(p, m);
    BuildSimplimaxMask(a, 49, &w);
    Matriz* pattern = Matriz::Zeros(p, m);
    Matriz* structure = Matriz::Zeros(p, m);
    Matriz* t = Matriz::Identity(m);
    Matriz* phi = Matriz::Identity(m);
    SimplimaxFromStart(a, w, &pattern, &t, &phi, &structure, kTight);
    EXPECT_LT(ComputeSimplimaxLoss(pattern, w), ComputeSimplimaxLoss(a, w));
    EXPECT_TRUE(MatricesNear(pattern, a->MultiplyBy(t), kRounding));
    EXPECT_TRUE(MatricesNear(structure, pattern->MultiplyBy(phi), kRounding));
    EXPECT_TRUE(MatricesNear(pattern->MultiplyBy(phi)->MultiplyBy(pattern->Transpose()),
                             a->MultiplyBy(a->Transpose()), 1e-8));
    const Matriz* sums = pattern->ColumnSums();
    for (int j = 0; j < m; ++j) {
        EXPECT_NEAR(phi->m_elements[j][j], 1.0, kRounding);
        EXPECT_GE(sums->m_elements[0][j], 0.0);
    }
}

// Codes without a clever start of their own (0, 29, outside the table)
// start run 0 from the identity.
TEST_F(Simplimax, CleverStartOutsideTheTableIsTheIdentity)
{
    const Matriz* a = LoadSimplimaxReference("unrotated");
    ASSERT_NE(a, nullptr);
    for (int code : {0, 29, 35, -1})
        EXPECT_TRUE(MatricesNear(ComputeSimplimaxCleverStart(a, code, 100, 1e-5, 2), Matriz::Identity(4), 0.0));
    // A real clever start moves the axes.
    EXPECT_FALSE(MatricesNear(ComputeSimplimaxCleverStart(a, 4, 100, 1e-5, 2), Matriz::Identity(4), 1e-3));
}
