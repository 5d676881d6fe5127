/*
 * Defines the program's single application object, which also serves as the service that
 * computations report progress to and that rotations ask for settings and for the Simplimax
 * dialog. InitInstance reads the last-analysis settings, refuses one kind of folder, warns about
 * thread and settings problems, shows the splash and runs the main dialog modally. It keeps a
 * pointer to that dialog for the progress methods to use. Progress arrives as single ticks, bulk
 * counts or per-stage percentages. Moving the bar needs the main dialog's computing flag to be 1,
 * while text lines need only an open progress dialog.
 */
#include "app/kalder_app.h"

#include <algorithm>
#include <exception>

#include "app/about_dialog.h"
#include "app/dialog_computing.h"
#include "app/help_dialog.h"
#include "app/kalder_dlg.h"
#include "app/simplimax_dialog.h"
#include "config/config_help.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/text_files.h"
#include "rotation/rotation_dispatcher.h"

namespace {

// The bar moves one step every this many ticks (not 500).
constexpr int kTicksPerBarStep = 501;
// The bar's position runs 1 to this value, then starts again at 1.
constexpr int kBarPositions = 1000;

CxKalderApp theApp;
CxKalderApp* g_currentApp = &theApp;

// Caps at 100 so an overshooting loop never prints, say, 103%. Values below zero pass through
// unchanged.
int ClampPercent(int percent) { return std::min(percent, 100); }

}  // namespace

CxKalderApp* AfxGetApp() { return g_currentApp; }

// Changes the application that AfxGetApp returns and installs it as the progress and rotation
// service; null restores the built-in object. The previous one is returned so the caller can put
// it back.
CxKalderApp* SetCurrentApp(CxKalderApp* app)
{
    CxKalderApp* previous = g_currentApp;
    g_currentApp = app ? app : &theApp;
    InstallService<ProgressService>(g_currentApp);
    InstallService<RotationHost>(g_currentApp);
    return previous;
}

// Goes through AfxGetApp, so it resets the table of whichever application is current, which need
// not be the built-in one.
void ResetRotationSettings() { AfxGetApp()->ResetRotationSettings(); }

CxKalderApp::CxKalderApp()
{
    // The program's one application object reports the progress of every
    // computation until a test installs another.
    if (this == &theApp) {
        InstallService<ProgressService>(this);
        InstallService<RotationHost>(this);
        // Help buttons of the configuration pages then open the help viewer through OpenHelpTopic.
        SetConfigurationHelpOpener(&OpenHelpTopic);
    }
}

// Uninstalls this object only where it is still the registered service, so destroying an
// application that has been replaced leaves the current one in place.
CxKalderApp::~CxKalderApp()
{
    if (&Service<ProgressService>() == this) InstallService<ProgressService>(nullptr);
    if (&Service<RotationHost>() == this) InstallService<RotationHost>(nullptr);
}

void CxKalderApp::ResetRotationSettings() { ::ResetRotationSettings(m_rotationSettings); }

// There is no bounds check: code must be a valid index into the rotation-settings table.
const CRotationSettings& CxKalderApp::RotationSettingsRow(int code) { return m_rotationSettings[code]; }

// Seeds the dialog with a copy of the loadings, the row's iteration settings, a p x m zero mask,
// an identity transformation and factor correlations, and the allowed range of zero counts for p
// and m. m is taken from the incoming transformation's columns, so *transformation must already
// exist. Only OK copies the mask and transformation back; Cancel leaves both untouched and returns
// IDCANCEL.
int CxKalderApp::RunSimplimaxDialog(const Matriz* a, const CRotationSettings& row, Matriz** mask,
                                    Matriz** transformation)
{
    const int p = a->m_rows, m = (*transformation)->m_cols;
    CDialogSimplimax dialog;
    dialog.m_loadings = a->Copy();
    dialog.m_maxIterations = row.m_maxIterations;
    dialog.m_convergence = row.m_convergence;
    dialog.m_randomStarts = row.m_randomStarts;
    dialog.m_cleverStart = row.m_cleverStart;
    dialog.m_mask = Matriz::Zeros(p, m);
    dialog.m_transformation = Matriz::Identity(m);
    dialog.m_factorCorrelations = Matriz::Identity(m);
    SimplimaxZeroRange(p, m, &dialog.m_zerosMinimum, &dialog.m_zerosMaximum);
    if (dialog.DoModal() != IDOK) return IDCANCEL;
    dialog.m_mask->CopyTo(mask);
    dialog.m_transformation->CopyTo(transformation);
    return IDOK;
}

