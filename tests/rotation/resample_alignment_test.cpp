#include <gtest/gtest.h>

#include "matrix/random.h"
#include "rotation/resample_alignment.h"
#include "rotation/target_rotation.h"
#include "tests/rotation/rotation_testing.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

using ResampleAlignment = ArenaTest;

namespace {
// The alignment's own light settings (10 starts of at most 10 passes) reach
// an exactly attainable reference to within half a unit of the third
// decimal, the precision the report prints.
constexpr double kAligned = 5e-4;
// The user's target-rotation settings (row 31 defaults) run to convergence.
constexpr TargetRotationControl kFullOblique{1000, 1e-11, 100};
constexpr TargetRotationControl kFullOrthogonal{1000, 1e-11, 100};
constexpr double kFitted = 1e-6;
constexpr int kNoRotation = 0, kVarimax = 5, kPromin = 28;

// Three clusters with two cross-loadings and exact zeros elsewhere.
Matriz* PlantedPattern()
{
    return MakeMatrix({{.7, 0, 0}, {.6, .3, 0}, {.5, 0, 0}, {0, .8, 0}, {0, .6, 0}, {0, .4, .3},
                       {0, 0, .7}, {0, 0, .6}, {0, 0, .5}});
}

// The planted pattern's zeros specified, every other cell free.
Matriz* ZerosTarget(const Matriz* pattern)
{
    Matriz* t = pattern->Copy();
    for (int i = 0; i < t->m_rows; ++i)
        for (int j = 0; j < t->m_cols; ++j)
            if (t->m_elements[i][j] != 0.0) t->m_elements[i][j] = kFreeTargetCell;
    return t;
}

// Columns (1, 2, 0) of M, the middle one reflected.
Matriz* PermutedReflected(const Matriz* m)
{
    Matriz* r = Matriz::Zeros(m->m_rows, 3);
    const int from[3] = {1, 2, 0};
    const double sign[3] = {1, -1, 1};
    for (int i = 0; i < m->m_rows; ++i)
        for (int k = 0; k < 3; ++k) r->m_elements[i][k] = sign[k] * m->m_elements[i][from[k]];
    return r;
}

// Factor correlations T^-1 (T^-1)' of a transformation T.
Matriz* PhiOf(const Matriz* t) { return t->Inverse()->MultiplyBy(t->Inverse()->Transpose()); }

// Cells the target fixes at 0 are exactly 0.
void ExpectZerosKept(const Matriz* loadings, const Matriz* target)
{
    for (int i = 0; i < target->m_rows; ++i)
        for (int j = 0; j < target->m_cols; ++j) {
            if (target->m_elements[i][j] == 0.0) {
                EXPECT_EQ(loadings->m_elements[i][j], 0.0) << i << "," << j;
            }
        }
}

struct Aligned {
    Matriz* loadings;
    Matriz* phi;
};

Aligned Align(const Matriz* a, const Matriz* reference, int code, int impose = 0, const Matriz* target = nullptr)
{
    Aligned out{Matriz::Zeros(a->m_rows, a->m_cols), Matriz::Identity(a->m_cols)};
    AlignSolutionWithReference(a, reference, code, impose, target, kFullOblique, &out.loadings, &out.phi);
    return out;
}
}  // namespace

TEST_F(ResampleAlignment, RecoversAPermutedReflectedRotatedSolutionForEveryCode)
{
    SeedRandom(3);
    Matriz* reference = PlantedPattern();
    // An orthogonal turn of the permuted, reflected reference: every code,
    // orthogonal or oblique, must undo it exactly.
    Matriz* resample = PermutedReflected(reference)->MultiplyBy(rotation_testing::RandomOrthogonal(3));
    for (int code : {kNoRotation, kVarimax, kPromin}) {
        SCOPED_TRACE(code);
        const Aligned r = Align(resample, reference, code);
        EXPECT_TRUE(MatricesNear(r.loadings, reference, kAligned));
        EXPECT_TRUE(MatricesNear(r.phi, Matriz::Identity(3), code == kPromin ? kAligned : 0.0));
    }
}

