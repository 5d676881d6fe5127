#include <gtest/gtest.h>

#include "matrix/random.h"
#include "rotation/retam.h"
#include "rotation/target_rotation.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

using Retam = ArenaTest;

namespace {
constexpr int kIterations = 1000;
constexpr int kStarts = 10;
constexpr double kTolerance = 1e-11;
constexpr double kFree = kFreeTargetCell;

// Three clusters with two cross-loadings, behind an oblique turn.
Matriz* PlantedPattern()
{
    return MakeMatrix({{.7, 0, 0}, {.6, .3, 0}, {.5, 0, 0}, {0, .8, 0}, {0, .6, 0}, {0, .4, .3},
                       {0, 0, .7}, {0, 0, .6}, {0, 0, .5}});
}

Matriz* ZerosTarget()
{
    Matriz* t = PlantedPattern();
    for (int i = 0; i < t->m_rows; ++i)
        for (int j = 0; j < t->m_cols; ++j)
            if (t->m_elements[i][j] != 0.0) t->m_elements[i][j] = kFree;
    return t;
}

Matriz* Refine(const Matriz* loadings, const Matriz* target, int refinement, double threshold, RetamOutcome* outcome)
{
    return RefineTargetWithRetam(loadings, target, refinement, threshold, kIterations, kStarts, kTolerance, outcome);
}
}  // namespace

TEST_F(Retam, ATargetThatFitsIsReturnedUnchanged)
{
    SeedRandom(8);
    Matriz* loadings = PlantedPattern()->MultiplyBy(rotation_testing::RandomOblique(3)->Inverse());
    Matriz* target = ZerosTarget();
    // Zeros on zero loadings, free cells on loadings of .3 and more.
    RetamOutcome outcome;
    Matriz* refined = Refine(loadings, target, kRetamBoth, 0.2, &outcome);
    EXPECT_TRUE(MatricesNear(refined, target, 0.0));
    EXPECT_TRUE(outcome.settled);
    EXPECT_FALSE(outcome.cycled);
    EXPECT_EQ(outcome.passes, 1);
    EXPECT_EQ(outcome.changedCells, 0);
}

TEST_F(Retam, AMisspecifiedZeroIsFreedAsPlusNineByEitherRuleButNotAboveTheAbsoluteBound)
{
    SeedRandom(9);
    Matriz* loadings = PlantedPattern()->MultiplyBy(rotation_testing::RandomOblique(3)->Inverse());
    // Variable 4 loads .6 on factor 1, but the target fixes it at -.1.
    Matriz* target = ZerosTarget();
    target->m_elements[4][1] = -0.1;
    Matriz* expected = ZerosTarget();

    struct Case {
        double threshold;
        bool freed;
    };
    // 28.0 selects the per-column rule on squared loadings; 28.5 is an
    // absolute loading no solution reaches.
    for (const Case& c : {Case{0.3, true}, Case{kRetamColumnThreshold, true}, Case{28.5, false}}) {
        SCOPED_TRACE(c.threshold);
        RetamOutcome outcome;
        Matriz* refined = Refine(loadings, target, kRetamMakeComplex, c.threshold, &outcome);
        EXPECT_TRUE(MatricesNear(refined, c.freed ? expected : target, 0.0));
        EXPECT_TRUE(outcome.settled);
        EXPECT_EQ(outcome.passes, c.freed ? 2 : 1);
        EXPECT_EQ(outcome.changedCells, c.freed ? 1 : 0);
    }
    EXPECT_EQ(target->m_elements[4][1], -0.1);
}

TEST_F(Retam, MakeSimpleFixesWeakFreeCellsAtZero)
{
    SeedRandom(10);
    Matriz* loadings = PlantedPattern()->MultiplyBy(rotation_testing::RandomOblique(3)->Inverse());
    // The two cross-loadings of .3 are free but weak: both become 0, the one
    // marked -12 as well (|t| >= 9 is free, whatever the sign or size).
    Matriz* target = ZerosTarget();
    target->m_elements[5][2] = -12.0;
    RetamOutcome outcome;
    Matriz* refined = Refine(loadings, target, kRetamMakeSimple, 0.35, &outcome);
    Matriz* expected = ZerosTarget();
    expected->m_elements[1][1] = expected->m_elements[5][2] = 0.0;
    EXPECT_TRUE(MatricesNear(refined, expected, 0.0));
    EXPECT_TRUE(outcome.settled);
}

TEST_F(Retam, BothRefinementsThatAlternateStopAtTheRepeatedTarget)
{
    // Found by a search over random two-factor solutions: under the
    // per-column rule, freeing (6, 0) and fixing (1, 1) makes the next
    // rotation undo both, so the target alternates between two states and
    // would run every one of the 1002 passes.
    SeedRandom(12);
    Matriz* loadings = MakeMatrix({{.62, -.59}, {.61, -.55}, {.90, .01}, {-.03, -.18}, {-.06, -.08}, {-.49, .39},
                                   {.39, .43}, {.18, -.48}});
    Matriz* target = Matriz::Zeros(8, 2);
    target->m_elements[1][1] = target->m_elements[2][0] = target->m_elements[2][1] = kFree;
    Matriz* given = target->Copy();
    RetamOutcome outcome;
    Refine(loadings, target, kRetamBoth, kRetamColumnThreshold, &outcome);
    EXPECT_TRUE(outcome.cycled);
    EXPECT_FALSE(outcome.settled);
    EXPECT_LE(outcome.passes, 4);
    EXPECT_TRUE(MatricesNear(target, given, 0.0));
}
