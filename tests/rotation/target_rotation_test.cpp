#include <gtest/gtest.h>

#include <cmath>

#include "matrix/random.h"
#include "rotation/target_rotation.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using rotation_testing::kAgreesWithReference;
using rotation_testing::kManyIterations;
using rotation_testing::kRounding;
using rotation_testing::LoadReference;
using rotation_testing::PhiMatchDistance;
using rotation_testing::SameUpToOrderAndSign;

namespace {

// Stopping tolerance far below the references': oblique moves below
// arccos(1 - 1e-12), about 1.4e-6 radians, count as none.
constexpr double kTight = 1e-12;

}  // namespace

using TargetRotation = ArenaTest;

// Orthogonal and oblique rotations to a target of zeros and to a target of
// values agree with R; 2.5 is a specified value (the orthogonal target holds
// one per factor).
TEST_F(TargetRotation, AgreesWithReferenceRotations)
{
    SeedRandom(2);
    const Matriz* a = LoadReference("unrotated");
    const int m = a->m_cols;
    for (const char* kind : {"zero", "value"}) {
        SCOPED_TRACE(kind);
        const Matriz* target = LoadReference(std::string("target_") + kind);
        Matriz* t = Matriz::Identity(m);
        Matriz* phi = Matriz::Identity(m);
        double loss = 0.0;
        NumericalStatus status = kStatusFailed;
        RotateToTargetRandomStarts(a, target, &t, &phi, 0, kManyIterations, 5, kTight, &loss, &status);
        EXPECT_EQ(status, kStatusOk);
        const Matriz* l = a->MultiplyBy(t);
        EXPECT_TRUE(SameUpToOrderAndSign(l, LoadReference(std::string("targetT_") + kind), kAgreesWithReference));
        EXPECT_TRUE(MatricesNear(t->Transpose()->MultiplyBy(t), Matriz::Identity(m), kRounding));
        EXPECT_TRUE(MatricesNear(phi, Matriz::Identity(m), 0));  // the orthogonal kind leaves Phi alone
        EXPECT_NEAR(loss, ComputeTargetLoss(l, target), 1e-10);

        // The oblique reference of the values leaves out the 2.5 cells (see
        // the script); with them our loss is the lower one.
        const Matriz* obliqueTarget = LoadReference(std::string("target_") + kind + (kind[0] == 'v' ? "_oblique" : ""));
        RotateToTargetRandomStarts(a, obliqueTarget, &t, &phi, 1, kManyIterations, 5, kTight, &loss, &status);
        EXPECT_EQ(status, kStatusOk);
        const Matriz* p = a->MultiplyBy(t);
        const Matriz* reference = LoadReference(std::string("targetQ_") + kind);
        EXPECT_TRUE(SameUpToOrderAndSign(p, reference, kAgreesWithReference));
        EXPECT_LT(PhiMatchDistance(p, phi, reference, LoadReference(std::string("targetQ_") + kind + "_phi")),
                  kAgreesWithReference);
        rotation_testing::ExpectCommonPartKept(a, t, phi);
    }
}

// A fully specified target that some rotation reaches exactly is recovered,
// with its columns in the target's order and signs.
TEST_F(TargetRotation, RecoversReachableTarget)
{
    SeedRandom(8);
    const Matriz* a = LoadReference("unrotated");
    const int m = a->m_cols;
    const Matriz* orthogonalTarget = a->MultiplyBy(rotation_testing::RandomOrthogonal(m));
    double loss = 1.0;
    const Matriz* t = RotateToPartialTargetOrthogonal(a, orthogonalTarget, &loss, kManyIterations, kTight);
    EXPECT_TRUE(MatricesNear(a->MultiplyBy(t), orthogonalTarget, 1e-8));
    EXPECT_LT(loss, 1e-15);

    const Matriz* obliqueT = rotation_testing::RandomOblique(m);
    const Matriz* obliqueTarget = a->MultiplyBy(obliqueT);
    Matriz* tq = Matriz::Identity(m);
    Matriz* phi = Matriz::Identity(m);
    // Moves below arccos(1 - 1e-15), about 4.5e-8 radians, count as none.
    RotateToTargetRandomStarts(a, obliqueTarget, &tq, &phi, 1, kManyIterations, 2, 1e-15, &loss);
    EXPECT_TRUE(MatricesNear(a->MultiplyBy(tq), obliqueTarget, 1e-6));
    const Matriz* inv = obliqueT->Inverse();
    EXPECT_TRUE(MatricesNear(phi, inv->MultiplyBy(inv->Transpose()), 1e-6));
    EXPECT_LT(loss, 1e-7);
}

