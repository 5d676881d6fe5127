#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/resampling_sets.h"
#include "matrix/parallel.h"
#include "matrix/random.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/temp_files.h"

using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

namespace {

// Materialised resamples are copies of rows: they must match to the bit.
constexpr double kExact = 0.0;

// n rows of p integer scores 1..5 from the generator.
Matriz* RandomScores(int n, int p)
{
    Matriz* x = Matriz::Zeros(n, p);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) x->m_elements[i][j] = 1 + DrawRandom() % 5;
    return x;
}

// The minimum column variance (divisor N) of x.
double MinimumVariance(const Matriz* x)
{
    MatrixScope scope;
    return x->ColumnVariances()->Min();
}

class ResampleSetsTest : public kalder_testing::MainDialogTest {
protected:
    void ExpectDescribedDraws(int rows, int ones);
};

TEST_F(ResampleSetsTest, SamplesAreTheDescribedDrawsAndExtendedSamplesTheAppendedCopies)
{
    // Column 1 holds a few ones among zeros, so that a draw that catches
    // too few of them falls below the variance 0.01 and is drawn again: two
    // among 100 rows (variance 0.0196; one caught gives 0.0099), and 31
    // among 3000 (0.0102; 30 caught give 0.0099), where the other columns'
    // variances are settled by the first draws of a sample and column 1's
    // by all of them.
    struct Case {
        int rows;
        int ones;
    };
    for (const Case c : {Case{100, 2}, Case{3000, 31}}) {
        SCOPED_TRACE(c.rows);
        ExpectDescribedDraws(c.rows, c.ones);
    }
}

void ResampleSetsTest::ExpectDescribedDraws(int rows, int ones)
{
    constexpr int kSamples = 20;
    m_dialog.FreeDatasets(1);  // the previous case's
    SeedRandom(5);
    Matriz* data = RandomScores(rows, 3);
    for (int i = 0; i < rows; ++i) data->m_elements[i][1] = i % (rows / ones) == 0 && i / (rows / ones) < ones ? 1 : 0;
    CGroupDataset* total = TotalWithData(data);
    m_dialog.m_bootstrapSamples = kSamples;
    m_dialog.m_bootstrapCiMethod = 2;
    m_dialog.m_numCategories = 5;

    SeedRandom(77);
    ASSERT_EQ(m_dialog.BuildBootstrapSamples(total), 1);

    // The same draws made as described, each sample from its own stream:
    // whole samples by BootstrapRows, redrawn while a column variance is
    // below 0.01.
    SeedRandom(77);
    const ReplicateStreams streams("bootstrap samples");
    int draws = 0;
    CResample* boot = total->m_bootstrapSet;
    ASSERT_NE(boot, nullptr);
    ASSERT_EQ(boot[0].m_count, kSamples);
    for (int c = 0; c < kSamples; ++c) {
        MatrixScope scope;
        StartReplicateRandom(streams.Key(c));
        Matriz* expected = nullptr;
        do {
            expected = data->BootstrapRows();
            ++draws;
        } while (MinimumVariance(expected) < 0.01);
        EXPECT_EQ(boot[c].m_count, kSamples);
        EXPECT_EQ(ResampleRowCount(boot[c]), rows);
        EXPECT_TRUE(MatricesNear(ResampleData(boot[c]), expected, kExact)) << "sample " << c;
    }
    EXPECT_GT(draws, kSamples) << "the fixture should make some draw fail the variance check";

    CResample* extended = total->m_jackknifeSet;
    ASSERT_NE(extended, nullptr);
    ASSERT_EQ(extended[0].m_count, rows);
    for (int j = 0; j < rows; ++j) {
        MatrixScope scope;
        EXPECT_EQ(ResampleRowCount(extended[j]), rows + 1);
        EXPECT_TRUE(MatricesNear(ResampleData(extended[j]), data->AppendCopyOfRow(j), kExact)) << "row " << j;
    }

    // Every record gets a fresh smoothing record and no candidate matrix
    // until a stage asks for them; then they are zeros of the data's shape.
    for (CResample* r : {&boot[0], &boot[kSamples - 1], &extended[0], &extended[rows - 1]}) {
        for (const Matriz* candidate : {r->m_covariance, r->m_pearson, r->m_polychoric, r->m_thresholds, r->m_stdDevs})
            EXPECT_EQ(candidate, nullptr);
        MakeCandidateMatrices(*r, 3, m_dialog.m_numCategories, true);
        EXPECT_TRUE(MatricesNear(r->m_covariance, Matriz::Zeros(3, 3), kExact));
        EXPECT_TRUE(MatricesNear(r->m_polychoric, Matriz::Zeros(3, 3), kExact));
        EXPECT_EQ(r->m_thresholds->m_rows, 3);
        EXPECT_EQ(r->m_thresholds->m_cols, 4);
        EXPECT_EQ(r->m_stdDevs->m_cols, 3);
        ASSERT_NE(r->m_smoothing, nullptr);
        EXPECT_EQ(r->m_smoothing->m_sweetInfo, -1);
        EXPECT_EQ(r->m_analysedData, nullptr);
        EXPECT_EQ(r->m_loadings, nullptr);
    }
    EXPECT_EQ(m_dialog.m_bootstrapCiMethod, 2);
    EXPECT_EQ(m_dialog.m_bcaJackknife, 1);
}

