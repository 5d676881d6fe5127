#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "extraction/extraction.h"
#include "extraction/smoothing.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

using Smoothing = ArenaTest;

namespace {

// Sums and products of a few dozen terms of order 1.
constexpr double kRounding = 1e-12;
// Sweet smoothing tries the factors 0.9999, 0.9998, ... .
constexpr double kSweetStep = 1e-4;

// Variable 0 correlates 0.9 with variables 1 and 2, which correlate t with
// each other; any further variables correlate 0.3 to 0.38. Not positive
// definite for t <= 0.3, and variable 0 is a Heywood case.
Matriz* HeywoodMatrix(int p, double t)
{
    Matriz* r = Matriz::Identity(p);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j)
            if (i != j) r->m_elements[i][j] = 0.3 + 0.02 * ((7 * i + 7 * j) % 5);
    r->m_elements[0][1] = r->m_elements[1][0] = 0.9;
    r->m_elements[0][2] = r->m_elements[2][0] = 0.9;
    r->m_elements[1][2] = r->m_elements[2][1] = t;
    return r;
}

// Variables whose ULS communality with m factors sits on the bound of 1; in
// these matrices every other communality is far below 0.999.
std::vector<bool> BoundedRows(const Matriz* r, int m)
{
    const int p = r->m_rows;
    Matriz* loadings = Matriz::Zeros(p, m);
    double statistic = 0.0;
    ExtractUls(r, m, 1e-5, 0, &loadings, &statistic);
    std::vector<bool> bounded(p);
    for (int i = 0; i < p; ++i) {
        double h = 0.0;
        for (int k = 0; k < m; ++k) h += loadings->m_elements[i][k] * loadings->m_elements[i][k];
        bounded[i] = h > 0.999;
    }
    return bounded;
}

// Checks that m is r with the correlations of flagged variables multiplied
// by one factor s (twice between two flagged variables) and returns s.
double CheckShrunkBy(const Matriz* r, const Matriz* m, const Matriz* flags)
{
    const int p = r->m_rows;
    double s = NAN;
    for (int i = 0; i < p && std::isnan(s); ++i)
        for (int j = 0; j < p; ++j)
            if (flags->m_elements[i][0] == 1 && flags->m_elements[j][0] == 0) {
                s = m->m_elements[i][j] / r->m_elements[i][j];
                break;
            }
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            const int times = i == j ? 0 : int(flags->m_elements[i][0] + flags->m_elements[j][0]);
            EXPECT_NEAR(m->m_elements[i][j], r->m_elements[i][j] * std::pow(s, times), kRounding) << i << "," << j;
        }
    return s;
}

void ExpectUnitDiagonalAndPositiveDefinite(const Matriz* m)
{
    for (int i = 0; i < m->m_rows; ++i) EXPECT_NEAR(m->m_elements[i][i], 1.0, kRounding);
    EXPECT_GT(m->MinEigenvalue(), 0.0);
}

}  // namespace

TEST_F(Smoothing, SweetShrinksTheHeywoodVariableJustBelowTheClosedForm)
{
    // With one factor, variable 0 is bounded; shrinking its two correlations
    // by s makes the determinant 1 + 1.62 s^2 t - 1.62 s^2 - t^2, positive
    // exactly for s < s* = sqrt((1 + t) / 1.62).
    for (double t : {0.1, 0.2, 0.3}) {
        Matriz* r = HeywoodMatrix(3, t);
        Matriz* flags = Matriz::Filled(3, 1, -1);
        int factors = -1;
        int failed = -1;
        Matriz* m = SweetSmoothing(r, &flags, &factors, &failed);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(factors, 1);
        EXPECT_TRUE(MatricesNear(flags, MakeColumn({1, 0, 0}), 0.0));
        const double s = CheckShrunkBy(r, m, flags);
        const double sStar = std::sqrt((1 + t) / 1.62);
        EXPECT_LT(s, sStar);
        EXPECT_GE(s, sStar - kSweetStep - kRounding);
        ExpectUnitDiagonalAndPositiveDefinite(m);
        EXPECT_TRUE(MatricesNear(SweetSmoothingNoFlags(r, &factors, &failed), m, 0.0));
    }
}

