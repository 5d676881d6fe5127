/*
 * Tests the CFA model record for p variables. It checks default sizes and degrees of freedom, the
 * MaxCfaFactors bound, and the default pattern and pair tables. It also checks copying a target
 * loading matrix, refusing targets that do not fit, and freeing. Each test allocates through
 * ModelHolder so the record is released even when an assertion stops the test early.
 */
#include <gtest/gtest.h>

#include "data/cfa_model.h"
#include "matrix/matriz.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::ArenaTest;
using kalder_testing::MatricesNear;
using CfaModel = ArenaTest;

namespace {

// Counts and pair rows are exact small integers.
constexpr double kExact = 0.0;

// Frees the record at the end of a test even when an assertion fails.
struct ModelHolder {
    CCfaModel* model = nullptr;
    // FreeCfaModel takes the pointer's address, so it can clear it. FreeClearsThePointer checks
    // this.
    ~ModelHolder() { FreeCfaModel(&model); }
};

}  // namespace

TEST_F(CfaModel, DefaultModelSizesAndDegreesOfFreedom)
{
    struct Case {
        int p;
        int maxFactors;
        int degreesOfFreedom;
    };
    // One free loading per variable: p(p-1)/2 - p. With one or two variables
    // no factor column fits, so no loading is free.
    const Case cases[] = {{1, 0, 0}, {2, 0, 1}, {3, 1, 0}, {7, 3, 14}, {10, 6, 35}, {20, 14, 170}};
    // Worked case p = 7: 21 observed moments minus 7 free loadings gives 14. With p = 2 there are
    // no loadings, so its single moment stays as 1 degree of freedom.
    for (const Case& c : cases) {
        ModelHolder h;
        AllocCfaModel(&h.model, c.p);
        const CCfaModel& m = *h.model;
        EXPECT_EQ(m.m_maxNumFactors, c.maxFactors) << c.p;
        EXPECT_EQ(m.m_degreesOfFreedom, c.degreesOfFreedom) << c.p;
        EXPECT_EQ(m.m_observedMoments, c.p * (c.p - 1) / 2) << c.p;
        // A default model uses one factor whenever at least one factor column fits.
        EXPECT_EQ(m.m_modelFactors, c.maxFactors > 0 ? 1 : 0) << c.p;
        EXPECT_EQ(m.m_loadingPattern->m_rows, c.p);
        EXPECT_EQ(m.m_loadingPattern->m_cols, c.maxFactors);
        EXPECT_EQ(m.m_factorList->m_rows, c.maxFactors);
    }
}

TEST(CfaModelLimit, MaxFactorsLeaveNonNegativeExploratoryDegreesOfFreedom)
{
    // M is the largest m whose exploratory model, ((p-m)^2 - p - m)/2
    // degrees of freedom, is not over-parameterised.
    for (int p = 1; p <= 300; ++p) {
        const int m = MaxCfaFactors(p);
        // The halving is dropped because only the sign is checked. For p = 7: m = 3 gives 16 - 10
        // = 6, and m = 4 gives 9 - 11 = -2, so M = 3.
        const auto df = [p](int k) { return (p - k) * (p - k) - p - k; };
        EXPECT_GE(df(m), 0) << p;
        EXPECT_LT(df(m + 1), 0) << p;
    }
}

TEST_F(CfaModel, DefaultModelContents)
{
    ModelHolder h;
    AllocCfaModel(&h.model, 7);
    const CCfaModel& m = *h.model;
    // In the default pattern, 9 marks a free loading: only factor 0 is free for every variable,
    // and the other columns are fixed at 0.
    EXPECT_TRUE(MatricesNear(m.m_loadingPattern,
                             kalder_testing::MakeMatrix({{9, 0, 0}, {9, 0, 0}, {9, 0, 0}, {9, 0, 0},
                                                         {9, 0, 0}, {9, 0, 0}, {9, 0, 0}}),
                             kExact));
    // Column 1 of the factor list flags factors in use, and by default only factor 0 is flagged.
    EXPECT_TRUE(MatricesNear(m.m_factorList, kalder_testing::MakeMatrix({{0, 1}, {1, 0}, {2, 0}}), kExact));
    EXPECT_TRUE(MatricesNear(m.m_factorPairs, kalder_testing::MakeMatrix({{0, 1, 0, 9}, {0, 2, 0, 9}, {1, 2, 0, 9}}),
                             kExact));
    ASSERT_EQ(m.m_variablePairs->m_rows, 21);
    ASSERT_EQ(m.m_numVariablePairs, 21);
    // (0,1) ... (0,6) come first, then (1,2).
    EXPECT_TRUE(MatricesNear(m.m_variablePairs->Submatrix(6, 1, 8, 4),
                             kalder_testing::MakeMatrix({{0, 6, 1, 0}, {1, 2, 1, 0}, {1, 3, 1, 0}}), kExact));
    // Submatrix bounds are 1-based and inclusive. Rows 6 to 8 are the 0-based pairs 5 to 7, and
    // row 21 is the last pair, (5,6).
    EXPECT_TRUE(MatricesNear(m.m_variablePairs->Submatrix(21, 1, 21, 4), kalder_testing::MakeMatrix({{5, 6, 1, 0}}),
                             kExact));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(m.m_variableList->m_elements[i][0], i);
        EXPECT_EQ(m.m_variableList->m_elements[i][1], 1.0);
    }
    EXPECT_EQ(m.m_residualPairs->m_rows, 21);
    EXPECT_EQ(m.m_residualPairs->m_cols, 5);
    EXPECT_EQ(m.m_targetValues->m_cols, 3);
    EXPECT_EQ(m.m_factorWork[1]->m_rows, 3);
    EXPECT_EQ(m.m_populationWork[3]->m_rows, 7);
    // The spare slots start empty.
    EXPECT_EQ(m.m_spareSlots[0], nullptr);
}

