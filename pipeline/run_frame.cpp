#include "pipeline/run_frame.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "data/group_dataset.h"
#include "matrix/matriz.h"
#include "platform/progress.h"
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

std::string InputFileNamedBy(const KalderOptions& options, const std::string& path)
{
    const std::string* inputs[] = {
        &options.m_dataFile,          &options.m_multiGroupDataFile, &options.m_covarianceFile,
        &options.m_groupLabelsFile,   &options.m_variableLabelsFile, &options.m_targetFile,
        &options.m_externalDataFile,  &options.m_externalLabelsFile, &options.m_externalReliabilitiesFile,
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

RunFrame::RunFrame(RunHost& host, const std::string& reportName)
    : m_host(host), m_options(host.Options()), m_name(reportName)
{
}

RunFrame::~RunFrame()
{
    // A run left without an end (a driver that returned early) still gives
    // its stream, its matrices and the progress dialog back.
    if (m_report) std::fclose(m_report);
    m_report = nullptr;
    if (m_scopeOpen) PopMatrixMark();
    m_scopeOpen = false;
    if (m_host.ProgressDialogOpen()) m_host.CloseProgressDialog();
}

bool RunFrame::Start()
{
    m_options.m_imputationDone = 0;
    m_host.ResetMatricesMade();
    m_host.ResetProgress();
    m_options.m_notPositiveDefinite = 0;
    m_options.m_eapScoresReady = 0;
    if (m_options.m_groupSmoothing)
        for (int g = 0; g < m_options.m_numGroups; ++g) m_options.m_groupSmoothing[g].m_sweetInfo = -1;
    // The type the user asked for: a stage may analyse another one for the
    // run, and every end of the run puts this one back.
    m_options.m_requestedDispersionMatrix = m_options.m_dispersionMatrix;

    m_path = AbsoluteOutputPath(m_name);
    Service<DialogHost>().SetBusyCursor(true);
    m_host.OpenProgressDialog();
    m_host.ResetMatricesMade();
    PushMatrixMark();
    m_scopeOpen = true;

    const std::string input = InputFileNamedBy(m_options, m_path);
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
    m_host.CloseProgressDialog();
    Service<DialogHost>().SetBusyCursor(false);
    m_host.SetStatusLines(kReportNotWritten, "", "");
    const std::string reason = ErrorText(error);
    ShowMessageBox(reason.empty() ? what : what + "\n\n" + reason, MessageIcon::Hand);
    m_outcome = RunOutcome::Failed;
}

void RunFrame::AddGeneralFactor()
{
    if (m_generalFactorAdded) return;
    m_options.m_numFactors += 1;
    m_generalFactorAdded = true;
}

void RunFrame::RemoveGeneralFactor()
{
    if (!m_generalFactorAdded) return;
    m_options.m_numFactors -= 1;
    m_generalFactorAdded = false;
}

void RunFrame::RestoreOptions()
{
    m_options.m_dispersionMatrix = m_options.m_requestedDispersionMatrix;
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
    RemoveGeneralFactor();
    if (setStatus) m_host.SetStatusLines(kJobDone, "", "");

    const double minutes = std::difftime(Service<ClockService>().Now(), m_startTime) / 60.0;
    std::fprintf(m_report, "KALDER completed\n\n");
    if (minutes < 1.0)
        std::fprintf(m_report, "Computing time     : %10.8f minutes.\n", minutes);
    else
        std::fprintf(m_report, "Computing time     : %5.2f minutes.\n", minutes);
    std::fprintf(m_report, "Matrices generated : %" PRIu64 " \n\n", m_host.MatricesMade());
    std::fprintf(m_report, "Our last advice: Distrust 5%% of statistics, and 95%% of statisticians.\n\n");
    const bool written = CloseReport();

    RestoreOptions();
    // The smoothing records of the five imputed data sets are freed here,
    // when m_imputationDone, once the imputation stage keeps them.
    PopMatrixMark();
    m_scopeOpen = false;
    Service<DialogHost>().SetBusyCursor(false);
    Service<DialogHost>().MessageBeep();
    m_host.ResetMatricesMade();
    if (written) OpenReportInEditor(m_path);

    m_host.HideProgressDialog();
    m_host.ResetMatricesMade();
    m_host.CloseProgressDialog();
    if (!written) TellReportNotWritten();
    m_outcome = written ? RunOutcome::Done : RunOutcome::Failed;
    return m_outcome;
}

RunOutcome RunFrame::EndEarly(EarlyEnd reason)
{
    const bool stopped = reason != EarlyEnd::SmoothingStop;
    m_host.SetStatusLines(stopped ? kAnalysisStopped : kJobDone, "", "");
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

    m_host.CloseProgressDialog();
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
    m_host.SetStatusLines(kReportNotWritten, "", "");
    const std::string reason = ErrorText(m_writeError);
    ShowMessageBox("The report could not be written completely:\n\n" + m_path + (reason.empty() ? "" : "\n\n" + reason),
                   MessageIcon::Hand);
}

void AnnounceStage(RunHost& host, const std::string& first) { host.ShowProgressStatus(&first, nullptr); }

void AnnounceStage(RunHost& host, const std::string& first, const std::string& second)
{
    host.ShowProgressStatus(&first, &second);
}

double EstimatedRemainingSeconds(int numSamples, int sample, double elapsedSeconds)
{
    if (sample <= 0) return 0.0;
    return (numSamples - sample) * elapsedSeconds / sample;
}

ResampleLoopProgress::ResampleLoopProgress(ProgressStage stage, int numSamples, bool estimateTime)
    : m_stage(stage), m_numSamples(numSamples), m_estimateTime(estimateTime), m_start(Service<ClockService>().Now())
{
}

void ResampleLoopProgress::SampleDone(int sample)
{
    const int percent = m_numSamples > 0 ? static_cast<int>(static_cast<double>(sample) / m_numSamples * 100.0) : 0;
    ProgressPercent(m_stage, percent);
    if (!m_estimateTime) return;
    if (++m_sinceEstimate <= 10) return;
    m_sinceEstimate = 0;
    const double elapsed = std::difftime(Service<ClockService>().Now(), m_start);
    ProgressDetail(RemainingTimeText(EstimatedRemainingSeconds(m_numSamples, sample, elapsed)));
}

void ResampleLoopProgress::Finish() { ProgressDetail(" "); }
