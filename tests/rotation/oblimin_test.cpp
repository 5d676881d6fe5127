#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "matrix/random.h"
#include "rotation/gradient_projection.h"
#include "rotation/oblimin.h"
#include "rotation/rotation_dispatcher.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using rotation_testing::kAgreesWithReference;
using rotation_testing::kManyIterations;
using rotation_testing::LoadReference;
using rotation_testing::PhiMatchDistance;
using rotation_testing::SameUpToOrderAndSign;

namespace {

// Moves that turn an axis by less than 1e-13 radians are not made.
constexpr double kTight = 1e-13;

// Two algorithms stopped at a projected gradient of 1e-7 and at turns below
// 1e-13 radians meet to about 1e-7 in the loadings.
constexpr double kGradientTolerance = 1e-7;
constexpr double kAlgorithmsAgree = 1e-6;
constexpr double kCriteriaAgree = 1e-10;

// The settings of a fresh analysis for the oblimin codes: 1e-5, 100 sweeps,
// 10 random starts.
const CRotationSettings kDefaultRow{100, 1e-5f, 0.0f, 10, 0};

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
        NumericalStatus status = kStatusFailed;
        RotateDirectOblimin(a, &t, &phi, c.gamma, kTight, &k, 3, 0, kManyIterations, &status);
        EXPECT_EQ(status, kStatusOk);
        const Matriz* p = a->MultiplyBy(t);
        const Matriz* reference = LoadReference(c.reference);
        EXPECT_TRUE(SameUpToOrderAndSign(p, reference, kAgreesWithReference));
        EXPECT_LT(PhiMatchDistance(p, phi, reference, LoadReference(std::string(c.reference) + "_phi")),
                  kAgreesWithReference);
        rotation_testing::ExpectCommonPartKept(a, t, phi);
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
    for (const int form : {0, 1}) {
        SCOPED_TRACE(form ? "weighted" : "normalized");
        NumericalStatus status = kStatusFailed;
        if (form)
            RotateWeightedOblimin(a, &t, &phi, 0.0, 1e-5, nullptr, 3, 100, &status);
        else
            RotateDirectOblimin(a, &t, &phi, 0.0, 1e-5, nullptr, 3, 1, 100, &status);
        EXPECT_EQ(status, kStatusOk);
        rotation_testing::ExpectCommonPartKept(a, t, phi);
    }
}

// The sweeps stop at the cap and say so; an empty factor does no harm; one
// factor is only reflected.
TEST_F(Oblimin, CapAndSingleFactor)
{
    const Matriz* a = LoadReference("unrotated");
    Matriz* t = Matriz::Zeros(4, 4);
    Matriz* phi = Matriz::Zeros(4, 4);
    NumericalStatus status = kStatusOk;
    RotateDirectOblimin(a, &t, &phi, 0.0, kTight, nullptr, 0, 0, 1, &status);
    EXPECT_EQ(status, kStatusIterationLimit);

    // A factor without loadings has no quartic of its own (C_i = 0): its
    // moves are skipped, the others go on, and nothing becomes NaN.
    const Matriz* empty = MakeMatrix({{0.7, 0}, {0.6, 0}, {0.3, 0}, {-0.2, 0}});
    Matriz* t2 = Matriz::Zeros(2, 2);
    Matriz* phi2 = Matriz::Zeros(2, 2);
    RotateDirectOblimin(empty, &t2, &phi2, 0.0, 1e-5, nullptr, 0, 0, 100, &status);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            EXPECT_TRUE(std::isfinite(t2->m_elements[i][j]));
            EXPECT_TRUE(std::isfinite(phi2->m_elements[i][j]));
        }

    const Matriz* single = MakeMatrix({{-0.5}, {-0.6}, {0.1}});
    Matriz* t1 = Matriz::Zeros(1, 1);
    Matriz* phi1 = Matriz::Zeros(1, 1);
    RotateDirectOblimin(single, &t1, &phi1, 0.0, 1e-5, nullptr, 2, 1, 100, &status);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_TRUE(MatricesNear(t1, MakeMatrix({{-1}}), 1e-12));
    EXPECT_TRUE(MatricesNear(phi1, MakeMatrix({{1}}), 0));
    RotateWeightedOblimin(single, &t1, &phi1, 0.0, 1e-5, nullptr, 2, 100);
    EXPECT_TRUE(MatricesNear(t1, MakeMatrix({{-1}}), 0));
}