// A data set that no bootstrap sample can keep above the variance 0.01 is
// told so once, naming the variables below it in the last draw: a constant
// one, or items in small units (scores 1 to 5 times 0.05, variances near
// 0.005), which used to hear only that the data were too homogeneous.
TEST_F(ResampleSetsTest, ADataSetTooHomogeneousForTheBootstrapIsToldWhichVariablesAndWhy)
{
    constexpr int kRows = 50;
    constexpr double kSmallUnit = 0.05;
    struct Case {
        const char* name;
        int variables;
        std::vector<int> constant;  // columns set to 4
        std::vector<int> small;     // columns in units of kSmallUnit
        std::vector<std::string> labels;
        std::string named;
    };
    const Case cases[] = {
        {"a constant variable", 3, {2}, {}, {}, "V3"},
        {"two labelled items in small units", 3, {}, {1, 2}, {"anger", "pride", "shame"}, "pride and shame"},
        {"twelve items in small units", 12, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {},
         "V1, V2, V3, V4, V5, V6, V7, V8, V9, V10 and 2 other variables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialog.FreeDatasets(1);  // the previous case's
        m_services.m_messages.m_shown.clear();
        SeedRandom(3);
        Matriz* data = RandomScores(kRows, c.variables);
        for (int i = 0; i < kRows; ++i) {
            for (const int j : c.constant) data->m_elements[i][j] = 4;
            for (const int j : c.small) data->m_elements[i][j] *= kSmallUnit;
        }
        CGroupDataset* total = TotalWithData(data);
        m_dialog.m_hasVariableLabels = c.labels.empty() ? 0 : 1;
        m_dialog.m_variableLabels = c.labels;
        m_dialog.m_bootstrap = m_dialog.m_bcaJackknife = m_dialog.m_bootstrapCiMethod = 1;
        m_dialog.m_bootstrapSamples = 10;

        SeedRandom(11);
        EXPECT_EQ(m_dialog.BuildBootstrapSamples(total), -1);
        // The samples drew from streams of their own, not from Read Data's
        // generator.
        EXPECT_EQ(RandomState(), RandomStream::Congruential(11));

        ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
        EXPECT_EQ(m_services.m_messages.m_shown[0].text,
                  std::string(kTooHomogeneousForBootstrap) +
                      "\n\nOne bootstrap sample was drawn 9 times, and each draw had a variable whose variance "
                      "fell below 0.01 (in the last draw: " +
                      c.named +
                      "). This floor is in the data's own units: data in small units, such as proportions, can be "
                      "multiplied (by 10 or 100, for instance) to pass it.");
        EXPECT_EQ(m_services.m_messages.m_shown[0].icon, MessageIcon::Hand);
        EXPECT_EQ(total->m_bootstrapSet, nullptr);
        EXPECT_EQ(total->m_jackknifeSet, nullptr);
        for (const int flag : {m_dialog.m_bootstrap, m_dialog.m_bcaJackknife, m_dialog.m_bootstrapCiMethod,
                               m_dialog.m_robustAnalyses, m_dialog.m_robustRotation, m_dialog.m_robustRotationCheck,
                               m_dialog.m_robustRotationCapable})
            EXPECT_EQ(flag, 0);
    }
}

TEST_F(ResampleSetsTest, ExtendedSamplesStopAtEightThousandCompleteRows)
{
    struct Case {
        int rows;
        int extendedSamples;
        int ciMethod;
        int bcaJackknife;
    };
    for (const Case c : {Case{7999, 7999, 2, 1}, Case{8000, 0, 1, 0}}) {
        SCOPED_TRACE(c.rows);
        SeedRandom(9);
        CGroupDataset* total = TotalWithData(RandomScores(c.rows, 2));
        m_dialog.m_bootstrapSamples = 2;
        m_dialog.m_bootstrapCiMethod = 2;
        m_dialog.m_bcaJackknife = 1;
        ASSERT_EQ(m_dialog.BuildBootstrapSamples(total), 1);
        EXPECT_EQ(total->m_bootstrapSet[0].m_count, 2);
        EXPECT_EQ(ResampleRowCount(total->m_bootstrapSet[1]), c.rows);
        const CResample* extended = total->m_jackknifeSet;
        EXPECT_EQ(extended ? extended[0].m_count : 0, c.extendedSamples);
        if (extended) {
            EXPECT_EQ(ResampleRowCount(extended[c.rows - 1]), 8000);
        }
        EXPECT_EQ(m_dialog.m_bootstrapCiMethod, c.ciMethod);
        EXPECT_EQ(m_dialog.m_bcaJackknife, c.bcaJackknife);
        m_dialog.FreeDatasets(1);
    }
}

TEST_F(ResampleSetsTest, CrossValidationSubsamplesAreDisjointEqualCuts)
{
    // Column 0 numbers the rows, so each subsample row names its source.
    constexpr int kRows = 201;
    Matriz* data = Matriz::Zeros(kRows, 2);
    for (int i = 0; i < kRows; ++i) {
        data->m_elements[i][0] = i;
        data->m_elements[i][1] = i % 5;
    }
    CGroupDataset* total = TotalWithData(data);
    m_dialog.m_numCrossValidationSamples = 2;
    SeedRandom(21);
    ASSERT_EQ(m_dialog.BuildCrossValidationSamples(total), 1);

    const CResample* cv = total->m_crossValidationSet;
    std::set<int> rows;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(cv[k].m_count, 2);
        ASSERT_EQ(cv[k].m_data->m_rows, 100);
        for (int i = 0; i < 100; ++i) {
            const int source = static_cast<int>(cv[k].m_data->m_elements[i][0]);
            rows.insert(source);
            EXPECT_EQ(cv[k].m_data->m_elements[i][1], source % 5);
        }
        EXPECT_EQ(cv[k].m_stdDevs, nullptr);
        EXPECT_EQ(cv[k].m_pearson, nullptr);
        EXPECT_TRUE(MatricesNear(ResampleData(cv[k]), cv[k].m_data, kExact));
    }
    EXPECT_EQ(rows.size(), 200u) << "one permuted row is left out, none repeated";
}

