// SENECA: the settings dialog's adjustments, the estimator's advice and its
// refusals of degenerate data, and the data-groups page's button.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/analysis_frames.h"
#include "config/prekalder.h"
#include "config/seneca.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "platform/scripted_services.h"

namespace {

// Fixed seed that the fixture sets before every test, so the drawn data, and therefore advice
// values such as 120 and 110 compared below, come out the same on every run.
constexpr uint32_t kSeed = 113;

// N x p one-factor data with loadings `loading` (continuous, or cut into
// five categories).
Matriz* OneFactorData(int N, int p, double loading, bool categories)
{
    // No test frees the returned matrix itself; the fixture's destructor calls FreeAllMatrices
    // once the test ends.
    Matriz* x = Matriz::Create(N, p);
    // Slot 0 holds the common factor score and slots 1 to p the unique scores of the p columns,
    // hence p + 1 normals per row.
    std::vector<double> z(static_cast<size_t>(p) + 1);
    for (int i = 0; i < N; ++i) {
        DrawStandardNormals(z.data(), p + 1);
        for (int j = 0; j < p; ++j) {
            // Weights loading on the common score and sqrt(1 - loading²) on the unique score keep
            // each column's variance at 1; for example, loading 0.7 gives a unique weight of
            // sqrt(0.51) ≈ 0.714, and any two columns correlate near 0.49.
            const double v = loading * z[0] + std::sqrt(1 - loading * loading) * z[static_cast<size_t>(j) + 1];
            // Cut points -1.2, -0.4, 0.4 and 1.2 make five categories; for example, v = 0.5 is not
            // below 0.4 but is below 1.2, so it becomes category 4.
            x->m_elements[i][j] = categories ? (v < -1.2 ? 1 : v < -0.4 ? 2 : v < 0.4 ? 3 : v < 1.2 ? 4 : 5) : v;
        }
    }
    return x;
}

// Fixture whose ScriptedServices records in m_messages.m_shown each message box the code under
// test asks for, so tests can compare texts, captions and icons.
class SenecaTest : public ::testing::Test {
protected:
    SenecaTest() { SeedRandom(kSeed); }
    ~SenecaTest() override { FreeAllMatrices(); }
    ScriptedServices m_services;
};

// Each case types three texts into a fresh dialog and presses OK. The dialog still closes with
// IDOK after adjusting, and messages come in RMSR, samples, dimensions order. The marked control
// is the last one adjusted, as the final case shows with all three adjusted and IDC_SENECA_FACTORS
// marked. The RMSR must lie between .01 and .10, and samples must be at least 50.
TEST_F(SenecaTest, ComputeAdjustsOutOfRangeSettingsWithOneConsistentRmsrMinimum)
{
    struct Case {
        const char* rmsr;
        const char* replications;
        int confirmatory;
        const char* factors;
        double rmsrAfter;
        int replicationsAfter;
        int factorsAfter;
        std::vector<std::string> messages;
        int marked;
    } cases[] = {
        {"0.2", "100", 0, "0", 0.10, 100, 0, {"The RMSR is adjusted to .10"}, IDC_SENECA_RMSR},
        {"0.00005", "100", 0, "1", 0.01, 100, 1, {"The RMSR is adjusted to .01"}, IDC_SENECA_RMSR},
        // Below the minimum is below it, however close to it.
        {"0.005", "100", 0, "1", 0.01, 100, 1, {"The RMSR is adjusted to .01"}, IDC_SENECA_RMSR},
        {"0.05", "100", 0, "1", 0.05, 100, 1, {}, 0},
        {"0.01", "20", 0, "1", 0.01, 50, 1, {"The number of samples is adjusted to 50"}, IDC_SENECA_REPLICATIONS},
        {"0.05", "100", 1, "0", 0.05, 100, 1, {"The number of dimensions is adjusted to 1"}, IDC_SENECA_FACTORS},
        {"0.3", "10", 1, "0", 0.10, 50, 1,
         {"The RMSR is adjusted to .10", "The number of samples is adjusted to 50",
          "The number of dimensions is adjusted to 1"},
         IDC_SENECA_FACTORS},
    };
    for (const Case& c : cases) {
        // The services object lives for the whole test, so each case clears the messages left by
        // the one before.
        m_services.m_messages.m_shown.clear();
        CDialegSeneca dialog;
        dialog.m_confirmatory = c.confirmatory;
        // Set before OnInitDialog so every case starts from the same number of dimensions,
        // whatever the case types later.
        dialog.m_factors = 0;
        dialog.OnInitDialog();
        dialog.SetControlText(IDC_SENECA_RMSR, c.rmsr);
        dialog.SetControlText(IDC_SENECA_REPLICATIONS, c.replications);
        dialog.SetControlText(IDC_SENECA_FACTORS, c.factors);
        dialog.Click(IDOK);
        EXPECT_EQ(dialog.ModalResult(), IDOK) << c.rmsr;
        EXPECT_DOUBLE_EQ(dialog.m_rmsr, c.rmsrAfter) << c.rmsr;
        EXPECT_EQ(dialog.m_replications, c.replicationsAfter) << c.rmsr;
        // Dimensions are checked only in confirmatory cases; there "0" must become 1.
        if (c.confirmatory) {
            EXPECT_EQ(dialog.m_factors, c.factorsAfter);
        }
        std::vector<std::string> shown;
        for (const MessageRequest& r : m_services.m_messages.m_shown) {
            shown.push_back(r.text);
            // Every adjustment message uses the program caption and no icon.
            EXPECT_EQ(r.caption, kMessageCaption);
            EXPECT_EQ(r.icon, MessageIcon::None);
        }
        EXPECT_EQ(shown, c.messages) << c.rmsr;
        EXPECT_EQ(dialog.m_markedControl, c.marked) << c.rmsr;
    }
}

// Matrix type 2 (Pearson) replaces model 3 with the linear model 2 and disables the non-linear
// radio. The factors box stays disabled until the confirmatory option is clicked.
TEST_F(SenecaTest, PearsonAnalysisForcesTheLinearModel)
{
    CDialegSeneca dialog;
    dialog.m_model = 3;
    dialog.m_matrixType = 2;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.m_model, 2);
    EXPECT_TRUE(dialog.Control(IDC_SENECA_LINEAR).checked);
    EXPECT_FALSE(dialog.Control(IDC_SENECA_NONLINEAR).enabled);
    EXPECT_FALSE(dialog.Control(IDC_SENECA_FACTORS).enabled);
    dialog.Click(IDC_SENECA_CONFIRMATORY);
    EXPECT_TRUE(dialog.Control(IDC_SENECA_FACTORS).enabled);
}

