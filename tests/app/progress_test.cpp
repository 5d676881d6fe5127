/*
 * Checks the progress dialog and the application's progress service: opening and closing, how the
 * bar steps and wraps, the exact status-line texts, the dispatch from stage to text through
 * ProgressPercent and ProgressDetail, and the ticks made by creating matrices. ProgressTest opens
 * the main dialog and then its progress dialog before each test, so every call lands in that
 * dialog. Tests built on ShellTest alone open none, and they check that ticks and texts then
 * change nothing. StepProgress adds to m_progressTicks and m_ticksSinceStep and moves
 * m_progressPosition once every 501 ticks.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/dialog_computing.h"
#include "platform/progress.h"
#include "shell_testing.h"

namespace {

class ProgressTest : public ShellTest {
protected:
    ProgressTest()
    {
        m_dialog.OnInitDialog();
        m_dialog.OpenProgressDialog();
    }
    // Valid only while the progress dialog is open, because CloseProgressDialog sets the pointer
    // to null.
    CDialogComputing& Progress() { return *m_dialog.m_progressDialog; }
    void Ticks(int n)
    {
        for (int k = 0; k < n; ++k) m_app.StepProgress();
    }
};

TEST_F(ProgressTest, OpeningShowsAnEmptyDialogWithTheBarReset)
{
    ASSERT_NE(m_dialog.m_progressDialog, nullptr);
    EXPECT_EQ(m_dialog.m_computing, 1);
    // Opening created exactly one dialog, the computing one.
    EXPECT_EQ(m_services.m_dialogs.m_created, std::vector<int>{IDD_COMPUTING});
    const ControlState& bar = Progress().Control(IDC_COMPUTING_BAR);
    EXPECT_EQ(bar.rangeLow, 0);
    EXPECT_EQ(bar.rangeHigh, 1000);
    EXPECT_EQ(bar.step, 1);
    // The bar and background colours start in this order, and each wrap of a full bar swaps them.
    EXPECT_EQ(bar.barColour, RGB(22, 55, 242));
    EXPECT_EQ(bar.backColour, RGB(22, 145, 242));
    EXPECT_EQ(Progress().Control(IDC_COMPUTING_LINE1).text, "");
    EXPECT_EQ(Progress().Template().caption, "KALDER is now computing");

    m_dialog.CloseProgressDialog();
    EXPECT_EQ(m_dialog.m_progressDialog, nullptr);
    EXPECT_EQ(m_dialog.m_computing, 0);
    EXPECT_EQ(m_services.m_dialogs.m_destroyed, std::vector<int>{IDD_COMPUTING});
}

TEST_F(ProgressTest, TheBarStepsOnceEvery501Ticks)
{
    const int start = Progress().GetPos();
    // 500 ticks leave the position where it was. The 501st tick moves it by one and resets the
    // count since the last step.
    Ticks(500);
    EXPECT_EQ(Progress().GetPos(), start);
    EXPECT_EQ(m_app.m_progressPosition, 0);
    Ticks(1);
    EXPECT_EQ(Progress().GetPos(), start + 1);
    EXPECT_EQ(m_app.m_progressPosition, 1);
    EXPECT_EQ(m_app.m_ticksSinceStep, 0);
    EXPECT_EQ(m_app.m_progressTicks, 501u);
    // Each tick asks for at least one repaint.
    EXPECT_EQ(m_services.m_dialogs.m_paints >= 501, true);  // every tick asks for a repaint
}

TEST_F(ProgressTest, AFullBarStartsAgainAtOneWithItsColoursSwapped)
{
    // 501 × 1001 ticks make 1001 steps: the position fills the range up to 1000, and the next step
    // starts again at 1 with the colours swapped, leaving the toggle at 0.
    Ticks(501 * 1001);
    EXPECT_EQ(m_app.m_progressPosition, 1);
    EXPECT_EQ(Progress().m_colourToggle, 0);
    EXPECT_EQ(Progress().Control(IDC_COMPUTING_BAR).barColour, RGB(22, 145, 242));
    EXPECT_EQ(Progress().Control(IDC_COMPUTING_BAR).backColour, RGB(22, 55, 242));
    // 1000 more steps run from 1 up to 1000 and wrap to 1 again, which swaps the colours back and
    // sets the toggle to 1.
    Ticks(501 * 1000);
    EXPECT_EQ(m_app.m_progressPosition, 1);
    EXPECT_EQ(Progress().m_colourToggle, 1);
    EXPECT_EQ(Progress().Control(IDC_COMPUTING_BAR).barColour, RGB(22, 55, 242));

    Ticks(501 * 3);
    // ResetProgress zeroes the position, the count since the last step and the bar, but leaves the
    // total tick count above zero.
    m_app.ResetProgress();
    EXPECT_EQ(m_app.m_progressPosition, 0);
    EXPECT_EQ(m_app.m_ticksSinceStep, 0);
    EXPECT_EQ(Progress().GetPos(), 0);
    EXPECT_GT(m_app.m_progressTicks, 0u);  // the caller zeroes the tick count
}

TEST_F(ProgressTest, StatusLinesCarryTheirExactTextsWithPercentagesCappedAt100)
{
    CxKalderApp& a = m_app;
    struct Case {
        std::function<void()> call;
        const char* line1;
    };
    // Percentages above 100 show as 100, and lower ones are right-aligned in three places, as in "
    // 98%" and "  7%". Residual thresholds at 99 switch to a sentence without a percentage. A
    // Seneca call with a second argument of 0 changes only the first line.
    const Case cases[] = {
        {[&] { a.ShowProgressSampleResiduals(150); }, "Assessing sample correlated residuals ... 100%"},
        {[&] { a.ShowProgressResidualThresholds(98); },
         "Assessing correlated residuals based on Parallel Analysis ...  98%"},
        {[&] { a.ShowProgressResidualThresholds(99); }, "Assessing correlated residuals: thresholds are computed now"},
        {[&] { a.ShowProgressOptimalParallelAnalysis(7); },
         "Computing Optimal Implementation of Parallel Analysis  ...   7%"},
        {[&] { a.ShowProgressSimplicityIndices(101); }, "Computing simplicity indices  ... 100%"},
        {[&] { a.ShowProgressRetamDispersion(50); },
         "Computing dispersion in random samples for RETAM crossvalidation study...  50%"},
        {[&] { a.ShowProgressBootstrapDispersion(100); }, "Computing dispersion in bootstrap samples... 100%"},
        {[&] { a.ShowProgressExtendedDispersion(1); },
         "Computing dispersion in extended samples for BCa bootstrap...   1%"},
        {[&] { a.ShowProgressBootstrapDimensions(12); }, "Computing dimensions in bootstrap samples...  12%"},
        {[&] { a.ShowProgressExtendedDimensions(0); },
         "Computing dimensions in extended samples for BCa bootstrap...   0%"},
        {[&] { a.ShowProgressBootstrapRotation(200); }, "Computing rotation in bootstrap samples... 100%"},
        {[&] { a.ShowProgressOrionScores(33); }, "Computing ORION factor scores...  33%"},
        {[&] { a.ShowProgressImputedOrionScores(150, 150); },
         "Computing ORION factor scores in sample 150 for multiple imputation... 100%"},
        {[&] { a.ShowProgressBootstrapAcv(5); },
         "Computing asymptotic covariance matrix in bootstrap samples...   5%"},
        {[&] { a.ShowProgressBootstrapUniCoEcv(60); }, "Computing I-UniCo and I-ECV in bootstrap samples...  60%"},
        {[&] { a.ShowProgressAnalyticAcv(70); },
         "Computing asymptotic covariance matrix (analytically estimated) ...  70%"},
        {[&] { a.ShowProgressBifactorRotation(80); }, "Computing bifactor rotation ...  80%"},
        {[&] { a.ShowProgressDuramixH0(90); }, "Noncentral chi-square distribution under H0 by Duramix ...  90%"},
        {[&] { a.ShowProgressDuramixH1(91); }, "Noncentral chi-square distribution under H1 by Duramix ...  91%"},
        {[&] { a.ShowProgressDuramixNull(92); },
         "Estimating DURAMIX Chi Square distribution for null hypothesis...  92%"},
        {[&] { a.ShowProgressPreKalderIntervals(93); },
         "Computing PRE-KALDER: now computing confidence intervals...  93%"},
        {[&] { a.ShowProgressSenecaEstimate(150, 0); }, "Computing Seneca Estimate: 100%"},
    };
    for (const Case& c : cases) {
        // Every status call adds exactly one tick.
        const uint64_t ticks = m_app.m_progressTicks;
        c.call();
        EXPECT_EQ(Progress().m_statusLine1, c.line1);
        EXPECT_EQ(Progress().Control(IDC_COMPUTING_LINE1).text, c.line1);
        EXPECT_EQ(m_app.m_progressTicks, ticks + 1) << c.line1;
    }
}

// The numerical code names a stage; the application shows that stage's own
// status line (the texts themselves are checked above).
TEST_F(ProgressTest, EveryStageReportedThroughTheServiceShowsItsOwnStatusLine)
{
    using Show = void (CxKalderApp::*)(int);
    // Pairs each stage with the member function whose text the service call must reproduce.
    const std::pair<ProgressStage, Show> stages[] = {
        {ProgressStage::SampleResiduals, &CxKalderApp::ShowProgressSampleResiduals},
        {ProgressStage::ResidualThresholds, &CxKalderApp::ShowProgressResidualThresholds},
        {ProgressStage::OptimalParallelAnalysis, &CxKalderApp::ShowProgressOptimalParallelAnalysis},
        {ProgressStage::SimplicityIndices, &CxKalderApp::ShowProgressSimplicityIndices},
        {ProgressStage::RetamDispersion, &CxKalderApp::ShowProgressRetamDispersion},
        {ProgressStage::BootstrapDispersion, &CxKalderApp::ShowProgressBootstrapDispersion},
        {ProgressStage::ExtendedDispersion, &CxKalderApp::ShowProgressExtendedDispersion},
        {ProgressStage::BootstrapDimensions, &CxKalderApp::ShowProgressBootstrapDimensions},
        {ProgressStage::ExtendedDimensions, &CxKalderApp::ShowProgressExtendedDimensions},
        {ProgressStage::BootstrapRotation, &CxKalderApp::ShowProgressBootstrapRotation},
        {ProgressStage::OrionScores, &CxKalderApp::ShowProgressOrionScores},
        {ProgressStage::BootstrapAcv, &CxKalderApp::ShowProgressBootstrapAcv},
        {ProgressStage::BootstrapUniCoEcv, &CxKalderApp::ShowProgressBootstrapUniCoEcv},
        {ProgressStage::AnalyticAcv, &CxKalderApp::ShowProgressAnalyticAcv},
        {ProgressStage::BifactorRotation, &CxKalderApp::ShowProgressBifactorRotation},
        {ProgressStage::DuramixH0, &CxKalderApp::ShowProgressDuramixH0},
        {ProgressStage::DuramixH1, &CxKalderApp::ShowProgressDuramixH1},
        {ProgressStage::DuramixNull, &CxKalderApp::ShowProgressDuramixNull},
        {ProgressStage::PreKalderIntervals, &CxKalderApp::ShowProgressPreKalderIntervals},
    };
    // The direct call's text is kept and the line is cleared, so the same text can only come back
    // from ProgressPercent writing it.
    for (const auto& [stage, show] : stages) {
        (m_app.*show)(42);
        const std::string expected = Progress().m_statusLine1;
        Progress().m_statusLine1.clear();
        ProgressPercent(stage, 42);
        EXPECT_EQ(Progress().m_statusLine1, expected);
    }
    // Two stages take an extra number. For imputed scores it is the sample index, padded to three
    // places. For Seneca it is the sample size estimate, which also goes to the second line padded
    // to five places.
    ProgressPercent(ProgressStage::ImputedOrionScores, 42, 3);
    EXPECT_EQ(Progress().m_statusLine1, "Computing ORION factor scores in sample   3 for multiple imputation...  42%");
    ProgressPercent(ProgressStage::SenecaEstimate, 42, 345);
    EXPECT_EQ(Progress().m_statusLine1, "Computing Seneca Estimate:  42%");
    EXPECT_EQ(Progress().m_statusLine2, "Estimated sample size so far N =   345");
    ProgressDetail("detail");
    EXPECT_EQ(Progress().m_statusLine2, "detail");
}

TEST_F(ProgressTest, TheSecondLineTakesDetailsAndSenecaEstimatesOnly)
{
    m_app.ShowProgressDetail("Estimated time to finish this analysis: 12 seconds\n");
    EXPECT_EQ(Progress().Control(IDC_COMPUTING_LINE2).text, "Estimated time to finish this analysis: 12 seconds\n");
    // An estimate of 0 leaves the second line as it was, and a nonzero estimate replaces it.
    m_app.ShowProgressSenecaEstimate(10, 0);
    EXPECT_EQ(Progress().m_statusLine2, "Estimated time to finish this analysis: 12 seconds\n");
    m_app.ShowProgressSenecaEstimate(10, 345);
    EXPECT_EQ(Progress().m_statusLine2, "Estimated sample size so far N =   345");
    const std::string longDetail(600, 'd');  // no fixed buffer to overflow
    m_app.ShowProgressDetail(longDetail);
    EXPECT_EQ(Progress().m_statusLine2, longDetail);
}

TEST_F(ShellTest, WithoutAComputationTicksAndStatusLinesDoNothing)
{
    m_dialog.OnInitDialog();
    // With no progress dialog, TickProgress does not count the tick.
    m_app.TickProgress();
    m_app.ShowProgressBootstrapRotation(50);  // no progress dialog exists
    m_app.ShowProgressDetail("detail");
    m_app.ShowProgressSenecaEstimate(50, 10);
    EXPECT_EQ(m_app.m_progressTicks, 0u);
    EXPECT_EQ(m_app.m_ticksSinceStep, 0);
    // Creating a matrix outside a computation adds no tick either.
    Matriz::Filled(3, 3, 0.0);
    EXPECT_EQ(m_app.m_progressTicks, 0u);
}

TEST_F(ProgressTest, MatricesMadeDuringAComputationMoveTheProgress)
{
    // While this fixture runs, the application itself is the registered ProgressService.
    ASSERT_EQ(&Service<ProgressService>(), &m_app);
    const uint64_t before = m_app.m_progressTicks;
    for (int k = 0; k < 10; ++k) Matriz::Filled(2, 2, 0.0);
    // GE because making one matrix may add more than one tick.
    EXPECT_GE(m_app.m_progressTicks, before + 10);
    // After the dialog closes, new matrices no longer move the count.
    m_dialog.CloseProgressDialog();
    const uint64_t after = m_app.m_progressTicks;
    Matriz::Filled(2, 2, 0.0);
    EXPECT_EQ(m_app.m_progressTicks, after);
}

}  // namespace
