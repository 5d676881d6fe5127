#include "pipeline/run_frame.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/dialog_computing.h"
#include "data/group_dataset.h"
#include "matrix/matriz.h"
#include "matrix/progress.h"
#include "platform/services.h"
#include "platform/text_files.h"

namespace fs = std::filesystem;

namespace {

// The name the user sees for "no file" in the external-variable options.
bool NamesNoFile(const std::string& name) { return name.find_first_not_of(' ') == std::string::npos; }

std::string ErrorText(int error) { return error != 0 ? std::string(std::strerror(error)) : std::string(); }

}  // namespace

std::string AbsoluteOutputPath(const std::string& name)
{
    fs::path path(name);
    if (path.is_relative()) path = fs::path(Service<FolderService>().CurrentFolder()) / path;
    return path.lexically_normal().string();
}

std::string InputFileNamedBy(const CxKalderDlg& dialog, const std::string& path)
{
    const std::string* inputs[] = {
        &dialog.m_dataFile,          &dialog.m_multiGroupDataFile, &dialog.m_covarianceFile,
        &dialog.m_groupLabelsFile,   &dialog.m_variableLabelsFile, &dialog.m_targetFile,
        &dialog.m_externalDataFile,  &dialog.m_externalLabelsFile, &dialog.m_externalReliabilitiesFile,
    };
    for (const std::string* input : inputs) {
        if (NamesNoFile(*input)) continue;
        const std::string inputPath = AbsoluteOutputPath(*input);
        if (inputPath == path) return *input;
        // Another name of the same file (a link, a hard link): only files
        // that exist can be compared this way.
        std::error_code error;
        if (fs::equivalent(inputPath, path, error) && !error) return *input;
    }
    return {};
}

RunFrame::RunFrame(CxKalderDlg& dialog, const std::string& reportName) : m_dialog(dialog), m_name(reportName) {}

RunFrame::~RunFrame()
{
    // A run left without an end (a driver that returned early) still gives
    // its stream, its matrices and the progress dialog back.
    if (m_report) std::fclose(m_report);
    m_report = nullptr;
    if (m_scopeOpen) PopMatrixMark();
    m_scopeOpen = false;
    if (m_dialog.m_progressDialog) m_dialog.CloseProgressDialog();
}

bool RunFrame::Start()
{
    CxKalderApp* app = AfxGetApp();
    m_dialog.m_imputationDone = 0;
    app->m_progressTicks = 0;
    app->ResetProgress();
    m_dialog.m_notPositiveDefinite = 0;
    m_dialog.m_eapScoresReady = 0;
    if (m_dialog.m_groupSmoothing)
        for (int g = 0; g < m_dialog.m_numGroups; ++g) m_dialog.m_groupSmoothing[g].m_sweetInfo = -1;
    // The type the user asked for: a stage may analyse another one for the
    // run, and every end of the run puts this one back.
    m_dialog.m_requestedDispersionMatrix = m_dialog.m_dispersionMatrix;

    m_path = AbsoluteOutputPath(m_name);
    Service<DialogHost>().SetBusyCursor(true);
    m_dialog.OpenProgressDialog();
    app->m_progressTicks = 0;
    PushMatrixMark();
    m_scopeOpen = true;

    const std::string input = InputFileNamedBy(m_dialog, m_path);
    if (!input.empty()) {
        ReportFailure("The report file cannot be created:\n\n" + m_path + "\n\nIt is the input file " + input +
                          ", which the report would overwrite. Please choose another name for the report.",
                      0);
        return false;
    }
    errno = 0;
    m_report = std::fopen(m_path.c_str(), "w");
    if (!m_report) {
        ReportFailure("The report file cannot be created:\n\n" + m_path, errno);
        return false;
    }
    m_startTime = Service<ClockService>().Now();
    return true;
}

// The run ends before its first stage: nothing but the run's own state to
// undo, no editor to start.
void RunFrame::ReportFailure(const std::string& what, int error)
{
    if (m_scopeOpen) PopMatrixMark();
    m_scopeOpen = false;
    m_dialog.CloseProgressDialog();
    Service<DialogHost>().SetBusyCursor(false);
    m_dialog.SetStatusLines(kReportNotWritten, "", "");
    const std::string reason = ErrorText(error);
    ShowMessageBox(reason.empty() ? what : what + "\n\n" + reason, MessageIcon::Hand);
    m_outcome = RunOutcome::Failed;
}

void RunFrame::AddGeneralFactor()
{
    if (m_generalFactorAdded) return;
    m_dialog.m_numFactors += 1;
    m_generalFactorAdded = true;
}

void RunFrame::RemoveGeneralFactor()
{
    if (!m_generalFactorAdded) return;
    m_dialog.m_numFactors -= 1;
    m_generalFactorAdded = false;
}

void RunFrame::RestoreOptions()
{
    m_dialog.m_dispersionMatrix = m_dialog.m_requestedDispersionMatrix;
    RemoveGeneralFactor();
}

bool RunFrame::CloseReport()
{
    const bool streamOk = std::ferror(m_report) == 0;
    errno = 0;
    const bool closed = std::fclose(m_report) == 0;
    const int error = errno;
    m_report = nullptr;
    if (streamOk && closed) return true;
    m_writeError = error;
    return false;
}