namespace {

struct SweetResult {
    Matriz* smoothed = nullptr;
    std::vector<double> flags;
    int factors = -1;
    int failed = -1;
};

// Sweet smoothing as its definition reads, attempt after attempt: for m = 1,
// 2, ... up to the Ledermann bound, the variables whose m-factor ULS
// communality reaches 1 (within 1e-8), then r with their correlations
// shrunk by 0.9999, 0.9998, ... down to 0.5 until the smallest eigenvalue is
// above `zero` (0 as defined). For a matrix with a negative eigenvalue.
SweetResult SweetByEveryAttempt(const Matriz* r, double zero)
{
    const int p = r->m_rows;
    SweetResult out;
    Matriz* trial = r->Copy();
    std::vector<bool> flags(p, false);
    for (int m = 1; m <= LedermannBound(p); ++m) {
        Matriz* loadings = Matriz::Zeros(p, m);
        double statistic = 0.0;
        ExtractUls(r, m, 1e-5, 1000, &loadings, &statistic);
        bool any = false;
        for (int i = 0; i < p; ++i) {
            double h = 0.0;
            for (int k = 0; k < m; ++k) h += loadings->m_elements[i][k] * loadings->m_elements[i][k];
            flags[i] = h >= 1.0 - 1e-8;
            any = any || flags[i];
        }
        if (!any) {
            // Nothing to shrink: the attempt is r itself, which has a
            // negative eigenvalue.
            trial = r->Copy();
            continue;
        }
        for (double s = 0.9999; s >= 0.5; s -= 0.0001) {
            for (int i = 0; i < p; ++i)
                for (int j = 0; j < p; ++j)
                    trial->m_elements[i][j] = r->m_elements[i][j] * (i != j && flags[i] ? s : 1.0) *
                                              (i != j && flags[j] ? s : 1.0);
            if (trial->MinEigenvalue() > zero) {
                out = {trial, {}, m, 0};
                for (bool f : flags) out.flags.push_back(f ? 1 : 0);
                return out;
            }
        }
    }
    out = {trial, {}, -1, 1};
    for (bool f : flags) out.flags.push_back(f ? 1 : 0);
    return out;
}

// A correlation matrix of n < p cases (singular), or of more cases with
// `bent` pairs pulled towards 0.95 and -0.95 (indefinite, as pairwise
// correlations can be).
Matriz* TestMatrix(int p, int n, int bent, unsigned seed)
{
    SeedRandom(seed);
    Matriz* x = Matriz::RandomNormal(n, p);
    for (int i = 0; i < n; ++i)
        for (int j = 1; j < p; ++j) x->m_elements[i][j] += 0.8 * x->m_elements[i][0] * (j % 3 ? 1 : -1);
    Matriz* r = x->CorrelationMatrix();
    for (int k = 0; k < bent; ++k) {
        const int i = k % p;
        const int j = (3 * k + 1 + i) % p == i ? (i + 1) % p : (3 * k + 1 + i) % p;
        const double target = k % 2 ? 0.95 : -0.95;
        r->m_elements[i][j] = r->m_elements[j][i] = 0.3 * r->m_elements[i][j] + 0.7 * target;
    }
    return r;
}

}  // namespace

TEST_F(Smoothing, SweetGivesWhatEveryAttemptInTurnGives)
{
    // The routine predicts where the attempts turn positive definite; it
    // must end where trying them one after the other ends, to the bit.
    // A correlation matrix of fewer cases than variables is singular, and so
    // is every attempt whose unshrunk block is: its smallest eigenvalue is 0
    // and comes out of the eigen decomposition as +-1e-16, so that the
    // attempts taken one by one "succeed" at random there (an attempt of
    // p = 9, n = 5 variables passed at 106 of 5000 factors). For those the
    // attempts are compared with a zero of 1e-12: a singular attempt fails,
    // as the routine decides it.
    struct Case {
        int p, n, bent;
        unsigned seed;
    };
    const Case cases[] = {{6, 40, 2, 1}, {8, 40, 3, 2},   {9, 5, 0, 5},  {12, 7, 0, 6},
                          {10, 200, 1, 8}, {7, 20, 5, 9}, {14, 50, 8, 10}};
    int succeeded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "p = " << c.p << ", n = " << c.n << ", seed " << c.seed);
        MatrixScope scope;
        Matriz* r = TestMatrix(c.p, c.n, c.bent, c.seed);
        if (!(r->MinEigenvalue() < 0.0)) continue;
        const SweetResult expected = SweetByEveryAttempt(r, c.n > c.p ? 0.0 : 1e-12);
        Matriz* flags = Matriz::Filled(c.p, 1, -1);
        int factors = -1;
        int failed = -1;
        Matriz* m = SweetSmoothing(r, &flags, &factors, &failed);
        EXPECT_EQ(failed, expected.failed);
        if (!expected.failed) {
            EXPECT_EQ(factors, expected.factors);
        }
        succeeded += expected.failed ? 0 : 1;
        for (int i = 0; i < c.p; ++i) EXPECT_EQ(flags->m_elements[i][0], expected.flags[i]) << "variable " << i;
        EXPECT_TRUE(MatricesNear(m, expected.smoothed, 0.0));
    }
    // Both outcomes occur among the cases.
    EXPECT_GT(succeeded, 0);
}

