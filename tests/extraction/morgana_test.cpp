#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "extraction/morgana.h"
#include "matrix/matriz.h"
#include "tests/extraction/extraction_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::FactorsNear;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using kalder_testing::ReferenceFixture;

using Morgana = ArenaTest;

namespace {

constexpr int kPearson = 2;
// Tight enough for the fixed point of an exact structure.
constexpr double kFitTolerance = 1e-12;
// psych's minres refits stop at its optimiser's tolerance, about 1e-6 in
// the loadings; the scaled residuals inherit that.
constexpr double kMinresAgreement = 1e-4;

// One factor with loadings l and unique variances 1 - l^2, plus a residual
// correlation rho between variables a and b.
Matriz* OneFactorWithDoublet(const std::vector<double>& l, int a, int b, double rho)
{
    const int p = static_cast<int>(l.size());
    Matriz* r = Matriz::Identity(p);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j)
            if (i != j) r->m_elements[i][j] = l[i] * l[j];
    r->m_elements[a][b] += rho * std::sqrt((1 - l[a] * l[a]) * (1 - l[b] * l[b]));
    r->m_elements[b][a] = r->m_elements[a][b];
    return r;
}

const std::vector<double> kLoadings = {.7, .6, .5, .8, .4, .65, .55, .75};

// Three factors with correlations phi and perFactor indicators each, the
// i-th loading on factor i / perFactor: R = Lambda Phi Lambda' off the
// diagonal, unit diagonal.
using FactorCorrelations = std::array<std::array<double, 3>, 3>;
Matriz* SimpleStructure(const std::vector<double>& loadings, int perFactor, const FactorCorrelations& phi)
{
    const int p = static_cast<int>(loadings.size());
    Matriz* r = Matriz::Identity(p);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j)
            if (i != j) r->m_elements[i][j] = loadings[i] * loadings[j] * phi[i / perFactor][j / perFactor];
    return r;
}

const std::vector<double> kNineLoadings = {.8, .7, .6, .75, .65, .55, .7, .6, .8};

}  // namespace

