/*
 * Checks the conversion of factor loadings and thresholds to IRT parameters against closed forms
 * that each test computes from the same inputs. It covers the one-factor normal-ogive slope and
 * clamped location, and the multidimensional slopes, intercepts, MDISC and MDIFF. It also covers
 * the clamp with the Heywood status, and the per-sample conversion of bootstrap solutions. Every
 * output matrix is allocated by the test and passed by address.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "indices/irt.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::LoadMatrixFixture;
using kalder_testing::MakeMatrix;

namespace {

using Irt = ArenaTest;

// The normal-ogive graded model y* = l f + e, Var(e) = 1 - l^2, responds
// above threshold tau with probability Phi((l f - tau) / sqrt(1 - l^2)):
// slope a = l / sqrt(1 - l^2) and location b = tau / l.
TEST_F(Irt, OneFactorParametersAreTheNormalOgiveConversion)
{
    auto ref = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* l = ref["poly1_loadings"];
    const Matriz* tau = ref["poly_thresholds"];
    const int p = l->m_rows, K = tau->m_cols;
    // Both passes compare against the unsigned l, so passing -l must yield the same a and b as
    // passing l.
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        Matriz* a = Matriz::Filled(p, 1, 0.0);
        Matriz* b = Matriz::Filled(p, K, 0.0);
        EXPECT_EQ(LoadingsToIrt(l->MultiplyScalar(sign), tau, &a, &b), kStatusOk);
        for (int i = 0; i < p; ++i) {
            // A reflected solution (first loading negative) is turned back.
            const double li = l->m_elements[i][0];
            // For example l = .6 gives a = .6 / sqrt(.64) = .75.
            EXPECT_NEAR(a->m_elements[i][0], li / std::sqrt(1 - li * li), 1e-13);
            // Locations are expected inside [-5, 5]: a loading of .1 with tau 1.5 gives 15, which
            // becomes 5.
            for (int k = 0; k < K; ++k)
                EXPECT_NEAR(b->m_elements[i][k], std::clamp(tau->m_elements[i][k] / li, -5.0, 5.0), 1e-13);
        }
    }
}

TEST_F(Irt, ThreeFactorPolychoricSolution)
{
    // a_ij = l_ij / sigma_i and d_ik = tau_ik / sigma_i with sigma_i the
    // residual SD of the graded items.
    auto ref = LoadMatrixFixture("indices/fixtures/ordinal12_reference.txt");
    const Matriz* l = ref["poly3_loadings"];
    const Matriz* tau = ref["poly_thresholds"];
    // Here the uniquenesses are a p x 1 column read as psi[i][0], whereas the multidimensional
    // case test below passes a diagonal matrix.
    const Matriz* psi = ref["poly3_uniquenesses"];
    const int p = l->m_rows, m = l->m_cols, K = tau->m_cols;
    Matriz* a = Matriz::Filled(p, m, 0.0);
    Matriz* mdiff = Matriz::Filled(p, 1, 0.0);
    Matriz* d = Matriz::Filled(p, K, 0.0);
    Matriz* mdisc = Matriz::Filled(p, 1, 0.0);
    EXPECT_EQ(LoadingsToIrtMultidimensional(l, tau, psi, &a, &mdiff, &d, &mdisc), kStatusOk);
    for (int i = 0; i < p; ++i) {
        const double sigma = std::sqrt(psi->m_elements[i][0]);
        double ss = 0;
        for (int j = 0; j < m; ++j) {
            EXPECT_NEAR(a->m_elements[i][j], l->m_elements[i][j] / sigma, 1e-13);
            ss += std::pow(l->m_elements[i][j] / sigma, 2);
        }
        // MDISC is expected to be the Euclidean length of the item's row of slopes.
        EXPECT_NEAR(mdisc->m_elements[i][0], std::sqrt(ss), 1e-13);
        for (int k = 0; k < K; ++k) EXPECT_NEAR(d->m_elements[i][k], tau->m_elements[i][k] / sigma, 1e-13);
    }
}

TEST_F(Irt, OneFactorClampsAndGuards)
{
    // Item 2 loads .1: its locations 1.5/.1 and -1/.1 hit the bounds.
    // Item 3 is a Heywood case: guarded, finite, reported.
    Matriz* l = MakeMatrix({{.7}, {.1}, {1.0}});
    Matriz* tau = MakeMatrix({{-1, 1.5}, {-1, 1.5}, {0, .5}});
    Matriz* a = Matriz::Filled(3, 1, 0.0);
    Matriz* b = Matriz::Filled(3, 2, 0.0);
    // The whole call reports kStatusHeywood although only the third item has a unit loading.
    EXPECT_EQ(LoadingsToIrt(l, tau, &a, &b), kStatusHeywood);
    // Exact equality holds because a clamped value is the bound itself.
    EXPECT_EQ(b->m_elements[1][0], -5.0);
    EXPECT_EQ(b->m_elements[1][1], 5.0);
    // Only finiteness is checked for the guarded slope, where 1 - l^2 = 0 would put a zero under
    // the square root; its value is not fixed here.
    EXPECT_TRUE(std::isfinite(a->m_elements[2][0]));
}

TEST_F(Irt, MultidimensionalGradedAndDichotomous)
{
    Matriz* l = MakeMatrix({{.6, .2}, {0, .5}, {.3, .3}});
    // psi is a 3 x 3 diagonal matrix, so sigma is read from psi[i][i].
    Matriz* psi = MakeMatrix({{.5}, {.75}, {.64}})->Diag();
    struct Case {
        Matriz* tau;
        double interceptSign;
        bool mdiff;
    };
    // The first case has two thresholds per item and expects d = tau / sigma with MDIFF untouched;
    // the second has one threshold per item and expects d = -tau / sigma with MDIFF written.
    const Case cases[] = {{MakeMatrix({{-1, .2}, {0, .8}, {-.5, .5}}), 1.0, false},
                          {MakeMatrix({{.4}, {-.3}, {1.2}}), -1.0, true}};
    for (const Case& c : cases) {
        const int K = c.tau->m_cols;
        Matriz* a = Matriz::Filled(3, 2, 0.0);
        // Prefilled with -7 so the test can tell whether the call wrote MDIFF.
        Matriz* mdiff = Matriz::Filled(3, 1, -7.0);
        Matriz* d = Matriz::Filled(3, K, 0.0);
        Matriz* mdisc = Matriz::Filled(3, 1, 0.0);
        EXPECT_EQ(LoadingsToIrtMultidimensional(l, c.tau, psi, &a, &mdiff, &d, &mdisc), kStatusOk);
        for (int i = 0; i < 3; ++i) {
            const double sigma = std::sqrt(psi->m_elements[i][i]);
            const double a0 = l->m_elements[i][0] / sigma, a1 = l->m_elements[i][1] / sigma;
            EXPECT_NEAR(a->m_elements[i][0], a0, 1e-15);
            EXPECT_NEAR(mdisc->m_elements[i][0], std::hypot(a0, a1), 1e-15);
            for (int k = 0; k < K; ++k)
                EXPECT_NEAR(d->m_elements[i][k], c.interceptSign * c.tau->m_elements[i][k] / sigma, 1e-15);
            // For item 2, sigma = sqrt(.75) and the slopes are (0, .5 / sigma), so sigma times
            // MDISC is .5 and MDIFF is -.3 / .5 = -.6.
            if (c.mdiff)
                EXPECT_NEAR(mdiff->m_elements[i][0], c.tau->m_elements[i][0] / (sigma * std::hypot(a0, a1)), 1e-14);
            else
                EXPECT_EQ(mdiff->m_elements[i][0], -7.0);
        }
    }
}

TEST_F(Irt, BootstrapSamplesUseTheirOwnSolutions)
{
    Matriz* tau = MakeMatrix({{-1, 1}, {0, .5}, {-.5, .7}});
    Matriz* one = MakeMatrix({{-.6}, {-.5}, {-.4}});  // reflected by its own first loading
    Matriz* two = MakeMatrix({{.6, 0}, {0, .5}, {.3, .3}});
    Matriz* twoRotated = MakeMatrix({{.5, .1}, {.1, .4}, {.2, .4}});
    Matriz* psi = MakeMatrix({{.64}, {.75}, {.82}})->Diag();
    // The first sample has no rotated loadings; the second carries both an unrotated and a rotated
    // matrix.
    std::vector<IrtSampleSolution> samples = {{one, nullptr, tau, psi}, {two, twoRotated, tau, psi}};
    const std::vector<IrtParameters> unrotated = ComputeBootstrapIrtParameters(samples, 0);
    ASSERT_EQ(unrotated.size(), 2u);
    // The negative loadings are turned back: .6 / sqrt(1 - .36) = .75, and the location is tau -1
    // over the loading .6.
    EXPECT_NEAR(unrotated[0].discriminations->m_elements[0][0], .6 / .8, 1e-15);
    EXPECT_NEAR(unrotated[0].locations->m_elements[0][0], -1 / .6, 1e-15);
    EXPECT_EQ(unrotated[1].discriminations->m_cols, 2);
    EXPECT_NEAR(unrotated[1].discriminations->m_elements[0][0], .6 / .8, 1e-15);
    // With 5 instead of 0, the second sample's rotated loadings are used: .5 / sqrt(.64).
    const std::vector<IrtParameters> rotated = ComputeBootstrapIrtParameters(samples, 5);
    EXPECT_NEAR(rotated[1].discriminations->m_elements[0][0], .5 / .8, 1e-15);
    EXPECT_EQ(rotated[1].intercepts->m_cols, 2);
}

}  // namespace