std::string FolderRefusalMessage(const std::string& folder)
{
    return "KALDER cannot be executed from the folder: \n\n" + folder +
           "\n\nChange KALDER to another folder and try again!\n\n" + StringPrintf("Error code = %i", 10);
}

// Loads the last-analysis section of the settings store into members; a missing key reads as an
// empty string or 0.
void CxKalderApp::ReadLastAnalysis()
{
    SettingsStore& settings = Service<SettingsStore>();
    auto text = [&](const char* key) { return settings.GetString(kLastAnalysisSection, key, ""); };
    auto number = [&](const char* key) { return settings.GetInt(kLastAnalysisSection, key, 0); };
    m_lastDataFile = text("Last data file");
    m_lastMultiGroupDataFile = text("Last multi-group data file");
    m_lastCorrelationFile = text("Last correlation file");
    m_lastGroupLabelsFile = text("Last multi-group labels file");
    m_lastVariableLabelsFile = text("Last variable labels file");
    m_lastTargetFile = text("Last target file");
    m_lastOutputFile = text("Last output file");
    m_lastAnalysisDate = text("Data of last analysis");
    m_lastAnalysisTime = text("Time of last analysis");
    m_lastSampleSize = number("Sample size");
    m_lastNumGroups = number("Number of groups");
    m_lastNumVariables = number("Number of variables");
    m_lastBootstrap = number("Bootstrap");
    m_lastBootstrapSamples = number("Bootstrap samples");
    m_lastTarget = number("Target rotation");
    m_lastMissingValues = number("Missing values");
    m_lastMissingCode = number("Missing values code");
    m_lastTextEncoding = number("Text encoding");
    m_lastMatrixAnalysed = number("Matrix analysed");
    m_lastVariableLabels = number("Variable labels");
    m_lastGroupLabels = number("Group labels");
    m_lastTarget = number("Target");  // the later read decides
}

BOOL CxKalderApp::InitInstance()
{
    ReadLastAnalysis();
    CxKalderDlg dialog;

    const std::string folder = Service<FolderService>().CurrentFolder();
    // A current folder path of exactly ten characters is refused with a message, and the program
    // ends before anything is shown.
    if (folder.size() == 10) {
        ShowMessageBox(FolderRefusalMessage(folder), MessageIcon::Hand);
        return TRUE;
    }
    // The loops name a thread count out of range on standard error, which a
    // program started from the desktop shows nobody.
    if (const std::string& note = ThreadSettingNote(); !note.empty()) ShowMessageBox(note, MessageIcon::Exclamation);
    // Settings that could not be read start the program without them; the
    // user learns why now, not only when Exit cannot save.
    const std::string settingsFailure = Service<SettingsStore>().ReadFailure();
    if (!settingsFailure.empty()) ShowMessageBox(settingsFailure, MessageIcon::Exclamation);

    // Anything thrown while starting or running the main dialog is caught and reported, with the
    // reason cut to 255 characters, so the cleanup below still runs.
    try {
        RequestAboveNormalPriority();
        m_splash = new CDialegLoading;
        m_splash->Create(nullptr);
        m_splash->ShowWindow(true);
        m_splash->RedrawWindow();

        // The counters and the computing flag start at zero so the first computation begins with a
        // fresh bar. m_mainDialog lets the progress methods reach the dialog while it runs.
        m_mainDialog = &dialog;
        m_progressTicks = 0;
        dialog.m_computing = 0;
        m_ticksSinceStep = 0;
        m_progressPosition = 0;
        m_progressStep = 1;
        dialog.DoModal();
    } catch (const std::exception& error) {
        std::string reason = error.what();
        if (reason.size() > 255) reason.resize(255);
        ShowMessageBox("Kalder could not be executed because this error: " + reason);
    }
    // The splash normally went when the main dialog opened.
    delete m_splash;
    m_splash = nullptr;
    // Cleared because it pointed at the local dialog, which goes out of scope on return. Progress
    // calls made after this find no dialog.
    m_mainDialog = nullptr;
    return FALSE;
}

