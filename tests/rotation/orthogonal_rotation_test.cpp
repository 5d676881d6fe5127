#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "matrix/random.h"
#include "rotation/orthogonal_rotation.h"
#include "rotation/rotation_support.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;
using rotation_testing::kAgreesWithReference;
using rotation_testing::kManyIterations;
using rotation_testing::kRounding;
using rotation_testing::LoadReference;
using rotation_testing::SameUpToOrderAndSign;

namespace {

// Our own stopping tolerance in these comparisons: far below the reference's.
constexpr double kTight = 1e-10;

void ExpectOrthogonal(const Matriz* t)
{
    EXPECT_TRUE(MatricesNear(t->Transpose()->MultiplyBy(t), Matriz::Identity(t->m_cols), kRounding));
}

void ExpectNonNegativeColumnSums(const Matriz* l)
{
    for (int j = 0; j < l->m_cols; ++j) {
        double sum = 0.0;
        for (int i = 0; i < l->m_rows; ++i) sum += l->m_elements[i][j];
        EXPECT_GE(sum, 0.0) << "column " << j;
    }
}

struct OrthogonalCase {
    const char* reference;
    std::function<Matriz*(const Matriz* a, NumericalStatus* status)> rotate;
};

}  // namespace

using OrthogonalRotation = ArenaTest;

