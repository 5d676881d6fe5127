#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "matrix/random.h"
#include "rotation/oblimin.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using rotation_testing::LoadReference;
using rotation_testing::PhiMatchDistance;
using rotation_testing::SameUpToOrderAndSign;

namespace {

// R's GPArotation stopped at a projected gradient of 1e-7; the loadings
// agree to about 1e-5. The report prints three decimals.
constexpr double kAgreesWithReference = 1e-4;
// Moves below arccos(1 - 1e-13), about 4.5e-7 radians, are not made.
constexpr double kTight = 1e-13;
constexpr int kManyIterations = 10000;
constexpr double kRounding = 1e-9;

}  // namespace

using Oblimin = ArenaTest;

// Quartimin and oblimin with gamma = .3 agree with R, pattern and factor
// correlations, and keep the common part A A' = P Phi P'.
TEST_F(Oblimin, AgreesWithReferenceRotations)
{
    SeedRandom(6);
    const Matriz* a = LoadReference("unrotated");
    const int m = a->m_cols;
    const struct {
        const char* reference;
        double gamma;
    } cases[] = {{"quartimin", 0.0}, {"oblimin03", 0.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        Matriz* t = Matriz::Zeros(m, m);
        Matriz* phi = Matriz::Zeros(m, m);
        double k = 0.0;
        bool converged = false;
        RotateDirectOblimin(a, &t, &phi, c.gamma, kTight, &k, 3, 0, kManyIterations, &converged);
        EXPECT_TRUE(converged);
        const Matriz* p = a->MultiplyBy(t);
        const Matriz* reference = LoadReference(c.reference);
        EXPECT_TRUE(SameUpToOrderAndSign(p, reference, kAgreesWithReference));
        EXPECT_LT(PhiMatchDistance(p, phi, reference, LoadReference(std::string(c.reference) + "_phi")),
                  kAgreesWithReference);
        EXPECT_TRUE(MatricesNear(p->MultiplyBy(phi)->MultiplyBy(p->Transpose()), a->MultiplyBy(a->Transpose()),
                                 kRounding));
        EXPECT_NEAR(k, ComputeObliminCriterion(p, c.gamma), 1e-10);
    }
}

// No random oblique rotation has a smaller quartimin criterion; the
// weighted and normalized forms keep the common part.
TEST_F(Oblimin, NoRandomRotationDoesBetterAndFormsKeepTheCommonPart)
{
    SeedRandom(9);
    const Matriz* a = LoadReference("unrotated");
    const int m = a->m_cols;
    Matriz* t = Matriz::Zeros(m, m);
    Matriz* phi = Matriz::Zeros(m, m);
    RotateDirectOblimin(a, &t, &phi, 0.0, 1e-10, nullptr, 5, 0, 1000);
    const double best = ComputeObliminCriterion(a->MultiplyBy(t), 0.0);
    for (int r = 0; r < 1000; ++r) {
        MatrixScope scope;
        ASSERT_GE(ComputeObliminCriterion(a->MultiplyBy(rotation_testing::RandomOblique(m)), 0.0), best - 1e-12);
    }
    const Matriz* common = a->MultiplyBy(a->Transpose());
    for (const int form : {0, 1}) {
        SCOPED_TRACE(form ? "weighted" : "normalized");
        bool converged = false;
        if (form)
            RotateWeightedOblimin(a, &t, &phi, 0.0, 1e-5, nullptr, 3, 100, &converged);
        else
            RotateDirectOblimin(a, &t, &phi, 0.0, 1e-5, nullptr, 3, 1, 100, &converged);
        EXPECT_TRUE(converged);
        const Matriz* p = a->MultiplyBy(t);
        EXPECT_TRUE(MatricesNear(p->MultiplyBy(phi)->MultiplyBy(p->Transpose()), common, kRounding));
        for (int j = 0; j < m; ++j) EXPECT_NEAR(phi->m_elements[j][j], 1.0, kRounding);
    }
}

// The sweeps stop at the cap and say so; one factor is only reflected.
TEST_F(Oblimin, CapAndSingleFactor)
{
    const Matriz* a = LoadReference("unrotated");
    Matriz* t = Matriz::Zeros(4, 4);
    Matriz* phi = Matriz::Zeros(4, 4);
    bool converged = true;
    RotateDirectOblimin(a, &t, &phi, 0.0, kTight, nullptr, 0, 0, 1, &converged);
    EXPECT_FALSE(converged);

    const Matriz* single = MakeMatrix({{-0.5}, {-0.6}, {0.1}});
    Matriz* t1 = Matriz::Zeros(1, 1);
    Matriz* phi1 = Matriz::Zeros(1, 1);
    RotateDirectOblimin(single, &t1, &phi1, 0.0, 1e-5, nullptr, 2, 1, 100, &converged);
    EXPECT_TRUE(converged);
    EXPECT_TRUE(MatricesNear(t1, MakeMatrix({{-1}}), 1e-12));
    EXPECT_TRUE(MatricesNear(phi1, MakeMatrix({{1}}), 0));
    RotateWeightedOblimin(single, &t1, &phi1, 0.0, 1e-5, nullptr, 2, 100);
    EXPECT_TRUE(MatricesNear(t1, MakeMatrix({{-1}}), 0));
}

// The move is the root of the cubic at which the quartic is least, whichever
// root that is (the smallest in absolute value included); multiple roots and
// a zero leading coefficient are handled.
TEST_F(Oblimin, SolveCubicTakesTheRootOfLeastQuartic)
{
    const struct {
        const char* name;
        double a, b, c, d, root;
    } cases[] = {
        {"roots -1, 2, 3: -1 is least", -4, 1, 6, 1, -1},
        {"roots -3, 1, 2: -3 is least", 0, -7, 6, 1, -3},
        {"triple root 1", -3, 3, -1, 1, 1},
        {"triple root 0", 0, 0, 0, 1, 0},
        {"double root 1, simple root -2", 0, -3, 2, 1, -2},
        {"double root -2, simple root 1", 3, 0, -4, 1, 1},
        {"one real root -1", 0, 1, 2, 1, -1},
        {"no root lowers the quartic", 0, -1, 0, -1, 0},
        {"zero leading coefficient", -4, 1, 6, 0, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(SolveCubic(c.a, c.b, c.c, c.d), c.root, 1e-7) << c.name;
}
