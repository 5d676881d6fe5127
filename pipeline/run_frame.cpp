/*
 * Frames one Compute run from start to end. Start resets the run's counters, opens the progress
 * dialog and a temporary-matrix scope, refuses a report path that names an input file, then opens
 * the report and the score files. EndNormally, EndEarly and EndWithError write closing lines,
 * close the report, put back the options the run changed, close the scope and show the report in
 * the editor. Closing the scope first nulls every pointer in the options and data sets that points
 * into it (ForgetRunMatrices), then pops the mark. The destructor undoes whatever an unfinished
 * run left open, and ResampleLoopProgress reports percentage and remaining time for resample
 * loops.
 */
#include "pipeline/run_frame.h"

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <unordered_set>

#include "data/group_dataset.h"
#include "data/resampling_sets.h"
#include "matrix/matriz.h"
#include "platform/file_access.h"
#include "platform/progress.h"
#include "platform/services.h"
#include "platform/text_files.h"

namespace fs = std::filesystem;

namespace {

// The name the user sees for "no file" in the external-variable options.
bool NamesNoFile(const std::string& name) { return name.find_first_not_of(' ') == std::string::npos; }

// The matrices of the run's scope (the innermost open one), which die when it
// closes.
std::unordered_set<const Matriz*> MatricesOfInnermostScope()
{
    // The innermost mark's first element holds the registry index where the scope began, so every
    // matrix registered at or after it belongs to the run. With a mark of 40 and 55 registered
    // matrices, entries 40 to 54 are taken.
    std::unordered_set<const Matriz*> run;
    // No open scope gives an empty set, and ForgetRunMatrices then returns at once.
    if (g_matrixMarks.empty()) return run;
    const auto first = static_cast<size_t>(g_matrixMarks.back()->m_elements[0][0]);
    for (size_t i = first; i < g_matrixRegistry.size(); ++i) run.insert(g_matrixRegistry[i]);
    return run;
}

// Nulls a pointer only when it points to a matrix of the run; pointers to matrices made before the
// run's mark are kept.
template <class Pointer>
void Forget(Pointer& pointer, const std::unordered_set<const Matriz*>& run)
{
    if (pointer && run.count(pointer)) pointer = nullptr;
}

void ForgetSmoothing(CSmoothingResult* s, const std::unordered_set<const Matriz*>& run)
{
    if (!s) return;
    Forget(s->m_beforeAfter, run);
    Forget(s->m_smoothedVariables, run);
    Forget(s->m_pcdi, run);
}

// The set is an array whose length is read from its first element's m_count, so a null set is
// skipped before that read.
void ForgetResampleSet(CResample* set, const std::unordered_set<const Matriz*>& run)
{
    if (!set) return;
    for (int i = 0; i < set[0].m_count; ++i) {
        CResample& r = set[i];
        for (Matriz** m : {&r.m_data, &r.m_analysedData, &r.m_stdDevs, &r.m_covariance, &r.m_pearson, &r.m_polychoric,
                           &r.m_thresholds, &r.m_analysedStdDevs, &r.m_dispersion, &r.m_analysedThresholds,
                           &r.m_loadings, &r.m_scoreWeights, &r.m_reproducedMatrix, &r.m_loadingCrossProducts,
                           &r.m_uniqueVariances, &r.m_residualCorrelations, &r.m_rotatedLoadings,
                           &r.m_factorCorrelations, &r.m_irtDiscriminations, &r.m_irtLocations, &r.m_irtIntercepts,
                           &r.m_irtMdisc, &r.m_scores, &r.m_scorePsd, &r.m_scoreReliabilities, &r.m_scoreLower,
                           &r.m_scoreUpper, &r.m_doublets})
            Forget(*m, run);
        Forget(r.m_source, run);
        Forget(r.m_analysedSource, run);
        // The analysed matrix belongs to the run even when it is the
        // candidate itself (every variable selected).
        r.m_dispersion = nullptr;
        ForgetSmoothing(r.m_smoothing, run);
    }
}

// Covers the data set's own matrices, each imputed set, its smoothing record and its three
// resample sets.
void ForgetDataset(CGroupDataset* d, const std::unordered_set<const Matriz*>& run)
{
    if (!d) return;
    for (Matriz** m : {&d->m_data, &d->m_analysedRawData, &d->m_completeData, &d->m_analysedData,
                       &d->m_analysedDataWithMissing, &d->m_userMatrix, &d->m_dispersion, &d->m_residualMatrix,
                       &d->m_residualCorrelations, &d->m_doublets, &d->m_userTargetMatrix, &d->m_target, &d->m_minima,
                       &d->m_maxima, &d->m_missingIndicator, &d->m_analysedMissingIndicator, &d->m_rowMap,
                       &d->m_completeRowMap})
        Forget(*m, run);
    for (CImputedSet& imputed : d->m_imputations) Forget(imputed.m_data, run);
    ForgetSmoothing(d->m_smoothing, run);
    ForgetResampleSet(d->m_bootstrapSet, run);
    ForgetResampleSet(d->m_jackknifeSet, run);
    ForgetResampleSet(d->m_crossValidationSet, run);
}

}  // namespace

