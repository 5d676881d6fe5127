#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "matrix/matriz.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using kalder_testing::SpdMatrix;

using Decompositions = ArenaTest;

namespace {

// This is machine epsilon for double, about 2.2e-16, the unit that every Tolerance scales.
constexpr double kEps = std::numeric_limits<double>::epsilon();

// Backward-stable factorisations reproduce their input to a small multiple
// of n * epsilon * |A|.
double Tolerance(int n, double scale) { return 100.0 * n * kEps * scale; }

}  // namespace

TEST_F(Decompositions, EigenSymmetricSatisfiesAvEqualsVLambdaDescending)
{
    for (int n : {1, 2, 5, 30}) {
        Matriz* a = SpdMatrix(n, 11 + n);
        // Outputs are preallocated in their final shapes and passed by address.
        Matriz* values = Matriz::Zeros(n, 1);
        Matriz* vectors = Matriz::Zeros(n, n);
        ASSERT_EQ(a->EigenSymmetric(&values, &vectors), kStatusOk);
        // The eigenvalues must come out in descending order.
        for (int j = 1; j < n; ++j) EXPECT_GE(values->m_elements[j - 1][0], values->m_elements[j][0]);
        Matriz* av = a->MultiplyBy(vectors);
        Matriz* vl = vectors->MultiplyBy(values->Diag());
        // Each column of A V must equal the matching column of V scaled by its eigenvalue.
        EXPECT_TRUE(MatricesNear(av, vl, Tolerance(n, a->Max() * n))) << "n = " << n;
        EXPECT_TRUE(MatricesNear(vectors->Transpose()->MultiplyBy(vectors), Matriz::Identity(n), Tolerance(n, n)));
    }
}

TEST_F(Decompositions, EigenOfDiagonalMatrix)
{
    Matriz* a = MakeMatrix({{1, 0, 0}, {0, 3, 0}, {0, 0, 2}});
    Matriz* values = Matriz::Zeros(3, 1);
    Matriz* vectors = Matriz::Zeros(3, 3);
    ASSERT_EQ(a->EigenSymmetric(&values, &vectors), kStatusOk);
    EXPECT_TRUE(MatricesNear(values, MakeColumn({3, 2, 1}), 1e-14));
    // Eigenvectors are fixed only up to sign, hence Abs; the largest value 3 belongs to the second
    // axis, so column 0 has its 1 in row 1.
    EXPECT_TRUE(MatricesNear(vectors->Abs(), MakeMatrix({{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}), 1e-14));
    EXPECT_NEAR(a->MinEigenvalue(), 1.0, 1e-14);

    // Top-k writes only the first k values and columns.
    Matriz* topValues = Matriz::Filled(3, 1, -7);
    Matriz* topVectors = Matriz::Filled(3, 3, -7);
    // With k = 2, the third value and the third vector column keep the -7 fill.
    ASSERT_EQ(a->EigenSymmetricTop(&topValues, &topVectors, 2), kStatusOk);
    EXPECT_TRUE(MatricesNear(topValues, MakeColumn({3, 2, -7}), 1e-14));
    EXPECT_EQ(topVectors->m_elements[0][2], -7);
}

TEST_F(Decompositions, EigenNonNegativeZeroesTinyAndNegativeEigenvalues)
{
    // V diag(2, 5e-10, -1) V' with a rotation V.
    const double c = std::cos(0.3), s = std::sin(0.3);
    Matriz* v = MakeMatrix({{c, -s, 0}, {s, c, 0}, {0, 0, 1}});
    Matriz* a = v->MultiplyBy(MakeMatrix({{2, 0, 0}, {0, 0.0000000005, 0}, {0, 0, -1}}))->MultiplyBy(v->Transpose());
    Matriz* values = Matriz::Zeros(3, 1);
    Matriz* vectors = Matriz::Zeros(3, 3);
    // The eigenvalue 5e-10 and the negative -1 both become exactly 0 and their vector columns are
    // zeroed, which leaves only 2 and its vector.
    ASSERT_EQ(a->EigenNonNegative(&values, &vectors), kStatusOk);
    EXPECT_TRUE(MatricesNear(values, MakeColumn({2, 0, 0}), 1e-14));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(vectors->m_elements[i][1], 0);
        EXPECT_EQ(vectors->m_elements[i][2], 0);
    }
}

