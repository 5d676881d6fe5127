#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "extraction/extraction.h"
#include "tests/extraction/extraction_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::ExactCorrelation;
using kalder_testing::PositiveDominant;
using kalder_testing::FactorsNear;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using kalder_testing::ReferenceFixture;

namespace {

// Eigen-based results agree with the reference to rounding of a 9 x 9
// eigenproblem and of the 17 printed digits.
constexpr double kEigenTol = 1e-10;
// ULS stops when a sweep lowers the loss by at most 1e-8, which leaves
// correlation loadings within about 1e-4 of the minimum (the row sweeps
// converge linearly); the reference optimiser is itself 2e-5 away.
constexpr double kUlsTol = 2e-4;
// Run to the end of the sweeps' precision, the routines meet the
// reference minimum and exact structures to rounding of the loss.
constexpr double kTightUlsTol = 1e-14;
constexpr double kConvergedUlsTol = 1e-5;
// The driver's stopping rule leaves the loss within this relative distance
// of its minimum.
constexpr double kUlsLossRelTol = 1e-5;
// ML stops once the parameters change by less than .001 and F by less than
// .001; the reference is converged much further.
constexpr double kMlLoadingTol = 2e-3;
constexpr double kMlDiscrepancyTol = 1e-5;
// What the ML stopping rule guarantees of F by itself.
constexpr double kMlDiscrepancyCriterion = 1e-3;
// How far the ULS statistic of a correlation matrix may stray from the
// likelihood-ratio statistic at the same solution.
constexpr double kStatisticAgreement = 0.1;
// The tolerance the drivers pass to the ULS routines.
constexpr double kDriverUlsTol = 1e-8;
// Exact structures are recovered to the precision of the iterations.
constexpr double kExactFitTol = 1e-6;

class Extraction : public ArenaTest {
protected:
    ReferenceFixture m_ref{"extraction_reference.txt"};
};

// An exact two-factor correlation matrix of six items, and its loadings.
Matriz* ExactLoadings()
{
    return MakeMatrix({{.8, 0}, {.7, .1}, {.6, 0}, {0, .7}, {.1, .6}, {0, .5}});
}

double OffDiagonalLoss(const Matriz* r, const Matriz* l)
{
    Matriz* residual = r->Subtract(l->MultiplyBy(l->Transpose()));
    double loss = 0.0;
    for (int i = 0; i < r->m_rows; ++i)
        for (int j = 0; j < r->m_cols; ++j)
            if (i != j) loss += residual->m_elements[i][j] * residual->m_elements[i][j];
    return loss;
}

double OffDiagonalMisfit(const Matriz* r, const Matriz* l)
{
    Matriz* residual = r->Subtract(l->MultiplyBy(l->Transpose()));
    double worst = 0.0;
    for (int i = 0; i < r->m_rows; ++i)
        for (int j = 0; j < r->m_cols; ++j)
            if (i != j) worst = std::max(worst, std::fabs(residual->m_elements[i][j]));
    return worst;
}

}  // namespace

TEST_F(Extraction, PrincipalComponentsMatchReferenceAndWhiten)
{
    ASSERT_TRUE(m_ref.Loaded());
    Matriz* r = m_ref.Get("r");
    for (int m = 1; m <= 3; ++m) {
        Matriz* w = Matriz::Zeros(9, m);
        Matriz* l = Matriz::Zeros(9, m);
        double explained = 0.0;
        ExtractPrincipalComponents(r, m, &w, &l, &explained);
        const std::string suffix = "_m" + std::to_string(m);
        EXPECT_TRUE(FactorsNear(l, m_ref.Get("pca" + suffix), kEigenTol)) << "m = " << m;
        EXPECT_NEAR(explained, m_ref.Scalar("pca_explained" + suffix), kEigenTol);
        EXPECT_TRUE(MatricesNear(w->Transpose()->MultiplyBy(r)->MultiplyBy(w), Matriz::Identity(m), kEigenTol));
        if (m == 1) {
            EXPECT_TRUE(PositiveDominant(l));
            EXPECT_TRUE(PositiveDominant(w));
        }
    }
}