TEST_F(Smoothing, SweetOnTheEdgeOfItsAttemptsEndsWhereEveryAttemptInTurnEnds)
{
    // With t = 1.62 s^2 - 1 for a factor s of the list, the attempt at s is
    // singular (the determinant of the first Sweet test above is 0): rounding
    // decides, in the prediction and in the attempt alike, whether it counts
    // as positive definite, and the two need not agree. The result must
    // still be positive definite, and the first attempt in turn that is.
    // Among these factors the prediction falls on either side of the
    // attempts' edge.
    constexpr int kFirst = 1057;  // s = 0.8942: t = 0.2953
    constexpr int kLast = 1211;   // s = 0.8788: t = 0.2511
    constexpr int kEvery = 7;
    std::vector<double> shrinks;
    for (double s = 0.9999; s >= 0.5; s -= kSweetStep) shrinks.push_back(s);
    for (int k = kFirst; k <= kLast; k += kEvery) {
        SCOPED_TRACE(testing::Message() << "s = " << shrinks[k]);
        MatrixScope scope;
        Matriz* r = HeywoodMatrix(3, 1.62 * shrinks[k] * shrinks[k] - 1.0);
        ASSERT_LT(r->MinEigenvalue(), 0.0);
        const SweetResult expected = SweetByEveryAttempt(r, 0.0);
        Matriz* flags = Matriz::Filled(3, 1, -1);
        int factors = -1;
        int failed = -1;
        Matriz* m = SweetSmoothing(r, &flags, &factors, &failed);
        EXPECT_EQ(failed, 0);
        EXPECT_TRUE(MatricesNear(flags, MakeColumn({1, 0, 0}), 0.0));
        ExpectUnitDiagonalAndPositiveDefinite(m);
        EXPECT_TRUE(MatricesNear(m, expected.smoothed, 0.0));
    }
}

TEST_F(Smoothing, StraightFlagsEveryBoundedRowAndShrinksThemUntilPositive)
{
    // A bounded row's communality is 1 only within rounding (about half come
    // out just below 1); every one of them must be flagged.
    for (int p : {4, 5, 6})
        for (int a = 0; a <= 20; ++a) {
            const double t = 0.10 + 0.01 * a;
            Matriz* r = HeywoodMatrix(p, t);
            const std::vector<bool> bounded = BoundedRows(r, LedermannBound(p));
            Matriz* flags = Matriz::Zeros(p, 1);
            int failed = -1;
            Matriz* m = StraightSmoothing(r, &flags, 400, &failed);
            SCOPED_TRACE(testing::Message() << "p = " << p << ", t = " << t);
            EXPECT_EQ(failed, 0);
            for (int i = 0; i < p; ++i) EXPECT_EQ(flags->m_elements[i][0] == 1, bounded[i]) << "variable " << i;
            CheckShrunkBy(r, m, flags);
            EXPECT_GE(m->MinEigenvalue(), 0.0);
        }
}

TEST_F(Smoothing, SweetAndStraightGiveUpWithoutHeywoodRows)
{
    // Indefinite through its diagonal, with one small correlation: no
    // solution bounds a communality. p = 3 allows only one factor.
    Matriz* r = MakeMatrix({{1, 0.1, 0}, {0.1, 1, 0}, {0, 0, -0.5}});
    Matriz* flags = Matriz::Filled(3, 1, -1);
    int factors = 1;
    int failed = 0;
    Matriz* m = SweetSmoothing(r, &flags, &factors, &failed);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(factors, 1);
    EXPECT_TRUE(MatricesNear(m, r, 0.0));
    EXPECT_TRUE(MatricesNear(flags, Matriz::Zeros(3, 1), 0.0));

    failed = 0;
    m = StraightSmoothing(r, &flags, 0, &failed);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(MatricesNear(m, r, 0.0));
}