TEST_F(Decompositions, SvdReproducesTheMatrix)
{
    Matriz* a = MakeMatrix({{1, 2}, {3, 4}, {5, 6.5}});
    // U is the full 3 x 3, s holds two values and V is 2 x 2.
    Matriz* u = Matriz::Zeros(3, 3);
    Matriz* s = Matriz::Zeros(2, 1);
    Matriz* v = Matriz::Zeros(2, 2);
    ASSERT_EQ(a->Svd(&u, &s, &v), kStatusOk);
    EXPECT_GE(s->m_elements[0][0], s->m_elements[1][0]);
    // Only the first two columns of U meet the two singular values, from corner (1, 1) to (3, 2).
    Matriz* u2 = u->Submatrix(1, 1, 3, 2);
    Matriz* back = u2->MultiplyBy(s->Diag())->MultiplyBy(v->Transpose());
    EXPECT_TRUE(MatricesNear(back, a, Tolerance(3, 10)));
    // All three columns of U, the third included, must be orthonormal.
    EXPECT_TRUE(MatricesNear(u->Transpose()->MultiplyBy(u), Matriz::Identity(3), Tolerance(3, 1)));
}

// 0 is success: a status that read as a bool would mean the opposite.
static_assert(!std::is_convertible_v<CheckedStatus, bool>);
// The status still converts to NumericalStatus, so it can be compared with kStatusOk and
// kStatusNumericalIssue.
static_assert(std::is_convertible_v<CheckedStatus, NumericalStatus>);

// A cell that is not finite fails the decomposition with a status the
// caller must read, and leaves no plausible-looking numbers behind.
TEST_F(Decompositions, ACellThatIsNotFiniteFailsWithNaNOutputs)
{
    auto allNaN = [](const Matriz* m) {
        for (int i = 0; i < m->m_rows; ++i)
            for (int j = 0; j < m->m_cols; ++j)
                if (!std::isnan(m->m_elements[i][j])) return false;
        return true;
    };
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Matriz* a = MakeMatrix({{1, 0.5}, {0.5, 1}});
        // Both off-diagonal cells get the bad value, so the input stays symmetric.
        a->m_elements[1][0] = a->m_elements[0][1] = bad;
        Matriz* values = Matriz::Zeros(2, 1);
        Matriz* vectors = Matriz::Zeros(2, 2);
        EXPECT_EQ(a->EigenSymmetric(&values, &vectors), kStatusNumericalIssue);
        EXPECT_TRUE(allNaN(values) && allNaN(vectors));
        EXPECT_EQ(a->EigenNonNegative(&values, &vectors), kStatusNumericalIssue);
        Matriz* u = Matriz::Zeros(2, 2);
        Matriz* s = Matriz::Zeros(2, 1);
        Matriz* v = Matriz::Zeros(2, 2);
        EXPECT_EQ(a->Svd(&u, &s, &v), kStatusNumericalIssue);
        EXPECT_TRUE(allNaN(u) && allNaN(s) && allNaN(v));
        // The least squares solve returns a matrix and no status; its answer is a column of NaN.
        EXPECT_TRUE(allNaN(a->NormConstrainedLeastSquares(MakeColumn({1, 1}))));
    }
}

TEST_F(Decompositions, InversesOfAPositiveDefiniteMatrixAgree)
{
    const int n = 12;
    Matriz* a = SpdMatrix(n);
    // The general inverse is the reference for the eigen and sweep inverses of the same positive
    // definite matrix.
    Matriz* inv = a->Inverse();
    EXPECT_TRUE(MatricesNear(a->MultiplyBy(inv), Matriz::Identity(n), Tolerance(n, n)));
    EXPECT_TRUE(MatricesNear(a->EigenInverse(), inv, Tolerance(n, 1)));
    EXPECT_TRUE(MatricesNear(a->SweepInverse(), inv, Tolerance(n, 1)));
    // Non-symmetric but regular: LU inverse.
    Matriz* b = MakeMatrix({{2, 1}, {0, 4}});
    // For an upper triangular matrix the inverse has 1/2 and 1/4 on the diagonal and -1 / (2 * 4)
    // = -0.125 above it.
    EXPECT_TRUE(MatricesNear(b->Inverse(), MakeMatrix({{0.5, -0.125}, {0, 0.25}}), 1e-15));
}