TEST_F(Extraction, PrincipalComponentsOfIndefiniteMatrixFollowSignedEigenvalues)
{
    // Q diag(2, -3, 1) Q' with an orthogonal Q: the largest singular value
    // belongs to -3, which must never become a component.
    Matriz* q = MakeMatrix({{1, 1, 1}, {1, -1, 1}, {1, 0, -2}})->NormalizeColumns();
    Matriz* a = q->MultiplyBy(MakeMatrix({{2, 0, 0}, {0, -3, 0}, {0, 0, 1}}))->MultiplyBy(q->Transpose());
    Matriz* w = Matriz::Zeros(3, 2);
    Matriz* l = Matriz::Zeros(3, 2);
    double explained = 0.0;
    ExtractPrincipalComponents(a, 2, &w, &l, &explained);
    EXPECT_NEAR(explained, 3.0, kEigenTol);
    Matriz* expected = MakeMatrix({{q->m_elements[0][0] * std::sqrt(2.0), q->m_elements[0][2]},
                                   {q->m_elements[1][0] * std::sqrt(2.0), q->m_elements[1][2]},
                                   {q->m_elements[2][0] * std::sqrt(2.0), q->m_elements[2][2]}});
    EXPECT_TRUE(FactorsNear(l, expected, kEigenTol));

    // A third component would have a negative eigenvalue: it adds nothing.
    Matriz* w3 = Matriz::Zeros(3, 3);
    Matriz* l3 = Matriz::Zeros(3, 3);
    ExtractPrincipalComponents(a, 3, &w3, &l3, &explained);
    EXPECT_NEAR(explained, 3.0, kEigenTol);
    EXPECT_TRUE(MatricesNear(l3->Submatrix(1, 3, 3, 3), Matriz::Zeros(3, 1), 0.0));
}

TEST_F(Extraction, PrincipalComponentsOfAMatrixWithoutEigenvaluesAreNaNNotZero)
{
    Matriz* r = MakeMatrix({{1, 0.5}, {0.5, 1}});
    r->m_elements[0][1] = r->m_elements[1][0] = std::nan("");
    Matriz* w = Matriz::Zeros(2, 1);
    Matriz* l = Matriz::Zeros(2, 1);
    double explained = 0.0;
    ExtractPrincipalComponents(r, 1, &w, &l, &explained);
    EXPECT_TRUE(std::isnan(explained));
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::isnan(l->m_elements[i][0]) && std::isnan(w->m_elements[i][0]));
}

TEST_F(Extraction, UlsMatchesMinimumResidualReference)
{
    ASSERT_TRUE(m_ref.Loaded());
    Matriz* r = m_ref.Get("r");
    const int n = static_cast<int>(m_ref.Scalar("n"));
    for (int m = 1; m <= 3; ++m) {
        const std::string suffix = "_m" + std::to_string(m);
        for (bool bounded : {true, false}) {
            Matriz* l = Matriz::Zeros(9, m);
            double chi = 0.0;
            const ExtractionStatus status = bounded ? ExtractUls(r, m, kDriverUlsTol, n, &l, &chi)
                                                    : ExtractUlsUnconstrained(r, m, kDriverUlsTol, n, &l, &chi);
            EXPECT_EQ(status, kExtractionConverged);
            EXPECT_TRUE(FactorsNear(l, m_ref.Get("uls" + suffix), kUlsTol)) << "m = " << m;
            EXPECT_NEAR(chi, m_ref.Scalar("uls_stat" + suffix), kUlsTol * n) << "m = " << m;
            // For correlations the statistic stays close to the
            // likelihood-ratio statistic (n - 1) F_ML at the same fit, which
            // adds trace(R S^-1) - p: 1 to 7 percent apart here.
            const double lr = m_ref.Scalar("uls_lr" + suffix);
            EXPECT_NEAR(chi, lr, kStatisticAgreement * lr) << "m = " << m;
            if (m == 1) {
            EXPECT_TRUE(PositiveDominant(l));
        }
        }
    }
}

