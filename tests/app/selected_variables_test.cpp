/*
 * Checks that SelectVariables and PrepareBootstrapMatrices cut the data, the resamples and the
 * user matrices down to the included variables, keeping variable order. A fixture draws five
 * integer-score variables, marks two of them excluded and builds bootstrap and extended samples,
 * so that the tests can compare each restriction with ColumnsOf applied to the source rows.
 * Candidate matrices are filled with values that encode their own positions, so any submatrix
 * shows which rows and columns it kept. Further cases cover missing-value rows, a user-supplied
 * matrix, the factor limit and the score range shared by polychoric items.
 */
#include <gtest/gtest.h>

#include <vector>

#include "data/resampling_sets.h"
#include "matrix/random.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/support/matrix_testing.h"

using kalder_testing::MakeColumn;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

namespace {

// Restrictions copy elements: they must match to the bit.
constexpr double kExact = 0.0;

// The included columns of every row of x.
Matriz* ColumnsOf(const Matriz* x, const std::vector<int>& cols)
{
    // The result has x's rows and one column per entry of cols, in the order of cols: with cols
    // {0, 2, 4}, a 40 x 5 matrix gives 40 x 3.
    Matriz* r = Matriz::Zeros(x->m_rows, static_cast<int>(cols.size()));
    for (int i = 0; i < x->m_rows; ++i)
        for (size_t j = 0; j < cols.size(); ++j) r->m_elements[i][j] = x->m_elements[i][cols[j]];
    return r;
}

class SelectedVariablesTest : public kalder_testing::MainDialogTest {
protected:
    // Five variables of 40 rows (scores 1..5), variables 2 and 4 (1-based)
    // excluded; bootstrap and extended sets drawn.
    CGroupDataset* FiveVariablesTwoExcluded()
    {
        SeedRandom(4);
        Matriz* x = Matriz::Zeros(40, 5);
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 5; ++j) x->m_elements[i][j] = 1 + DrawRandom() % 5;
        CGroupDataset* total = TotalWithData(x);
        // Each selection row pairs a 0-based variable index with an include flag; flags 1, 0, 1,
        // 0, 1 keep variables 0, 2 and 4, which m_included mirrors and m_selectedVariables reports
        // 1-based as 1, 3, 5.
        m_dialog.m_variableSelection = MakeMatrix({{0, 1}, {1, 0}, {2, 1}, {3, 0}, {4, 1}});
        m_dialog.m_bootstrapSamples = 3;
        m_dialog.m_numCategories = 5;
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void.
        EXPECT_EQ(m_dialog.BuildBootstrapSamples(total), 1);
        return total;
    }
    const std::vector<int> m_included = {0, 2, 4};
};

TEST_F(SelectedVariablesTest, ResamplesReadTheIncludedColumnsOfTheirOwnRows)
{
    CGroupDataset* total = FiveVariablesTwoExcluded();
    m_dialog.m_dispersionMatrix = 2;
    m_dialog.m_handleMissingValues = 0;
    m_dialog.SelectVariables();

    EXPECT_TRUE(MatricesNear(m_dialog.m_selectedVariables, MakeColumn({1, 3, 5}), kExact));
    EXPECT_TRUE(MatricesNear(total->m_analysedData, ColumnsOf(total->m_completeData, m_included), kExact));
    // Only the first and the last record of each set are checked, at indices 0 and m_count - 1.
    for (const CResample* set : {total->m_bootstrapSet, total->m_jackknifeSet})
        for (const int i : {0, set[0].m_count - 1}) {
            MatrixScope scope;
            EXPECT_TRUE(MatricesNear(ResampleAnalysedData(set[i]), ColumnsOf(ResampleData(set[i]), m_included), kExact));
        }
    // No missing values handled: no analysed raw data.
    EXPECT_EQ(total->m_analysedRawData, nullptr);
    // The residual matrix takes the size of the three included variables, not the five read.
    EXPECT_TRUE(MatricesNear(total->m_residualMatrix, Matriz::Zeros(3, 3), kExact));
}