// No random orthogonal or oblique rotation comes closer to the target of
// zeros than the rotation found.
TEST_F(TargetRotation, NoRandomRotationDoesBetter)
{
    SeedRandom(4);
    const Matriz* a = LoadReference("unrotated");
    const Matriz* target = LoadReference("target_zero");
    const int m = a->m_cols;
    for (const int oblique : {0, 1}) {
        SCOPED_TRACE(oblique);
        Matriz* t = Matriz::Identity(m);
        Matriz* phi = Matriz::Identity(m);
        RotateToTargetRandomStarts(a, target, &t, &phi, oblique, 1000, 10, 1e-8, nullptr);
        const double best = ComputeTargetLoss(a->MultiplyBy(t), target);
        for (int r = 0; r < 1000; ++r) {
            MatrixScope scope;
            const Matriz* x = oblique ? rotation_testing::RandomOblique(m) : rotation_testing::RandomOrthogonal(m);
            ASSERT_GE(ComputeTargetLoss(a->MultiplyBy(x), target), best - 1e-12);
        }
    }
}

// Free cells: 9 and beyond, either sign; everything else is a target value.
TEST_F(TargetRotation, FreeCellRule)
{
    const struct {
        double value;
        bool free;
    } cases[] = {{9.0, true}, {-9.0, true}, {12.0, true}, {8.999, false}, {2.5, false}, {-1.5, false}, {0.0, false}};
    for (const auto& c : cases) EXPECT_EQ(IsFreeTargetCell(c.value), c.free) << c.value;
}

// Degenerate inputs: nothing specified gives loss 0 (not 0/0) and only
// reflections; an empty factor does no harm; one factor has nothing to
// rotate.
TEST_F(TargetRotation, DegenerateTargets)
{
    const Matriz* a = MakeMatrix({{0.6, -0.3}, {0.5, -0.4}, {0.2, -0.7}});
    const Matriz* free = MakeMatrix({{9, 9}, {9, -9}, {9, 9}});
    double loss = -1.0;
    const Matriz* t = RotateToPartialTargetOrthogonal(a, free, &loss, 100, 1e-10);
    EXPECT_EQ(loss, 0.0);
    EXPECT_TRUE(MatricesNear(t, MakeMatrix({{1, 0}, {0, -1}}), 1e-12));
    Matriz* tq = Matriz::Identity(2);
    Matriz* phi = Matriz::Identity(2);
    RotateToPartialTargetOblique(a, free, &tq, &phi, 100, 1e-10, &loss);
    EXPECT_EQ(loss, 0.0);
    EXPECT_TRUE(MatricesNear(tq, MakeMatrix({{1, 0}, {0, -1}}), 1e-12));

    // A factor without loadings (A'A singular): T is carried along the
    // rotation, not recovered by least squares, so it stays finite and
    // orthogonal or invertible.
    const Matriz* empty = MakeMatrix({{0.7, 0}, {0.6, 0}, {0.3, 0}, {-0.2, 0}});
    const Matriz* zeros = MakeMatrix({{9, 0}, {9, 0}, {0, 9}, {0, 9}});
    for (const int oblique : {0, 1}) {
        SCOPED_TRACE(oblique);
        Matriz* te = Matriz::Identity(2);
        Matriz* phiE = Matriz::Identity(2);
        RotateToTargetRandomStarts(empty, zeros, &te, &phiE, oblique, 100, 2, 1e-10, &loss);
        EXPECT_TRUE(std::isfinite(te->Determinant()));
        EXPECT_GT(std::fabs(te->Determinant()), 1e-3);
        EXPECT_TRUE(std::isfinite(phiE->m_elements[0][1]));
    }

    const Matriz* single = MakeMatrix({{-0.5}, {-0.6}});
    EXPECT_TRUE(MatricesNear(RotateToPartialTargetOrthogonal(single, MakeMatrix({{0.5}, {9}}), &loss, 100, 1e-10),
                             MakeMatrix({{-1}}), 0));
    EXPECT_NEAR(loss, 0.0, 1e-15);
}

// The oblique passes never end on a worse loss than an earlier pass, and
// both rotations stop at their cap and say so.
TEST_F(TargetRotation, PassesNeverRaiseTheLossAndStopAtTheCap)
{
    const Matriz* a = LoadReference("unrotated");
    const Matriz* target = LoadReference("target_value");
    const int m = a->m_cols;
    double previous = std::numeric_limits<double>::infinity();
    for (int cap = 1; cap <= 40; ++cap) {
        Matriz* t = Matriz::Identity(m);
        Matriz* phi = Matriz::Identity(m);
        double loss = 0.0;
        NumericalStatus status = kStatusOk;
        RotateToPartialTargetOblique(a, target, &t, &phi, cap, kTight, &loss, &status);
        EXPECT_LE(loss, previous + 1e-15) << "cap " << cap;
        if (cap == 1) {
            EXPECT_EQ(status, kStatusIterationLimit);
        }
        previous = loss;
    }
    NumericalStatus status = kStatusOk;
    RotateToPartialTargetOrthogonal(a, target, nullptr, 1, kTight, &status);
    EXPECT_EQ(status, kStatusIterationLimit);
}