void ForgetRunMatrices(KalderOptions& o)
{
    const std::unordered_set<const Matriz*> run = MatricesOfInnermostScope();
    // Nothing was registered in the scope, so no pointer can refer to it.
    if (run.empty()) return;
    for (Matriz** m : {&o.m_variableSelection, &o.m_selectedVariables, &o.m_groupCodes, &o.m_groupSelection,
                       &o.m_rawData, &o.m_scoresWorkMatrix, &o.m_completeCaseData, &o.m_analysisWorkMatrix,
                       &o.m_userCovariance, &o.m_stageWorkMatrices[0], &o.m_stageWorkMatrices[1],
                       &o.m_stageWorkMatrices[2], &o.m_userTarget, &o.m_targetWorkMatrix, &o.m_missingIndicator,
                       &o.m_readWorkMatrix, &o.m_variableMinima, &o.m_variableMaxima, &o.m_polychoricThresholds,
                       &o.m_polychoricTables, &o.m_externalData, &o.m_externalMissing, &o.m_externalReliabilities})
        Forget(*m, run);
    ForgetDataset(o.m_totalDataset, run);
    // The group arrays hold m_numGroups records each and are read only when allocated.
    for (int g = 0; o.m_groupDatasets && g < o.m_numGroups; ++g) ForgetDataset(&o.m_groupDatasets[g], run);
    for (int g = 0; o.m_groupSmoothing && g < o.m_numGroups; ++g) ForgetSmoothing(&o.m_groupSmoothing[g], run);
    ForgetResampleSet(o.m_extraResampleSet, run);
    if (o.m_duramix) {
        Forget(o.m_duramix->m_eigenvalues, run);
        Forget(o.m_duramix->m_eigenvalueProportions, run);
        Forget(o.m_duramix->m_cumulativeProportions, run);
        Forget(o.m_duramix->m_resultMatrices[0], run);
        Forget(o.m_duramix->m_resultMatrices[1], run);
    }
}

namespace {

// An output file that its Open already refused (another user's file in a
// shared sticky folder) is told when the run starts, not only when it ends,
// maybe an hour later: why, and where its text will be kept instead. The
// run goes on; its end tells where the text was kept.
void TellRefusedAtStart(const std::string& what, const std::string& path, const OutputFile& file)
{
    // A refusal of 0 means the file was opened where its name led, so nothing is told.
    if (file.Refusal() == 0) return;
    ShowMessageBox("The " + what + " cannot be written:\n\n" + path + "\n\n" + FileErrorText(file.Refusal()) +
                       ".\n\nThe analysis goes on, and the complete text will be kept " + file.KeptPlace() +
                       " instead; the end of the analysis tells where it was kept.",
                   MessageIcon::Exclamation);
}

}  // namespace