TEST_F(SenecaTest, AdviceIsAMultipleOfTenAndGrowsWithPrecision)
{
    const Matriz* x = OneFactorData(300, 6, 0.7, false);
    // Six variables loading 0.7 with the loose RMSR 0.10; the one-factor data must be seen as one
    // factor.
    const SenecaOutcome loose = SenecaEstimate(x, 2, 0, 0.10, 5);
    ASSERT_TRUE(loose.computed) << loose.message;
    EXPECT_EQ(loose.factors, 1);
    // With a threshold this loose the starting size 2 (50 + p) already fits.
    EXPECT_EQ(loose.estimate, 120);  // 2 (50 + 6) = 112, rounded up to a multiple of 10
    // The tighter RMSR 0.02 must push the advice above the loose 120 while still rounding to a
    // multiple of 10.
    const SenecaOutcome tight = SenecaEstimate(x, 2, 1, 0.02, 5);
    ASSERT_TRUE(tight.computed) << tight.message;
    EXPECT_EQ(tight.estimate % 10, 0);
    EXPECT_GT(tight.estimate, loose.estimate);
}

TEST_F(SenecaTest, NonLinearModelGivesAnAdvice)
{
    // Five-category data with five variables; the advice need only be a multiple of 10 and at
    // least 2 (100 + 5) = 210.
    const Matriz* x = OneFactorData(300, 5, 0.7, true);
    const SenecaOutcome outcome = SenecaEstimate(x, 3, 1, 0.05, 3);
    ASSERT_TRUE(outcome.computed) << outcome.message;
    EXPECT_EQ(outcome.estimate % 10, 0);
    EXPECT_GE(outcome.estimate, 2 * (100 + 5));
}

