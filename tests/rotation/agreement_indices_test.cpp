#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "matrix/random.h"
#include "platform/scripted_services.h"
#include "rotation/agreement_indices.h"
#include "rotation/orthogonal_rotation.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

using AgreementIndices = ArenaTest;

namespace {
// Sums and roots of a few small numbers.
constexpr double kTol = 1e-12;
constexpr double kFree = 9.0;

// Nine variables, three clusters of three, no cross-loadings.
Matriz* PerfectClusters()
{
    return MakeMatrix({{.7, 0, 0}, {.6, 0, 0}, {.5, 0, 0}, {0, .8, 0}, {0, .6, 0}, {0, .4, 0},
                       {0, 0, .7}, {0, 0, .6}, {0, 0, .5}});
}
}  // namespace

TEST_F(AgreementIndices, RmsdOverTheSpecifiedCellsOnly)
{
    // Specified cells (t = 0 or .5) differ by .1, .2, .2 and 0; the cells
    // marked free (9 or -9) are ignored however far they are.
    Matriz* l = MakeMatrix({{.6, .1}, {.3, .2}});
    Matriz* target = MakeMatrix({{.5, 0}, {kFree, 0}});
    target->m_elements[1][0] = -kFree;
    Matriz* rows = MakeMatrix({{.5, .1}, {-kFree, .4}});
    EXPECT_NEAR(ComputeRmsdToTarget(l, target, kFree), std::sqrt((.01 + .01 + .04) / 3), kTol);
    EXPECT_TRUE(MatricesNear(ComputeRmsdToTargetByFactor(l, target, kFree),
                             MakeMatrix({{.1}, {std::sqrt((.01 + .04) / 2)}}), kTol));
    EXPECT_TRUE(MatricesNear(ComputeRmsdToTargetByVariable(l, rows, kFree), MakeMatrix({{std::sqrt(.01 / 2)}, {.2}}),
                             kTol));

    // Nothing specified in a column, a row or anywhere: -1 there.
    Matriz* column0Free = MakeMatrix({{kFree, 0}, {kFree, 0}});
    EXPECT_TRUE(MatricesNear(ComputeRmsdToTargetByFactor(l, column0Free, kFree),
                             MakeMatrix({{-1}, {std::sqrt((.01 + .04) / 2)}}), kTol));
    Matriz* allFree = Matriz::Filled(2, 2, kFree);
    EXPECT_EQ(ComputeRmsdToTarget(l, allFree, kFree), -1.0);
    EXPECT_TRUE(MatricesNear(ComputeRmsdToTargetByFactor(l, allFree, kFree), Matriz::Filled(2, 1, -1.0), 0.0));
    EXPECT_TRUE(MatricesNear(ComputeRmsdToTargetByVariable(l, allFree, kFree), Matriz::Filled(2, 1, -1.0), 0.0));

    // The free rule of the target rotations, |t| >= 9: a cell of 12 or -9.5
    // is free here too, not a target value of 12.
    Matriz* beyond = MakeMatrix({{.5, 0}, {12, -9.5}});
    EXPECT_NEAR(ComputeRmsdToTarget(l, beyond, kFree), std::sqrt((.01 + .01) / 2), kTol);
}

TEST_F(AgreementIndices, LoadingSimplicityZeroForEqualLoadingsAndOneFactor)
{
    // Every q_ij = 1/m when all loadings are equal, and for m = 1.
    EXPECT_NEAR(ComputeLoadingSimplicity(Matriz::Filled(6, 3, .4)), 0.0, kTol);
    EXPECT_NEAR(ComputeLoadingSimplicity(MakeMatrix({{.7}, {.5}, {-.3}})), 0.0, kTol);
    // Perfect clusters: one q = 1 and m - 1 zeros per row, w(0) = 1 and
    // w(1) = (1 + 1e-6)^10, so LS sits a hair above 1.
    const double w1 = std::pow(1.0 + 1e-6, 10.0);
    const double w0 = std::pow(1.0 / 3 + 1e-6, 10.0 / 3);
    EXPECT_NEAR(ComputeLoadingSimplicity(PerfectClusters()), ((w1 + 2.0) / 3 - w0) / (1 - w0), kTol);
}

TEST_F(AgreementIndices, PerfectClustersRankAboveEveryRandomRotation)
{
    SeedRandom(11);
    double ls = 0, lsRank = 0, s = 0, sRank = 0;
    RecordingProgress progress;
    bool computed = false;
    {
        ScopedService<ProgressService> installed(progress);
        computed = ComputeSimplicityIndices(PerfectClusters(), Matriz::Identity(3), &ls, &lsRank, &s, &sRank);
    }
    ASSERT_TRUE(computed);
    const std::vector<int> shown = progress.Percents(ProgressStage::SimplicityIndices);
    EXPECT_NEAR(s, 1.0, kTol);
    EXPECT_EQ(lsRank, 100.0);
    EXPECT_EQ(sRank, 100.0);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kSimplicityRandomRotations));
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), 99);
}

TEST_F(AgreementIndices, MildlyObliqueSolutionsAreRankedNotReportedAsZero)
{
    // Three factors correlating .15: random correlations of 10 cases fall
    // within .15 of the identity in only a few draws of a hundred, so a
    // bounded rejection never completes 1000 rotations. The ranks must
    // still be measured: clusters this clean beat nearly every rotation.
    SeedRandom(5);
    Matriz* phi = MakeMatrix({{1, .15, .15}, {.15, 1, .15}, {.15, .15, 1}});
    double ls = 0, lsRank = 0, s = 0, sRank = 0;
    ASSERT_TRUE(ComputeSimplicityIndices(PerfectClusters(), phi, &ls, &lsRank, &s, &sRank));
    EXPECT_GT(lsRank, 90.0);
    EXPECT_GT(sRank, 90.0);
}

TEST_F(AgreementIndices, ZeroColumnLeavesTheRanksNotComputed)
{
    double ls = 0, lsRank = 0, s = 0, sRank = 0;
    EXPECT_FALSE(ComputeSimplicityIndices(MakeMatrix({{.7, 0}, {.5, 0}, {.3, 0}}), Matriz::Identity(2), &ls, &lsRank,
                                          &s, &sRank));
    EXPECT_EQ(lsRank, -1.0);
    EXPECT_EQ(sRank, -1.0);
}
