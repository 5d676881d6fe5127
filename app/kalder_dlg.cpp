/*
 * Runs the program's main window. The template below fixes its controls, and the constructor binds
 * each button to a handler. Those handlers check the m_dataRead and m_analysisConfigured flags
 * before configuring or computing. Compute hands the options to the pipeline's free functions with
 * this dialog as the run's host, and the pipeline reports back through the status lines and a
 * progress dialog that this class creates and destroys. Opening and closing that dialog both call
 * the application object's ResetProgress, and the application's tick counter doubles as the count
 * of matrices made. Exit writes the last analysis to the settings store and frees every matrix and
 * data set before ending the dialog.
 */
#include "app/kalder_dlg.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "app/about_dialog.h"
#include "app/dialog_computing.h"
#include "app/kalder_app.h"
#include "app/module_chooser.h"
#include "matrix/matriz.h"
#include "matrix/random.h"
#include "pipeline/run_frame.h"
#include "platform/services.h"
#include "platform/text_files.h"
#include "report/banner.h"

namespace {

// The IDs and texts here are the ones the constructor binds to handlers; IDC_RD is laid out but
// gets no handler.
DialogTemplate MainTemplate()
{
    DialogTemplate t;
    t.id = IDD_KALDER_DIALOG;
    t.caption = "Kalder";
    // Wide enough for the longest status line ("Error in variable labels
    // file!") beside the buttons.
    t.width = 321;
    t.height = 208;
    t.appWindow = true;
    t.icon = 128;
    t.controls = {
        {kNoControlId, ControlKind::Picture, "", 7, 7, 227, 35, true, false, 146},
        {kNoControlId, ControlKind::Picture, "", 8, 50, 150, 150, true, false, 142},
        {IDC_READ_DATA, ControlKind::Button, "Read Data", 165, 50, 69, 14},
        {IDC_CONFIGURE_ANALYSIS, ControlKind::Button, "Configure Analysis", 165, 71, 69, 14},
        {IDC_COMPUTE, ControlKind::Button, "Compute", 165, 93, 69, 14},
        {IDOK, ControlKind::DefaultButton, "Exit", 165, 115, 69, 14},
        {IDC_STATUS_LINE1, ControlKind::Static, "", 165, 136, 149, 12},
        {IDC_STATUS_LINE2, ControlKind::Static, "", 165, 151, 149, 10},
        {IDC_STATUS_LINE3, ControlKind::Static, "", 165, 166, 149, 10, false},
        {IDC_ABOUT, ControlKind::Button, "About KALDER", 165, 186, 69, 14},
        {IDC_SIMULATION, ControlKind::Button, "Simulation", 117, 184, 38, 13},
        {IDC_CFA, ControlKind::Button, "CFA", 214, 169, 20, 14, false},
        {IDC_RD, ControlKind::Button, "RD", 218, 135, 16, 14, false},
    };
    return t;
}

}  // namespace

CxKalderDlg::CxKalderDlg() : CDialogEx(MainTemplate())
{
    // IDOK is bound to Exit, so the Exit button saves and frees before EndDialog. IDC_CFA goes
    // straight to ConfigureCfa, without the data check that Configure Analysis makes.
    OnCommand(IDOK, [this] { OnBnClickedExit(); });
    OnCommand(IDC_ABOUT, [this] { OnBnClickedAbout(); });
    OnCommand(IDC_CONFIGURE_ANALYSIS, [this] { OnBnClickedConfigureAnalysis(); });
    OnCommand(IDC_COMPUTE, [this] { OnBnClickedCompute(); });
    OnCommand(IDC_READ_DATA, [this] { OnBnClickedReadData(); });
    OnCommand(IDC_SIMULATION, [this] { OnBnClickedSimulation(); });
    OnCommand(IDC_CFA, [this] { ConfigureCfa(); });
}

CxKalderDlg::~CxKalderDlg()
{
    // A progress dialog still open at destruction is closed, which also resets the application's
    // progress.
    if (m_progressDialog) CloseProgressDialog();
}

void CxKalderDlg::SetStartValues()
{
    // Assigning a default-constructed KalderOptions to the base subobject resets every option at
    // once and leaves the dialog and RunHost parts untouched.
    static_cast<KalderOptions&>(*this) = KalderOptions();
}

void CxKalderDlg::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_STATUS_LINE1, m_statusLine1);
    DDX_Text(dx, IDC_STATUS_LINE2, m_statusLine2);
    DDX_Text(dx, IDC_STATUS_LINE3, m_statusLine3);
}

