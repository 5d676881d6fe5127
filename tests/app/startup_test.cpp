/*
 * Tests the start-up of CxKalderApp against scripted services. ReadLastAnalysis must read the
 * last-analysis section in a fixed key order and fall back to zeros and empty texts. InitInstance
 * must refuse a folder name of exactly ten characters, warn about an out-of-range KALDER_THREADS
 * before the splash, pass on a settings read failure, and create and destroy the splash before the
 * main dialog runs modally. It must also catch an exception thrown while the main dialog runs.
 * Tests that build their own app install it with SetCurrentApp and put the previous one back, and
 * the last test checks the table that both ResetRotationSettings calls restore.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/about_dialog.h"
#include "matrix/parallel.h"
#include "shell_testing.h"

namespace {

TEST_F(ShellTest, AFirstStartReadsEmptyTextsAndZerosNotTheConstructorValues)
{
    // No values are stored, so every key read falls back to its default.
    m_app.ReadLastAnalysis();
    EXPECT_EQ(m_app.m_lastBootstrap, 0);
    EXPECT_EQ(m_app.m_lastBootstrapSamples, 0);
    EXPECT_EQ(m_app.m_lastMissingValues, 0);
    EXPECT_EQ(m_app.m_lastMissingCode, 0);
    EXPECT_TRUE(m_app.m_lastDataFile.empty() && m_app.m_lastAnalysisTime.empty());
    // The exact order in which the keys are read; adding, dropping or moving a read in
    // ReadLastAnalysis means changing this list.
    const std::vector<std::string> order = {
        "Last data file", "Last multi-group data file", "Last correlation file", "Last multi-group labels file",
        "Last variable labels file", "Last target file", "Last output file", "Data of last analysis",
        "Time of last analysis", "Sample size", "Number of groups", "Number of variables", "Bootstrap",
        "Bootstrap samples", "Target rotation", "Missing values", "Missing values code", "Text encoding",
        "Matrix analysed", "Variable labels", "Group labels", "Target"};
    EXPECT_EQ(m_services.m_settings.m_reads, order);
}

TEST_F(ShellTest, StoredValuesComeBackAndTheLaterTargetDecides)
{
    auto& v = m_services.m_settings.m_values[kLastAnalysisSection];
    v["Last data file"] = "/data/items.dat";
    v["Last output file"] = "old.txt";
    v["Bootstrap samples"] = "2000";
    v["Missing values code"] = "-9";
    // "Target" is read after "Target rotation" (see the order above), so its 0 is the value that
    // ends up in m_lastTarget.
    v["Target rotation"] = "1";
    v["Target"] = "0";
    m_app.ReadLastAnalysis();
    EXPECT_EQ(m_app.m_lastDataFile, "/data/items.dat");
    EXPECT_EQ(m_app.m_lastOutputFile, "old.txt");
    EXPECT_EQ(m_app.m_lastBootstrapSamples, 2000);
    EXPECT_EQ(m_app.m_lastMissingCode, -9);
    EXPECT_EQ(m_app.m_lastTarget, 0);
}

TEST_F(ShellTest, AFolderOfExactlyTenCharactersIsRefused)
{
    struct Case {
        const char* folder;
        bool refused;
    };
    // "/home/abcd" is exactly ten characters; the nine- and eleven-character folders on either
    // side must start normally.
    const Case cases[] = {{"/home/abc", false}, {"/home/abcd", true}, {"/home/abcde", false}};
    for (const Case& c : cases) {
        // Each case gets new services and a new app, so the messages and dialogs of one case do
        // not carry over to the next.
        ScriptedServices services;
        services.m_folder.m_folder = c.folder;
        CxKalderApp app;
        CxKalderApp* previous = SetCurrentApp(&app);
        const BOOL result = app.InitInstance();
        SetCurrentApp(previous);
        if (c.refused) {
            // A refusal returns TRUE, while a start that ran the main dialog returns FALSE once
            // the dialog has closed.
            EXPECT_EQ(result, TRUE) << c.folder;
            ASSERT_EQ(services.m_messages.m_shown.size(), 1u);
            EXPECT_EQ(services.m_messages.m_shown[0].text,
                      std::string("KALDER cannot be executed from the folder: \n\n") + c.folder +
                          "\n\nChange KALDER to another folder and try again!\n\nError code = 10");
            EXPECT_EQ(services.m_messages.m_shown[0].icon, MessageIcon::Hand);
            EXPECT_TRUE(services.m_dialogs.m_modalRuns.empty());
            EXPECT_TRUE(services.m_dialogs.m_created.empty());
        } else {
            EXPECT_EQ(result, FALSE) << c.folder;
            EXPECT_TRUE(services.m_messages.m_shown.empty());
            EXPECT_EQ(services.m_dialogs.m_modalRuns, std::vector<int>{IDD_KALDER_DIALOG});
        }
        // Neither a refusal nor a normal start writes any setting.
        EXPECT_TRUE(services.m_settings.m_writes.empty());
    }
}

// A KALDER_THREADS out of range is named in a warning before the splash,
// and the program goes on; tests/app/CMakeLists.txt registers this test
// once more with KALDER_THREADS=0, and without it no box is shown.
TEST_F(ShellTest, AThreadSettingOutOfRangeIsNamedAtStartUp)
{
    // Records how many dialogs had been created when each box was shown, so a 0 proves that the
    // warning came before the splash.
    struct Boxes : MessageBoxService {
        explicit Boxes(const ScriptedDialogHost& d) : dialogs(d) {}
        int Show(const MessageRequest& request) override
        {
            shown.push_back(request);
            windowsBefore.push_back(dialogs.m_created.size());
            return IDOK;
        }
        const ScriptedDialogHost& dialogs;
        std::vector<MessageRequest> shown;
        std::vector<size_t> windowsBefore;
    } boxes(m_services.m_dialogs);
    ScopedService<MessageBoxService> install(boxes);
    // Cancelling the main dialog at once lets InitInstance return.
    m_services.m_dialogs.Expect(IDD_KALDER_DIALOG, [](CDialogEx& d) { d.Click(IDCANCEL); });
    EXPECT_EQ(m_app.InitInstance(), FALSE);
    EXPECT_EQ(m_services.m_dialogs.m_modalRuns, std::vector<int>{IDD_KALDER_DIALOG});
    const char* text = std::getenv("KALDER_THREADS");
    // Without KALDER_THREADS=0 no warning is expected, so the same test covers both registrations.
    if (!text || std::string(text) != "0") {
        EXPECT_TRUE(boxes.shown.empty());
        return;
    }
    const int cores = UsableCores();
    ASSERT_EQ(boxes.shown.size(), 1u);
    // The range ends at four times the usable cores; with 2 cores the text reads "from 1 to 8;
    // using 2 threads, one per core."
    EXPECT_EQ(boxes.shown[0].text, "KALDER_THREADS=\"0\" is not a whole number from 1 to " + std::to_string(4 * cores) +
                                       "; using " + std::to_string(cores) + (cores == 1 ? " thread" : " threads") +
                                       ", one per core.");
    EXPECT_EQ(boxes.shown[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(boxes.shown[0].caption, kMessageCaption);
    EXPECT_EQ(boxes.windowsBefore[0], 0u);
}

// Settings that could not be read are told at start, with the store's
// message, and the program starts without them.
TEST_F(ShellTest, SettingsThatCouldNotBeReadAreToldAtStart)
{
    ScriptedServices services;
    // The store's failure text reaches the box unchanged, and start-up still goes on to the main
    // dialog.
    services.m_settings.m_readFailure = "The settings could not be read: a cause.";
    CxKalderApp app;
    CxKalderApp* previous = SetCurrentApp(&app);
    EXPECT_EQ(app.InitInstance(), FALSE);
    SetCurrentApp(previous);
    ASSERT_EQ(services.m_messages.m_shown.size(), 1u);
    EXPECT_EQ(services.m_messages.m_shown[0].text, "The settings could not be read: a cause.");
    EXPECT_EQ(services.m_messages.m_shown[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(services.m_dialogs.m_modalRuns, std::vector<int>{IDD_KALDER_DIALOG});
}

TEST_F(ShellTest, StartUpShowsTheSplashThenRunsTheMainDialogWithProgressReset)
{
    m_services.m_settings.m_values[kLastAnalysisSection]["Number of variables"] = "12";
    // A nonzero tick count and a zero step make the values seen inside the dialog, 0 and 1, prove
    // that InitInstance reset them before running it.
    m_app.m_progressTicks = 77;
    m_app.m_progressStep = 0;
    int ticksSeen = -1, stepSeen = -1;
    bool mainDialogSet = false;
    m_services.m_dialogs.Expect(IDD_KALDER_DIALOG, [&](CDialogEx& d) {
        ticksSeen = static_cast<int>(m_app.m_progressTicks);
        stepSeen = m_app.m_progressStep;
        mainDialogSet = m_app.m_mainDialog == &d;
        d.Click(IDCANCEL);
    });
    EXPECT_EQ(m_app.InitInstance(), FALSE);
    EXPECT_EQ(m_app.m_lastNumVariables, 12);
    // The splash is the only window created and destroyed as a modeless one; the main dialog runs
    // modally and is not listed here.
    EXPECT_EQ(m_services.m_dialogs.m_created, std::vector<int>{IDD_LOADING});
    EXPECT_EQ(m_services.m_dialogs.m_destroyed, std::vector<int>{IDD_LOADING});
    EXPECT_EQ(ticksSeen, 0);
    EXPECT_EQ(stepSeen, 1);
    EXPECT_TRUE(mainDialogSet);
    EXPECT_EQ(m_app.m_splash, nullptr);
    EXPECT_EQ(m_app.m_mainDialog, nullptr);  // the dialog is gone with InitInstance
}

TEST_F(ShellTest, AnErrorWhileTheMainDialogRunsIsShownAndEndsTheProgram)
{
    // InitInstance catches the exception and shows its text after a fixed prefix, with no icon.
    m_services.m_dialogs.Expect(IDD_KALDER_DIALOG, [](CDialogEx&) { throw std::runtime_error("out of memory"); });
    EXPECT_EQ(m_app.InitInstance(), FALSE);
    ASSERT_EQ(m_services.m_messages.m_shown.size(), 1u);
    EXPECT_EQ(LastMessage().text, "Kalder could not be executed because this error: out of memory");
    EXPECT_EQ(LastMessage().icon, MessageIcon::None);
}

TEST(RotationSettings, DefaultsIncludeTheIrregularRowsAndComeBackAfterEdits)
{
    CxKalderApp app;
    app.ResetRotationSettings();
    struct Row {
        int code, iterations;
        float convergence, parameter;
        int starts, clever;
    };
    // Only these rotation codes are checked. The rows differ in the parameter (4 for codes 22–24),
    // the convergence (1e-11 for codes 30 and 31) and the clever start.
    const Row expected[] = {
        {0, 100, 1e-5f, 0, 10, 0},     {1, 100, 1e-5f, 0, 10, 3},     {5, 1000, 1e-5f, 0, 100, 6},
        {6, 1000, 1e-5f, 0, 100, 0},   {16, 100, 1e-5f, 0, 10, 6},    {18, 100, 1e-5f, 0, 10, 0},
        {19, 1000, 1e-5f, 0, 100, 6},  {20, 100, 1e-5f, 0, 10, 6},    {22, 100, 1e-5f, 4, 10, 4},
        {23, 100, 1e-5f, 4, 10, 5},    {24, 100, 1e-5f, 4, 10, 4},    {27, 100, 1e-5f, 0, 10, 13},
        {28, 1000, 1e-5f, 0, 100, 6},  {29, 1000, 1e-5f, 0, 100, 28}, {30, 1000, 1e-11f, 0, 100, 0},
        {31, 1000, 1e-11f, 0, 100, 0},
    };
    // Pass 0 checks the table after the member reset. Each pass then overwrites every entry and
    // runs the free ResetRotationSettings on the current app, so pass 1 checks that the same
    // defaults come back.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& r : expected) {
            const CRotationSettings& s = app.m_rotationSettings[r.code];
            EXPECT_EQ(s.m_maxIterations, r.iterations) << r.code;
            EXPECT_EQ(s.m_convergence, r.convergence) << r.code;
            EXPECT_EQ(s.m_parameter, r.parameter) << r.code;
            EXPECT_EQ(s.m_randomStarts, r.starts) << r.code;
            EXPECT_EQ(s.m_cleverStart, r.clever) << r.code;
        }
        for (CRotationSettings& s : app.m_rotationSettings) s = CRotationSettings{7, 0.5f, 9.0f, 1, 2};
        SetCurrentApp(&app);
        ResetRotationSettings();
        SetCurrentApp(nullptr);
    }
}

}  // namespace