TEST_F(SenecaTest, DegenerateDataAndUnreachableThresholdsAreRefusedWithAMessage)
{
    // The constant and duplicate matrices are copies of these 60 x 4 data, so each one differs by
    // a single property. Column index 2 is made constant, which the message reports as variable 3,
    // and column index 3 repeats column 0, making the correlation matrix singular.
    Matriz* good = OneFactorData(60, 4, 0.7, false);
    Matriz* constant = good->Copy();
    for (int i = 0; i < constant->m_rows; ++i) constant->m_elements[i][2] = 1;
    Matriz* duplicate = good->Copy();
    for (int i = 0; i < duplicate->m_rows; ++i) duplicate->m_elements[i][3] = duplicate->m_elements[i][0];
    // 3 x 2 data fall below the four-case minimum and 5 x 6 data have fewer cases than variables;
    // each message reports both counts.
    Matriz* tiny = OneFactorData(3, 2, 0.7, false);
    Matriz* wide = OneFactorData(5, 6, 0.7, false);
    struct Case {
        const Matriz* x;
        int m;
        double rmsr;
        const char* message;
    } cases[] = {
        {tiny, 0, 0.05,
         "SENECA needs at least 4 complete cases and at least as many cases as variables: 3 cases for 2 variables."},
        {wide, 0, 0.05,
         "SENECA needs at least 4 complete cases and at least as many cases as variables: 5 cases for 6 variables."},
        {good, 4, 0.05, "The number of expected factors (4) must be smaller than the number of variables (4)."},
        {constant, 0, 0.05,
         "Variable 3 has the same value in every complete case: it has no variance.\n"
         "Remove it before estimating the sample size."},
        {duplicate, 0, 0.05,
         "The correlation matrix of these data is singular or nearly so (some variables are linear combinations of "
         "others):\nSENECA cannot estimate a sample size for them."},
        {good, 1, 1e-7,
         "A simulated population of 1000000 observations does not reproduce the model within RMSR = 0.0000.\n"
         "Choose a larger RMSR threshold."},
    };
    for (const Case& c : cases) {
        // The outcome only has to be marked not computed and carry the exact message; the fourth
        // case asks for 4 factors on 4 variables, and the last prints the 1e-7 threshold with four
        // decimals as 0.0000.
        const SenecaOutcome outcome = SenecaEstimate(c.x, 2, c.m, c.rmsr, 2);
        EXPECT_FALSE(outcome.computed);
        EXPECT_EQ(outcome.message, c.message);
    }
}

// The page's button on a frame with two groups.
class SenecaPageTest : public SenecaTest {
protected:
    // Two groups of 150 rows each. Row map column 0 gets 2r + g + 1, so group 0 takes 1, 3, 5, ...
    // and group 1 takes 2, 4, 6, ...; column 1 gets the group number g + 1.
    SenecaPageTest()
    {
        m_groups = AllocateGroupDatasets(2);
        for (int g = 0; g < 2; ++g) {
            m_groups[g].m_data = OneFactorData(150, 5, 0.7, false);
            m_groups[g].m_numRows = 150;
            m_groups[g].m_rowMap = Matriz::Zeros(150, 2);
            for (int r = 0; r < 150; ++r) {
                m_groups[g].m_rowMap->m_elements[r][0] = 2 * r + g + 1;
                m_groups[g].m_rowMap->m_elements[r][1] = g + 1;
            }
        }
        m_options.m_numGroups = 2;
        m_options.m_groupDatasets = m_groups;
        m_options.m_groupCodes = Matriz::Zeros(2, 2);
        for (int g = 0; g < 2; ++g) {
            // Column 0 holds the group code g and column 1 is 1; the refusal test sets column 1 to
            // 0 to leave no group included.
            m_options.m_groupCodes->m_elements[g][0] = g;
            m_options.m_groupCodes->m_elements[g][1] = 1;
        }
        m_options.m_handleMissingValues = 0;
    }
    // Runs before the base destructor, so the group datasets are released before FreeAllMatrices.
    ~SenecaPageTest() override { FreeGroupDatasets(m_groups, 2); }
    CGroupDataset* m_groups = nullptr;
    KalderOptions m_options;
};