TEST_F(Morgana, DoubletCapIsTheTruncatedLedermannBoundLessTheFactors)
{
    const struct {
        int p, m, cap;
    } cases[] = {
        {8, 1, 3}, {10, 2, 4}, {20, 3, 11}, {3, 1, 0}, {8, 4, 0},
        // Beyond the bound there is nothing to free, not a negative count.
        {8, 5, 0}, {4, 3, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MorganaDoubletCap(c.p, c.m), c.cap) << c.p << " " << c.m;

    // With no doublets the fit is iterated principal axes: the identity
    // comes back, and an exact one-factor matrix is recovered.
    Matriz* r = OneFactorWithDoublet({.8, .7, .6}, 0, 1, 0.0);
    EXPECT_EQ(SelectMorganaDoublets(r, 1, kPearson)->m_rows, 0);
    Matriz* l = Matriz::Filled(3, 1, 0.0);
    Matriz* fitted = Matriz::Filled(3, 3, 0.0);
    NumericalStatus status = kStatusFailed;
    Matriz* list = ExtractMorgana(r, 1, kPearson, kFitTolerance, &l, &fitted, &status);
    EXPECT_EQ(list->m_rows, 0);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_TRUE(MatricesNear(fitted, Matriz::Identity(3), 0.0));
    EXPECT_TRUE(MatricesNear(l, MakeMatrix({{.8}, {.7}, {.6}}), 1e-6));
}

TEST_F(Morgana, PlantedDoubletRanksFirstAndMatchesTheReference)
{
    // An exact one-factor matrix with a residual correlation of .4 between
    // variables 2 and 5: their pair leads the list by far (the refits that
    // keep both variables spread a little of it over the other pairs).
    Matriz* exact = OneFactorWithDoublet(kLoadings, 2, 5, 0.4);
    Matriz* list = SelectMorganaDoublets(exact, 1, kPearson);
    ASSERT_EQ(list->m_rows, 3);
    EXPECT_EQ(list->m_elements[0][0], 2);
    EXPECT_EQ(list->m_elements[0][1], 5);
    EXPECT_GT(list->m_elements[0][2], 0.3);
    EXPECT_LT(list->m_elements[1][2], 0.5 * list->m_elements[0][2]);

    // A sample of 400 cases drawn in R with the same doublet: the list and
    // the refit against an independent computation with psych's minres.
    const ReferenceFixture fixture("morgana_reference.txt");
    ASSERT_TRUE(fixture.Loaded());
    Matriz* r = fixture.Get("R");
    Matriz* l = Matriz::Filled(8, 1, 0.0);
    Matriz* fitted = Matriz::Filled(8, 8, 0.0);
    NumericalStatus status = kStatusFailed;
    list = ExtractMorgana(r, 1, kPearson, kFitTolerance, &l, &fitted, &status);
    EXPECT_TRUE(MatricesNear(list, fixture.Get("doublets"), kMinresAgreement));
    EXPECT_EQ(status, kStatusOk);
    EXPECT_TRUE(FactorsNear(l, fixture.Get("loadings"), kMinresAgreement));
    EXPECT_TRUE(MatricesNear(fitted, fixture.Get("fitted"), kMinresAgreement));
}

TEST_F(Morgana, FitRecoversAPlantedStructureWithThePartialCorrelationsSign)
{
    // Given the true doublet value, R - D B D is exactly LL' at the true
    // unique variances: that fixed point returns the loadings and the
    // residual correlation. A negative residual correlation enters with the
    // sign of the pair's partial correlation whatever the list stores.
    for (const double rho : {0.4, -0.4}) {
        Matriz* r = OneFactorWithDoublet(kLoadings, 2, 5, rho);
        Matriz* l = Matriz::Filled(8, 1, 0.0);
        NumericalStatus status = kStatusFailed;
        Matriz* fitted = FitMorganaModel(r, 1, kFitTolerance, &l, MakeMatrix({{2, 5, std::fabs(rho)}}), &status);
        EXPECT_EQ(status, kStatusOk) << rho;
        Matriz* expected = Matriz::Identity(8);
        expected->m_elements[2][5] = expected->m_elements[5][2] = rho;
        EXPECT_TRUE(MatricesNear(fitted, expected, 1e-6)) << rho;
        Matriz* truth = Matriz::Filled(8, 1, 0.0);
        for (int i = 0; i < 8; ++i) truth->m_elements[i][0] = kLoadings[i];
        EXPECT_TRUE(MatricesNear(l, truth, 1e-6)) << rho;
    }
}

TEST_F(Morgana, GivenDoubletsKeepTheListsPairsOrderAndLength)
{
    const ReferenceFixture fixture("morgana_reference.txt");
    ASSERT_TRUE(fixture.Loaded());
    Matriz* r = fixture.Get("R");
    Matriz* sample = fixture.Get("doublets");
    // The sample's list in reverse order, re-estimated on the same matrix:
    // the same values in the given order.
    Matriz* reversed = Matriz::Filled(3, 3, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) reversed->m_elements[i][j] = sample->m_elements[2 - i][j];
    EXPECT_TRUE(MatricesNear(EstimateGivenDoublets(r, 1, reversed, kPearson), reversed, kMinresAgreement));

    // A list of another length (made with another number of factors) is read
    // as it stands, not cut or overrun to this fit's own count.
    Matriz* one = MakeMatrix({{4, 6, 0}});
    Matriz* l = Matriz::Filled(8, 1, 0.0);
    Matriz* fitted = Matriz::Filled(8, 8, 0.0);
    Matriz* estimated = ExtractMorganaGivenDoublets(r, 1, kPearson, 1e-4, one, &l, &fitted);
    ASSERT_EQ(estimated->m_rows, 1);
    EXPECT_NEAR(estimated->m_elements[0][2], sample->m_elements[1][2], kMinresAgreement);
    // The fitted matrix frees that one pair only.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const bool freed = (i == 4 && j == 6) || (i == 6 && j == 4);
            if (i == j || freed) continue;
            EXPECT_EQ(fitted->m_elements[i][j], 0.0);
        }
    EXPECT_NE(fitted->m_elements[4][6], 0.0);
}

