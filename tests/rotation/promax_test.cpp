#include <gtest/gtest.h>

#include <cmath>

#include "matrix/random.h"
#include "rotation/promax.h"
#include "rotation/target_rotation.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using rotation_testing::kAgreesWithReference;
using rotation_testing::kManyIterations;
using rotation_testing::ExpectCommonPartKept;
using rotation_testing::LoadReference;
using rotation_testing::PhiMatchDistance;
using rotation_testing::SameUpToOrderAndSign;

namespace {

// Stopping tolerance far below the references': oblique moves below
// arccos(1 - 1e-12), about 1.4e-6 radians, count as none.
constexpr double kTight = 1e-12;

}  // namespace

using Promax = ArenaTest;

// Promax and Promaj agree with R: Promax's varimax, target and least-squares
// fit; Promaj's target and the oblique rotation to it.
TEST_F(Promax, AgreesWithReferenceRotations)
{
    SeedRandom(12);
    const Matriz* a = LoadReference("unrotated");
    const int p = a->m_rows, m = a->m_cols;
    Matriz* t = Matriz::Zeros(m, m);
    Matriz* phi = Matriz::Zeros(m, m);
    Matriz* v = Matriz::Zeros(p, m);
    Matriz* target = Matriz::Zeros(p, m);
    NumericalStatus status = kStatusFailed;
    RotatePromax(a, 4.0, &t, &phi, &v, &target, kTight, 3, 0, kManyIterations, &status);
    EXPECT_EQ(status, kStatusOk);
    const Matriz* pattern = a->MultiplyBy(t);
    EXPECT_TRUE(SameUpToOrderAndSign(pattern, LoadReference("promax"), kAgreesWithReference));
    EXPECT_LT(PhiMatchDistance(pattern, phi, LoadReference("promax"), LoadReference("promax_phi")),
              kAgreesWithReference);
    EXPECT_TRUE(SameUpToOrderAndSign(v, LoadReference("varimax_raw"), kAgreesWithReference));
    EXPECT_TRUE(SameUpToOrderAndSign(target, LoadReference("promax_target"), kAgreesWithReference));
    ExpectCommonPartKept(a, t, phi);

    RotatePromaj(a, &t, &phi, &target, kTight, 0, &status);
    EXPECT_TRUE(MatricesNear(target, LoadReference("promaj_target"), 1e-14));
    const Matriz* promaj = a->MultiplyBy(t);
    EXPECT_TRUE(SameUpToOrderAndSign(promaj, LoadReference("promaj"), kAgreesWithReference));
    EXPECT_LT(PhiMatchDistance(promaj, phi, LoadReference("promaj"), LoadReference("promaj_phi")),
              kAgreesWithReference);
}

// Promin: the indicator marks the free cells of its target, and no random
// oblique rotation comes closer to that target. Every form keeps the common
// part; results not wanted are passed as matrices without rows.
TEST_F(Promax, ProminAndTheOtherFormsKeepTheCommonPart)
{
    SeedRandom(14);
    const Matriz* a = LoadReference("unrotated");
    const int p = a->m_rows, m = a->m_cols;
    Matriz* t = Matriz::Zeros(m, m);
    Matriz* phi = Matriz::Zeros(m, m);
    Matriz* v = Matriz::Zeros(p, m);
    Matriz* indicator = Matriz::Zeros(p, m);
    NumericalStatus status = kStatusFailed;
    RotatePromin(a, &t, &phi, &v, &indicator, 1000, 1e-8, 10, &status);
    EXPECT_EQ(status, kStatusOk);
    ExpectCommonPartKept(a, t, phi);
    Matriz* target = Matriz::Zeros(p, m);
    int salient = 0;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j) {
            const double x = indicator->m_elements[i][j];
            ASSERT_TRUE(x == 0.0 || x == 1.0);
            salient += x == 1.0;
            target->m_elements[i][j] = x == 1.0 ? kFreeTargetCell : 0.0;
        }
    EXPECT_GT(salient, 0);
    EXPECT_LT(salient, p * m);
    const double best = ComputeTargetLoss(a->MultiplyBy(t), target);
    for (int r = 0; r < 1000; ++r) {
        MatrixScope scope;
        ASSERT_GE(ComputeTargetLoss(a->MultiplyBy(rotation_testing::RandomOblique(m)), target), best - 1e-10);
    }

    Matriz* none = Matriz::Zeros(0, 0);
    Matriz* weights = Matriz::Filled(p, 1, 1.0);
    weights->m_elements[0][0] = 0.2;
    RotateProminWithWeights(a, weights, &t, &phi, &none, &none, 1000, 1e-5, 3, &status);
    EXPECT_EQ(status, kStatusOk);
    ExpectCommonPartKept(a, t, phi);
    RotateWeightedPromax(a, 4.0, &t, &phi, 1e-5, 3, 100, &status);
    EXPECT_EQ(status, kStatusOk);
    ExpectCommonPartKept(a, t, phi);
    RotatePromax(a, 4.0, &t, &phi, &none, &none, 1e-5, 3, 1, 100, &status);
    ExpectCommonPartKept(a, t, phi);
    RotatePromaj(a, &t, &phi, &target, 1e-5, 1, &status);
    ExpectCommonPartKept(a, t, phi);
    RotateWeightedPromaj(a, &t, &phi, &target, 1e-5, 3, 100, &status);
    ExpectCommonPartKept(a, t, phi);
}