RunOutcome RunFrame::EndNormally(bool setStatus)
{
    CxKalderApp* app = AfxGetApp();
    RemoveGeneralFactor();
    if (setStatus) m_dialog.SetStatusLines(kJobDone, "", "");

    const double minutes = std::difftime(Service<ClockService>().Now(), m_startTime) / 60.0;
    std::fprintf(m_report, "KALDER completed\n\n");
    if (minutes < 1.0)
        std::fprintf(m_report, "Computing time     : %10.8f minutes.\n", minutes);
    else
        std::fprintf(m_report, "Computing time     : %5.2f minutes.\n", minutes);
    std::fprintf(m_report, "Matrices generated : %" PRIu64 " \n\n", app->m_progressTicks);
    std::fprintf(m_report, "Our last advice: Distrust 5%% of statistics, and 95%% of statisticians.\n\n");
    const bool written = CloseReport();

    RestoreOptions();
    // The smoothing records of the five imputed data sets are freed here,
    // when m_imputationDone, once the imputation stage keeps them.
    PopMatrixMark();
    m_scopeOpen = false;
    Service<DialogHost>().SetBusyCursor(false);
    Service<DialogHost>().MessageBeep();
    app->m_progressTicks = 0;
    if (written) OpenReportInEditor(m_path);

    if (m_dialog.m_progressDialog) m_dialog.m_progressDialog->ShowWindow(false);
    app->m_progressTicks = 0;
    m_dialog.CloseProgressDialog();
    if (!written) TellReportNotWritten();
    m_outcome = written ? RunOutcome::Done : RunOutcome::Failed;
    return m_outcome;
}

RunOutcome RunFrame::EndEarly(EarlyEnd reason)
{
    const bool stopped = reason != EarlyEnd::SmoothingStop;
    m_dialog.SetStatusLines(stopped ? kAnalysisStopped : kJobDone, "", "");
    const char* warning = reason == EarlyEnd::MlNotConverged     ? kMlWarning
                          : reason == EarlyEnd::MrfaNotConverged ? kMrfaWarning
                          : reason == EarlyEnd::SimplimaxCancelled ? kHaltedWarning
                                                                   : nullptr;
    if (warning) {
        std::fprintf(m_report, "%s", warning);
        WriteSectionSeparator(&m_report);
    }
    RestoreOptions();

    const double minutes = std::difftime(Service<ClockService>().Now(), m_startTime) / 60.0;
    std::fprintf(m_report, "KALDER completed\n");
    std::fprintf(m_report, "Computing time: %20.8f minutes.\n", minutes);
    const bool written = CloseReport();
    PopMatrixMark();
    m_scopeOpen = false;

    m_dialog.CloseProgressDialog();
    Service<DialogHost>().SetBusyCursor(false);
    if (written) {
        OpenReportInEditor(m_path);
        m_outcome = stopped ? RunOutcome::Stopped : RunOutcome::Done;
    } else {
        TellReportNotWritten();
        m_outcome = RunOutcome::Failed;
    }
    return m_outcome;
}

void RunFrame::TellReportNotWritten()
{
    m_dialog.SetStatusLines(kReportNotWritten, "", "");
    const std::string reason = ErrorText(m_writeError);
    ShowMessageBox("The report could not be written completely:\n\n" + m_path + (reason.empty() ? "" : "\n\n" + reason),
                   MessageIcon::Hand);
}

void AnnounceStage(CxKalderDlg& dialog, const std::string& first)
{
    CDialogComputing* progress = dialog.m_progressDialog;
    if (!progress) return;
    progress->m_statusLine1 = first;
    progress->UpdateData(FALSE);
    progress->RedrawWindow();
}

void AnnounceStage(CxKalderDlg& dialog, const std::string& first, const std::string& second)
{
    CDialogComputing* progress = dialog.m_progressDialog;
    if (!progress) return;
    progress->m_statusLine2 = second;
    AnnounceStage(dialog, first);
}

double EstimatedRemainingSeconds(int numSamples, int sample, double elapsedSeconds)
{
    if (sample <= 0) return 0.0;
    return (numSamples - sample) * elapsedSeconds / sample;
}

ResampleLoopProgress::ResampleLoopProgress(ShowPercent show, int numSamples, bool estimateTime)
    : m_show(show), m_numSamples(numSamples), m_estimateTime(estimateTime), m_start(Service<ClockService>().Now())
{
}

void ResampleLoopProgress::SampleDone(int sample)
{
    CxKalderApp* app = AfxGetApp();
    const int percent = m_numSamples > 0 ? static_cast<int>(static_cast<double>(sample) / m_numSamples * 100.0) : 0;
    (app->*m_show)(percent);
    if (!m_estimateTime) return;
    if (++m_sinceEstimate <= 10) return;
    m_sinceEstimate = 0;
    const double elapsed = std::difftime(Service<ClockService>().Now(), m_start);
    app->ShowProgressDetail(RemainingTimeText(EstimatedRemainingSeconds(m_numSamples, sample, elapsed)));
}

void ResampleLoopProgress::Finish() { AfxGetApp()->ShowProgressDetail(" "); }
