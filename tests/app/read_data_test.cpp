#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "app/dialog_computing.h"
#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/read_data.h"
#include "data/cfa_model.h"
#include "data/group_dataset.h"
#include "pipeline/efa_data_stages.h"
#include "platform/scripted_services.h"
#include "tests/app/main_dialog_fixture.h"
#include "tests/app/scripted_messages.h"
#include "tests/support/matrix_testing.h"
#include "tests/support/temp_files.h"

using kalder_testing::FixturePath;
using kalder_testing::MakeMatrix;
using kalder_testing::MatricesNear;

// g++ 12 warns wrongly about overlapping copies when short literals are
// assigned to strings in inlined code (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace {

// What the steps installed by a test saw.
struct StepLog {
    int targetCalls = 0;
    int targetCounts[4] = {0, 0, 0, 0};
    int solomonCalls = 0;
    float solomon[3] = {0, 0, 0};
    int bootstrapCalls = 0;
    int crossValidationCalls = 0;
    int bootstrapResult = 1;
};
StepLog g_log;

// The Solomon dialog's values, logged.
void LogSolomon(float kmoFirst, float kmoSecond, float ratio)
{
    ++g_log.solomonCalls;
    g_log.solomon[0] = kmoFirst;
    g_log.solomon[1] = kmoSecond;
    g_log.solomon[2] = ratio;
}

class ReadDataTest : public kalder_testing::MainDialogTest {
protected:
    ReadDataTest() { g_log = StepLog{}; }

    // One group of participants' data, as the Read Data dialog leaves it.
    void OneGroup(const std::string& path, int n, int p)
    {
        m_dialog.m_dispersionMatrix = 0;
        m_dialog.m_groupsInUse = 0;
        m_dialog.m_dataFile = path;
        m_dialog.m_analysedSampleSize = m_dialog.m_sampleSize = n;
        m_dialog.m_numVariables = p;
        m_dialog.m_numGroups = 1;
    }

    // A file of the test's own holding text, removed when the test ends.
    std::string TempFile(const std::string& name, const std::string& text) { return m_tempFiles.Write(name, text); }

    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& m : m_services.m_messages.m_shown) texts.push_back(m.text);
        return texts;
    }

private:
    kalder_testing::TempFiles m_tempFiles;
};

// n rows of three varying values.
std::string ThreeColumns(int n)
{
    std::ostringstream text;
    for (int i = 0; i < n; ++i) text << i % 5 + 1 << ' ' << i % 7 + 1 << ' ' << (i / 3) % 4 + 1 << '\n';
    return text.str();
}

