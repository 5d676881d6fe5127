#include <gtest/gtest.h>

#include <cmath>

#include "matrix/matriz.h"
#include "tests/matrix/descriptives_fixture.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::LoadDescriptivesFixture;
using kalder_testing::MardiaLargeSample;

using MardiaProbabilities = ArenaTest;

namespace {

// The chi-square tail comes from the regularised incomplete gamma function:
// relative agreement with R's pchisq to this many digits shows the right
// statistic and df are used.
constexpr double kChiSquareRelTol = 1e-8;
// The normal probability is a bisection that stops once the quantile is within
// 1e-4 of |z|, i.e. within 1e-4 times the density (at most 0.4) of the true
// value, and it keeps 1e-5 in each tail beyond |z| = 4.
constexpr double kNormalTailAbsTol = 5e-5;

void ExpectProbabilityRows(const Matriz* r, const Matriz* expected)
{
    for (int row : {3, 5}) {
        const double want = expected->m_elements[row][0];
        EXPECT_NEAR(r->m_elements[row][0], want, kChiSquareRelTol * want) << "row " << row;
    }
    EXPECT_NEAR(r->m_elements[8][0], expected->m_elements[8][0], kNormalTailAbsTol);
}

}  // namespace

TEST_F(MardiaProbabilities, MatchReference)
{
    auto ref = LoadDescriptivesFixture();
    ExpectProbabilityRows(ref["data"]->MardiaTest(), ref["mardia"]);
}

TEST_F(MardiaProbabilities, FarTailsOfALargeSample)
{
    // Skewness p-values near 1e-126 and a kurtosis z of -44.7, whose one-sided
    // probability 1 - Phi(|z|) is 0.
    auto ref = LoadDescriptivesFixture();
    ExpectProbabilityRows(MardiaLargeSample(20000)->MardiaTest(), ref["mardia_large"]);
}