TEST_F(SelectedVariablesTest, AnalysedMatricesAreTheSubmatricesInVariableOrder)
{
    CGroupDataset* total = FiveVariablesTwoExcluded();
    // Element (i, j) of every candidate matrix names its place: 10 i + j.
    for (CResample* set : {total->m_bootstrapSet, total->m_jackknifeSet})
        for (int r = 0; r < set[0].m_count; ++r) {
            // For 5 categories the thresholds are 5 x 4, one column fewer than categories; values
            // 10 i + j make the kept rows and columns readable.
            MakeCandidateMatrices(set[r], 5, 5, true);  // as the stage that fills them
            for (int i = 0; i < 5; ++i) {
                for (int j = 0; j < 5; ++j) {
                    set[r].m_pearson->m_elements[i][j] = 10 * i + j;
                    set[r].m_polychoric->m_elements[i][j] = -(10 * i + j);
                }
                for (int k = 0; k < 4; ++k) set[r].m_thresholds->m_elements[i][k] = 10 * i + k;
                set[r].m_stdDevs->m_elements[0][i] = i;
            }
        }
    struct Case {
        int dispersionMatrix;
        double sign;  // Pearson positive, polychoric negative
    };
    for (const Case c : {Case{2, 1.0}, Case{3, -1.0}}) {
        SCOPED_TRACE(c.dispersionMatrix);
        m_dialog.m_dispersionMatrix = c.dispersionMatrix;
        m_dialog.m_requestedDispersionMatrix = 1;
        m_dialog.PrepareBootstrapMatrices();
        // Every record was filled alike, so any extended record, and bootstrap record 2, must give
        // the same submatrix.
        const CResample& r = total->m_jackknifeSet[7];
        // Row and column 1 hold variable 3 (0-based 2).
        EXPECT_TRUE(MatricesNear(r.m_dispersion,
                                 MakeMatrix({{0, 2, 4}, {20, 22, 24}, {40, 42, 44}})->MultiplyScalar(c.sign), kExact));
        EXPECT_TRUE(MatricesNear(total->m_bootstrapSet[2].m_dispersion, r.m_dispersion, kExact));
        EXPECT_TRUE(MatricesNear(r.m_analysedStdDevs, MakeMatrix({{0, 2, 4}}), kExact));
        if (c.dispersionMatrix == 3) {
            EXPECT_TRUE(MatricesNear(r.m_analysedThresholds,
                                     MakeMatrix({{0, 1, 2, 3}, {20, 21, 22, 23}, {40, 41, 42, 43}}), kExact));
        }
    }
}

TEST_F(SelectedVariablesTest, MissingValuesKeepEveryKeptRow)
{
    // 999 marks the missing cells flagged in rows 1 and 3; the complete data are rows 0 and 2, and
    // only columns 1 and 2 are selected.
    Matriz* data = MakeMatrix({{1, 2, 3}, {999, 2, 1}, {2, 3, 1}, {3, 999, 2}});
    CGroupDataset* total = TotalWithData(MakeMatrix({{1, 2, 3}, {2, 3, 1}}));
    total->m_data = data;
    total->m_numRows = 4;
    total->m_missingIndicator = MakeMatrix({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}});
    m_dialog.m_handleMissingValues = 1;
    m_dialog.m_bootstrap = 0;
    m_dialog.m_variableSelection = MakeMatrix({{0, 0}, {1, 1}, {2, 1}});
    m_dialog.SelectVariables();

    // Raw data keep all four rows; row 1's missing cell lay in excluded column 0, so its indicator
    // row becomes zeros, while row 3 still flags column 1.
    EXPECT_TRUE(MatricesNear(total->m_analysedRawData, MakeMatrix({{2, 3}, {2, 1}, {3, 1}, {999, 2}}), kExact));
    EXPECT_TRUE(MatricesNear(total->m_analysedMissingIndicator, MakeMatrix({{0, 0}, {0, 0}, {0, 0}, {1, 0}}), kExact));
    EXPECT_TRUE(MatricesNear(total->m_analysedData, MakeMatrix({{2, 3}, {3, 1}}), kExact));
}