TEST_F(Extraction, UlsOfCovariancesKeepsTheirScaleInTheStatistic)
{
    ASSERT_TRUE(m_ref.Loaded());
    Matriz* cov = m_ref.Get("cov");
    const int n = static_cast<int>(m_ref.Scalar("n"));
    Matriz* l = Matriz::Zeros(9, 3);
    double chi = 0.0;
    constexpr int kCovarianceType = 1;
    ExtractUlsForMatrixType(cov, 3, kDriverUlsTol, n, kCovarianceType, &l, &chi);
    const double minimum = m_ref.Scalar("uls_cov_loss_m3");
    EXPECT_LE(OffDiagonalLoss(cov, l), minimum * (1 + kUlsLossRelTol));
    ExtractUlsUnconstrained(cov, 3, kTightUlsTol, n, &l, &chi);
    EXPECT_TRUE(FactorsNear(l, m_ref.Get("uls_cov_m3"), kConvergedUlsTol));
    EXPECT_NEAR(chi, m_ref.Scalar("uls_cov_stat_m3"), kConvergedUlsTol * n);

    // An exact structure in covariance units fits perfectly: the statistic
    // is 0. With the unit diagonal of a correlation matrix the fitted
    // matrix would not even be positive definite here.
    Matriz* d = MakeMatrix({{2, 0, 0, 0, 0, 0}, {0, .5, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 0},
                            {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 4, 0}, {0, 0, 0, 0, 0, 1.5}});
    Matriz* exact = d->MultiplyBy(ExactCorrelation(ExactLoadings()))->MultiplyBy(d);
    Matriz* l2 = Matriz::Zeros(6, 2);
    chi = -7.0;
    EXPECT_EQ(ExtractUlsUnconstrained(exact, 2, kTightUlsTol, n, &l2, &chi), kExtractionConverged);
    EXPECT_NEAR(chi, 0.0, kExactFitTol * n);
    EXPECT_LT(OffDiagonalMisfit(exact, l2), kExactFitTol);
}

TEST_F(Extraction, ExactStructureIsRecoveredWithZeroMisfit)
{
    Matriz* lambda = ExactLoadings();
    Matriz* r = ExactCorrelation(lambda);
    Matriz* common = lambda->MultiplyBy(lambda->Transpose());
    Matriz* uls = Matriz::Zeros(6, 2);
    double chi = -7.0;
    const int n = 200;
    ExtractUls(r, 2, kTightUlsTol, n, &uls, &chi);
    EXPECT_TRUE(MatricesNear(uls->MultiplyBy(uls->Transpose()), common, kExactFitTol));
    EXPECT_NEAR(chi, 0.0, kExactFitTol * n);

    Matriz* ml = Matriz::Zeros(6, 2);
    double f = -7.0;
    Matriz* mlOut = ml;
    EXPECT_EQ(ExtractMaximumLikelihood(r, &mlOut, 2, &f), kExtractionConverged);
    ASSERT_EQ(mlOut, ml);
    EXPECT_NEAR(f, 0.0, kMlDiscrepancyCriterion);
    EXPECT_LT(OffDiagonalMisfit(r, ml), kMlLoadingTol);
}

TEST_F(Extraction, UlsSweepBoundariesAndStatisticCases)
{
    Matriz* r = ExactCorrelation(ExactLoadings());
    r->m_elements[0][5] = r->m_elements[5][0] = 0.2;  // no longer exact

    // A tolerance above the initial loss runs no sweep: the result is the
    // principal-component start, already on principal axes.
    Matriz* start = Matriz::Zeros(6, 2);
    Matriz* w = Matriz::Zeros(6, 2);
    double explained = 0.0;
    ExtractPrincipalComponents(r, 2, &w, &start, &explained);
    Matriz* l = Matriz::Zeros(6, 2);
    double chi = -7.0;
    EXPECT_EQ(ExtractUls(r, 2, 1e9, 0, &l, &chi), kExtractionConverged);
    EXPECT_TRUE(FactorsNear(l, start, kEigenTol));
    EXPECT_EQ(chi, -7.0) << "n <= 0 leaves the statistic as the caller set it";

    // A run still decreasing by more than its tolerance after the last
    // allowed sweep says so.
    EXPECT_EQ(ExtractUls(r, 2, -1.0, 0, &l, &chi), kExtractionIterationLimit);
}