BOOL CxKalderDlg::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // Start values come first, since the factor limit is derived from the m_numVariables they set.
    SetStartValues();
    m_factorLimit = LedermannBound(m_numVariables);
    CxKalderApp* app = AfxGetApp();
    app->m_externalLabels.clear();
    // The Duramix record is owned by m_duramixStorage; m_duramix only points into it and stays
    // valid as long as the dialog lives.
    m_duramixStorage = std::make_unique<CDuramixRecord>();
    m_duramix = m_duramixStorage.get();
    Control(IDC_SIMULATION).visible = false;
    // The program's one seeding of its generator: runs are not reproducible.
    SeedRandom(static_cast<uint32_t>(Service<ClockService>().Now()));
    // The splash stays kSplashMilliseconds after the main dialog is built. It is then destroyed
    // and its pointer cleared, so nothing else deletes it again.
    Service<ClockService>().Sleep(kSplashMilliseconds);
    if (app->m_splash) {
        app->m_splash->DestroyWindow();
        delete app->m_splash;
        app->m_splash = nullptr;
    }
    // Pushes the empty status strings into their controls.
    UpdateData(FALSE);
    return TRUE;
}

void CxKalderDlg::SetStatusLines(const std::string& line1, const std::string& line2, const std::string& line3)
{
    m_statusLine1 = line1;
    m_statusLine2 = line2;
    m_statusLine3 = line3;
    // The redraw shows the new lines at once rather than at the next paint.
    UpdateData(FALSE);
    RedrawWindow();
}

// ---- commands ----

void CxKalderDlg::OnBnClickedAbout()
{
    CAboutDialeg about;
    about.m_releaseText = kReleaseText;
    about.m_dateText = kReleaseDate;
    about.DoModal();
}

void CxKalderDlg::OnBnClickedConfigureAnalysis()
{
    // Configuring needs data: m_dataRead is 1 only after a complete read, and any reader that
    // fails sets it to 0.
    if (m_dataRead == 0) {
        ShowMessageBox(kNeedDataToConfigure, MessageIcon::Hand);
        return;
    }
    CDialegModuleToRun chooser;
    // The chooser opens on the current module. Cancelling leaves the configuration as it was, and
    // a choice other than 1 or 2 runs neither configurator.
    chooser.m_choice = m_module;
    if (chooser.DoModal() != IDOK) return;
    if (chooser.m_choice == 1)
        ConfigureEfa();
    else if (chooser.m_choice == 2)
        ConfigureCfa();
}

void CxKalderDlg::OnBnClickedCompute()
{
    if (m_dataRead == 0) {
        ShowMessageBox(kNeedDataToCompute, MessageIcon::Hand);
        return;
    }
    // Data are checked before the configuration, so without data the user sees only the data
    // message.
    if (m_analysisConfigured == 0) {
        ShowMessageBox(kNeedConfigurationToCompute, MessageIcon::Hand);
        return;
    }
    // A run that stopped or wrote no report keeps the status it set.
    if (m_module == 1) {
        // Only a Done outcome writes the Job done lines, and a module other than 1 or 2 runs
        // nothing.
        if (ComputeEfa() == RunOutcome::Done) SetStatusLines("EFA Computed", "Job done!", "");
    } else if (m_module == 2) {
        if (ComputeCfa() == RunOutcome::Done) SetStatusLines("CFA Computed", "Job done!", "");
    }
}

void CxKalderDlg::OnBnClickedExit()
{
    ClockService& clock = Service<ClockService>();
    // The time text is not zero-padded: 9 h 5 min 3 s becomes 9:5:3. It stays empty when
    // localtime_r cannot convert the clock value.
    const int64_t now = static_cast<int64_t>(clock.Now());
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm local {};
    std::string time;
    if (localtime_r(&t, &local)) time = StringPrintf("%i:%i:%i", local.tm_hour, local.tm_min, local.tm_sec);
    std::string date;
    FormatReportDate(&now, date);

    DialogHost& host = Service<DialogHost>();
    host.SetBusyCursor(true);
    // Only a dialog holding data saves, so exiting without a read keeps the previous LastAnalysis
    // values in the store.
    if (m_dataRead == 1) SaveLastAnalysis(date, time);
    SetStatusLines("Cleaning used memory", "Please be patient ... ", "");
    // The busy cursor covers the whole freeing. EndDialog comes last, once every matrix and data
    // set has been released.
    FreeAllMatrices();
    FreeDatasets(m_numGroups);
    host.SetBusyCursor(false);
    EndDialog(IDOK);
}