// ---- progress ----

// A report of many units at once (a sort, a long loop) costs one repaint
// request and at most a turn of the bar, whatever the count: a step per unit
// made Read Data of 100 000 rows spend most of its time in repaints.
void CxKalderApp::Steps(uint64_t count)
{
    if (count == 0) return;
    // A single unit takes the ordinary tick path, and bulk counts are ignored unless a computation
    // is running.
    if (count == 1) return TickProgress();
    if (!m_mainDialog || m_mainDialog->m_computing != 1) return;
    // For example, 300 pending ticks plus a count of 1000 make 1300, which is two bar steps (1002
    // ticks) with 298 left pending. A count of 1 000 000 would give 1996 steps, capped at 1001.
    const uint64_t ticks = static_cast<uint64_t>(m_ticksSinceStep) + count;
    m_progressTicks += count;
    // The bar's steps that the units complete; more than a turn shows as one.
    const uint64_t barSteps = std::min<uint64_t>(ticks / kTicksPerBarStep, kBarPositions + 1);
    m_ticksSinceStep = static_cast<int>(ticks % kTicksPerBarStep);
    if (barSteps == 0) {
        if (m_mainDialog->m_progressDialog) m_mainDialog->m_progressDialog->RedrawWindow();
        return;
    }
    // The last bar step goes through StepProgress, which repaints.
    const int saved = m_ticksSinceStep;
    // Each step is forced through StepProgress by setting the pending count one short of a step.
    // The decrement offsets the tick StepProgress adds, so m_progressTicks grows by exactly count,
    // and the remainder is restored afterwards.
    for (uint64_t k = 0; k < barSteps; ++k) {
        m_ticksSinceStep = kTicksPerBarStep - 1;
        --m_progressTicks;  // StepProgress counts the tick again
        StepProgress();
    }
    m_ticksSinceStep = saved;
}

// Routes a stage's percentage to its message. value is used only as the imputation sample number
// and as the SENECA size estimate.
void CxKalderApp::Percent(ProgressStage stage, int percent, unsigned value)
{
    switch (stage) {
    case ProgressStage::SampleResiduals: ShowProgressSampleResiduals(percent); break;
    case ProgressStage::ResidualThresholds: ShowProgressResidualThresholds(percent); break;
    case ProgressStage::OptimalParallelAnalysis: ShowProgressOptimalParallelAnalysis(percent); break;
    case ProgressStage::SimplicityIndices: ShowProgressSimplicityIndices(percent); break;
    case ProgressStage::RetamDispersion: ShowProgressRetamDispersion(percent); break;
    case ProgressStage::BootstrapDispersion: ShowProgressBootstrapDispersion(percent); break;
    case ProgressStage::ExtendedDispersion: ShowProgressExtendedDispersion(percent); break;
    case ProgressStage::BootstrapDimensions: ShowProgressBootstrapDimensions(percent); break;
    case ProgressStage::ExtendedDimensions: ShowProgressExtendedDimensions(percent); break;
    case ProgressStage::BootstrapRotation: ShowProgressBootstrapRotation(percent); break;
    case ProgressStage::OrionScores: ShowProgressOrionScores(percent); break;
    case ProgressStage::ImputedOrionScores: ShowProgressImputedOrionScores(static_cast<int>(value), percent); break;
    case ProgressStage::BootstrapAcv: ShowProgressBootstrapAcv(percent); break;
    case ProgressStage::BootstrapUniCoEcv: ShowProgressBootstrapUniCoEcv(percent); break;
    case ProgressStage::AnalyticAcv: ShowProgressAnalyticAcv(percent); break;
    case ProgressStage::BifactorRotation: ShowProgressBifactorRotation(percent); break;
    case ProgressStage::DuramixH0: ShowProgressDuramixH0(percent); break;
    case ProgressStage::DuramixH1: ShowProgressDuramixH1(percent); break;
    case ProgressStage::DuramixNull: ShowProgressDuramixNull(percent); break;
    case ProgressStage::PreKalderIntervals: ShowProgressPreKalderIntervals(percent); break;
    case ProgressStage::SenecaEstimate: ShowProgressSenecaEstimate(percent, value); break;
    }
}