// Relative names are joined to the current folder at the time of the call, and lexically_normal
// removes "." and ".." without looking at the disk: "out/../rep.txt" in /work gives /work/rep.txt.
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
        // Options that are empty or hold only blanks name no file and are skipped.
        if (NamesNoFile(*input)) continue;
        const std::string inputPath = AbsoluteOutputPath(*input);
        if (inputPath == path) return *input;
        // Another name of the same file (a link, a hard link): only files
        // that exist can be compared this way.
        std::error_code error;
        // equivalent fails for a path that does not exist yet, such as a new report name; the
        // error code keeps it from throwing and the failure counts as no match.
        if (fs::equivalent(inputPath, path, error) && !error) return *input;
    }
    return {};
}

// Only references and names are taken here; nothing is opened or reset before Start.
RunFrame::RunFrame(RunHost& host, const std::string& reportName, bool exploratory)
    : m_host(host), m_options(host.Options()), m_name(reportName), m_exploratory(exploratory)
{
}

RunFrame::~RunFrame()
{
    // A run left without an end (a stage that threw) still gives its
    // matrices and the progress dialog back; its report is dropped, and the
    // report of the run before stays as it was.
    m_file.Discard();
    m_report = nullptr;
    CloseRunScope();
    // The progress dialog is closed only when still open, since a run that ended has already
    // closed it.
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

    // The path is fixed once and used by the input-file check, the open and the editor at the end.
    m_path = AbsoluteOutputPath(m_name);
    Service<DialogHost>().SetBusyCursor(true);
    m_host.OpenProgressDialog();
    m_host.ResetMatricesMade();
    // The scope is opened before the checks below, so that ReportFailure has a scope to close;
    // m_scopeOpen makes sure it is popped only once.
    PushMatrixMark();
    m_scopeOpen = true;

    // The check comes before Open, so an input file is never truncated by the report.
    const std::string input = InputFileNamedBy(m_options, m_path);
    if (!input.empty()) {
        ReportFailure("The report file cannot be created:\n\n" + m_path + "\n\nIt is the input file " + input +
                          ", which the report would overwrite. Please choose another name for the report.",
                      "");
        return false;
    }
    // The report is UTF-8 also where it names a file whose name is not.
    m_file.KeepValidUtf8();
    if (!m_file.Open(m_path)) {
        ReportFailure("The report file cannot be created:\n\n" + m_path, m_file.ErrorText());
        return false;
    }
    // m_report stays null until the file is open; EndWithError relies on that.
    m_report = m_file.Stream();
    OpenScoreFiles(m_options, m_exploratory, m_path, &m_scoreFiles);
    TellRefusedAtStart("report file", m_path, m_file);
    TellRefusedAtStart("score file", m_scoreFiles.orion.file.Path(), m_scoreFiles.orion.file.Output());
    TellRefusedAtStart("DIANA score file", m_scoreFiles.diana.file.Path(), m_scoreFiles.diana.file.Output());
    // The clock starts after the files are open, and the closing lines measure from here.
    m_startTime = Service<ClockService>().Now();
    return true;
}

// The run ends before its first stage: nothing but the run's own state to
// undo, no editor to start.
void RunFrame::ReportFailure(const std::string& what, const std::string& reason)
{
    CloseRunScope();
    m_host.CloseProgressDialog();
    Service<DialogHost>().SetBusyCursor(false);
    m_host.SetStatusLines(kReportNotWritten, "", "");
    ShowMessageBox(reason.empty() ? what : what + "\n\n" + reason, MessageIcon::Hand);
    // Failed keeps the caller from showing a done status for a run that wrote no report.
    m_outcome = RunOutcome::Failed;
}

void RunFrame::CloseRunScope()
{
    // The destructor and every end may all call this; only the first call clears and pops.
    if (!m_scopeOpen) return;
    // No record outside the run may keep a matrix of the run.
    ForgetRunMatrices(m_options);
    PopMatrixMark();
    m_scopeOpen = false;
}

// Guarded so that a second call adds nothing: a user's 3 factors become 4 once, and
// RemoveGeneralFactor brings them back to 3.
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

// Puts back the dispersion type saved by Start and takes off an added general factor, so the next
// run starts from the user's own options.
void RunFrame::RestoreOptions()
{
    m_options.m_dispersionMatrix = m_options.m_requestedDispersionMatrix;
    RemoveGeneralFactor();
}

