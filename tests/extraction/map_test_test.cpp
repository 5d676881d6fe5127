#include <gtest/gtest.h>

#include <cmath>

#include "extraction/map_test.h"
#include "matrix/matriz.h"
#include "tests/extraction/extraction_testing.h"
#include "tests/support/matrix_testing.h"

namespace {

using kalder_testing::ArenaTest;
using kalder_testing::ExactCorrelation;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using kalder_testing::ReferenceFixture;

// The worked example is given to five decimals.
constexpr double kPrintedTol = 0.5e-5;
// Two eigen solvers on the same matrix agree to rounding of order p eps.
constexpr double kSolverTol = 1e-10;

class MapTest : public ArenaTest {
protected:
    NumericalStatus status = kStatusOk;
};

TEST_F(MapTest, OneFactorStructureOfSixVariables)
{
    // R = ll' with a unit diagonal: the smallest average partial is at one
    // component and the last one, with a rank-one residual, is 1.
    Matriz* l = MakeColumn({.8, .75, .7, .65, .6, .55});
    const Matriz* map = ComputeMapTest(ExactCorrelation(l), &status);
    EXPECT_TRUE(MatricesNear(map, MakeColumn({0.04012, 0.13133, 0.31051, 0.59061, 1.00000}), kPrintedTol));
    EXPECT_EQ(status, kStatusOk);
}

TEST_F(MapTest, UndefinedAveragesAreNotANumberAndSaidToBe)
{
    // R of rank 3: three variables and a fourth equal to the first. Three
    // components reproduce every variable, so the element of k = 3 has no
    // partial correlations; those of k = 1 and 2 are numbers.
    Matriz* r = MakeMatrix({{1, .5, .4, 1}, {.5, 1, .3, .5}, {.4, .3, 1, .4}, {1, .5, .4, 1}});
    const Matriz* map = ComputeMapTest(r, &status);
    EXPECT_EQ(status, kStatusNumericalIssue);
    EXPECT_TRUE(std::isnan(map->m_elements[2][0]));
    EXPECT_TRUE(std::isfinite(map->m_elements[0][0]));
    EXPECT_TRUE(std::isfinite(map->m_elements[1][0]));
    // A cell that is not a number: no components, no test.
    r->m_elements[0][2] = r->m_elements[2][0] = std::nan("");
    map = ComputeMapTest(r, &status);
    EXPECT_EQ(status, kStatusFailed);
    for (int d = 0; d < 3; ++d) EXPECT_TRUE(std::isnan(map->m_elements[d][0]));
}

TEST_F(MapTest, TwoVariablesLeavePartialCorrelationOfOne)
{
    for (double r : {0.3, -0.8}) {
        const Matriz* map = ComputeMapTest(MakeMatrix({{1, r}, {r, 1}}), &status);
        EXPECT_TRUE(MatricesNear(map, MakeColumn({1.0}), kSolverTol)) << "r = " << r;
    }
}

TEST_F(MapTest, SingleVariableGivesOneZeroElement)
{
    // No pairs to average; the column still has an element, which the
    // report's table leaves out as not above 0.
    const Matriz* map = ComputeMapTest(MakeMatrix({{1}}), &status);
    EXPECT_TRUE(MatricesNear(map, MakeColumn({0.0}), 0.0));
}

TEST_F(MapTest, ItemCorrelationsAgreeWithPsychAndLeaveOnlyTheColumn)
{
    ReferenceFixture fixture("dimensionality.txt");
    ASSERT_TRUE(fixture.Loaded());
    const Matriz* r = fixture.Get("items")->CorrelationMatrix();
    const size_t live = g_matrixRegistry.size();
    const Matriz* map = ComputeMapTest(r, &status);
    EXPECT_EQ(g_matrixRegistry.size(), live + 1);
    EXPECT_TRUE(MatricesNear(map, fixture.Get("map"), kSolverTol));
}

}  // namespace