void CxKalderApp::TickProgress()
{
    if (m_mainDialog && m_mainDialog->m_computing == 1) StepProgress();
}

// Called for every matrix made during a computation: two counter increments
// and a repaint request that the dialog host throttles; the bar itself moves
// only every 501 ticks.
void CxKalderApp::StepProgress()
{
    ++m_progressTicks;
    ++m_ticksSinceStep;
    CDialogComputing* dialog = m_mainDialog ? m_mainDialog->m_progressDialog : nullptr;
    if (dialog && m_mainDialog->m_computing == 1) dialog->RedrawWindow();
    if (m_ticksSinceStep < kTicksPerBarStep) return;

    // At 501 pending ticks the dialog's bar and the application's own position advance together.
    // Past 1000 the position wraps to 1 and the colour pair swaps, so every second full turn shows
    // the original colours again.
    if (dialog) dialog->StepIt();
    m_progressPosition += m_progressStep;
    if (m_progressPosition > kBarPositions) {
        m_progressPosition = 1;
        if (dialog) {
            if (dialog->m_colourToggle == 1) {
                dialog->SetBarColours(kBarBackgroundColour, kBarColour);
                dialog->m_colourToggle = 0;
            } else {
                dialog->SetBarColours(kBarColour, kBarBackgroundColour);
                dialog->m_colourToggle = 1;
            }
        }
    }
    // The pending count restarts even when no dialog is open, so the next step again needs 501
    // ticks.
    m_ticksSinceStep = 0;
}

// Restarts the application's position and pending ticks. Only during a computation with an open
// progress dialog does it also reset the bar to 0 with step 1 and the colour toggle to 1.
void CxKalderApp::ResetProgress()
{
    m_progressStep = 1;
    m_ticksSinceStep = 0;
    m_progressPosition = 0;
    if (m_mainDialog && m_mainDialog->m_computing == 1 && m_mainDialog->m_progressDialog) {
        CDialogComputing* dialog = m_mainDialog->m_progressDialog;
        dialog->m_colourToggle = 1;
        dialog->SetPos(0);
        dialog->SetStep(1);
    }
}

// Without a progress dialog there is nothing to show: the text is dropped.
void CxKalderApp::ShowProgressLine(const std::string& text)
{
    CDialogComputing* dialog = m_mainDialog ? m_mainDialog->m_progressDialog : nullptr;
    if (!dialog) return;
    dialog->m_statusLine1 = text;
    dialog->UpdateData(FALSE);
    dialog->RedrawWindow();
    // Every line shown also counts as one tick, so frequent messages keep the bar moving.
    TickProgress();
}

// Works like ShowProgressLine but for the second status line; the text is moved in rather than
// copied.
void CxKalderApp::ShowProgressDetail(std::string text)
{
    CDialogComputing* dialog = m_mainDialog ? m_mainDialog->m_progressDialog : nullptr;
    if (!dialog) return;
    dialog->m_statusLine2 = std::move(text);
    dialog->UpdateData(FALSE);
    dialog->RedrawWindow();
    TickProgress();
}