TEST_F(Extraction, UlsBoundKeepsCommunalitiesAtMostOne)
{
    // One factor with r12 r13 / r23 = 1.35: the first item's one-factor
    // communality exceeds 1, which only the unconstrained routine allows.
    Matriz* r = MakeMatrix({{1, .9, .9}, {.9, 1, .6}, {.9, .6, 1}});
    Matriz* bounded = Matriz::Zeros(3, 1);
    Matriz* free = Matriz::Zeros(3, 1);
    double chi = 0.0;
    ExtractUls(r, 1, kDriverUlsTol, 0, &bounded, &chi);
    ExtractUlsUnconstrained(r, 1, kDriverUlsTol, 0, &free, &chi);
    // The bounded solution has squared length at most 1 up to the 50
    // halvings of its secular equation.
    constexpr double kBoundSlack = 1e-9;
    EXPECT_LE(bounded->RowSumsOfSquares()->Max(), 1.0 + kBoundSlack);
    EXPECT_GT(free->RowSumsOfSquares()->Max(), 1.0);
    EXPECT_TRUE(PositiveDominant(bounded));

    // With h1 = 1.35 the fitted matrix LL' + diag(1 - h) has a negative
    // determinant (1 + sum L_i^2 / (1 - h_i) = 0.14 > 0 with one negative
    // term in diag(1 - h)): the statistic is undefined and said to be.
    chi = 0.0;
    const ExtractionStatus status = ExtractUlsUnconstrained(r, 1, kDriverUlsTol, 100, &free, &chi);
    EXPECT_EQ(status, kExtractionStatisticUndefined);
    EXPECT_EQ(chi, -1.0);
}

TEST_F(Extraction, HeywoodRowsAreFoundAndBoundedAtTheVariance)
{
    // The matrix above, and the same as covariances with SDs 2, 1, 3: the
    // one-factor unconstrained ULS row of item 1 has a communality of 1.35
    // times its variance. With one factor the bounded regression of item 1
    // is its loading at the bound itself, +sqrt(s11); the other rows stay.
    Matriz* r = MakeMatrix({{1, .9, .9}, {.9, 1, .6}, {.9, .6, 1}});
    const double sd[3] = {2, 1, 3};
    Matriz* cov = Matriz::Zeros(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) cov->m_elements[i][j] = sd[i] * r->m_elements[i][j] * sd[j];
    for (const Matriz* s : {static_cast<const Matriz*>(r), static_cast<const Matriz*>(cov)}) {
        Matriz* l = Matriz::Zeros(3, 1);
        double chi = 0.0;
        ExtractUlsUnconstrained(s, 1, kDriverUlsTol, 0, &l, &chi);
        EXPECT_EQ(HeywoodRows(s, l), std::vector<int>{0});
        const Matriz* before = l->Copy();
        EXPECT_TRUE(BoundHeywoodRows(s, l));
        EXPECT_NEAR(l->m_elements[0][0], std::sqrt(s->m_elements[0][0]), 1e-9);
        EXPECT_EQ(l->m_elements[1][0], before->m_elements[1][0]);
        EXPECT_EQ(l->m_elements[2][0], before->m_elements[2][0]);
        // At the bound the row is still a Heywood case, and nothing is left
        // to bound.
        EXPECT_EQ(HeywoodRows(s, l), std::vector<int>{0});
        EXPECT_FALSE(BoundHeywoodRows(s, l));
    }
    // Oblique loadings (.8, .5) with factors correlated .5: .89 from the
    // squares alone, 1.29 with the correlation.
    Matriz* oblique = MakeMatrix({{.8, .5}, {.5, .4}, {.4, .5}});
    EXPECT_TRUE(HeywoodRows(r, oblique).empty());
    EXPECT_EQ(HeywoodRows(r, oblique, MakeMatrix({{1, .5}, {.5, 1}})), std::vector<int>{0});
}