TEST_F(Decompositions, SingularInverseFallbacks)
{
    // Symmetric and singular: the eigen inverse, with an infinite entry.
    Matriz* inv = MakeMatrix({{2, 0}, {0, 0}})->Inverse();
    bool nonFinite = false;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) nonFinite |= !std::isfinite(inv->m_elements[i][j]);
    EXPECT_TRUE(nonFinite);
    // Not symmetric and singular: no eigen inverse is attempted; every entry
    // says that there is no inverse.
    Matriz* sing = MakeMatrix({{1, 3}, {2, 6}})->Inverse();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_TRUE(std::isnan(sing->m_elements[i][j]));
}

TEST_F(Decompositions, CholeskyUpper)
{
    // Its eigenvalues are 3 and -1, so it is not positive definite and gives no factor.
    EXPECT_EQ(MakeMatrix({{1, 2}, {2, 1}})->CholeskyUpper(), nullptr);
    Matriz* u = MakeMatrix({{4, 2}, {2, 2}})->CholeskyUpper();
    ASSERT_NE(u, nullptr);
    // u11 = sqrt(4) = 2, u12 = 2 / 2 = 1 and u22 = sqrt(2 - 1 * 1) = 1.
    EXPECT_TRUE(MatricesNear(u, MakeMatrix({{2, 1}, {0, 1}}), 1e-15));
    Matriz* a = SpdMatrix(20);
    Matriz* r = a->CholeskyUpper();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(MatricesNear(r->Transpose()->MultiplyBy(r), a, Tolerance(20, a->Max())));
}

TEST_F(Decompositions, SweepInverseCases)
{
    // An input that is not symmetric comes back as zeros.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{1, 2}, {3, 4}})->SweepInverse(), Matriz::Zeros(2, 2), 0));
    // The pivot 2 is swept to 1/2, and the zero pivot is skipped, so its row and column stay 0.
    EXPECT_TRUE(MatricesNear(MakeMatrix({{2, 0}, {0, 0}})->SweepInverse(), MakeMatrix({{0.5, 0}, {0, 0}}), 0));
}

TEST_F(Decompositions, Determinant)
{
    // A zero first pivot needs a row swap, which must flip the sign to -1; for the second, 1 * 5 -
    // 2 * 2 = 1.
    EXPECT_DOUBLE_EQ(MakeMatrix({{0, 1}, {1, 0}})->Determinant(), -1);
    EXPECT_DOUBLE_EQ(MakeMatrix({{1, 2}, {2, 5}})->Determinant(), 1);
    // A singular matrix has determinant 0, not infinity or NaN.
    EXPECT_EQ(MakeMatrix({{1, 2}, {2, 4}})->Determinant(), 0);
    EXPECT_EQ(MakeMatrix({{0, 0}, {0, 1}})->Determinant(), 0);
    // Product of eigenvalues.
    Matriz* a = SpdMatrix(6);
    Matriz* values = Matriz::Zeros(6, 1);
    Matriz* vectors = Matriz::Zeros(6, 6);
    ASSERT_EQ(a->EigenSymmetric(&values, &vectors), kStatusOk);
    double product = 1;
    for (int i = 0; i < 6; ++i) product *= values->m_elements[i][0];
    // A ratio keeps the check relative whatever the size of the determinant.
    EXPECT_NEAR(a->Determinant() / product, 1.0, 1e-12);
}

TEST_F(Decompositions, SymmetricSquareRoot)
{
    // The identity and the zero matrix are their own roots exactly.
    EXPECT_TRUE(MatricesNear(Matriz::Identity(3)->SymmetricSquareRoot(), Matriz::Identity(3), 0));
    EXPECT_TRUE(MatricesNear(Matriz::Zeros(2, 2)->SymmetricSquareRoot(), Matriz::Zeros(2, 2), 0));
    // An inter-factor matrix with a negative correlation is no identity: its
    // root squared gives it back.
    Matriz* phi = MakeMatrix({{1, -0.4}, {-0.4, 1}});
    Matriz* root = phi->SymmetricSquareRoot();
    EXPECT_TRUE(MatricesNear(root->MultiplyBy(root), phi, 1e-14));
    Matriz* a = SpdMatrix(8);
    Matriz* r = a->SymmetricSquareRoot();
    EXPECT_TRUE(MatricesNear(r->MultiplyBy(r), a, Tolerance(8, a->Max())));
}

