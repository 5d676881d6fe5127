#include <gtest/gtest.h>

#include <cmath>

#include "app/kalder_app.h"
#include "data/bootstrap_alignment.h"
#include "data/cfa_model.h"
#include "data/cfa_rotation.h"
#include "data/group_dataset.h"
#include "data/resampling_sets.h"
#include "matrix/random.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

namespace {
// The rotations run to the default convergence of 1e-11 on exact loadings;
// the estimates agree with the planted values far below the three decimals
// the report prints.
constexpr double kRecovered = 1e-6;
constexpr double kFixedCorrelation = 0.30;
constexpr double kFreeResidual = 0.123;
constexpr double kFixedResidual = 0.15;

// Three clusters with two cross-loadings, correlating .3, .4 and .2.
Matriz* PlantedPattern()
{
    return MakeMatrix({{.7, 0, 0}, {.6, .3, 0}, {.5, 0, 0}, {0, .8, 0}, {0, .6, 0}, {0, .4, .3},
                       {0, 0, .7}, {0, 0, .6}, {0, 0, .5}});
}
Matriz* PlantedPhi() { return MakeMatrix({{1, .3, .4}, {.3, 1, .2}, {.4, .2, 1}}); }

int PairRow(const Matriz* pairs, int a, int b)
{
    for (int k = 0; k < pairs->m_rows; ++k)
        if (pairs->m_elements[k][0] == a && pairs->m_elements[k][1] == b) return k;
    return -1;
}

class CfaRotation : public ::testing::Test {
protected:
    CfaRotation() : m_previousApp(SetCurrentApp(&m_app))
    {
        m_app.ResetRotationSettings();
        PushMatrixMark();
        SeedRandom(17);
    }
    ~CfaRotation() override
    {
        FreeCfaModel(&m_model);
        PopMatrixMark();
        SetCurrentApp(m_previousApp);
    }

    // Ten variables, the last one left out of the model; the planted
    // pattern's zeros fixed, its other cells free; factor pair (1, 2) fixed
    // at .30, the others free; residual pair (0, 1) free, (2, 3) fixed at
    // .15, and a stray FREE pair (0, 9) of the variable outside the model.
    void BuildModel(int factors)
    {
        AllocCfaModel(&m_model, 10);
        Matriz* planted = PlantedPattern();
        for (int v = 0; v < 10; ++v)
            for (int j = 0; j < m_model->m_maxNumFactors; ++j)
                m_model->m_loadingPattern->m_elements[v][j] =
                    v < 9 && j < factors && planted->m_elements[v][j] != 0.0 ? kFreeParameter : 0.0;
        if (factors == 1)
            for (int v = 0; v < 9; ++v) m_model->m_loadingPattern->m_elements[v][0] = kFreeParameter;
        m_model->m_variableList->m_elements[9][1] = 0.0;
        Matriz* fp = m_model->m_factorPairs;
        for (int k = 0; k < fp->m_rows; ++k) fp->m_elements[k][2] = fp->m_elements[k][1] < factors ? 1.0 : 0.0;
        if (factors == 3) fp->m_elements[PairRow(fp, 1, 2)][3] = kFixedCorrelation;
        Matriz* vp = m_model->m_variablePairs;
        for (int k = 0; k < vp->m_rows; ++k) vp->m_elements[k][2] = vp->m_elements[k][1] < 9 ? 1.0 : 0.0;
        vp->m_elements[PairRow(vp, 0, 1)][3] = kFreeParameter;
        vp->m_elements[PairRow(vp, 2, 3)][3] = kFixedResidual;
        vp->m_elements[PairRow(vp, 0, 9)][3] = kFreeParameter;
    }

    // The exact unrotated loadings of the planted model: the principal axes
    // of its common part P Phi P', scaled by the roots of their eigenvalues
    // (what any consistent extraction of its correlation matrix converges
    // to), and a fitted residual matrix with one distinctive value.
    void Extract(int factors)
    {
        Matriz* p = PlantedPattern();
        Matriz* common = p->MultiplyBy(PlantedPhi())->MultiplyBy(p->Transpose());
        Matriz* values = Matriz::Zeros(9, 1);
        Matriz* vectors = Matriz::Zeros(9, 9);
        ASSERT_EQ(common->EigenSymmetric(&values, &vectors), kStatusOk);
        m_loadings = Matriz::Zeros(9, factors);
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < factors; ++j)
                m_loadings->m_elements[i][j] = vectors->m_elements[i][j] * std::sqrt(values->m_elements[j][0]);
        m_fitted = Matriz::Identity(9);
        m_fitted->m_elements[0][1] = m_fitted->m_elements[1][0] = kFreeResidual;
    }

    struct Estimate {
        Matriz* loadings;
        Matriz* phi;
        Matriz* theta;
        bool done;
    };
    // The model and its exact loadings, then the sample estimation.
    Estimate EstimateSample(int factors)
    {
        BuildModel(factors);
        Extract(factors);
        Estimate e{Matriz::Zeros(9, factors), Matriz::Identity(factors), Matriz::Zeros(9, 9), false};
        e.done = RotateToCfaPattern(m_loadings, m_fitted, m_model, &e.loadings, &e.phi, &e.theta);
        return e;
    }

    CxKalderApp m_app;
    CxKalderApp* m_previousApp;
    CCfaModel* m_model = nullptr;
    Matriz* m_loadings = nullptr;
    Matriz* m_fitted = nullptr;
};
}  // namespace