TEST_F(Extraction, MaximumLikelihoodMatchesReference)
{
    ASSERT_TRUE(m_ref.Loaded());
    Matriz* r = m_ref.Get("r");
    for (int m = 1; m <= 2; ++m) {
        const std::string suffix = "_m" + std::to_string(m);
        Matriz* l = Matriz::Zeros(9, m);
        Matriz* out = l;
        double f = 0.0;
        EXPECT_EQ(ExtractMaximumLikelihood(r, &out, m, &f), kExtractionConverged) << "m = " << m;
        ASSERT_EQ(out, l);
        EXPECT_TRUE(FactorsNear(l, m_ref.Get("ml" + suffix), kMlLoadingTol)) << "m = " << m;
        EXPECT_NEAR(f, m_ref.Scalar("ml_f" + suffix), kMlDiscrepancyTol) << "m = " << m;
        // The discrepancy of the reference solution itself.
        Matriz* refL = m_ref.Get("ml" + suffix);
        EXPECT_NEAR(ComputeMlDiscrepancy(refL, m_ref.Get("ml_psi" + suffix), r), m_ref.Scalar("ml_f" + suffix),
                    kEigenTol);
        if (m == 1) {
            EXPECT_TRUE(PositiveDominant(l));
        }
    }
    // Three factors are a Heywood case of this sample: the reference holds
    // the fourth uniqueness at its own lower bound .005.
    ASSERT_NEAR(m_ref.Get("ml_psi_m3")->m_elements[3][0], 0.005, kEigenTol);
    Matriz* l = Matriz::Zeros(9, 3);
    double f = 0.0;
    EXPECT_EQ(ExtractMaximumLikelihood(r, &l, 3, &f), kExtractionFailed | kExtractionHeywood);
    EXPECT_EQ(l, nullptr);
}

TEST_F(Extraction, MaximumLikelihoodFailuresAreVisible)
{
    // Heywood case: the first item's uniqueness is driven to the bound.
    Matriz* heywood = MakeMatrix({{1, .8, .8, .7}, {.8, 1, .5, .45}, {.8, .5, 1, .45}, {.7, .45, .45, 1}});
    Matriz* l = Matriz::Zeros(4, 1);
    double f = 0.0;
    EXPECT_EQ(ExtractMaximumLikelihood(heywood, &l, 1, &f), kExtractionFailed | kExtractionHeywood);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(f, -1.0);

    // A matrix that is not positive definite has no likelihood.
    Matriz* singular = MakeMatrix({{1, 1, .5}, {1, 1, .5}, {.5, .5, 1}});
    l = Matriz::Zeros(3, 1);
    EXPECT_EQ(ExtractMaximumLikelihood(singular, &l, 1, &f), kExtractionFailed);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(f, -1.0);
    EXPECT_TRUE(std::isnan(ComputeMlDiscrepancy(Matriz::Zeros(3, 1), MakeColumn({1, 1, 1}), singular)));

    // More factors than variables: nothing is read or written beyond them.
    for (int m : {0, 5}) {
        l = Matriz::Zeros(4, std::max(m, 1));
        EXPECT_EQ(ExtractMaximumLikelihood(heywood, &l, m, &f), kExtractionFailed | kStatusInvalidInput) << m;
        EXPECT_EQ(l, nullptr);
        EXPECT_EQ(f, -1.0);
    }

    // Two factors of these eight items approach a boundary solution (a
    // general-purpose optimiser puts the fourth uniqueness at its lower
    // bound) without reaching .001: after 100 iterations the last loadings
    // come back, flagged as not converged.
    Matriz* slow = MakeMatrix({{1.000, 0.158, -0.436, -0.202, -0.206, -0.459, -0.091, -0.016},
                               {0.158, 1.000, -0.337, -0.305, -0.052, -0.247, 0.064, 0.004},
                               {-0.436, -0.337, 1.000, 0.473, -0.107, 0.277, -0.225, -0.278},
                               {-0.202, -0.305, 0.473, 1.000, -0.381, -0.015, 0.172, -0.109},
                               {-0.206, -0.052, -0.107, -0.381, 1.000, 0.332, 0.073, -0.007},
                               {-0.459, -0.247, 0.277, -0.015, 0.332, 1.000, 0.220, -0.266},
                               {-0.091, 0.064, -0.225, 0.172, 0.073, 0.220, 1.000, -0.176},
                               {-0.016, 0.004, -0.278, -0.109, -0.007, -0.266, -0.176, 1.000}});
    Matriz* kept = Matriz::Zeros(8, 2);
    Matriz* out = kept;
    f = -7.0;
    EXPECT_EQ(ExtractMaximumLikelihood(slow, &out, 2, &f), kExtractionIterationLimit);
    EXPECT_EQ(out, kept);
    EXPECT_GT(f, 0.0);
}