TEST_F(ReadDataTest, OneGroupFillsTheTotalDataSet)
{
    OneGroup(FixturePath("data_one_group.txt"), 10, 4);
    m_dialog.m_handleMissingValues = 0;
    m_dialog.LoadData(0);

    EXPECT_EQ(m_dialog.m_dataRead, 1);
    EXPECT_EQ(m_dialog.m_statusLine1, "Ready!");
    EXPECT_EQ(m_dialog.m_progressDialog, nullptr);
    EXPECT_EQ(m_dialog.m_computing, 0);
    EXPECT_EQ(m_dialog.m_caseNumbers, (std::vector<int>{1, 2, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(m_dialog.m_completeCaseNumbers, m_dialog.m_caseNumbers);
    const CGroupDataset* total = m_dialog.m_totalDataset;
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->m_name, "TOTAL GROUP DATASET");
    EXPECT_EQ(total->m_numRows, 9);
    EXPECT_EQ(total->m_numCompleteRows, 9);
    EXPECT_EQ(m_dialog.m_sampleSize, 9);
    EXPECT_EQ(total->m_rowMap->m_elements[2][0], 4);
    EXPECT_EQ(total->m_rowMap->m_elements[2][1], 1);
    EXPECT_EQ(m_dialog.m_rawData, total->m_data);
    // Values 1..6: six categories.
    EXPECT_EQ(m_dialog.m_observedMinimum, 1);
    EXPECT_EQ(m_dialog.m_observedMaximum, 6);
    EXPECT_EQ(m_dialog.m_numCategories, 6);
    EXPECT_EQ(total->m_categories, 6);
    EXPECT_TRUE(MatricesNear(total->m_maxima, MakeMatrix({{6}, {6}, {6}, {6}}), 0));
    EXPECT_TRUE(MatricesNear(m_dialog.m_variableSelection, MakeMatrix({{0, 1}, {1, 1}, {2, 1}, {3, 1}}), 0));
    EXPECT_EQ(m_dialog.m_factorLimit, 2);  // nearest integer to 1.63
    EXPECT_EQ(m_dialog.m_externalVariablesAllowed, 1);
    EXPECT_EQ(m_dialog.m_externalData, nullptr) << "made when external variables are loaded";
    // Bootstrap samples with BCa intervals; 9 rows are too few for cross-validation.
    EXPECT_EQ(m_dialog.m_robustAnalyses, 1);
    EXPECT_EQ(m_dialog.m_bootstrapCiMethod, 2);
    EXPECT_EQ(m_dialog.m_crossValidationPossible, 0);
    EXPECT_EQ(m_dialog.m_groupSmoothing[0].m_sweetInfo, -1);
    ASSERT_NE(m_dialog.m_cfaModel, nullptr);
    EXPECT_EQ(m_dialog.m_cfaModel->m_numVariables, 4);
    // The reader's question and note went through the message service.
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 2u);
    EXPECT_EQ(m_services.m_messages.m_shown[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(m_services.m_messages.m_shown[1].icon, MessageIcon::Exclamation);
    EXPECT_EQ(m_services.m_messages.m_shown[0].caption, "KALDER");
}

TEST_F(ReadDataTest, FailuresLeaveDataUnreadWithTheirStatus)
{
    const std::string goodData = FixturePath("data_one_group.txt");
    const std::string badFile = FixturePath("no_such_file.txt");
    const struct {
        const char* name;
        std::string dataFile;
        int labels, target;
        const char* status;
    } cases[] = {
        {"data", badFile, 0, 0, "Error in data file!"},
        {"labels", goodData, 1, 0, "Error in variable labels file!"},
        {"target", goodData, 0, 1, "Error in target file!"},
    };
    for (const auto& c : cases) {
        // A successful read first, so the failure has something to undo.
        OneGroup(goodData, 10, 4);
        m_dialog.m_hasVariableLabels = m_dialog.m_hasTarget = 0;
        m_dialog.LoadData(m_dialog.m_numGroups);
        ASSERT_EQ(m_dialog.m_dataRead, 1) << c.name;

        OneGroup(c.dataFile, 10, 4);
        m_dialog.m_hasVariableLabels = c.labels;
        m_dialog.m_variableLabelsFile = badFile;
        m_dialog.m_hasTarget = c.target;
        m_dialog.m_targetFile = badFile;
        m_dialog.LoadData(m_dialog.m_numGroups);
        EXPECT_EQ(m_dialog.m_dataRead, 0) << c.name;
        EXPECT_EQ(m_dialog.m_statusLine1, c.status) << c.name;
        EXPECT_EQ(m_dialog.m_progressDialog, nullptr) << c.name;
        EXPECT_EQ(m_dialog.m_computing, 0) << c.name;
    }
}

// A data file whose name is in Latin-1, as an old archive unpacks it: a
// refusal names it with U+FFFD for each stray byte (not an empty box), and a
// file of that name is read by its own bytes.
TEST_F(ReadDataTest, ADataFileNamedInLatin1IsShownWithItsStrayBytesReplacedAndReadByItsBytes)
{
    const std::string data = kalder_testing::FileText(FixturePath("data_one_group.txt"));
    const std::string present = TempFile("r\xE9sum\xE9.txt", data);
    const std::string missing = kalder_testing::TestTempPath("r\xE9sum\xE9-missing.txt");

    OneGroup(missing, 10, 4);
    m_dialog.LoadData(m_dialog.m_numGroups);
    EXPECT_EQ(m_dialog.m_dataRead, 0);
    const std::vector<std::string> texts = MessageTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find("r\uFFFDsum\uFFFD-missing.txt"), std::string::npos) << texts.back();

    m_services.m_messages.m_shown.clear();
    OneGroup(present, 10, 4);
    m_dialog.LoadData(m_dialog.m_numGroups);
    EXPECT_EQ(m_dialog.m_dataRead, 1) << (MessageTexts().empty() ? "" : MessageTexts().back());
}

TEST_F(ReadDataTest, GroupLabelFailure)
{
    m_dialog.m_groupsInUse = 1;
    m_dialog.m_multiGroupDataFile = FixturePath("data_two_groups.txt");
    m_dialog.m_analysedSampleSize = 8;
    m_dialog.m_numVariables = 3;
    m_dialog.m_numGroups = 3;
    m_dialog.m_hasGroupLabels = 1;
    m_dialog.m_groupLabelsFile = FixturePath("group_labels_utf8.txt");
    // Three groups declared, two in the file: refused by the data reader.
    m_dialog.LoadData(0);
    EXPECT_EQ(m_dialog.m_statusLine1, "Error in data file!");
    EXPECT_EQ(m_dialog.m_groupDatasets, nullptr);

    m_dialog.m_numGroups = 2;
    m_dialog.m_groupLabelsFile = FixturePath("no_such_file.txt");
    m_dialog.LoadData(3);
    EXPECT_EQ(m_dialog.m_dataRead, 0);
    EXPECT_EQ(m_dialog.m_statusLine1, "Error in group labels file!");
}

TEST_F(ReadDataTest, SeveralGroupsGetTheirOwnDataSets)
{
    m_dialog.m_groupsInUse = 1;
    m_dialog.m_multiGroupDataFile = FixturePath("data_two_groups.txt");
    m_dialog.m_analysedSampleSize = 8;
    m_dialog.m_numVariables = 3;
    m_dialog.m_numGroups = 2;
    m_dialog.m_handleMissingValues = 1;
    m_dialog.m_hasGroupLabels = 1;
    m_dialog.m_groupLabelsFile = FixturePath("group_labels_utf8.txt");
    m_dialog.m_textEncodingChoice = 1;
    m_dialog.LoadData(0);
    ASSERT_EQ(m_dialog.m_dataRead, 1);

    const CGroupDataset* groups = m_dialog.m_groupDatasets;
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups[0].m_name, "Espa\u00f1a");
    EXPECT_EQ(groups[1].m_name, "Japan \u65e5\u672c");
    // Group 1 holds lines 1, 3, 5, 7; its row map's group column is 0-based,
    // the total's 1-based.
    EXPECT_TRUE(MatricesNear(groups[0].m_data, MakeMatrix({{1, 2, 3}, {2, 1, 3}, {3, 3, 1}, {999, 2, 2}}), 0));
    EXPECT_TRUE(MatricesNear(groups[0].m_rowMap, MakeMatrix({{1, 0}, {3, 0}, {5, 0}, {7, 0}}), 0));
    EXPECT_TRUE(MatricesNear(groups[1].m_rowMap, MakeMatrix({{2, 1}, {4, 1}, {6, 1}, {8, 1}}), 0));
    EXPECT_TRUE(MatricesNear(m_dialog.m_totalDataset->m_rowMap->Submatrix(1, 1, 2, 2), MakeMatrix({{1, 1}, {2, 2}}), 0));
    EXPECT_EQ(groups[0].m_numCompleteRows, 3);
    EXPECT_TRUE(MatricesNear(groups[0].m_completeRowMap, MakeMatrix({{1, 0}, {3, 0}, {5, 0}}), 0));
    EXPECT_EQ(m_dialog.m_totalDataset->m_numCompleteRows, 6);
    EXPECT_EQ(m_dialog.m_completeCaseNumbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(MatricesNear(m_dialog.m_groupCodes, MakeMatrix({{0, 1}, {1, 1}}), 0));
    EXPECT_TRUE(MatricesNear(m_dialog.m_groupSelection, MakeMatrix({{0}, {1}}), 0));
    // The main dialog keeps the range of the last group prepared: 1..3.
    EXPECT_EQ(m_dialog.m_observedMaximum, 3);
    EXPECT_EQ(m_dialog.m_numCategories, 3);
    EXPECT_EQ(m_dialog.SampleSizeToRemember(), 8);

    // The groups can be put together again, in any order.
    Matriz* selection = MakeMatrix({{1}, {0}});
    m_dialog.m_groupSelection = selection;
    EXPECT_EQ(m_dialog.RebuildTotalDataset(), 1);
    EXPECT_EQ(m_dialog.m_caseNumbers, (std::vector<int>{2, 4, 6, 8, 1, 3, 5, 7}));
    EXPECT_EQ(m_dialog.m_totalDataset->m_rowMap->m_elements[4][1], 1);
    EXPECT_EQ(m_dialog.m_totalDataset->m_missingIndicator->m_elements[3][1], 1);
    EXPECT_EQ(m_dialog.m_sampleSize, 8);
}

TEST_F(ReadDataTest, MatrixInputReadsNoRawData)
{
    m_dialog.m_dispersionMatrix = 4;
    m_dialog.m_covarianceFile = FixturePath("covariance.txt");
    m_dialog.m_analysedSampleSize = 250;
    m_dialog.m_numVariables = 3;
    m_dialog.m_numGroups = 1;
    m_dialog.m_handleMissingValues = 1;
    m_dialog.LoadData(0);
    ASSERT_EQ(m_dialog.m_dataRead, 1);
    EXPECT_EQ(m_dialog.m_dispersionMatrix, 4);
    EXPECT_EQ(m_dialog.m_userCovariance, m_dialog.m_totalDataset->m_userMatrix);
    EXPECT_TRUE(MatricesNear(m_dialog.m_userCovariance, MakeMatrix({{1, 0.5, 0.3}, {0.5, 1, 0.4}, {0.3, 0.4, 1}}), 0));
    EXPECT_EQ(m_dialog.m_totalDataset->m_numRows, 250);
    EXPECT_EQ(m_dialog.m_rawDataLoaded, 0);
    EXPECT_EQ(m_dialog.m_handleMissingValues, 0);
    EXPECT_EQ(m_dialog.m_rawData, nullptr);
    EXPECT_EQ(m_dialog.m_externalVariablesAllowed, 0);
    EXPECT_EQ(m_dialog.m_robustAnalyses, 0);
    EXPECT_EQ(m_dialog.m_crossValidationPossible, 0);
}

TEST_F(ReadDataTest, TargetGoesToEveryDataSetAndItsDialog)
{
    g_readDataSteps.showTarget = [](int m, int specified, int negative, int positive) {
        ++g_log.targetCalls;
        g_log.targetCounts[0] = m;
        g_log.targetCounts[1] = specified;
        g_log.targetCounts[2] = negative;
        g_log.targetCounts[3] = positive;
    };
    // Five variables in two groups.
    std::ostringstream text;
    for (int i = 0; i < 12; ++i) {
        text << i % 2 + 1;
        for (int j = 0; j < 5; ++j) text << ' ' << (i * (j + 2) + j) % 7 + 1;
        text << '\n';
    }
    m_dialog.m_groupsInUse = 1;
    m_dialog.m_multiGroupDataFile = TempFile("target_groups.txt", text.str());
    m_dialog.m_analysedSampleSize = 12;
    m_dialog.m_numVariables = 5;
    m_dialog.m_numGroups = 2;
    m_dialog.m_hasTarget = 1;
    m_dialog.m_targetFile = FixturePath("target.txt");
    m_dialog.LoadData(0);
    ASSERT_EQ(m_dialog.m_dataRead, 1) << m_services.m_messages.m_shown.back().text;
    EXPECT_EQ(m_dialog.m_numFactors, 2);
    EXPECT_EQ(m_dialog.m_rotateToTarget, 1);
    EXPECT_EQ(m_dialog.m_userTarget, m_dialog.m_totalDataset->m_userTargetMatrix);
    for (int g = 0; g < 2; ++g) {
        const Matriz* copy = m_dialog.m_groupDatasets[g].m_userTargetMatrix;
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, m_dialog.m_userTarget);
        EXPECT_TRUE(MatricesNear(copy, m_dialog.m_userTarget, 0));
    }
    // The confirmatory model takes the target's ten cells.
    ASSERT_NE(m_dialog.m_cfaModel, nullptr);
    EXPECT_EQ(m_dialog.m_cfaModel->m_modelFactors, 2);
    EXPECT_EQ(m_dialog.m_cfaModel->m_freeParameters + m_dialog.m_cfaModel->m_fixedCells, 10);
    EXPECT_EQ(g_log.targetCalls, 1);
    EXPECT_EQ(g_log.targetCounts[0], 2);
    EXPECT_EQ(g_log.targetCounts[1], 4);
    EXPECT_EQ(g_log.targetCounts[2], 2);
    EXPECT_EQ(g_log.targetCounts[3], 3);
}

TEST_F(ReadDataTest, FourHundredRowsAreSplitInTwoHalves)
{
    g_readDataSteps.showSolomon = LogSolomon;
    OneGroup(TempFile("399.txt", ThreeColumns(399)), 399, 3);
    m_dialog.LoadData(0);
    EXPECT_EQ(m_dialog.m_solomonSplit, 0);
    EXPECT_EQ(m_dialog.m_numGroups, 1);
    EXPECT_EQ(m_dialog.m_groupDatasets, nullptr);
    EXPECT_EQ(g_log.solomonCalls, 0);

    OneGroup(TempFile("400.txt", ThreeColumns(400)), 400, 3);
    m_dialog.LoadData(1);
    ASSERT_EQ(m_dialog.m_dataRead, 1);
    EXPECT_EQ(m_dialog.m_solomonSplit, 1);
    EXPECT_EQ(m_dialog.m_numGroups, 2);
    EXPECT_EQ(m_dialog.m_groupsInUse, 1);
    EXPECT_TRUE(MatricesNear(m_dialog.m_groupCodes, MakeMatrix({{0, 1}, {1, 1}}), 0));
    const CGroupDataset* halves = m_dialog.m_groupDatasets;
    const Matriz* totalMap = m_dialog.m_totalDataset->m_rowMap;
    EXPECT_EQ(halves[0].m_name, "First Solomon subsample");
    EXPECT_EQ(halves[1].m_name, "Second Solomon subsample");
    EXPECT_EQ(halves[0].m_numRows + halves[1].m_numRows, 400);
    // Each half's rows, in file order, are the total's rows marked with it:
    // its row map holds (1-based position in the total, half), the total's
    // (line number, half + 1).
    for (int k = 0; k < 2; ++k) {
        const CGroupDataset& half = halves[k];
        int previous = 0;
        for (int i = 0; i < half.m_numRows; ++i) {
            const int position = static_cast<int>(half.m_rowMap->m_elements[i][0]);
            ASSERT_GT(position, previous);
            previous = position;
            EXPECT_EQ(half.m_rowMap->m_elements[i][1], k);
            EXPECT_EQ(totalMap->m_elements[position - 1][1], k + 1);
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(half.m_data->m_elements[i][j], m_dialog.m_totalDataset->m_data->m_elements[position - 1][j]);
        }
    }
    EXPECT_EQ(totalMap->m_elements[399][0], 400);
    ASSERT_EQ(g_log.solomonCalls, 1);
    const SolomonIndices expected = ComputeSolomonIndices(halves[0], halves[1]);
    EXPECT_EQ(g_log.solomon[0], expected.kmoFirst);
    EXPECT_EQ(g_log.solomon[1], expected.kmoSecond);
    EXPECT_EQ(g_log.solomon[2], expected.ratio);
    EXPECT_GT(expected.kmoFirst, 0);
    EXPECT_LE(expected.ratio, 1);
}

TEST_F(ReadDataTest, ResampleStepsDecideRobustOptionsAndCrossValidation)
{
    g_readDataSteps.buildBootstrapSamples = [](CxKalderDlg&, CGroupDataset*) {
        ++g_log.bootstrapCalls;
        return g_log.bootstrapResult;
    };
    g_readDataSteps.buildCrossValidationSamples = [](CxKalderDlg&, CGroupDataset*) {
        ++g_log.crossValidationCalls;
        return 1;
    };
    // 199 rows draw no cross-validation samples, 200 do; one group keeps
    // the robust options whatever its bootstrap step says.
    OneGroup(TempFile("199.txt", ThreeColumns(199)), 199, 3);
    m_dialog.m_bootstrap = 1;
    g_log.bootstrapResult = -1;
    m_dialog.LoadData(0);
    EXPECT_EQ(m_dialog.m_crossValidationPossible, 0);
    EXPECT_EQ(g_log.crossValidationCalls, 0);
    EXPECT_EQ(g_log.bootstrapCalls, 1);
    EXPECT_EQ(m_dialog.m_robustAnalyses, 1);
    EXPECT_EQ(m_dialog.m_bootstrapCiMethod, 2);

    OneGroup(TempFile("200.txt", ThreeColumns(200)), 200, 3);
    m_dialog.LoadData(1);
    EXPECT_EQ(m_dialog.m_crossValidationPossible, 1);
    EXPECT_EQ(m_dialog.m_numCrossValidationSamples, 2);
    EXPECT_EQ(g_log.crossValidationCalls, 1);

    // With several groups the first failure switches the robust options off.
    m_dialog.m_groupsInUse = 1;
    m_dialog.m_multiGroupDataFile = FixturePath("data_two_groups.txt");
    m_dialog.m_analysedSampleSize = 8;
    m_dialog.m_numGroups = 2;
    g_log.bootstrapCalls = 0;
    m_dialog.LoadData(1);
    ASSERT_EQ(m_dialog.m_dataRead, 1);
    EXPECT_EQ(g_log.bootstrapCalls, 1);
    EXPECT_EQ(m_dialog.m_robustAnalyses, 0);
    EXPECT_EQ(m_dialog.m_robustRotation, 0);
    EXPECT_EQ(m_dialog.m_bcaJackknife, 0);
}

TEST(SolomonValues, EqualHalvesHaveRatioOne)
{
    MatrixScope scope;
    CGroupDataset first, second;
    first.m_completeData = MakeMatrix({{1, 2, 2}, {2, 1, 3}, {3, 3, 1}, {4, 5, 4}, {2, 2, 5}});
    second.m_completeData = first.m_completeData->Copy();
    const SolomonIndices same = ComputeSolomonIndices(first, second);
    EXPECT_EQ(same.kmoFirst, same.kmoSecond);
    EXPECT_EQ(same.ratio, 1.0f);
    // The ratio is the smaller KMO over the larger, whichever half has it.
    second.m_completeData = MakeMatrix({{1, 1, 2}, {2, 3, 1}, {3, 2, 3}, {4, 3, 5}, {5, 6, 4}});
    const SolomonIndices a = ComputeSolomonIndices(first, second);
    const SolomonIndices b = ComputeSolomonIndices(second, first);
    EXPECT_EQ(a.ratio, b.ratio);
    EXPECT_LT(a.ratio, 1.0f);
    EXPECT_NEAR(a.ratio, std::min(a.kmoFirst, a.kmoSecond) / std::max(a.kmoFirst, a.kmoSecond), 1e-3);
}

TEST(SolomonValues, RoundToFourDecimalsWithTiesDown)
{
    EXPECT_FLOAT_EQ(RoundToFourDecimals(0.81234), 0.8123f);
    EXPECT_FLOAT_EQ(RoundToFourDecimals(0.79876), 0.7988f);
    EXPECT_FLOAT_EQ(RoundToFourDecimals(0.79876 / 0.81234), 0.9833f);
    // 0.12345 and 0.98765 are exact halves after scaling by 10000.
    EXPECT_FLOAT_EQ(RoundToFourDecimals(0.12345), 0.1234f);
    EXPECT_FLOAT_EQ(RoundToFourDecimals(0.98765), 0.9876f);
}

TEST_F(ReadDataTest, DialogFieldsComeBackOnOkOnly)
{
    g_readDataSteps.runDialog = [](ReadDataTransfer& t) {
        EXPECT_EQ(t.m_bootstrapSamplesText, "500");
        t.m_sampleSizeText = "0";
        t.m_numVariablesText = "4";
        t.m_numGroupsText = "1";
        t.m_dataFile = FixturePath("data_one_group.txt");
        t.m_bootstrap = 1;
        t.m_bootstrapSamplesText = "800";
        t.m_missingCodeText = "-9";
        t.m_handleMissingValues = 1;
        t.m_textEncoding = 1;
        return IDOK;
    };
    m_dialog.OnBnClickedReadData();
    // A sample size below 1 becomes 0 and the method MAP; the read then
    // finds no line to read.
    EXPECT_EQ(m_dialog.m_analysedSampleSize, 0);
    EXPECT_EQ(m_dialog.m_dimensionalityMethod, 1);
    EXPECT_EQ(m_dialog.m_numVariables, 4);
    EXPECT_EQ(m_app.m_numVariables, 4);
    EXPECT_EQ(m_dialog.m_bootstrapSamples, 800);
    EXPECT_EQ(m_dialog.m_acvBootstrapSamples, 800);
    EXPECT_EQ(m_dialog.m_missingValueCode, -9);
    EXPECT_EQ(m_app.m_missingCode, -9);
    EXPECT_EQ(m_app.m_textEncoding, 1);
    EXPECT_EQ(m_dialog.m_dataRead, 0);
    EXPECT_EQ(m_dialog.m_statusLine1, "Error in data file!");

    g_readDataSteps.runDialog = [](ReadDataTransfer& t) {
        t.m_numVariablesText = "9";
        return IDCANCEL;
    };
    m_dialog.OnBnClickedReadData();
    EXPECT_EQ(m_dialog.m_numVariables, 4);
    EXPECT_EQ(m_dialog.m_statusLine1, "");
}

}  // namespace

