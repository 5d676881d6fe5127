#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "matrix/random.h"
#include "rotation/criteria.h"
#include "rotation/gradient_projection.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using rotation_testing::kAgreesWithReference;
using rotation_testing::kManyIterations;
using rotation_testing::LoadReference;
using rotation_testing::SameUpToOrderAndSign;

namespace {

// Central differences: step h leaves a truncation error of order h^2 times
// the third derivative (a few units for these quartic and logarithmic
// criteria) and a rounding error of order epsilon / h.
constexpr double kStep = 1e-5;
constexpr double kDifferenceAgreement = 1e-7;
// The references' own stopping rule (a projected gradient of 1e-7).
constexpr double kGradientTolerance = 1e-7;
// Hand-worked values of a few products.
constexpr double kExact = 1e-15;

}  // namespace

using Criteria = ArenaTest;

// Every gradient agrees with central differences of its value, cell by
// cell, on a loading matrix with no special structure.
TEST_F(Criteria, GradientsAgreeWithCentralDifferences)
{
    const Matriz* l = LoadReference("unrotated");
    ASSERT_NE(l, nullptr);
    const int p = l->m_rows, m = l->m_cols;
    const struct {
        const char* name;
        CriterionFunction f;
        double parameter;
    } cases[] = {
        {"quartimax", ComputeOrthomaxCriterion, 0.0},
        {"varimax", ComputeOrthomaxCriterion, 1.0 / p},
        {"equamax", ComputeOrthomaxCriterion, m / (2.0 * p)},
        {"orthomax 0.5", ComputeOrthomaxCriterion, 0.5},
        {"quartimin", ComputeObliminCriterion, 0.0},
        {"oblimin 0.3", ComputeObliminCriterion, 0.3},
        {"oblimin 1 (covarimin)", ComputeObliminCriterion, 1.0},
        {"oblimin -2", ComputeObliminCriterion, -2.0},
        {"Bentler", ComputeBentlerLoss, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixScope scope;
        Matriz* gradient = Matriz::Zeros(p, m);
        const double value = c.f(l, c.parameter, &gradient);
        EXPECT_EQ(value, c.f(l, c.parameter, nullptr));
        Matriz* x = l->Copy();
        double largest = 0.0;
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < m; ++j) {
                const double keep = x->m_elements[i][j];
                x->m_elements[i][j] = keep + kStep;
                const double up = c.f(x, c.parameter, nullptr);
                x->m_elements[i][j] = keep - kStep;
                const double down = c.f(x, c.parameter, nullptr);
                x->m_elements[i][j] = keep;
                largest = std::max(largest, std::fabs((up - down) / (2 * kStep) - gradient->m_elements[i][j]));
            }
        EXPECT_LT(largest, kDifferenceAgreement);
    }
}

// Values on small matrices worked by hand.
TEST_F(Criteria, WorkedValues)
{
    // Squares {1, 0}, {1, 1}, {0, 1}: S2 = (2, 2).
    const Matriz* l = MakeMatrix({{1, 0}, {1, -1}, {0, 1}});
    // Quartimin: 2 sum_i l_i1^2 l_i2^2 = 2; with gamma = 1, g = 1/3:
    // 2 (1 - S2_1 S2_2 / 3) = 2 - 8/3.
    EXPECT_NEAR(ComputeObliminCriterion(l, 0.0), 2.0, kExact);
    EXPECT_NEAR(ComputeObliminCriterion(l, 1.0), 2.0 - 8.0 / 3.0, kExact);
    // Orthomax: sum l^4 = 4; kappa (S2_1^2 + S2_2^2) = 8 kappa.
    EXPECT_NEAR(ComputeOrthomaxCriterion(l, 0.0), 4.0, kExact);
    EXPECT_NEAR(ComputeOrthomaxCriterion(l, 1.0 / 3), 4.0 - 8.0 / 3, kExact);
    EXPECT_NEAR(ComputeVarimaxCriterion(l), 4.0 - 8.0 / 3, kExact);
    // B = [[2, 1], [1, 2]]: S = 3/4, the loss -log(3/4) / 4.
    EXPECT_NEAR(ComputeBentlerSimplicity(l), 0.75, kExact);
    EXPECT_NEAR(ComputeBentlerLoss(l, 0.0), -std::log(0.75) / 4, kExact);
    EXPECT_TRUE(std::isinf(ComputeBentlerLoss(MakeMatrix({{1, 0}, {1, 0}}), 0.0)));
}

// The orthogonal engine minimises any criterion it is given: quartimax as
// -Q_0 reaches R's quartimax and Bentler's loss R's bentlerT; the oblique
// engine is checked against R's quartimin in the oblimin tests.
TEST_F(Criteria, OrthogonalEngineReachesReferences)
{
    const Matriz* a = LoadReference("unrotated");
    const int m = a->m_cols;
    const CriterionFunction negativeQuartimax = [](const Matriz* l, double kappa, Matriz** gradient) {
        const double q = ComputeOrthomaxCriterion(l, kappa, gradient);
        for (int i = 0; gradient && i < l->m_rows; ++i)
            for (int j = 0; j < l->m_cols; ++j) (*gradient)->m_elements[i][j] *= -0.25;
        return -q / 4;
    };
    const struct {
        const char* reference;
        CriterionFunction f;
    } cases[] = {{"quartimax", negativeQuartimax}, {"bentler", ComputeBentlerLoss}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        Matriz* t = Matriz::Zeros(m, m);
        double value = 0.0;
        EXPECT_EQ(GradientProjectionOrthogonal(a, c.f, 0.0, kGradientTolerance, kManyIterations, &t, &value), kStatusOk);
        EXPECT_TRUE(SameUpToOrderAndSign(a->MultiplyBy(t), LoadReference(c.reference), kAgreesWithReference));
        EXPECT_EQ(value, c.f(a->MultiplyBy(t), 0.0, nullptr));
    }
    // A criterion that is not finite at the start: nothing to descend.
    Matriz* t = Matriz::Zeros(2, 2);
    double value = 0.0;
    EXPECT_EQ(GradientProjectionOrthogonal(MakeMatrix({{1, 0}, {1, 0}}), ComputeBentlerLoss, 0.0, kGradientTolerance, 10, &t, &value),
              kStatusFailed);
    EXPECT_TRUE(kalder_testing::MatricesNear(t, Matriz::Identity(2), 0.0));
}