TEST_F(Smoothing, RidgeAddsTheSmallestSufficientMultipleOfTheStep)
{
    // Step 0.001 / sqrt(n), or 0.0001 for n = 0.
    struct Case {
        int n;
        double step;
    };
    for (const Case& c : {Case{0, 1e-4}, Case{400, 5e-5}, Case{10000, 1e-5}}) {
        Matriz* r = HeywoodMatrix(3, 0.2);
        Matriz* m = RidgeSmoothing(r, c.n);
        const double ridge = r->m_elements[0][1] / m->m_elements[0][1] - 1;
        const double lifted = r->MinEigenvalue() + ridge;
        EXPECT_GT(lifted, 0.0) << "n = " << c.n;
        EXPECT_LE(lifted, c.step + kRounding) << "n = " << c.n;
        EXPECT_NEAR(std::remainder(ridge, c.step), 0.0, kRounding) << "n = " << c.n;
        EXPECT_TRUE(MatricesNear(m, r->Add(Matriz::Identity(3)->MultiplyScalar(ridge))->DivideScalar(1 + ridge),
                                 kRounding));
        ExpectUnitDiagonalAndPositiveDefinite(m);
    }
}

TEST_F(Smoothing, RidgeMakesASingularMatrixPositiveDefiniteAndKeepsAPositiveOne)
{
    // Duplicated or reversed variables: the smallest eigenvalue is computed as
    // exactly 0 or as 0 up to rounding. One ridge step of 0.0001 lifts it to
    // 0.0001 / 1.0001.
    Matriz* singular[] = {MakeMatrix({{1, 1}, {1, 1}}), MakeMatrix({{1, -1}, {-1, 1}}),
                          MakeMatrix({{1, 1, 0.5}, {1, 1, 0.5}, {0.5, 0.5, 1}})};
    for (Matriz* r : singular) {
        Matriz* m = RidgeSmoothing(r, 0);
        ExpectUnitDiagonalAndPositiveDefinite(m);
        EXPECT_NEAR(m->MinEigenvalue(), 1e-4 / (1 + 1e-4), kRounding);
    }

    Matriz* positive = MakeMatrix({{1, 0.5}, {0.5, 1}});
    EXPECT_TRUE(MatricesNear(RidgeSmoothing(positive, 100), positive, 0.0));
}

TEST_F(Smoothing, NonLinearMovesEveryCorrelationByTheSameFisherZ)
{
    // Every step towards 0 raises the smallest eigenvalue of this matrix.
    Matriz* r = MakeMatrix({{1, 0.8, 0.8}, {0.8, 1, -0.2}, {0.8, -0.2, 1}});
    const std::pair<int, int> pairs[] = {{0, 1}, {0, 2}, {1, 2}};
    int failed = -1;
    Matriz* m = NonLinearSmoothing(r, 0, &failed);
    EXPECT_EQ(failed, 0);
    ExpectUnitDiagonalAndPositiveDefinite(m);
    // Every correlation moved the same k steps of 0.0001 towards 0 in z
    // units, or was set to 0 once it came within tanh(0.0001) of 0 (the
    // -0.2 here).
    const double step = 1e-4;
    const double shift = FisherZ(r->m_elements[0][1]) - FisherZ(m->m_elements[0][1]);
    EXPECT_GT(shift, 0.0);
    EXPECT_NEAR(std::remainder(shift, step), 0.0, 1e-9);
    Matriz* before = m->Copy();
    for (const auto& [i, j] : pairs) {
        const double z = FisherZ(r->m_elements[i][j]);
        const double now = m->m_elements[i][j];
        if (now == 0.0) {
            EXPECT_LE(std::fabs(z), shift + step);
            continue;
        }
        EXPECT_NEAR(std::fabs(z - FisherZ(now)), shift, 1e-9);
        before->m_elements[i][j] = before->m_elements[j][i] = std::tanh(FisherZ(now) + (z > 0 ? step : -step));
    }
    // One step earlier the matrix was still indefinite.
    EXPECT_LT(before->MinEigenvalue(), 0.0);

    Matriz* positive = MakeMatrix({{1, 0.5}, {0.5, 1}});
    EXPECT_TRUE(MatricesNear(NonLinearSmoothing(positive, 0), positive, 0.0));
}

TEST_F(Smoothing, NonLinearThatGivesUpReturnsTheIdentityWithTheFailureFlag)
{
    Matriz* cases[] = {
        // Shrinking the 0.2 lowers the determinant faster than shrinking the
        // two 0.9 raises it: the first step makes the matrix worse.
        HeywoodMatrix(3, 0.2),
        // The correlation lies within tanh(b) of 0, so one step sets it to 0;
        // the negative diagonal element keeps the matrix indefinite.
        MakeMatrix({{1, 0.00005}, {0.00005, -1}}),
    };
    for (Matriz* r : cases) {
        int failed = 0;
        EXPECT_TRUE(MatricesNear(NonLinearSmoothing(r, 0, &failed), Matriz::Identity(r->m_rows), 0.0));
        EXPECT_EQ(failed, 1);
    }
}