TEST_F(ResampleSetsTest, PoolsHoldTheIncludedGroupsInGroupOrder)
{
    // Three groups whose values name group and row (100 g + row); groups 2
    // and 0 are included, listed in that order.
    const int groupRows[3] = {4, 3, 5};
    m_dialog.AllocateDatasets(1);
    m_dialog.m_numGroups = 3;
    m_dialog.m_groupDatasets = AllocateGroupDatasets(3);
    m_dialog.m_groupSelection = MakeMatrix({{2}, {0}});
    m_dialog.m_bootstrapSamples = 3;
    m_dialog.m_bootstrapCiMethod = 1;
    m_dialog.m_numCrossValidationSamples = 2;
    for (int g = 0; g < 3; ++g) {
        CGroupDataset& group = m_dialog.m_groupDatasets[g];
        Matriz* x = Matriz::Zeros(groupRows[g], 2);
        for (int i = 0; i < groupRows[g]; ++i) {
            x->m_elements[i][0] = 100 * g + i;
            x->m_elements[i][1] = i;
        }
        group.m_completeData = x;
        group.m_numRows = group.m_numCompleteRows = groupRows[g];
        ASSERT_EQ(m_dialog.BuildBootstrapSamples(&group), 1);
        ASSERT_EQ(m_dialog.BuildCrossValidationSamples(&group), 1);
    }
    ASSERT_EQ(m_dialog.PoolBootstrapSamples(), 1);
    ASSERT_EQ(m_dialog.PoolCrossValidationSamples(), 1);

    const CGroupDataset* total = m_dialog.m_totalDataset;
    const CGroupDataset* g0 = &m_dialog.m_groupDatasets[0];
    const CGroupDataset* g2 = &m_dialog.m_groupDatasets[2];
    for (int c = 0; c < 3; ++c) {
        MatrixScope scope;
        const Matriz* expected = ResampleData(g0->m_bootstrapSet[c])->StackRows(ResampleData(g2->m_bootstrapSet[c]));
        EXPECT_EQ(total->m_bootstrapSet[c].m_count, 3);
        EXPECT_TRUE(MatricesNear(ResampleData(total->m_bootstrapSet[c]), expected, kExact)) << "sample " << c;
        EXPECT_EQ(total->m_bootstrapSet[c].m_stdDevs, nullptr) << "candidates are made when a stage fills them";
    }
    for (int k = 0; k < 2; ++k) {
        MatrixScope scope;
        const Matriz* expected = g0->m_crossValidationSet[k].m_data->StackRows(g2->m_crossValidationSet[k].m_data);
        EXPECT_EQ(total->m_crossValidationSet[k].m_data->m_rows, 2 + 2);
        EXPECT_TRUE(MatricesNear(total->m_crossValidationSet[k].m_data, expected, kExact));
    }
}