void CxKalderDlg::SaveLastAnalysis(const std::string& date, const std::string& time)
{
    // One write of the whole section: another instance that starts or saves
    // meanwhile sees all of this analysis or none of it.
    std::vector<std::pair<std::string, std::string>> values;
    // Both helpers append key/value pairs in the order written; numbers are stored as their
    // decimal text.
    auto text = [&](const char* key, const std::string& value) { values.emplace_back(key, value); };
    auto number = [&](const char* key, int value) { values.emplace_back(key, std::to_string(value)); };
    text("Last data file", m_dataFile);
    text("Last multi-group data file", m_multiGroupDataFile);
    text("Last correlation file", m_covarianceFile);
    text("Last multi-group labels file", m_groupLabelsFile);
    text("Last variable labels file", m_variableLabelsFile);
    text("Last target file", m_targetFile);
    text("Last EFA output file", m_efaOutputFile);
    text("Last CFA output file", m_cfaOutputFile);
    text("Data of last analysis", date);
    text("Time of last analysis", time);
    // For several groups the saved sample size is the sum of the group rows, not m_sampleSize.
    number("Sample size", SampleSizeToRemember());
    number("Number of groups", m_numGroups);
    number("Number of variables", m_numVariables);
    number("Bootstrap", m_bootstrap);
    number("Bootstrap samples", m_bootstrapSamples);
    number("Target rotation", m_hasTarget);
    number("Missing values", m_handleMissingValues);
    number("Missing values code", m_missingValueCode);
    number("Text encoding", m_textEncodingChoice);
    number("Matrix analysed", m_dispersionMatrix);
    number("Variable labels", m_hasVariableLabels);
    number("Group labels", m_hasGroupLabels);
    number("Target", m_hasTarget);
    Service<SettingsStore>().WriteSection(kLastAnalysisSection, values);
}

// ---- progress dialog ----

void CxKalderDlg::OpenProgressDialog()
{
    // Only one progress dialog exists at a time: opening again first closes the current one.
    if (m_progressDialog) CloseProgressDialog();
    m_progressDialogStorage = std::make_unique<CDialogComputing>();
    m_progressDialog = m_progressDialogStorage.get();
    m_progressDialog->Create(this);
    m_progressDialog->ShowWindow(true);
    // The bar runs from 0 to 1000 in steps of one, and ResetProgress restarts the application's
    // counting for this dialog.
    m_progressDialog->SetRange(0, 1000);
    m_progressDialog->SetStep(1);
    AfxGetApp()->ResetProgress();
    m_progressDialog->RedrawWindow();
    // m_computing stays 1 until CloseProgressDialog clears it.
    m_computing = 1;
}

void CxKalderDlg::CloseProgressDialog()
{
    // This also runs when no dialog is open: the progress is reset and the flag cleared all the
    // same. The raw pointer is cleared before the storage is released.
    AfxGetApp()->ResetProgress();
    m_computing = 0;
    if (m_progressDialog) m_progressDialog->DestroyWindow();
    m_progressDialog = nullptr;
    m_progressDialogStorage.reset();
}

void CxKalderDlg::HideProgressDialog()
{
    if (m_progressDialog) m_progressDialog->ShowWindow(false);
}

void CxKalderDlg::ShowProgressStatus(const std::string* line1, const std::string* line2)
{
    // With no progress dialog nothing happens; a null line leaves that status line as it was.
    if (!m_progressDialog) return;
    if (line2) m_progressDialog->m_statusLine2 = *line2;
    if (line1) m_progressDialog->m_statusLine1 = *line1;
    m_progressDialog->UpdateData(FALSE);
    m_progressDialog->RedrawWindow();
}

void CxKalderDlg::ResetProgress() { AfxGetApp()->ResetProgress(); }

// Returns the application's tick counter, the same value ResetMatricesMade sets to zero.
uint64_t CxKalderDlg::MatricesMade() const { return AfxGetApp()->m_progressTicks; }

const std::vector<std::string>& CxKalderDlg::ExternalLabels() const { return AfxGetApp()->m_externalLabels; }

void CxKalderDlg::ResetMatricesMade() { AfxGetApp()->m_progressTicks = 0; }

// The global-scope calls reach the pipeline's free functions of the same name, which take this
// dialog as the run's host.
RunOutcome CxKalderDlg::ComputeEfa() { return ::ComputeEfa(*this); }

RunOutcome CxKalderDlg::ComputeCfa() { return ::ComputeCfa(*this); }

void CxKalderDlg::WriteBanner(ReportStream* report)
{
    // The banner's date and time come from the clock service at the moment of writing.
    WriteReportBanner(m_module, Service<ClockService>().Now(), report);
}