TEST_F(ResampleAlignment, OrthogonalCodesAlignOrthogonallyObliqueCodesObliquely)
{
    SeedRandom(4);
    Matriz* reference = PlantedPattern();
    // The resample differs from the reference by an oblique transformation.
    Matriz* t = rotation_testing::RandomOblique(3);
    Matriz* resample = PermutedReflected(reference->MultiplyBy(t->Inverse()));

    const Aligned oblique = Align(resample, reference, kPromin);
    EXPECT_TRUE(MatricesNear(oblique.loadings, reference, kAligned));
    EXPECT_TRUE(MatricesNear(oblique.phi, PhiOf(t), kAligned));

    // An orthogonal code only turns the resample: its rows keep their inner
    // products, no factor correlation appears, and the fit stays inexact.
    const Aligned orthogonal = Align(resample, reference, kVarimax);
    EXPECT_TRUE(MatricesNear(orthogonal.loadings->MultiplyBy(orthogonal.loadings->Transpose()),
                             resample->MultiplyBy(resample->Transpose()), kFitted));
    EXPECT_TRUE(MatricesNear(orthogonal.phi, Matriz::Identity(3), 0.0));
    EXPECT_GT(kalder_testing::MaxAbsDifference(orthogonal.loadings, reference), 0.01);
}

TEST_F(ResampleAlignment, ImposedTargetValuesAndTheirFactorCorrelations)
{
    SeedRandom(5);
    Matriz* reference = PlantedPattern();
    Matriz* target = ZerosTarget(reference);
    Matriz* t = rotation_testing::RandomOblique(3);
    Matriz* resample = reference->MultiplyBy(t->Inverse());
    Matriz* phiTrue = PhiOf(t);

    // Oblique code: the zeros are exact and Phi is re-estimated from the
    // imposed matrix, which here is the planted pattern itself.
    const Aligned oblique = Align(resample, reference, kPromin, 1, target);
    ExpectZerosKept(oblique.loadings, target);
    EXPECT_TRUE(MatricesNear(oblique.loadings, reference, kAligned));
    EXPECT_TRUE(MatricesNear(oblique.phi, phiTrue, kAligned));

    // Orthogonal code: the zeros are imposed, the factors stay uncorrelated.
    const Aligned orthogonal = Align(resample, reference, kVarimax, 1, target);
    ExpectZerosKept(orthogonal.loadings, target);
    EXPECT_TRUE(MatricesNear(orthogonal.phi, Matriz::Identity(3), 0.0));
}

TEST_F(ResampleAlignment, EfaTargetRotationRecoversThePlantedPatternObliquely)
{
    SeedRandom(6);
    Matriz* planted = PlantedPattern();
    Matriz* target = ZerosTarget(planted);
    Matriz* t = rotation_testing::RandomOblique(3);
    Matriz* unrotated = planted->MultiplyBy(t->Inverse());

    Matriz* loadings = Matriz::Zeros(9, 3);
    Matriz* phi = Matriz::Identity(3);
    RotateToTargetEfa(unrotated, target, &loadings, &phi, 1, kFullOblique, kFullOblique);
    EXPECT_TRUE(MatricesNear(loadings, planted, kFitted));
    EXPECT_TRUE(MatricesNear(phi, PhiOf(t), kFitted));

    // Orthogonal kind: the zeros are imposed and *phiOut is left alone.
    Matriz* untouched = Matriz::Filled(3, 3, 7.0);
    RotateToTargetEfa(unrotated, target, &loadings, &untouched, 0, kFullOrthogonal, kFullOblique);
    EXPECT_TRUE(MatricesNear(untouched, Matriz::Filled(3, 3, 7.0), 0.0));
    ExpectZerosKept(loadings, target);
}

TEST_F(ResampleAlignment, RobustWeightsFromTheMeanSamplingVarianceOfEachVariable)
{
    // Pairs (0,1), (0,2), (1,2) with variances .1, .2, .3: each variable's
    // mean over its two correlations is .15, .2, .25.
    Matriz* acv = MakeMatrix({{.1, .05, 0}, {.05, .2, 0}, {0, 0, .3}});
    Matriz* pairs = MakeMatrix({{0, 1}, {0, 2}, {1, 2}});
    Matriz* h = Matriz::Zeros(3, 1);
    Matriz* w = Matriz::Zeros(3, 1);
    ComputeRobustRotationWeights(acv, pairs, &h, &w);
    EXPECT_TRUE(MatricesNear(h, MakeMatrix({{.15}, {.2}, {.25}}), 1e-15));
    EXPECT_TRUE(MatricesNear(w, MakeMatrix({{1 - .15 / .2501}, {1 - .2 / .2501}, {1 - .25 / .2501}}), 1e-15));

    // One variable: no pair, mean variance 0, weight 1.
    Matriz* h1 = Matriz::Filled(1, 1, 5.0);
    Matriz* w1 = Matriz::Zeros(1, 1);
    ComputeRobustRotationWeights(Matriz::Zeros(0, 0), Matriz::Zeros(0, 2), &h1, &w1);
    EXPECT_EQ(h1->m_elements[0][0], 0.0);
    EXPECT_EQ(w1->m_elements[0][0], 1.0);
}