// ---- the sets drawn by Read Data ----

class ReadDataResamplesTest : public kalder_testing::MainDialogTest {
protected:
    ReadDataResamplesTest()
    {
        // A stand-in for the Solomon algorithm: alternate rows.
        g_readDataSteps.solomonSplit = [](const Matriz* data, int, int, std::vector<int>& half) {
            half.assign(data->m_rows, 0);
            for (int r = 1; r < data->m_rows; r += 2) half[r] = 1;
        };
    }

    void ReadScores(int rows, int previousGroups)
    {
        m_dialog.m_dispersionMatrix = 0;
        m_dialog.m_groupsInUse = 0;
        m_dialog.m_handleMissingValues = 0;
        m_dialog.m_dataFile = ScoresFile(std::to_string(rows) + ".txt", rows);
        m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = rows;
        m_dialog.m_numVariables = 3;
        m_dialog.m_numGroups = 1;
        m_dialog.m_bootstrap = 1;
        m_dialog.m_bootstrapSamples = 4;
        SeedRandom(1);
        m_dialog.LoadData(previousGroups);
        ASSERT_EQ(m_dialog.m_dataRead, 1);
    }

    // A file of rows of three varying values, removed when the test ends.
    std::string ScoresFile(const std::string& name, int rows)
    {
        std::ostringstream text;
        for (int i = 0; i < rows; ++i) text << i % 5 + 1 << ' ' << i % 7 + 1 << ' ' << (i / 3) % 4 + 1 << '\n';
        return m_tempFiles.Write(name, text.str());
    }

private:
    kalder_testing::TempFiles m_tempFiles;
};

