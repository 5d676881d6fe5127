#include <gtest/gtest.h>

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
    bool converged = false;
    Matriz* list = ExtractMorgana(r, 1, kPearson, kFitTolerance, &l, &fitted, &converged);
    EXPECT_EQ(list->m_rows, 0);
    EXPECT_TRUE(converged);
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
    bool converged = false;
    list = ExtractMorgana(r, 1, kPearson, kFitTolerance, &l, &fitted, &converged);
    EXPECT_TRUE(MatricesNear(list, fixture.Get("doublets"), kMinresAgreement));
    EXPECT_TRUE(converged);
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
        bool converged = false;
        Matriz* fitted = FitMorganaModel(r, 1, kFitTolerance, &l, MakeMatrix({{2, 5, std::fabs(rho)}}), &converged);
        EXPECT_TRUE(converged) << rho;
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