TEST_F(Morgana, ExactThreeFactorStructureIsRecovered)
{
    // Nine variables, three per factor, uncorrelated factors: removing two of
    // a factor's three indicators leaves a refit in which no other variable
    // loads that factor, so the refit's loadings are not determined. Such
    // pairs never rank; the others have zero residuals at the exact fit, so
    // the freed doublets are near 0 and the common part comes back.
    Matriz* r = SimpleStructure(kNineLoadings, 3, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    Matriz* l = Matriz::Filled(9, 3, 0.0);
    Matriz* fitted = Matriz::Filled(9, 9, 0.0);
    NumericalStatus status = kStatusFailed;
    Matriz* list = ExtractMorgana(r, 3, kPearson, kFitTolerance, &l, &fitted, &status);
    ASSERT_TRUE(Succeeded(status));
    ASSERT_EQ(list->m_rows, MorganaDoubletCap(9, 3));
    for (int k = 0; k < list->m_rows; ++k) {
        EXPECT_TRUE(std::isfinite(list->m_elements[k][2]));
        EXPECT_LT(list->m_elements[k][2], 1e-6);
    }
    // The common part: LL' off the diagonal is R's (the loadings themselves
    // are principal axes of the oblique structure, so compare LL').
    Matriz* common = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) {
            if (i == j) continue;
            EXPECT_NEAR(common->m_elements[i][j], r->m_elements[i][j], 1e-6) << i << " " << j;
        }
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) EXPECT_TRUE(std::isfinite(fitted->m_elements[i][j]));

    // A list whose value is not a number makes the fit fail, not converge.
    status = kStatusOk;
    FitMorganaModel(r, 3, kFitTolerance, &l, MakeMatrix({{0, 1, std::nan("")}}), &status);
    EXPECT_FALSE(Succeeded(status));
    EXPECT_TRUE(std::isnan(l->m_elements[0][0]));
}

TEST_F(Morgana, CorrelatedFactorsFreeOnlyPairsWithADeterminedResidual)
{
    // With correlated factors, a refit in which a factor keeps one or two
    // indicators converges, is not singular, and is not identified: those
    // indicators' loadings trade off against the factor correlations, and
    // the pair's residual is a finite but arbitrary value. With three
    // indicators per factor every refit is of that kind (residuals of about
    // 0.47 for a pair of one factor's indicators and 0.001 to 0.03 for the
    // others, where the exact structure gives 0), so no pair is freed. With
    // four, the refits without two factors' indicators are identified and
    // give the exact zero. Either way the common part comes back.
    const FactorCorrelations phi = {{{1, .3, .5}, {.3, 1, .4}, {.5, .4, 1}}};
    struct Case {
        std::vector<double> loadings;
        int perFactor;
        int doublets;
    };
    const Case cases[] = {
        {kNineLoadings, 3, 0},
        {{.8, .7, .6, .65, .75, .65, .55, .7, .7, .6, .8, .5}, 4, MorganaDoubletCap(12, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.perFactor);
        const int p = static_cast<int>(c.loadings.size());
        Matriz* r = SimpleStructure(c.loadings, c.perFactor, phi);
        Matriz* l = Matriz::Filled(p, 3, 0.0);
        Matriz* fitted = Matriz::Filled(p, p, 0.0);
        NumericalStatus status = kStatusFailed;
        Matriz* list = ExtractMorgana(r, 3, kPearson, kFitTolerance, &l, &fitted, &status);
        ASSERT_TRUE(Succeeded(status));
        ASSERT_EQ(list->m_rows, c.doublets);
        for (int k = 0; k < list->m_rows; ++k) {
            const int i = static_cast<int>(list->m_elements[k][0]);
            const int j = static_cast<int>(list->m_elements[k][1]);
            EXPECT_NE(i / c.perFactor, j / c.perFactor) << i << " " << j;
            EXPECT_LT(list->m_elements[k][2], 1e-6);
        }
        Matriz* common = l->MultiplyBy(l->Transpose());
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j) {
                if (i == j) continue;
                EXPECT_NEAR(common->m_elements[i][j], r->m_elements[i][j], 1e-6) << i << " " << j;
            }
    }
}

TEST_F(Morgana, HeywoodVariableGivesNoInfiniteResidualCorrelation)
{
    // Variable 0 has a loading above 1 (a Heywood case): its unique
    // standard deviation is 0, and the freed pair (0, 1) gets 0 with the
    // Heywood flag rather than a division by zero.
    Matriz* r = OneFactorWithDoublet({1.05, .7, .6, .5, .8}, 1, 2, 0.0);
    Matriz* l = Matriz::Filled(5, 1, 0.0);
    NumericalStatus status = kStatusOk;
    Matriz* fitted = FitMorganaModel(r, 1, kFitTolerance, &l, MakeMatrix({{0, 1, .2}}), &status);
    EXPECT_TRUE(std::isfinite(fitted->m_elements[0][1]));
    EXPECT_NE(status & kStatusHeywood, 0u);
}