TEST_F(CfaModel, CopyFromTargetCountsFreeCellsByAbsoluteValueNine)
{
    ModelHolder h;
    AllocCfaModel(&h.model, 7);
    CCfaModel& m = *h.model;
    // A residual pair chosen earlier is dropped by the copy.
    m.m_variablePairs->m_elements[3][3] = 9.0;
    m.m_residualPairs->m_elements[0][2] = 1.0;
    m.m_numCorrelatedResiduals = 1;

    // 9, -9 and 12 are free (|value| >= 9), 0.4 and the zeros fixed.
    Matriz* target = kalder_testing::MakeMatrix({{9, 0}, {-9, 0}, {0, 12}, {0, 0.4}, {0, 0}, {0, 0}, {0, 0}});
    ASSERT_TRUE(CopyToCfaModel(target, &m));
    // The 14 target cells split into 3 free and 11 fixed, so the degrees of freedom are 21 moments
    // minus 3 = 18.
    EXPECT_EQ(m.m_freeParameters, 3);
    EXPECT_EQ(m.m_fixedCells, 11);
    EXPECT_EQ(m.m_degreesOfFreedom, 21 - 3);
    EXPECT_EQ(m.m_modelFactors, 2);
    EXPECT_EQ(m.m_modelVariables, 7);
    EXPECT_TRUE(MatricesNear(m.m_targetValues->Submatrix(1, 1, 7, 2), target, kExact));
    EXPECT_TRUE(MatricesNear(m.m_loadingPattern->Submatrix(1, 1, 7, 2), target, kExact));
    // The target's two columns switch factor 1 on, while factor 2 stays off.
    EXPECT_EQ(m.m_factorList->m_elements[1][1], 1.0);
    EXPECT_EQ(m.m_factorList->m_elements[2][1], 0.0);
    EXPECT_EQ(m.m_variablePairs->m_elements[3][3], 0.0);
    EXPECT_EQ(m.m_residualPairs->m_elements[0][2], 0.0);
    EXPECT_EQ(m.m_numCorrelatedResiduals, 0);
}

TEST_F(CfaModel, CopyRefusesATargetThatDoesNotFit)
{
    struct Case {
        const char* what;
        int p;
        int rows;
        int cols;
    };
    // With p = 7 the model holds 3 factor columns, so 4 columns is too many. With p = 2 no column
    // fits at all.
    const Case cases[] = {
        {"more columns than the model holds", 7, 7, 4},
        {"other variables", 7, 6, 2},
        {"no factor column at all", 2, 2, 1},
    };
    for (const Case& c : cases) {
        ModelHolder h;
        AllocCfaModel(&h.model, c.p);
        Matriz* before = h.model->m_loadingPattern->Copy();
        const int df = h.model->m_degreesOfFreedom;
        EXPECT_FALSE(CopyToCfaModel(Matriz::Filled(c.rows, c.cols, 9.0), h.model)) << c.what;
        // A refused copy must leave the pattern and the degrees of freedom exactly as allocated.
        EXPECT_TRUE(MatricesNear(h.model->m_loadingPattern, before, kExact)) << c.what;
        EXPECT_EQ(h.model->m_degreesOfFreedom, df) << c.what;
    }
}

TEST_F(CfaModel, FreeClearsThePointer)
{
    CCfaModel* model = nullptr;
    // Freeing a null record, and later passing a null address, must both be harmless.
    FreeCfaModel(&model);
    AllocCfaModel(&model, 5);
    FreeCfaModel(&model);
    EXPECT_EQ(model, nullptr);
    FreeCfaModel(nullptr);
}