namespace {

// A half with a constant column has no KMO, and then there is no ratio:
// both are NaN (the dialog's "could not be computed"), never 0 or the 1 of
// equal halves.
TEST(SolomonValues, AHalfWithAConstantColumnHasNoKmoAndNoRatio)
{
    MatrixScope scope;
    CGroupDataset first, second;
    first.m_completeData = MakeMatrix({{1, 2, 2}, {2, 1, 3}, {3, 3, 1}, {4, 5, 4}, {2, 2, 5}});
    second.m_completeData = MakeMatrix({{1, 2, 7}, {2, 1, 7}, {3, 3, 7}, {4, 5, 7}, {2, 2, 7}});
    const SolomonIndices s = ComputeSolomonIndices(first, second);
    EXPECT_TRUE(std::isfinite(s.kmoFirst));
    EXPECT_TRUE(std::isnan(s.kmoSecond));
    EXPECT_TRUE(std::isnan(s.ratio));
    EXPECT_TRUE(std::isnan(ComputeSolomonIndices(second, second).kmoFirst));
}

// The split only informs: a variable that is constant in one half (its one
// rare value fell in the other) is read like any other, and the Solomon
// dialog gets no index for that half and no ratio.
TEST_F(ReadDataTest, AHalfWithAConstantVariableIsReadWithoutItsIndex)
{
    g_readDataSteps.showSolomon = LogSolomon;
    // Rows alternate between the halves; variable 3 is 1 in row 1 only.
    g_readDataSteps.solomonSplit = [](const Matriz* data, int, int, std::vector<int>& half) {
        half.resize(data->m_rows);
        for (int r = 0; r < data->m_rows; ++r) half[r] = r % 2;
    };
    std::ostringstream text;
    for (int i = 0; i < 400; ++i) text << i % 5 + 1 << ' ' << i % 7 + 1 << ' ' << (i == 0 ? 1 : 0) << '\n';
    OneGroup(TempFile("rare.txt", text.str()), 400, 3);
    m_dialog.m_bootstrap = 0;  // its samples would miss the rare value: "too homogeneous"
    m_dialog.LoadData(0);
    EXPECT_EQ(m_dialog.m_dataRead, 1);
    EXPECT_EQ(m_dialog.m_statusLine1, "Ready!");
    EXPECT_EQ(m_dialog.m_solomonSplit, 1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
    ASSERT_EQ(g_log.solomonCalls, 1);
    EXPECT_TRUE(std::isfinite(g_log.solomon[0]));
    EXPECT_TRUE(std::isnan(g_log.solomon[1]));
    EXPECT_TRUE(std::isnan(g_log.solomon[2]));
}

}  // namespace

namespace {

// Seven variables identify four factors (Ledermann's bound, 3.73 rounded)
// while the confirmatory model holds three (truncated): a four-column target
// is read and rotates to, and only its copy into that model is refused.
TEST_F(ReadDataTest, ATargetBeyondTheConfirmatoryModelIsReadForRotation)
{
    g_readDataSteps.showTarget = [](int m, int, int, int) {
        ++g_log.targetCalls;
        g_log.targetCounts[0] = m;
    };
    std::ostringstream data, target;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 7; ++j) data << (j ? " " : "") << (i + j * i * i) % 5 + 1;
        data << '\n';
    }
    for (int j = 0; j < 7; ++j) target << (j % 4 == 0 ? 9 : 0) << ' ' << (j % 4 == 1 ? 9 : 0) << ' '
                                       << (j % 4 == 2 ? 9 : 0) << ' ' << (j % 4 == 3 ? 9 : 0) << '\n';
    OneGroup(TempFile("seven.txt", data.str()), 20, 7);
    m_dialog.m_hasTarget = 1;
    m_dialog.m_targetFile = TempFile("four_columns.txt", target.str());
    m_dialog.LoadData(0);
    ASSERT_EQ(m_dialog.m_dataRead, 1) << MessageTexts().back();
    EXPECT_EQ(g_log.targetCounts[0], 4);
    EXPECT_EQ(m_dialog.m_numFactors, 4);
    EXPECT_EQ(m_dialog.m_rotateToTarget, 1);
    EXPECT_EQ(m_dialog.m_cfaModel->m_modelFactors, 1) << "the default model stays";
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    EXPECT_EQ(m_services.m_messages.m_shown[0].text,
              "The rotation target has 4 columns, but a confirmatory model of 7 variables holds at most 3 "
              "factors\n\nThe target is used for target rotation only; the confirmatory model keeps its default");
    EXPECT_EQ(m_services.m_messages.m_shown[0].icon, MessageIcon::Exclamation);
}

}  // namespace