// At the settings of a fresh analysis the dispatched quartimin, normalized
// quartimin and oblimin agree with R's GPArotation to 1e-4 in the loadings
// and the factor correlations: the third printed decimal is right. (With the
// tolerance read as 1 - cos of the turn, no move under 0.256 degrees was
// made and the quartimin loadings stopped 4e-3 from the optimum.)
TEST_F(Oblimin, DefaultSettingsReachTheOptimum)
{
    const Matriz* a = LoadReference("unrotated");
    const int p = a->m_rows, m = a->m_cols;
    const struct {
        int code;
        float gamma;
        const char* reference;
        const char* file;
    } cases[] = {
        {16, 0.0f, "quartimin", "rotation_references.txt"},
        {17, 0.0f, "quartimin_normalized", "oblimin_references.txt"},
        {19, 0.5f, "oblimin05", "oblimin_references.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        SeedRandom(17);
        CRotationSettings row = kDefaultRow;
        row.m_parameter = c.gamma;
        Matriz* t = Matriz::Zeros(m, m);
        Matriz* target = Matriz::Zeros(p, m);
        EXPECT_EQ(RunRotationMethod(a, nullptr, row, c.code, 0, &t, &target), kStatusOk);
        Matriz* pattern = Matriz::Zeros(p, m);
        Matriz* phi = Matriz::Zeros(m, m);
        Matriz* transformation = Matriz::Zeros(m, m);
        EXPECT_EQ(FinishRotation(a, t, target, &pattern, &phi, &transformation, &target), kStatusOk);
        const Matriz* reference = LoadReference(c.reference, c.file);
        ASSERT_NE(reference, nullptr);
        EXPECT_TRUE(SameUpToOrderAndSign(pattern, reference, kAgreesWithReference));
        EXPECT_LT(PhiMatchDistance(pattern, phi, reference, LoadReference(std::string(c.reference) + "_phi", c.file)),
                  kAgreesWithReference);
    }
}

// A second algorithm for the same criterion: the oblique
// gradient-projection engine, from the same start, reaches the optimum
// that the pairwise moves reach.
TEST_F(Oblimin, GradientProjectionReachesTheSameOptimum)
{
    const Matriz* a = LoadReference("unrotated");
    const int m = a->m_cols;
    for (const double gamma : {0.0, 0.3}) {
        SCOPED_TRACE(gamma);
        Matriz* t = Matriz::Zeros(m, m);
        Matriz* phi = Matriz::Zeros(m, m);
        double k = 0.0;
        EXPECT_EQ(GradientProjectionOblique(a, ComputeObliminCriterion, gamma, kGradientTolerance, kManyIterations, &t, &phi, &k),
                  kStatusOk);
        rotation_testing::ExpectCommonPartKept(a, t, phi);
        const Matriz* gp = a->MultiplyBy(t);
        Matriz* tp = Matriz::Zeros(m, m);
        Matriz* phiP = Matriz::Zeros(m, m);
        double kp = 0.0;
        SeedRandom(4);
        RotateDirectOblimin(a, &tp, &phiP, gamma, kTight, &kp, 0, 0, kManyIterations);
        const Matriz* pairwise = a->MultiplyBy(tp);
        EXPECT_TRUE(SameUpToOrderAndSign(gp, pairwise, kAlgorithmsAgree));
        EXPECT_LT(PhiMatchDistance(gp, phi, pairwise, phiP), kAlgorithmsAgree);
        EXPECT_NEAR(k, kp, kCriteriaAgree);
    }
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