// The targets built from loadings, on small hand-worked cases.
TEST_F(Promax, TargetsBuiltFromLoadings)
{
    // Promax with k = 1: rows to unit length, columns by their largest value.
    // Rows: (.6, .8) stays, (.3, 0) -> (1, 0), (0, 0) stays 0.
    EXPECT_TRUE(MatricesNear(BuildPromaxTarget(MakeMatrix({{0.6, 0.8}, {0.3, 0}, {0, 0}}), 1.0),
                             MakeMatrix({{0.6, 1}, {1, 0}, {0, 0}}), 1e-15));
    EXPECT_TRUE(MatricesNear(BuildPromaxTarget(MakeMatrix({{0.6, -0.8}, {0.3, 0}}), 2.0),
                             MakeMatrix({{0.36, -1}, {1, 0}}), 1e-15));
    // Promin threshold: squares .01 .04 .09 .64, mean .195, sd .2486; below
    // .2572 set to 0. Equal squares (sd 0) all stay.
    EXPECT_TRUE(MatricesNear(ComputeProminThreshold(MakeColumn({0.1, -0.2, 0.3, 0.8})), MakeColumn({0, 0, 0, 0.64}),
                             1e-15));
    EXPECT_TRUE(MatricesNear(ComputeProminThreshold(MakeColumn({0.5, -0.5})), MakeColumn({0.25, 0.25}), 1e-15));
    // Promaj: squares .01 .04 .36 .49, mean .225, c = .04; a negative loading
    // gets a positive entry; equal squares give zeros.
    EXPECT_TRUE(MatricesNear(BuildPromajColumnTarget(MakeColumn({0.1, 0.2, -0.6, 0.7})),
                             MakeColumn({0, 0, std::sqrt(0.32), std::sqrt(0.45)}), 1e-15));
    EXPECT_TRUE(MatricesNear(BuildPromajColumnTarget(MakeColumn({0.4, -0.4})), MakeColumn({0, 0}), 0));
    // Salient cells: row (.8, .1) salient on factor 0; row (-.7, .05) on 0
    // with sign -; row (-.00005, .00001) scores as salient on factor 0 (its
    // direction), but a loading in [-1e-4, 0] gets 0.
    const Matriz* l = MakeMatrix({{0.8, 0.1}, {-0.7, 0.05}, {0.1, 0.9}, {-0.00005, 0.00001}});
    const Matriz* expected = MakeMatrix({{9, 0}, {-9, 0}, {0, 9}, {0, 0}});
    EXPECT_GT(ComputeProminThreshold(MakeColumn({0.8 / std::hypot(0.8, 0.1), -0.7 / std::hypot(0.7, 0.05),
                                                 0.1 / std::hypot(0.1, 0.9), -0.98}))
                  ->m_elements[3][0],
              1e-4);
    EXPECT_TRUE(MatricesNear(BuildSalientTarget(l), expected, 0));
    EXPECT_TRUE(MatricesNear(BuildSalientSignPattern(l), expected->DivideScalar(9), 0));
}