void CxKalderApp::ShowProgressSampleResiduals(int percent)
{
    ShowProgressLine(StringPrintf("Assessing sample correlated residuals ... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressResidualThresholds(int percent)
{
    // From 99% on, this stage says that thresholds are being computed instead of showing a number,
    // and its percentage is not clamped.
    if (percent < 99)
        ShowProgressLine(StringPrintf("Assessing correlated residuals based on Parallel Analysis ... %3i%%", percent));
    else
        ShowProgressLine("Assessing correlated residuals: thresholds are computed now");
}

void CxKalderApp::ShowProgressOptimalParallelAnalysis(int percent)
{
    ShowProgressLine(
        StringPrintf("Computing Optimal Implementation of Parallel Analysis  ... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressSimplicityIndices(int percent)
{
    ShowProgressLine(StringPrintf("Computing simplicity indices  ... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressRetamDispersion(int percent)
{
    ShowProgressLine(StringPrintf("Computing dispersion in random samples for RETAM crossvalidation study... %3i%%",
                                  ClampPercent(percent)));
}

void CxKalderApp::ShowProgressBootstrapDispersion(int percent)
{
    ShowProgressLine(StringPrintf("Computing dispersion in bootstrap samples... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressExtendedDispersion(int percent)
{
    ShowProgressLine(
        StringPrintf("Computing dispersion in extended samples for BCa bootstrap... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressBootstrapDimensions(int percent)
{
    ShowProgressLine(StringPrintf("Computing dimensions in bootstrap samples... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressExtendedDimensions(int percent)
{
    ShowProgressLine(
        StringPrintf("Computing dimensions in extended samples for BCa bootstrap... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressBootstrapRotation(int percent)
{
    ShowProgressLine(StringPrintf("Computing rotation in bootstrap samples... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressOrionScores(int percent)
{
    ShowProgressLine(StringPrintf("Computing ORION factor scores... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressImputedOrionScores(int sample, int percent)
{
    ShowProgressLine(StringPrintf("Computing ORION factor scores in sample %3i for multiple imputation... %3i%%", sample,
                                  ClampPercent(percent)));
}

void CxKalderApp::ShowProgressBootstrapAcv(int percent)
{
    ShowProgressLine(
        StringPrintf("Computing asymptotic covariance matrix in bootstrap samples... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressBootstrapUniCoEcv(int percent)
{
    ShowProgressLine(StringPrintf("Computing I-UniCo and I-ECV in bootstrap samples... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressAnalyticAcv(int percent)
{
    ShowProgressLine(StringPrintf("Computing asymptotic covariance matrix (analytically estimated) ... %3i%%",
                                  ClampPercent(percent)));
}

void CxKalderApp::ShowProgressBifactorRotation(int percent)
{
    ShowProgressLine(StringPrintf("Computing bifactor rotation ... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressDuramixH0(int percent)
{
    ShowProgressLine(
        StringPrintf("Noncentral chi-square distribution under H0 by Duramix ... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressDuramixH1(int percent)
{
    ShowProgressLine(
        StringPrintf("Noncentral chi-square distribution under H1 by Duramix ... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressDuramixNull(int percent)
{
    ShowProgressLine(StringPrintf("Estimating DURAMIX Chi Square distribution for null hypothesis... %3i%%",
                                  ClampPercent(percent)));
}

void CxKalderApp::ShowProgressPreKalderIntervals(int percent)
{
    ShowProgressLine(
        StringPrintf("Computing PRE-KALDER: now computing confidence intervals... %3i%%", ClampPercent(percent)));
}

void CxKalderApp::ShowProgressSenecaEstimate(int percent, unsigned int estimate)
{
    CDialogComputing* dialog = m_mainDialog ? m_mainDialog->m_progressDialog : nullptr;
    if (!dialog) return;
    // A zero estimate keeps the second line as it was; otherwise the line shows the estimate. The
    // percentage line that follows then pushes and repaints both.
    if (estimate != 0)
        dialog->m_statusLine2 = StringPrintf("Estimated sample size so far N = %5i", static_cast<int>(estimate));
    ShowProgressLine(StringPrintf("Computing Seneca Estimate: %3i%%", ClampPercent(percent)));
}