TEST_F(SenecaPageTest, TheButtonComputesShowsTheResultAndKeepsTheSettings)
{
    ConfigurationDraft draft = MakeConfigurationDraft(m_options, nullptr, nullptr);
    CDialegConfiguracionFrame frame(draft, 1);
    std::vector<std::string> resultLines = {"PRE-KALDER lines"};
    // The page's tool is replaced by a call that writes into the local resultLines, which starts
    // with one placeholder line so that a replacement is visible.
    frame.m_dataGroups.m_senecaTool = [&](CDialegConfigurationDataGropus& page) {
        OnBnClickedSenecaEstimate(page, 2, resultLines, {});
    };
    frame.OnInitDialog();
    EXPECT_TRUE(frame.m_dataGroups.Control(IDC_GROUPS_SENECA).enabled);
    // Scripted answers run in order: the SENECA dialog gets RMSR 0.1 and 50 samples, then the
    // result dialog's list items are copied into shown.
    m_services.m_dialogs.Expect(IDD_SENECA, [](CDialogEx& d) {
        d.SetControlText(IDC_SENECA_RMSR, "0.1");
        d.SetControlText(IDC_SENECA_REPLICATIONS, "50");
        d.Click(IDOK);
    });
    std::vector<std::string> shown;
    m_services.m_dialogs.Expect(IDD_PREKALDER_RESULT, [&](CDialogEx& d) { shown = d.Control(IDC_PREKALDER_LIST).items; });
    frame.m_dataGroups.Click(IDC_GROUPS_SENECA);
    // Prints the first message shown, if any, so a refusal explains a failed assertion.
    ASSERT_FALSE(resultLines.empty()) << (m_services.m_messages.m_shown.empty() ? "" : m_services.m_messages.m_shown[0].text);
    EXPECT_EQ(resultLines[15], "                           S E N E C A   E S T I M A T E");
    // The two groups of 150 rows add up to 300 cases.
    EXPECT_EQ(resultLines[11], "Sample size : 300");
    EXPECT_EQ(resultLines[17], "RMSR threshold:         0.1000");
    EXPECT_EQ(resultLines[18], "Number of replications: 50");
    EXPECT_EQ(resultLines[19], "Factor model:           Linear Factor Model ");
    EXPECT_EQ(resultLines[20], "Aim of analysis:        Truely Exploratory Factor Analysis");
    EXPECT_EQ(resultLines[22], "Size of sample advised by SENECA ESTIMATE: 110 observations");  // the start, 2 (50 + 5)
    // The result dialog's list holds one line more than resultLines.
    EXPECT_EQ(shown.size(), resultLines.size() + 1);
    // The page keeps the values typed into the SENECA dialog for its next use.
    EXPECT_DOUBLE_EQ(frame.m_dataGroups.m_senecaRmsr, 0.1);
    EXPECT_EQ(frame.m_dataGroups.m_senecaReplications, 50);
}

TEST_F(SenecaPageTest, ARefusedSelectionEndsTheTool)
{
    ConfigurationDraft draft = MakeConfigurationDraft(m_options, nullptr, nullptr);
    CDialegConfiguracionFrame frame(draft, 1);
    std::vector<std::string> resultLines = {"earlier"};
    frame.m_dataGroups.m_senecaTool = [&](CDialegConfigurationDataGropus& page) {
        OnBnClickedSenecaEstimate(page, 2, resultLines, {});
    };
    frame.OnInitDialog();
    // With no group included, the tool must stop before any dialog runs, leave "earlier" untouched
    // and show only kNoGroupIncluded.
    for (int g = 0; g < 2; ++g) draft.groupCodes->m_elements[g][1] = 0;  // no group included
    frame.m_dataGroups.Click(IDC_GROUPS_SENECA);
    EXPECT_TRUE(m_services.m_dialogs.m_modalRuns.empty());
    EXPECT_EQ(resultLines, std::vector<std::string>{"earlier"});
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    EXPECT_EQ(m_services.m_messages.m_shown[0].text, kNoGroupIncluded);
}

}  // namespace