TEST_F(CfaRotation, RecoversThePlantedPatternWithTheModelsFixedValues)
{
    const Estimate e = EstimateSample(3);
    ASSERT_TRUE(e.done);
    Matriz* loadings = e.loadings;
    Matriz* phi = e.phi;
    Matriz* theta = e.theta;

    Matriz* planted = PlantedPattern();
    EXPECT_TRUE(MatricesNear(loadings, planted, kRecovered));
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 3; ++j)
            if (planted->m_elements[i][j] == 0.0) {
                EXPECT_EQ(loadings->m_elements[i][j], 0.0);
            }
    // Free correlations are estimated, the fixed one is the model's value
    // although the data say .2.
    EXPECT_NEAR(phi->m_elements[0][1], .3, kRecovered);
    EXPECT_NEAR(phi->m_elements[2][0], .4, kRecovered);
    EXPECT_EQ(phi->m_elements[1][2], kFixedCorrelation);
    EXPECT_EQ(phi->m_elements[2][1], kFixedCorrelation);

    Matriz* expectedTheta = Matriz::Identity(9);
    expectedTheta->m_elements[0][1] = expectedTheta->m_elements[1][0] = kFreeResidual;
    expectedTheta->m_elements[2][3] = expectedTheta->m_elements[3][2] = kFixedResidual;
    EXPECT_TRUE(MatricesNear(theta, expectedTheta, 0.0));

    // The pair list: the free and the fixed non-zero pair, in pair order;
    // the stray pair of the variable outside the model is not listed.
    ASSERT_EQ(m_model->m_numCorrelatedResiduals, 2);
    EXPECT_TRUE(MatricesNear(m_model->m_residualPairs->Submatrix(1, 1, 2, 5),
                             MakeMatrix({{0, 1, 1, kFreeParameter, kFreeResidual},
                                         {2, 3, 1, kFixedResidual, kFixedResidual}}),
                             0.0));
}

TEST_F(CfaRotation, AlignedEstimateMatchesTheSampleInPlaceAndReplicatesKeepThePairList)
{
    const Estimate e = EstimateSample(3);
    ASSERT_TRUE(e.done);
    Matriz* sample = e.loadings;
    Matriz* samplePhi = e.phi;
    Matriz* theta = e.theta;
    const int listed = m_model->m_numCorrelatedResiduals;
    Matriz* list = m_model->m_residualPairs->Copy();

    // A resample whose loadings are the sample's turned, permuted and
    // reflected, replaced in place as the drivers do.
    Matriz* turn = MakeMatrix({{0, -.6, .8}, {1, 0, 0}, {0, .8, .6}});
    Matriz* resample = m_loadings->MultiplyBy(turn);
    Matriz* residuals = m_fitted->Copy();
    Matriz* phi = Matriz::Identity(3);
    ASSERT_TRUE(RotateToCfaPatternAligned(sample, resample, residuals, m_model, &resample, &phi, &residuals));
    EXPECT_TRUE(MatricesNear(resample, sample, kRecovered));
    EXPECT_TRUE(MatricesNear(phi, samplePhi, kRecovered));
    EXPECT_TRUE(MatricesNear(residuals, theta, 0.0));

    Matriz* replicate = Matriz::Zeros(9, 3);
    ASSERT_TRUE(RotateToCfaPatternReplicate(m_loadings, Matriz::Identity(9), m_model, &replicate, &phi, &theta));
    EXPECT_EQ(m_model->m_numCorrelatedResiduals, listed);
    EXPECT_TRUE(MatricesNear(m_model->m_residualPairs, list, 0.0));
    EXPECT_EQ(theta->m_elements[0][1], 0.0);
}

TEST_F(CfaRotation, OneFactorLeavesTheCallersPhiAndMismatchedShapesWriteNothing)
{
    const Estimate e = EstimateSample(1);
    ASSERT_TRUE(e.done);
    EXPECT_EQ(e.phi->m_elements[0][0], 1.0);
    Matriz* phi = e.phi;
    Matriz* theta = e.theta;

    // Ten rows for a model of nine variables.
    Matriz* tooMany = Matriz::Filled(10, 1, .5);
    Matriz* untouched = Matriz::Filled(9, 1, 3.0);
    EXPECT_FALSE(RotateToCfaPattern(tooMany, m_fitted, m_model, &untouched, &phi, &theta));
    EXPECT_TRUE(MatricesNear(untouched, Matriz::Filled(9, 1, 3.0), 0.0));
}

TEST_F(CfaRotation, ResampleRecordsAreAlignedWithTheirOwnMatrices)
{
    // Two records: one turned copy of the reference, one without a solution.
    Matriz* reference = PlantedPattern();
    CResample* set = AllocateResampleSet(2);
    set[0].m_loadings = reference->MultiplyBy(MakeMatrix({{0, -.6, .8}, {1, 0, 0}, {0, .8, .6}}));
    AlignBootstrapSolutions(reference, 2, 5, set);
    EXPECT_TRUE(MatricesNear(set[0].m_rotatedLoadings, reference, 1e-4));
    EXPECT_TRUE(MatricesNear(set[0].m_factorCorrelations, Matriz::Identity(3), 0.0));
    EXPECT_TRUE(MatricesNear(set[1].m_rotatedLoadings, Matriz::Zeros(9, 3), 0.0));
    EXPECT_TRUE(MatricesNear(set[1].m_factorCorrelations, Matriz::Identity(3), 0.0));
    FreeResampleSet(set);
}