// The error text is kept for TellReportNotWritten; nulling m_report sends a later EndWithError
// down its no-report path.
bool RunFrame::CloseReport()
{
    const bool written = m_file.Close();
    m_report = nullptr;
    m_writeError = m_file.ErrorText();
    return written;
}

RunOutcome RunFrame::EndNormally(bool setStatus, const std::vector<std::string>& filesNotWritten)
{
    RemoveGeneralFactor();
    if (setStatus) m_host.SetStatusLines(kJobDone, "", "");

    // difftime of whole-second clock values: 90 seconds give 1.5 minutes.
    const double minutes = std::difftime(Service<ClockService>().Now(), m_startTime) / 60.0;
    std::fprintf(m_report, "KALDER completed\n\n");
    // Under one minute eight decimals are printed (30 s prints 0.50000000); otherwise two (90 s
    // prints 1.50).
    if (minutes < 1.0)
        std::fprintf(m_report, "Computing time     : %10.8f minutes.\n", minutes);
    else
        std::fprintf(m_report, "Computing time     : %5.2f minutes.\n", minutes);
    // PRIu64 matches the 64-bit unsigned count on every platform.
    std::fprintf(m_report, "Matrices generated : %" PRIu64 " \n\n", m_host.MatricesMade());
    std::fprintf(m_report, "Our last advice: Distrust 5%% of statistics, and 95%% of statisticians.\n\n");
    // The report is closed before the options are restored and before the editor is started on it.
    const bool written = CloseReport();

    RestoreOptions();
    // The smoothing records of the five imputed data sets are freed here,
    // when m_imputationDone, once the imputation stage keeps them.
    CloseRunScope();
    Service<DialogHost>().SetBusyCursor(false);
    Service<DialogHost>().MessageBeep();
    m_host.ResetMatricesMade();
    // The editor is started only for a report written whole.
    if (written) OpenReportInEditor(m_path);

    m_host.HideProgressDialog();
    m_host.ResetMatricesMade();
    m_host.CloseProgressDialog();
    // The user is told after the progress dialog has gone, and score files not written follow, one
    // message box each.
    if (!written) TellReportNotWritten();
    for (const std::string& text : filesNotWritten) ShowMessageBox(text, MessageIcon::Hand);
    m_outcome = written ? RunOutcome::Done : RunOutcome::Failed;
    return m_outcome;
}

RunOutcome RunFrame::EndEarly(EarlyEnd reason)
{
    // A stop asked for by the smoothing report ends as done, with "Job done!"; the other three end
    // as stopped.
    const bool stopped = reason != EarlyEnd::SmoothingStop;
    m_host.SetStatusLines(stopped ? kAnalysisStopped : kJobDone, "", "");
    // The smoothing stop writes no warning; each of the other three writes its own text and a
    // separator.
    const char* warning = reason == EarlyEnd::MlNotConverged     ? kMlWarning
                          : reason == EarlyEnd::MrfaNotConverged ? kMrfaWarning
                          : reason == EarlyEnd::SimplimaxCancelled ? kHaltedWarning
                                                                   : nullptr;
    if (warning) {
        std::fprintf(m_report, "%s", warning);
        WriteSectionSeparator(&m_report);
    }
    RestoreOptions();
    return CloseShortReport(stopped ? RunOutcome::Stopped : RunOutcome::Done, "");
}

RunOutcome RunFrame::CloseShortReport(RunOutcome outcome, const std::string& message)
{
    const double minutes = std::difftime(Service<ClockService>().Now(), m_startTime) / 60.0;
    std::fprintf(m_report, "KALDER completed\n");
    std::fprintf(m_report, "Computing time: %20.8f minutes.\n", minutes);
    const bool written = CloseReport();
    CloseRunScope();

    m_host.CloseProgressDialog();
    Service<DialogHost>().SetBusyCursor(false);
    // A message is shown before the editor opens; a report not written replaces the given outcome
    // with Failed.
    if (written) {
        if (!message.empty()) ShowMessageBox(message, MessageIcon::Hand);
        OpenReportInEditor(m_path);
        m_outcome = outcome;
    } else {
        TellReportNotWritten();
        m_outcome = RunOutcome::Failed;
    }
    return m_outcome;
}