// Every member agrees with an independent implementation of its criterion,
// returns an orthogonal T, keeps A A' and turns its columns to positive sums.
TEST_F(OrthogonalRotation, AgreesWithReferenceRotations)
{
    SeedRandom(11);
    const Matriz* a = LoadReference("unrotated");
    ASSERT_NE(a, nullptr);
    const double p = a->m_rows;
    const double m = a->m_cols;
    const OrthogonalCase cases[] = {
        {"varimax_raw",
         [](const Matriz* x, NumericalStatus* c) { return RotateVarimax(x, kTight, nullptr, 3, 0, kManyIterations, c); }},
        {"varimax_normalized",
         [](const Matriz* x, NumericalStatus* c) { return RotateVarimax(x, kTight, nullptr, 3, 1, kManyIterations, c); }},
        {"quartimax",
         [](const Matriz* x, NumericalStatus* c) { return RotateOrthomax(x, 0.0, kTight, nullptr, 3, 0, kManyIterations, c); }},
        {"equamax",
         [&](const Matriz* x, NumericalStatus* c) {
             return RotateOrthomax(x, m / (2 * p), kTight, nullptr, 3, 0, kManyIterations, c);
         }},
        {"orthomax_half",
         [&](const Matriz* x, NumericalStatus* c) {
             return RotateOrthomax(x, 0.5 / p, kTight, nullptr, 3, 0, kManyIterations, c);
         }},
        {"bentler",
         [](const Matriz* x, NumericalStatus* c) { return RotateOrthosim(x, 1e-8, 3, 0, kManyIterations, c); }},
        {"weighted_varimax",
         [](const Matriz* x, NumericalStatus* c) { return RotateWeightedVarimax(x, kTight, nullptr, 3, kManyIterations, c); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        NumericalStatus status = kStatusFailed;
        const Matriz* t = c.rotate(a, &status);
        EXPECT_EQ(status, kStatusOk);
        ExpectOrthogonal(t);
        const Matriz* l = a->MultiplyBy(t);
        EXPECT_TRUE(SameUpToOrderAndSign(l, LoadReference(c.reference), kAgreesWithReference));
        EXPECT_TRUE(MatricesNear(l->MultiplyBy(l->Transpose()), a->MultiplyBy(a->Transpose()), kRounding));
        ExpectNonNegativeColumnSums(l);
    }
}

// Orthomax with kappa = 1/p is varimax: the two planar steps are different
// formulas for the same optimum.
TEST_F(OrthogonalRotation, OrthomaxWithOneOverPIsVarimax)
{
    const Matriz* a = LoadReference("unrotated");
    double v1 = 0.0, v2 = 0.0;
    SeedRandom(5);
    const Matriz* t1 = RotateVarimax(a, 1e-5, &v1, 10, 0, 100);
    SeedRandom(5);
    const Matriz* t2 = RotateOrthomax(a, 1.0 / a->m_rows, 1e-5, &v2, 10, 0, 100);
    EXPECT_TRUE(SameUpToOrderAndSign(a->MultiplyBy(t1), a->MultiplyBy(t2), 1e-6));
    EXPECT_NEAR(v1, v2, 1e-9);
    EXPECT_NEAR(v1, ComputeVarimaxCriterion(a->MultiplyBy(t1)), 1e-12);
    EXPECT_NEAR(ComputeOrthomaxCriterion(a, 1.0 / a->m_rows), ComputeVarimaxCriterion(a), 1e-12);
}

// The criterion at the solution is no worse than at a thousand random
// orthogonal rotations of the fixture.
TEST_F(OrthogonalRotation, NoRandomRotationDoesBetter)
{
    SeedRandom(3);
    const Matriz* a = LoadReference("unrotated");
    struct Case {
        const char* name;
        std::function<double(const Matriz*)> criterion;  // maximised
        const Matriz* t;
    };
    const Case cases[] = {
        {"varimax", ComputeVarimaxCriterion, RotateVarimax(a, 1e-8, nullptr, 10, 0, 1000)},
        {"quartimax", [](const Matriz* l) { return ComputeOrthomaxCriterion(l, 0.0); },
         RotateOrthomax(a, 0.0, 1e-8, nullptr, 10, 0, 1000)},
        {"orthosim", ComputeBentlerSimplicity, RotateOrthosim(a, 1e-6, 10, 0, 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double best = c.criterion(a->MultiplyBy(c.t));
        for (int r = 0; r < 1000; ++r) {
            MatrixScope scope;
            ASSERT_LE(c.criterion(a->MultiplyBy(rotation_testing::RandomOrthogonal(a->m_cols))), best + 1e-12);
        }
    }
}

// Sweeps and iterations stop at the cap and say so; a tolerance of 0 cannot
// hang the caller.
TEST_F(OrthogonalRotation, IterationCapEndsRunsAndReportsIt)
{
    SeedRandom(1);
    const Matriz* a = LoadReference("unrotated");
    NumericalStatus status = kStatusOk;
    RotateVarimax(a, 1e-5, nullptr, 0, 0, 1, &status);
    EXPECT_EQ(status, kStatusIterationLimit);
    RotateOrthomax(a, 0.0, 0.0, nullptr, 2, 0, 3, &status);
    EXPECT_EQ(status, kStatusIterationLimit);
    // Tolerance 0 sweeps while the criterion still rises at all, then stops.
    RotateOrthomax(a, 0.0, 0.0, nullptr, 2, 0, 100000, &status);
    EXPECT_EQ(status, kStatusOk);
    RotateOrthosim(a, 1e-5, 0, 0, 1, &status);
    EXPECT_EQ(status, kStatusIterationLimit);
    RotateVarimax(a, 1e-5, nullptr, 0, 0, 100, &status);
    EXPECT_EQ(status, kStatusOk);
}

// A pair of columns with no defined best angle (both columns zero) is
// skipped; the other pairs still rotate. The unrotated input is not returned
// as a rotation.
TEST_F(OrthogonalRotation, FlatPairIsSkippedNotFatal)
{
    const double c = std::cos(0.4), s = std::sin(0.4);
    // Columns 2 and 3: a clean two-factor structure turned by 0.4 radians.
    Matriz* a = Matriz::Zeros(6, 4);
    for (int i = 0; i < 6; ++i) {
        const double x = i < 3 ? 0.8 : 0.0, y = i < 3 ? 0.0 : 0.7;
        a->m_elements[i][2] = c * x - s * y;
        a->m_elements[i][3] = s * x + c * y;
    }
    for (const bool orthomax : {false, true}) {
        SCOPED_TRACE(orthomax ? "orthomax" : "varimax");
        NumericalStatus status = kStatusFailed;
        const Matriz* t = orthomax ? RotateOrthomax(a, 0.0, 1e-10, nullptr, 0, 0, 100, &status)
                                   : RotateVarimax(a, 1e-10, nullptr, 0, 0, 100, &status);
        EXPECT_EQ(status, kStatusOk);
        const Matriz* l = a->MultiplyBy(t);
        // Every non-zero row now loads on one factor only.
        for (int i = 0; i < 6; ++i) {
            int salient = 0;
            for (int j = 0; j < 4; ++j) salient += std::fabs(l->m_elements[i][j]) > 1e-8;
            EXPECT_EQ(salient, 1) << "row " << i;
        }
    }
}

// One factor: nothing to rotate, only the sign.
TEST_F(OrthogonalRotation, SingleFactorIsOnlyReflected)
{
    const Matriz* a = MakeMatrix({{-0.5}, {-0.6}, {0.2}});
    EXPECT_TRUE(MatricesNear(RotateVarimax(a, 1e-5, nullptr, 2, 1, 100), MakeMatrix({{-1}}), 0));
    EXPECT_TRUE(MatricesNear(RotateOrthosim(a, 1e-5, 2, 0, 100), MakeMatrix({{-1}}), 0));
    EXPECT_TRUE(MatricesNear(RotateWeightedOrthomax(a, 0.0, 1e-5, nullptr, 2, 100), MakeMatrix({{-1}}), 0));
    EXPECT_TRUE(MatricesNear(RotateWeightedOrthosim(a, 1e-5, 2, 100), MakeMatrix({{-1}}), 0));
}

// Row weights: rows at the angle arccos(sqrt(1/m)) from the first component
// weigh 1.001, a row along it .001, and a zero row stays zero (no NaN).
TEST_F(OrthogonalRotation, RowWeightsOfTheWeightedForms)
{
    // Orthogonal columns of different lengths: the principal components are
    // the columns themselves.
    const Matriz* a = MakeMatrix({{1, 1}, {1, -1}, {2, 0}, {0, 0}});
    Matriz* e = Matriz::Zeros(4, 2);
    Matriz* h = Matriz::Zeros(4, 2);
    BuildRowWeightedLoadings(a, &e, &h);
    const double expected[] = {1.001, 1.001, 0.001, 0.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(std::hypot(h->m_elements[i][0], h->m_elements[i][1]), expected[i], 1e-12) << "row " << i;
    EXPECT_TRUE(rotation_testing::SameUpToOrderAndSign(e, a, 1e-12));
    // The weighted rotation of the same matrix stays finite.
    const Matriz* t = RotateWeightedVarimax(a, 1e-5, nullptr, 2, 100);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_TRUE(std::isfinite(t->m_elements[i][j]));
}

// Bentler's simplicity: 1 for a pure simple structure, 0 for proportional
// squared columns, det of the normalised cross-products otherwise.
TEST_F(OrthogonalRotation, BentlerSimplicityValues)
{
    EXPECT_NEAR(ComputeBentlerSimplicity(MakeMatrix({{0.7, 0}, {0.6, 0}, {0, 0.5}})), 1.0, 1e-15);
    EXPECT_NEAR(ComputeBentlerSimplicity(MakeMatrix({{0.5, 0.5}, {0.3, -0.3}})), 0.0, 1e-15);
    // B = [[2, 1], [1, 2]] from squares {1,0},{1,1},{0,1}: S = 1 - 1/4.
    EXPECT_NEAR(ComputeBentlerSimplicity(MakeMatrix({{1, 0}, {1, 1}, {0, -1}})), 0.75, 1e-15);
    EXPECT_EQ(ComputeBentlerSimplicity(MakeMatrix({{1, 0}, {1, 0}})), 0.0);
}

// The update that the design gives for Orthosim, t = polar(L0' G) with
// G = L o (L2 (L2'L2)^-1), climbs det(L2'L2), not Bentler's S: its fixed
// point has a lower S than the rotation we return, which agrees with an
// independent maximiser of S (the reference above).
TEST_F(OrthogonalRotation, OrthosimMaximisesBentlerSimplicityNotDetOfCrossProducts)
{
    const Matriz* a = LoadReference("unrotated");
    const int m = a->m_cols;
    Matriz* t = Matriz::Identity(m);
    Matriz* u = Matriz::Zeros(m, m);
    Matriz* sv = Matriz::Zeros(m, 1);
    Matriz* w = Matriz::Zeros(m, m);
    for (int iteration = 0; iteration < 5000; ++iteration) {
        MatrixScope scope;
        const Matriz* l = a->MultiplyBy(t);
        const Matriz* l2 = l->ElementwiseProduct(l);
        const Matriz* g = l->ElementwiseProduct(l2->MultiplyBy(l2->Transpose()->MultiplyBy(l2)->Inverse()));
        ASSERT_EQ(a->Transpose()->MultiplyBy(g)->Svd(&u, &sv, &w), kStatusOk);
        u->MultiplyBy(w->Transpose())->CopyTo(&t);
    }
    const double designed = ComputeBentlerSimplicity(a->MultiplyBy(t));
    const double ours = ComputeBentlerSimplicity(a->MultiplyBy(RotateOrthosim(a, 1e-9, 0, 0, 10000)));
    const double reference = ComputeBentlerSimplicity(LoadReference("bentler"));
    EXPECT_NEAR(ours, reference, 1e-9);
    EXPECT_GT(ours - designed, 1e-3) << "designed update reaches S = " << designed << ", ours " << ours;
}