TEST_F(Extraction, BartlettUsesTheExactLogDeterminant)
{
    ASSERT_TRUE(m_ref.Loaded());
    const int n = static_cast<int>(m_ref.Scalar("n"));
    // Relative agreement with the reference to rounding of a determinant.
    constexpr double kRelTol = 1e-10;
    const double small = m_ref.Scalar("bartlett_r");
    EXPECT_NEAR(ComputeBartlettSphericity(m_ref.Get("r"), n), small, kRelTol * small);
    // 20 items correlating .6: det = 3.4e-7, below the old floor of 1e-5,
    // which would have given (n - 1 - 45/6) 11.512925 = 3356.2.
    ASSERT_LT(m_ref.Scalar("det_big"), 1e-5);
    const double big = m_ref.Scalar("bartlett_big");
    EXPECT_NEAR(ComputeBartlettSphericity(m_ref.Get("big"), n), big, kRelTol * big);
    EXPECT_EQ(ComputeBartlettSphericity(MakeMatrix({{1, 1}, {1, 1}}), n), -1.0);
}

TEST_F(Extraction, SignRulesForOneColumn)
{
    struct Case {
        std::vector<double> v;
        bool reflectLoading;      // ReflectLoadingColumn negates
        bool reflectMostlyNegative;  // ReflectIfMostlyNegative negates
    };
    const Case cases[] = {
        {{.5, .4, -.2}, false, false},
        {{-.5, -.4, .2}, true, true},
        {{.5, -.25, -.25}, false, false},     // P = .5 = Q: a tie keeps the signs
        {{.5, -.5, .1}, false, true},         // max = |min|: reflected in place
        {{.6, -.5, -.3}, true, false},        // Q = .8 > P, yet max > |min|
        {{0, 0, 0}, false, true},
    };
    for (const Case& c : cases) {
        Matriz* v = MakeColumn(c.v);
        Matriz* reflected = ReflectLoadingColumn(v);
        EXPECT_TRUE(MatricesNear(reflected, v->MultiplyScalar(c.reflectLoading ? -1 : 1), 0.0)) << c.v[0];
        Matriz* inPlace = v->Copy();
        ReflectIfMostlyNegative(inPlace);
        EXPECT_TRUE(MatricesNear(inPlace, v->MultiplyScalar(c.reflectMostlyNegative ? -1 : 1), 0.0)) << c.v[0];
    }

    Matriz* reference = MakeColumn({.7, .6, .5});
    Matriz* v = MakeColumn({-.6, -.7, -.4});
    EXPECT_TRUE(MatricesNear(AlignSignWithReference(v, reference), v->MultiplyScalar(-1), 0.0));
    EXPECT_TRUE(MatricesNear(AlignSignWithReference(reference, reference), reference, 0.0));
    // Zero congruence keeps the sign.
    Matriz* orthogonal = MakeColumn({.6, -.7, 0});
    EXPECT_TRUE(MatricesNear(AlignSignWithReference(orthogonal, MakeColumn({.7, .6, 0})), orthogonal, 0.0));
}

TEST_F(Extraction, RoutinesLeaveOnlyTheirResultsInTheArena)
{
    ASSERT_TRUE(m_ref.Loaded());
    Matriz* r = m_ref.Get("r");
    Matriz* w = Matriz::Zeros(9, 2);
    Matriz* l = Matriz::Zeros(9, 2);
    double x = 0.0;
    const size_t before = g_matrixRegistry.size();
    ExtractPrincipalComponents(r, 2, &w, &l, &x);
    ExtractUls(r, 2, kDriverUlsTol, 300, &l, &x);
    ExtractUlsUnconstrained(r, 2, kDriverUlsTol, 300, &l, &x);
    Matriz* out = l;
    ExtractMaximumLikelihood(r, &out, 2, &x);
    ComputeMlDiscrepancy(l, Matriz::Filled(9, 1, 0.5), r);
    EXPECT_EQ(g_matrixRegistry.size(), before + 1);  // the unique variances above
    ComputeBartlettSphericity(r, 300);
    EXPECT_EQ(g_matrixRegistry.size(), before + 1);
}
