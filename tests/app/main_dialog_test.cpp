/*
 * Checks the main dialog's shell behaviour: the start values set on opening, the random seed and
 * the end of the splash, the refusal of commands without data or configuration,
 * configure-then-compute runs of both modules, About, the module chooser, and exit or Esc. Each
 * test drives the dialog through Click. It then reads the effects back from the scripted services:
 * messages shown, modal dialogs run, files opened in the editor, settings written, clock sleeps,
 * and dialogs created or destroyed. A handler passed to m_dialogs.Expect runs when the dialog with
 * that resource opens, so it is registered before the click that opens it.
 */
#include <gtest/gtest.h>

#include "config/configuration_frame.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "app/about_dialog.h"
#include "app/module_chooser.h"
#include "matrix/random.h"
#include "platform/ini_settings.h"
#include "tests/support/temp_files.h"
#include "shell_testing.h"

namespace fs = std::filesystem;

namespace {

// OnInitDialog must reset fields even after they have been changed, and the three fields spoiled
// here check exactly that.
TEST_F(ShellTest, OpeningTheMainDialogSetsEveryStartValue)
{
    // Spoil a few fields first: opening must set them again.
    m_dialog.m_rotationMethod = 3;
    m_dialog.m_efaOutputFile = "x";
    m_dialog.m_dataRead = 1;
    m_dialog.OnInitDialog();
    // The dialog is read through its KalderOptions base, whose fields the table covers.
    const KalderOptions& o = m_dialog;
    // Every value is compared as a double so that one table can hold ints, flags and floats; whole
    // numbers up to 600000 are exact in a double.
    struct Field {
        const char* name;
        double actual;
        double expected;
    };
    // The first expected value is the float 0.3 widened to double, so m_salientThreshold must hold
    // that float value, not the double 0.3. m_computing goes through int before it becomes a
    // double.
    const Field fields[] = {
        {"m_salientThreshold", o.m_salientThreshold, 0.3f},
        {"m_scratchIndex", static_cast<double>(o.m_scratchIndex), 1000},
        {"m_dispersionMatrix", static_cast<double>(o.m_dispersionMatrix), 2},
        {"m_extractionMethod", static_cast<double>(o.m_extractionMethod), 2},
        {"m_dataRead", static_cast<double>(o.m_dataRead), 0},
        {"m_analysisConfigured", static_cast<double>(o.m_analysisConfigured), 0},
        {"m_module", static_cast<double>(o.m_module), 1},
        {"m_detailedOutput", static_cast<double>(o.m_detailedOutput), 1},
        {"m_dimensionalityMethod", static_cast<double>(o.m_dimensionalityMethod), 21},
        {"m_rotationMethod", static_cast<double>(o.m_rotationMethod), 28},
        {"m_targetRotationOblique", static_cast<double>(o.m_targetRotationOblique), 1},
        {"m_handleMissingValues", static_cast<double>(o.m_handleMissingValues), 1},
        {"m_missingValueCode", static_cast<double>(o.m_missingValueCode), 999},
        {"m_robustAnalyses", static_cast<double>(o.m_robustAnalyses), 1},
        {"m_bootstrapCiMethod", static_cast<double>(o.m_bootstrapCiMethod), 2},
        {"m_bootstrapSamples", static_cast<double>(o.m_bootstrapSamples), 500},
        {"m_confidenceLevel", static_cast<double>(o.m_confidenceLevel), 95},
        {"m_printLoadingIntervals", static_cast<double>(o.m_printLoadingIntervals), 1},
        {"m_printFactorCorrelationIntervals", static_cast<double>(o.m_printFactorCorrelationIntervals), 1},
        {"m_acvBootstrapSamples", static_cast<double>(o.m_acvBootstrapSamples), 50},
        {"m_robustChiSquare", static_cast<double>(o.m_robustChiSquare), 3},
        {"m_retamRefinement", static_cast<double>(o.m_retamRefinement), 1},
        {"m_retamThreshold", o.m_retamThreshold, 28.0},
        {"m_paRandomDatasets", static_cast<double>(o.m_paRandomDatasets), 500},
        {"m_paPermutation", static_cast<double>(o.m_paPermutation), 1},
        {"m_paVariant", static_cast<double>(o.m_paVariant), 15},
        {"m_hullIndex", static_cast<double>(o.m_hullIndex), 3},
        {"m_computing", static_cast<double>(static_cast<int>(o.m_computing)), 0},
        {"m_bcaJackknife", static_cast<double>(o.m_bcaJackknife), 1},
        {"m_bootstrap", static_cast<double>(o.m_bootstrap), 1},
        {"m_equivalenceTesting", static_cast<double>(o.m_equivalenceTesting), 1},
        {"m_gradedNodes", static_cast<double>(o.m_gradedNodes), 20},
        {"m_robustRotation", static_cast<double>(o.m_robustRotation), 1},
        {"m_robustRotationCheck", static_cast<double>(o.m_robustRotationCheck), 1},
        {"m_robustRotationCapable", static_cast<double>(o.m_robustRotationCapable), 1},
        {"m_smoothingMethod", static_cast<double>(o.m_smoothingMethod), 1},
        {"m_doubletIndex", static_cast<double>(o.m_doubletIndex), 4},
        {"m_doubletReplicates", static_cast<double>(o.m_doubletReplicates), 500},
        {"m_univalAvailable", static_cast<double>(o.m_univalAvailable), 1},
        {"m_efaFrameTab", static_cast<double>(o.m_efaFrameTab), -1},
        {"m_cfaFrameTab", static_cast<double>(o.m_cfaFrameTab), -1},
        {"m_duramixRequested", static_cast<double>(o.m_duramixRequested), 1},
        {"m_duramixCorrection", static_cast<double>(o.m_duramixCorrection), 1},
        {"m_senecaReplications", static_cast<double>(o.m_senecaReplications), 100},
        {"m_senecaRmsr", o.m_senecaRmsr, 0.05},
        {"m_senecaFactors", static_cast<double>(o.m_senecaFactors), 1},
        {"m_senecaModel", static_cast<double>(o.m_senecaModel), 2},
        {"m_factorLimit", static_cast<double>(o.m_factorLimit), 0},
        {"m_numGroups", static_cast<double>(o.m_numGroups), 0},
        {"m_factorScores", static_cast<double>(o.m_factorScores), 0},
        {"m_restrictedCfa", static_cast<double>(o.m_restrictedCfa), 0},
    };
    // EXPECT keeps going after a mismatch, so one run reports every wrong field by name.
    for (const Field& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;

    EXPECT_EQ(o.m_efaOutputFile, "output_EFA.txt");
    EXPECT_EQ(o.m_cfaOutputFile, "output_CFA.txt");
    EXPECT_EQ(o.m_scoresFile, "ORION_scores.dat");
    EXPECT_EQ(o.m_dianaScoresFile, "DIANA_scores.dat");
    // The three external file names start as a single space, not as an empty string.
    EXPECT_EQ(o.m_externalDataFile, " ");
    EXPECT_EQ(o.m_externalLabelsFile, " ");
    EXPECT_EQ(o.m_externalReliabilitiesFile, " ");
    EXPECT_TRUE(o.m_dataFile.empty() && o.m_statusLine1.empty() && o.m_variableLabels.empty());
    EXPECT_EQ(o.m_rawData, nullptr);
    EXPECT_EQ(o.m_totalDataset, nullptr);
    EXPECT_EQ(o.m_progressDialog, nullptr);

    // ASSERT stops the test here because the lines that follow dereference m_duramix.
    ASSERT_NE(o.m_duramix, nullptr);
    EXPECT_EQ(o.m_duramix->m_replicates, 4000);
    EXPECT_EQ(o.m_duramix->m_closeFitTest, 1);
    EXPECT_EQ(o.m_duramix->m_draws, 600000);
    EXPECT_EQ(o.m_duramix->m_alpha, 0.05);
    EXPECT_EQ(o.m_duramix->m_succeeded, 0);
    EXPECT_EQ(o.m_duramix->m_eigenvalues, nullptr);
    // These three controls start hidden.
    EXPECT_FALSE(m_dialog.Control(IDC_SIMULATION).visible);
    EXPECT_FALSE(m_dialog.Control(IDC_STATUS_LINE3).visible);
    EXPECT_FALSE(m_dialog.Control(IDC_CFA).visible);
}

TEST_F(ShellTest, OpeningSeedsTheGeneratorFromTheClockAndEndsTheSplash)
{
    // A fixed clock value makes the seed known.
    m_services.m_clock.m_now = 1765500000;
    m_app.m_externalLabels = {"old"};
    m_app.m_splash = new CDialegLoading;
    m_app.m_splash->Create(nullptr);
    m_dialog.OnInitDialog();
    // Two draws made after opening must equal the first two draws after reseeding with the clock
    // value, which shows that OnInitDialog seeds from the clock.
    const int first = DrawRandom();
    const int second = DrawRandom();
    SeedRandom(1765500000u);
    EXPECT_EQ(first, DrawRandom());
    EXPECT_EQ(second, DrawRandom());
    // The splash ends after exactly one sleep of kSplashMilliseconds: it is destroyed, its pointer
    // is cleared, and the external labels set beforehand are emptied.
    EXPECT_EQ(m_services.m_clock.m_sleeps, std::vector<int>{kSplashMilliseconds});
    EXPECT_EQ(m_app.m_splash, nullptr);
    EXPECT_EQ(m_services.m_dialogs.m_destroyed, std::vector<int>{IDD_LOADING});
    EXPECT_TRUE(m_app.m_externalLabels.empty());
}

// ---- gating ----

TEST_F(ShellTest, CommandsRefuseWithoutDataOrConfiguration)
{
    // Each case sets both flags and clicks one button. It then expects one Hand-icon message with
    // the given text, the configured flag unchanged, and the module still 1.
    struct Case {
        int dataRead;
        int configured;
        int button;
        const char* message;
    };
    // Data is checked first, so Compute without data gives the no-data message even when
    // m_analysisConfigured is 1.
    const Case cases[] = {
        {0, 0, IDC_CONFIGURE_ANALYSIS, kNeedDataToConfigure},
        {0, 1, IDC_CONFIGURE_ANALYSIS, kNeedDataToConfigure},
        {0, 0, IDC_CFA, kNeedDataToConfigure},
        {0, 0, IDC_COMPUTE, kNeedDataToCompute},
        {0, 1, IDC_COMPUTE, kNeedDataToCompute},  // configured earlier, data since lost
        {1, 0, IDC_COMPUTE, kNeedConfigurationToCompute},
    };
    m_dialog.OnInitDialog();
    m_dialog.Control(IDC_CFA).visible = true;  // the hidden button's handler
    for (const Case& c : cases) {
        // Cleared for each case, so a size of 1 counts only this click's message.
        m_services.m_messages.m_shown.clear();
        m_dialog.m_dataRead = c.dataRead;
        m_dialog.m_analysisConfigured = c.configured;
        m_dialog.Click(c.button);
        ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u) << c.message;
        EXPECT_EQ(LastMessage().text, c.message);
        EXPECT_EQ(LastMessage().icon, MessageIcon::Hand);
        EXPECT_EQ(m_dialog.m_analysisConfigured, c.configured);
        EXPECT_EQ(m_dialog.m_module, 1);
    }
    // No modal dialog ran and no file was opened in the editor in any case.
    EXPECT_TRUE(m_services.m_dialogs.m_modalRuns.empty());
    EXPECT_TRUE(m_services.m_editor.m_opened.empty());
}

TEST_F(ShellTest, CancelInTheModuleChooserChangesNothing)
{
    m_dialog.OnInitDialog();
    m_dialog.m_dataRead = 1;
    // The handler checks CFA and then cancels, and that choice must not reach m_module or set the
    // configured flag.
    m_services.m_dialogs.Expect(IDD_MODULE_TO_RUN, [](CDialogEx& d) {
        d.Click(IDC_MODULE_CFA);
        d.Click(IDCANCEL);
    });
    m_dialog.Click(IDC_CONFIGURE_ANALYSIS);
    EXPECT_EQ(m_dialog.m_analysisConfigured, 0);
    EXPECT_EQ(m_dialog.m_module, 1);
    // Compute still refuses, which confirms that cancelling left the analysis unconfigured.
    m_dialog.Click(IDC_COMPUTE);
    EXPECT_EQ(LastMessage().text, kNeedConfigurationToCompute);
}

TEST_F(ShellTest, ConfiguringAndComputingRunTheChosenModule)
{
    // Putting the process id in the folder name keeps concurrent runs from sharing report files.
    const fs::path folder = fs::temp_directory_path() / ("kalder-compute-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    m_dialog.OnInitDialog();
    m_dialog.m_dataRead = 1;
    m_dialog.m_numVariables = 6;  // the exploratory model needs two variables
    m_dialog.m_numFactors = 1;
    m_dialog.m_efaOutputFile = (folder / "output_EFA.txt").string();
    m_dialog.m_cfaOutputFile = (folder / "output_CFA.txt").string();

    struct Step {
        int clicked;
        int module;
        const char* configured;
        const char* computed;
        std::string report;
    };
    // CFA runs first and EFA second, so the second step also checks that m_restrictedCfa goes back
    // to 0 when the exploratory module is chosen again.
    const Step steps[] = {
        {IDC_MODULE_CFA, 2, "Confirmatory Factor", "CFA Computed", m_dialog.m_cfaOutputFile},
        {IDC_MODULE_EFA, 1, "Exploratory Factor", "EFA Computed", m_dialog.m_efaOutputFile},
    };
    for (const Step& s : steps) {
        // Both handlers are queued for each step: the chooser picks the module and presses OK,
        // then the configuration frame is accepted with OK. s is captured by reference, and this
        // works because the handler runs during the click inside the same iteration.
        m_services.m_dialogs.Expect(IDD_MODULE_TO_RUN, [&](CDialogEx& d) {
            d.Click(s.clicked);
            d.Click(IDOK);
        });
        m_services.m_dialogs.Expect(IDD_CONFIGURATION_FRAME, [](CDialogEx& frame) { frame.Click(IDOK); });
        m_dialog.Click(IDC_CONFIGURE_ANALYSIS);
        EXPECT_EQ(m_dialog.m_analysisConfigured, 1);
        EXPECT_EQ(m_dialog.m_module, s.module);
        EXPECT_EQ(m_dialog.m_restrictedCfa, s.module == 2 ? 1 : 0);
        EXPECT_EQ(m_dialog.Control(IDC_STATUS_LINE1).text, s.configured);
        EXPECT_EQ(m_dialog.Control(IDC_STATUS_LINE2).text, "Analysis ready!");

        m_dialog.Click(IDC_COMPUTE);
        EXPECT_EQ(m_dialog.Control(IDC_STATUS_LINE1).text, s.computed);
        EXPECT_EQ(m_dialog.Control(IDC_STATUS_LINE2).text, "Job done!");
        EXPECT_EQ(m_dialog.Control(IDC_STATUS_LINE3).text, "");
        // The report must exist on disk and be the last file opened in the editor.
        EXPECT_TRUE(fs::exists(s.report));
        ASSERT_FALSE(m_services.m_editor.m_opened.empty());
        EXPECT_EQ(m_services.m_editor.m_opened.back(), s.report);
        EXPECT_EQ(m_dialog.m_progressDialog, nullptr);
        EXPECT_EQ(m_dialog.m_computing, 0);
        EXPECT_EQ(m_dialog.m_analysisConfigured, 1);  // Compute can run again
    }
    EXPECT_EQ(m_dialog.m_extractionMethod, 9);  // the confirmatory step forced MORGANA
    // Neither run showed a message.
    EXPECT_TRUE(m_services.m_messages.m_shown.empty());
    fs::remove_all(folder);
}

TEST_F(ShellTest, AReportThatCannotBeWrittenIsReportedAndNothingIsOpened)
{
    m_dialog.OnInitDialog();
    m_dialog.m_dataRead = 1;
    m_dialog.m_analysisConfigured = 1;
    // The path cannot be written. The one message shown must contain it, the editor must stay
    // unopened, and both the computing flag and the progress dialog must be cleared after the
    // failure.
    m_dialog.m_efaOutputFile = "/nonexistent/kalder/output_EFA.txt";
    m_dialog.Click(IDC_COMPUTE);
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    EXPECT_NE(LastMessage().text.find("/nonexistent/kalder/output_EFA.txt"), std::string::npos);
    EXPECT_TRUE(m_services.m_editor.m_opened.empty());
    EXPECT_EQ(m_dialog.m_computing, 0);
    EXPECT_EQ(m_dialog.m_progressDialog, nullptr);
}

// ---- About and the module chooser ----

TEST_F(ShellTest, AboutShowsTheDateAboveTheRelease)
{
    m_dialog.OnInitDialog();
    std::string date, release;
    // Reads both texts while the About dialog is open, then closes it with OK.
    m_services.m_dialogs.Expect(IDD_ABOUT, [&](CDialogEx& d) {
        date = d.Control(IDC_ABOUT_DATE).text;
        release = d.Control(IDC_ABOUT_RELEASE).text;
        d.Click(IDOK);
    });
    m_dialog.Click(IDC_ABOUT);
    EXPECT_EQ(date, "March 2025");
    EXPECT_EQ(release, "Release 1.00.00 64bits");
}

TEST_F(ShellTest, TheModuleChooserStartsFromTheCurrentModuleAndKeepsOneChecked)
{
    // The chooser is used directly rather than through the main dialog; an m_choice of 2 must open
    // it with the CFA radio checked.
    CDialegModuleToRun chooser;
    chooser.m_choice = 2;
    m_services.m_dialogs.Expect(IDD_MODULE_TO_RUN, [](CDialogEx& d) {
        EXPECT_FALSE(d.Control(IDC_MODULE_EFA).checked);
        EXPECT_TRUE(d.Control(IDC_MODULE_CFA).checked);
        // The explanation controls hold eight EFA lines and nine CFA lines, and the sampled lines
        // are compared exactly, trailing spaces included.
        const auto& efa = d.Control(IDC_MODULE_EFA_TEXT).items;
        const auto& cfa = d.Control(IDC_MODULE_CFA_TEXT).items;
        ASSERT_EQ(efa.size(), 8u);
        ASSERT_EQ(cfa.size(), 9u);
        EXPECT_EQ(efa[4], "If your sample is large enough to allow SOLOMON to split the sample in two  ");
        EXPECT_EQ(cfa[0], "CFA based on mild-restricted factor analysis helps to assess if a hypothetical ");
        // Clicking EFA unchecks CFA, so exactly one radio stays checked.
        d.Click(IDC_MODULE_EFA);
        EXPECT_TRUE(d.Control(IDC_MODULE_EFA).checked);
        EXPECT_FALSE(d.Control(IDC_MODULE_CFA).checked);
        d.Click(IDOK);
    });
    EXPECT_EQ(chooser.DoModal(), IDOK);
    // OK writes the checked radio back into m_choice as 1 for EFA.
    EXPECT_EQ(chooser.m_choice, 1);
}

// ---- Exit and Esc ----

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    // Value-initialised, so the fields not set below are zero.
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // With -1, mktime decides whether daylight saving applies, so the result is the local
    // wall-clock time asked for.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST_F(ShellTest, ExitWithDataWritesTheLastAnalysisAndFreesEveryMatrix)
{
    m_dialog.OnInitDialog();
    // A fixed local time makes the stored strings known; hour 9, minute 5, second 3 are stored
    // without leading zeros as 9:5:3.
    m_services.m_clock.m_now = LocalTime(2026, 3, 5, 9, 5, 3);
    m_dialog.m_dataRead = 1;
    m_dialog.m_dataFile = "/data/items.dat";
    m_dialog.m_covarianceFile = "/data/r.dat";
    m_dialog.m_numGroups = 1;
    m_dialog.m_sampleSize = 812;
    m_dialog.m_numVariables = 20;
    m_dialog.m_hasTarget = 1;
    m_dialog.m_dispersionMatrix = 3;
    m_dialog.m_textEncodingChoice = 1;
    // Leaves a matrix in the registry that nothing frees, so the empty registry checked later
    // shows that exit frees every matrix.
    Matriz::Filled(2, 2, 1.0);
    m_dialog.Click(IDOK);

    // The scripted settings store keeps its values by section and then by key.
    const auto& v = m_services.m_settings.m_values[kLastAnalysisSection];
    EXPECT_EQ(v.at("Last data file"), "/data/items.dat");
    EXPECT_EQ(v.at("Last correlation file"), "/data/r.dat");
    // The output names are still the start values, because this test never changes them.
    EXPECT_EQ(v.at("Last EFA output file"), "output_EFA.txt");
    EXPECT_EQ(v.at("Last CFA output file"), "output_CFA.txt");
    EXPECT_EQ(v.at("Time of last analysis"), "9:5:3");
    EXPECT_EQ(v.at("Data of last analysis"), "Thursday, March 05, 2026");
    EXPECT_EQ(v.at("Sample size"), "812");
    EXPECT_EQ(v.at("Number of variables"), "20");
    EXPECT_EQ(v.at("Target rotation"), "1");
    EXPECT_EQ(v.at("Target"), "1");
    EXPECT_EQ(v.at("Matrix analysed"), "3");
    EXPECT_EQ(v.at("Text encoding"), "1");
    EXPECT_EQ(v.at("Bootstrap samples"), "500");
    EXPECT_EQ(v.at("Missing values code"), "999");
    EXPECT_EQ(v.count("Last output file"), 0u);
    // Exactly 23 values are written, more than the fourteen keys checked here, yet the store
    // changes only once.
    EXPECT_EQ(m_services.m_settings.m_writes.size(), 23u);
    EXPECT_EQ(m_services.m_settings.m_sectionWrites, 1);  // one change of the store

    EXPECT_TRUE(g_matrixRegistry.empty());
    // The status fields are left showing the cleanup text, the dialog has ended with IDOK, and the
    // busy state is off again.
    EXPECT_EQ(m_dialog.m_statusLine1, "Cleaning used memory");
    EXPECT_EQ(m_dialog.m_statusLine2, "Please be patient ... ");
    EXPECT_TRUE(m_dialog.HasEnded());
    EXPECT_EQ(m_dialog.ModalResult(), IDOK);
    EXPECT_FALSE(m_services.m_dialogs.m_busy);
}

// Exit saves the last analysis into a settings file it cannot replace (the
// name is taken by a folder): one message says so, not one per value, and
// the program still ends.
TEST_F(ShellTest, ExitTellsOnceThatTheSettingsCouldNotBeSaved)
{
    const std::string folder = kalder_testing::TestTempPath("settings_blocked");
    // A folder named kalder.ini with content inside takes the settings file's name, so the file
    // cannot be written there.
    std::filesystem::create_directories(std::filesystem::path(folder) / "kalder.ini" / "inside");
    IniSettings settings(folder + "/kalder.ini");
    // Installs this IniSettings as the settings store for as long as the scope lasts.
    ScopedService<SettingsStore> scoped(settings);
    m_dialog.OnInitDialog();
    m_dialog.m_dataRead = 1;
    m_dialog.Click(IDOK);
    // The folder is removed before the assertions, so a failing ASSERT cannot leave it behind.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    // rfind starting at position 0 checks that the message begins with this text.
    EXPECT_EQ(m_services.m_messages.m_shown[0].text.rfind("The settings could not be saved in the file:", 0), 0u);
    EXPECT_TRUE(m_dialog.HasEnded());
}

TEST_F(ShellTest, ExitWithoutDataWritesNothingButStillFreesAndEscDoesNeither)
{
    m_dialog.OnInitDialog();
    Matriz::Filled(2, 2, 1.0);
    // Exit without data writes no settings but still frees the matrix just made.
    m_dialog.Click(IDOK);
    EXPECT_TRUE(m_services.m_settings.m_writes.empty());
    EXPECT_TRUE(g_matrixRegistry.empty());
    EXPECT_EQ(m_dialog.ModalResult(), IDOK);

    // A second dialog that has data: Esc neither writes settings nor frees anything, so the one
    // matrix made for it stays registered.
    CxKalderDlg other;
    other.OnInitDialog();
    other.m_dataRead = 1;
    Matriz::Filled(2, 2, 1.0);
    other.Click(IDCANCEL);
    EXPECT_TRUE(m_services.m_settings.m_writes.empty());
    EXPECT_EQ(g_matrixRegistry.size(), 1u);
    EXPECT_EQ(other.ModalResult(), IDCANCEL);
}

}  // namespace