TEST_F(SelectedVariablesTest, AUserMatrixTouchesNoResample)
{
    CGroupDataset* total = FiveVariablesTwoExcluded();
    Matriz* user = Matriz::Zeros(5, 5);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) user->m_elements[i][j] = 10 * i + j;
    total->m_userMatrix = user;
    // The target's rows are restricted like the matrix: rows 0, 2 and 4 survive.
    total->m_userTargetMatrix = MakeMatrix({{1, 0}, {2, 0}, {3, 0}, {0, 4}, {0, 5}});
    m_dialog.m_hasTarget = 1;
    m_dialog.m_dispersionMatrix = 4;
    m_dialog.SelectVariables();
    m_dialog.PrepareBootstrapMatrices();

    EXPECT_TRUE(MatricesNear(total->m_dispersion, MakeMatrix({{0, 2, 4}, {20, 22, 24}, {40, 42, 44}}), kExact));
    EXPECT_TRUE(MatricesNear(total->m_target, MakeMatrix({{1, 0}, {3, 0}, {0, 5}}), kExact));
    EXPECT_TRUE(MatricesNear(m_dialog.m_selectedVariables, MakeColumn({1, 3, 5}), kExact));
    EXPECT_EQ(total->m_analysedData, nullptr);
    EXPECT_EQ(total->m_bootstrapSet[0].m_analysedSource, nullptr);
    // The Prepare step leaves the zero matrix for a user matrix.
    EXPECT_TRUE(MatricesNear(total->m_bootstrapSet[0].m_dispersion, Matriz::Zeros(3, 3), kExact));
    // One less than the three included variables.
    EXPECT_EQ(m_dialog.m_factorLimit, 2);
}

TEST_F(SelectedVariablesTest, FactorLimitIsLedermannsBoundOrOneLessThanTheVariables)
{
    struct Case {
        int variables;
        int ledermann;
        int limit;
    };
    // Ledermann's bound is the largest m with (p - m)^2 >= p + m: for p = 10, m = 6 gives 16 >= 16
    // and m = 7 gives 9 < 17, so 6; for p = 3 it is 1; with the bound off, p - 1 = 9.
    for (const Case c : {Case{10, 1, 6}, Case{3, 1, 1}, Case{10, 0, 9}}) {
        SCOPED_TRACE(c.variables);
        CGroupDataset* total = TotalWithData(Matriz::Filled(4, c.variables, 1.0));
        m_dialog.m_bootstrap = 0;
        m_dialog.m_dispersionMatrix = 2;
        m_dialog.m_variableSelection = Matriz::Zeros(c.variables, 2);
        for (int i = 0; i < c.variables; ++i) m_dialog.m_variableSelection->m_elements[i][1] = 1;
        m_dialog.m_paLedermannLimit = c.ledermann;
        m_dialog.SelectVariables();
        EXPECT_EQ(m_dialog.m_factorLimit, c.limit);
        EXPECT_EQ(total->m_analysedData->m_cols, c.variables);
        // Freed so that the next case's TotalWithData starts from empty datasets.
        m_dialog.FreeDatasets(1);
    }
}

TEST_F(SelectedVariablesTest, PolychoricRangeUsesTheLowestScoreOfAllItems)
{
    // Scores 1 to 5; the second item only uses 2 to 5.
    TotalWithData(MakeMatrix({{1, 2, 3}, {5, 5, 1}, {3, 4, 5}, {2, 3, 2}}));
    m_dialog.m_bootstrap = 0;
    m_dialog.m_dispersionMatrix = 3;
    m_dialog.m_variableSelection = MakeMatrix({{0, 1}, {1, 1}, {2, 1}});
    m_dialog.SelectVariables();

    EXPECT_EQ(m_dialog.m_highestScore, 5);
    // The lowest score is taken over all items, so the second item, which starts at 2, still gets
    // minimum 1 and the same five categories (5 - 1 + 1).
    EXPECT_EQ(m_dialog.m_lowestScore, 1);
    EXPECT_EQ(m_dialog.m_observedMaximum, 5);
    EXPECT_EQ(m_dialog.m_numCategories, 5);
    EXPECT_TRUE(MatricesNear(m_dialog.m_variableMaxima, MakeColumn({5, 5, 5}), kExact));
    EXPECT_TRUE(MatricesNear(m_dialog.m_variableMinima, MakeColumn({1, 1, 1}), kExact));
}

}  // namespace