TEST_F(ReadDataResamplesTest, SetSizesFollowTheRowsRead)
{
    struct Case {
        int rows;
        int crossValidationRows;  // 0: no cross-validation set
    };
    int previousGroups = 0;
    for (const Case c : {Case{199, 0}, Case{200, 100}, Case{400, 200}}) {
        SCOPED_TRACE(c.rows);
        ReadScores(c.rows, previousGroups);
        previousGroups = m_dialog.m_numGroups;
        const CGroupDataset* total = m_dialog.m_totalDataset;
        EXPECT_EQ(m_dialog.m_robustAnalyses, 1);
        EXPECT_EQ(m_dialog.m_bootstrapCiMethod, 2);
        ASSERT_NE(total->m_bootstrapSet, nullptr);
        EXPECT_EQ(total->m_bootstrapSet[0].m_count, 4);
        EXPECT_EQ(ResampleRowCount(total->m_bootstrapSet[3]), c.rows);
        ASSERT_NE(total->m_jackknifeSet, nullptr);
        EXPECT_EQ(total->m_jackknifeSet[0].m_count, c.rows);
        EXPECT_EQ(m_dialog.m_crossValidationPossible, c.crossValidationRows > 0 ? 1 : 0);
        if (c.crossValidationRows > 0) {
            ASSERT_NE(total->m_crossValidationSet, nullptr);
            EXPECT_EQ(total->m_crossValidationSet[1].m_data->m_rows, c.crossValidationRows);
        } else {
            EXPECT_EQ(total->m_crossValidationSet, nullptr);
        }
        EXPECT_TRUE(m_services.m_messages.m_shown.empty());
    }
    // The 400 rows were split: each half has its own bootstrap set, the total
    // pools them (first half's rows, then the second's) and extends its own
    // rows.
    ASSERT_EQ(m_dialog.m_solomonSplit, 1);
    const CGroupDataset* halves = m_dialog.m_groupDatasets;
    // Only the total's extended samples are analysed: the halves get none.
    EXPECT_EQ(halves[0].m_jackknifeSet, nullptr);
    EXPECT_EQ(halves[1].m_jackknifeSet, nullptr);
    MatrixScope scope;
    const Matriz* expected =
        ResampleData(halves[0].m_bootstrapSet[2])->StackRows(ResampleData(halves[1].m_bootstrapSet[2]));
    EXPECT_TRUE(MatricesNear(ResampleData(m_dialog.m_totalDataset->m_bootstrapSet[2]), expected, kExact));
    EXPECT_TRUE(MatricesNear(ResampleData(m_dialog.m_totalDataset->m_jackknifeSet[399]),
                             m_dialog.m_totalDataset->m_completeData->AppendCopyOfRow(399), kExact));
}

TEST_F(ReadDataResamplesTest, RegenerationPoolsOnlyTheIncludedGroups)
{
    ReadScores(400, 0);
    ASSERT_EQ(m_dialog.m_numGroups, 2);
    m_dialog.m_groupCodes->m_elements[0][1] = 0;  // the first half is left out
    EXPECT_EQ(m_dialog.RegenerateResamples(), 1);

    const CGroupDataset* total = m_dialog.m_totalDataset;
    const CGroupDataset* second = &m_dialog.m_groupDatasets[1];
    EXPECT_TRUE(MatricesNear(m_dialog.m_groupSelection, MakeMatrix({{1}}), kExact));
    EXPECT_EQ(total->m_numRows, 200);
    EXPECT_TRUE(MatricesNear(total->m_completeData, second->m_completeData, kExact));
    for (int c = 0; c < 4; ++c) {
        MatrixScope scope;
        EXPECT_TRUE(MatricesNear(ResampleData(total->m_bootstrapSet[c]), ResampleData(second->m_bootstrapSet[c]),
                                 kExact));
    }
    EXPECT_EQ(total->m_jackknifeSet[0].m_count, 200);
    // 200 rows still allow cross-validation: the second half's subsamples.
    EXPECT_EQ(m_dialog.m_crossValidationPossible, 1);
    EXPECT_TRUE(MatricesNear(total->m_crossValidationSet[0].m_data, second->m_crossValidationSet[0].m_data, kExact));
    EXPECT_EQ(m_dialog.m_statusLine1, "Ready!");
    EXPECT_EQ(m_dialog.m_progressDialog, nullptr);
    EXPECT_EQ(m_dialog.m_computing, 0);
}

}  // namespace