RunOutcome RunFrame::EndWithError(const std::string& cause)
{
    m_host.SetStatusLines(kAnalysisStopped, "", "");
    RestoreOptions();
    // A failure can come in the middle of a line of the report, or after
    // the report was closed.
    if (!m_report) {
        // Without an open report there is nothing to close or show, so only the cause is shown,
        // and the run counts as stopped.
        CloseRunScope();
        m_host.CloseProgressDialog();
        Service<DialogHost>().SetBusyCursor(false);
        ShowMessageBox(cause, MessageIcon::Hand);
        m_outcome = RunOutcome::Stopped;
        return m_outcome;
    }
    // The leading blank lines set the warning apart even when the failure came in the middle of a
    // report line.
    std::fprintf(m_report, "\n\nWARNING: %s\n\n", cause.c_str());
    WriteSectionSeparator(&m_report);
    return CloseShortReport(RunOutcome::Stopped, cause);
}

std::string RunFailureText(const std::exception_ptr& failure)
{
    // The failure is rethrown to tell its kind; bad_alloc is caught before std::exception, of
    // which it is a kind, so that memory gets its own text.
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "The analysis was stopped: the memory of this computer does not suffice for it.";
    } catch (const std::exception& e) {
        return std::string("The analysis was stopped by an unexpected failure: ") + e.what();
    } catch (...) {
        return "The analysis was stopped by an unexpected failure.";
    }
}

void RunFrame::TellReportNotWritten()
{
    m_host.SetStatusLines(kReportNotWritten, "", "");
    // A report written whole that could not take its name is no partial
    // one: the words say where it is kept.
    const char* what = m_file.NotPutInPlace() ? "The report could not be put in place:\n\n"
                                              : "The report could not be written completely:\n\n";
    // The cause from the file's error text is added only when there is one.
    ShowMessageBox(what + m_path +
                       (m_writeError.empty() ? "" : "\n\n" + m_writeError),
                   MessageIcon::Hand);
}

void AnnounceStage(RunHost& host, const std::string& first) { host.ShowProgressStatus(&first, nullptr); }

void AnnounceStage(RunHost& host, const std::string& first, const std::string& second)
{
    host.ShowProgressStatus(&first, &second);
}

double EstimatedRemainingSeconds(int numSamples, int sample, double elapsedSeconds)
{
    // No sample done gives 0, which also keeps the division from being by zero.
    if (sample <= 0) return 0.0;
    // With 100 samples, after sample 20 and 60 seconds: (100 - 20) * 60 / 20 = 240 seconds.
    return (numSamples - sample) * elapsedSeconds / sample;
}

ResampleLoopProgress::ResampleLoopProgress(ProgressStage stage, int numSamples, bool estimateTime)
    : m_stage(stage), m_numSamples(numSamples), m_estimateTime(estimateTime), m_start(Service<ClockService>().Now())
{
}

void ResampleLoopProgress::SampleDone(int sample)
{
    // The percentage is truncated: sample 49 of 200 gives 24; with no samples it stays 0.
    const int percent = m_numSamples > 0 ? static_cast<int>(static_cast<double>(sample) / m_numSamples * 100.0) : 0;
    ProgressPercent(m_stage, percent);
    if (!m_estimateTime) return;
    // The counter reaches 11 on every eleventh call, which alone estimates and resets it, so the
    // clock and text are updated rarely.
    if (++m_sinceEstimate <= 10) return;
    m_sinceEstimate = 0;
    const double elapsed = std::difftime(Service<ClockService>().Now(), m_start);
    ProgressDetail(RemainingTimeText(EstimatedRemainingSeconds(m_numSamples, sample, elapsed)));
}

// A single blank replaces the remaining-time text, clearing the second status line.
void ResampleLoopProgress::Finish() { ProgressDetail(" "); }