namespace {

// A new read deletes the matrices of the one before: reading the same file
// again leaves the arena as large as one read left it.
TEST_F(ReadDataTest, ReadingAgainReleasesTheMatricesOfTheReadBefore)
{
    const std::string path = TempFile("again.txt", ThreeColumns(450));
    size_t registered[3] = {};
    for (size_t& size : registered) {
        const int previousGroups = m_dialog.m_numGroups;
        OneGroup(path, 450, 3);
        m_dialog.m_bootstrap = 1;
        m_dialog.m_bootstrapSamples = 10;
        m_dialog.LoadData(previousGroups);
        ASSERT_EQ(m_dialog.m_dataRead, 1);
        size = g_matrixRegistry.size();
    }
    EXPECT_EQ(registered[1], registered[0]);
    EXPECT_EQ(registered[2], registered[0]);
}

// A run makes the resamples' candidate dispersion matrices before its scope
// opens, so they outlive it: they belong to the data read and go with them.
// Read, compute, read, compute: the arena is as large after each computation
// as after the first.
TEST_F(ReadDataTest, ReadingAgainReleasesTheResamplesMatricesARunMade)
{
    const std::string path = TempFile("again_run.txt", ThreeColumns(120));
    const kalder_testing::TempPath reportFile("again_run_efa.txt");
    const std::string& report = reportFile.Path();
    size_t afterRead[2] = {};
    size_t afterCompute[2] = {};
    for (int round = 0; round < 2; ++round) {
        const int previousGroups = m_dialog.m_numGroups;
        OneGroup(path, 120, 3);
        m_dialog.m_bootstrap = 1;
        m_dialog.m_bootstrapSamples = 10;
        m_dialog.LoadData(previousGroups);
        ASSERT_EQ(m_dialog.m_dataRead, 1);
        afterRead[round] = g_matrixRegistry.size();
        m_dialog.m_module = 1;
        m_dialog.m_analysisConfigured = 1;
        m_dialog.m_robustAnalyses = 1;
        m_dialog.m_bootstrapCiMethod = 2;
        m_dialog.m_efaOutputFile = report;
        ASSERT_EQ(m_dialog.ComputeEfa(), RunOutcome::Done);
        ASSERT_TRUE(ResampleCandidatesMade(m_dialog.m_totalDataset->m_bootstrapSet, 2))
            << "the run made the candidate matrices this test is about";
        afterCompute[round] = g_matrixRegistry.size();
    }
    EXPECT_GT(afterCompute[0], afterRead[0]);
    EXPECT_EQ(afterRead[1], afterRead[0]);
    EXPECT_EQ(afterCompute[1], afterCompute[0]);
}

}  // namespace