namespace {

// Brute force for two unknowns: x = (cos t, sin t) on a fine grid, then a
// golden-section polish around the best grid point.
double Loss(const Matriz* a, const Matriz* y, double t)
{
    double s = 0;
    for (int i = 0; i < a->m_rows; ++i) {
        // Each residual uses x = (cos t, sin t), a point on the unit circle, so every angle is
        // already a solution of length 1.
        const double r = a->m_elements[i][0] * std::cos(t) + a->m_elements[i][1] * std::sin(t) - y->m_elements[i][0];
        s += r * r;
    }
    return s;
}

double BestAngle(const Matriz* a, const Matriz* y)
{
    const double pi = std::acos(-1.0);
    double best = 0, bestLoss = Loss(a, y, 0);
    for (int k = 1; k < 20000; ++k) {
        // The grid has 20000 angles over [0, 2 pi), a step of about 3.1e-4.
        const double t = 2 * pi * k / 20000;
        const double l = Loss(a, y, t);
        if (l < bestLoss) bestLoss = l, best = t;
    }
    // The search brackets one grid step either side of the best point; 100 golden-section shrinks
    // by 0.618 leave a width far below double resolution.
    double lo = best - 2 * pi / 20000, hi = best + 2 * pi / 20000;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int it = 0; it < 100; ++it) {
        const double c = hi - g * (hi - lo), d = lo + g * (hi - lo);
        // It keeps the side with the lower loss, which assumes a single minimum inside the
        // bracket.
        if (Loss(a, y, c) < Loss(a, y, d)) hi = d;
        else lo = c;
    }
    return (lo + hi) / 2;
}

}  // namespace

TEST_F(Decompositions, NormConstrainedLeastSquaresMatchesBruteForce)
{
    struct Case {
        std::initializer_list<std::initializer_list<double>> a;
        std::vector<double> y;
    };
    // Unconstrained solutions longer than 1 (the ULS use), shorter than 1,
    // and b orthogonal to the smallest eigenvector (the beta = 0 branch).
    const Case cases[] = {
        {{{0.8, 0.3}, {0.7, 0.2}, {0.1, 0.9}}, {0.9, 0.8, 0.7}},
        {{{0.8, 0.3}, {0.7, 0.2}, {0.1, 0.9}}, {0.1, 0.05, 0.1}},
        {{{2, 0}, {0, 1}, {0, 0}}, {1, 0, 0}},
        {{{2, 0}, {0, 1}, {0, 0}}, {5, 0, 0}},
    };
    for (const Case& c : cases) {
        Matriz* a = MakeMatrix(c.a);
        Matriz* y = MakeColumn(c.y);
        // For the last case A'A = diag(4, 1) and A'y = (10, 0), so the free solution (2.5, 0) is
        // longer than 1, and the constrained one is (1, 0), with loss 9 against 26 at (0, 1).
        Matriz* x = a->NormConstrainedLeastSquares(y);
        const double len = std::hypot(x->m_elements[0][0], x->m_elements[1][0]);
        // The solution must lie on the unit circle.
        EXPECT_NEAR(len, 1.0, 1e-9);
        const double t = BestAngle(a, y);
        // atan2 turns the solution into its angle, so both answers are scored by the same Loss.
        const double got = Loss(a, y, std::atan2(x->m_elements[1][0], x->m_elements[0][0]));
        EXPECT_NEAR(got, Loss(a, y, t), 1e-9) << "y0 = " << c.y[0];
    }
    // One column: [1] whatever y is.
    EXPECT_TRUE(MatricesNear(MakeColumn({0.3, 0.2})->NormConstrainedLeastSquares(MakeColumn({-5, 7})),
                             MakeColumn({1}), 0));
}
