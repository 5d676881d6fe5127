// The frame of every Compute run: it resets the run state, opens the progress
// dialog, the run's temporary-matrix scope, the report and the score files,
// announces the stages, shows progress and the remaining time of the long
// resample loops, and ends the run, normally or early, by closing the report,
// restoring the options it changed for itself, releasing the run's matrices
// and showing the report in the desktop's text editor.
//
// The report is created at an absolute path (a relative name resolves
// against the current folder when Compute is pressed) and never over one of
// the user's input files. It is written to a temporary beside that path and
// takes its name when the run ends (platform/output_file.h): a report of the
// same name being read, or written by a run in another window, is replaced
// whole or not at all, and a run that does not end (a stage that threw, a
// killed program) leaves the old report as it was. A report that cannot be
// created or written is named in a message box with the cause, the editor is
// not started and the run's outcome says so, so that the main window does
// not claim the job was done.
//
// The score files are opened in the same way when the run starts, long
// before their scores exist, so that each goes into the folder its name led
// to then (platform/output_file.h); one that cannot be opened is told, as
// one that cannot be written, where its scores would have been written.
// A report or score file that is refused as it is opened, but whose text is
// kept under a name of the user's own (another user's file in a shared
// sticky folder), is told at once, with why and where the text will be
// kept, and the run goes on; its end says where the text was kept, as it
// says for a file refused later.
#pragma once

#include <cstdint>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "pipeline/run_host.h"
#include "pipeline/score_file_check.h"
#include "platform/output_file.h"
#include "platform/progress.h"
#include "report/report_stream.h"

// The four ways a run can end before its last stage.
enum class EarlyEnd {
    SmoothingStop,       // the smoothing report asked to stop
    MlNotConverged,      // ML extraction of the sample failed
    MrfaNotConverged,    // MRFA extraction of the sample failed
    SimplimaxCancelled,  // the user cancelled the Simplimax dialog
};

// Texts of the run frame.
inline constexpr const char* kJobDone = "Job done!";
inline constexpr const char* kAnalysisStopped = "Analysis stopped!";
inline constexpr const char* kReportNotWritten = "Report not written!";
inline constexpr const char* kMlWarning =
    "WARNING: ML extraction method could not converge. Please try ULS, MRFA or PCA.\n\n";
inline constexpr const char* kMrfaWarning =
    "WARNING: MRFA extraction method could not converge. Please try ULS or PCA.\n\n";
inline constexpr const char* kHaltedWarning = "WARNING: Analisys was halted by the user.\n\n";

// The absolute form of a file name: a relative name is taken in the current
// folder; "." and ".." parts are resolved lexically.
std::string AbsoluteOutputPath(const std::string& name);

// The input file of the data read that `path` (absolute) names, or the empty
// text when it names none of them. Two names of one file (a link, "..")
// count as the same file.
std::string InputFileNamedBy(const KalderOptions& options, const std::string& path);

class RunFrame {
public:
    // `reportName` is the option that names the report (m_efaOutputFile or
    // m_cfaOutputFile); an exploratory run may write the DIANA score file
    // too.
    RunFrame(RunHost& host, const std::string& reportName, bool exploratory);
    ~RunFrame();
    RunFrame(const RunFrame&) = delete;
    RunFrame& operator=(const RunFrame&) = delete;

    // Starts the run: opens the report, then the score files, and warns of
    // those refused at once whose text is kept elsewhere. False when the
    // report cannot be created: the run has then ended (progress dialog
    // closed, run scope closed, the user told where and why) and Outcome()
    // is Failed.
    bool Start();

    // The report stream for the section writers.
    ReportStream* Report() { return &m_report; }
    // The score files for the stages that write them.
    RunScoreFiles* ScoreFiles() { return &m_scoreFiles; }
    const std::string& ReportPath() const { return m_path; }
    RunOutcome Outcome() const { return m_outcome; }
    std::time_t StartTime() const { return m_startTime; }

    // The data stage of a pure bifactor model adds the general factor to the
    // number of factors; every end of the run takes it off again, once.
    void AddGeneralFactor();
    void RemoveGeneralFactor();

    // Normal end after the last stage. The exploratory driver sets the main
    // window's status to "Job done!" here (setStatus); the confirmatory
    // driver leaves its status to the caller. Each text of filesNotWritten
    // (score files the run could not write) is shown in a message box.
    RunOutcome EndNormally(bool setStatus, const std::vector<std::string>& filesNotWritten = {});
    // Short end of a run stopped early; writes the reason into the report.
    RunOutcome EndEarly(EarlyEnd reason);
    // End of a run that cannot go on: the cause (whole sentences) as a
    // WARNING of the report and in a message box, and "Analysis stopped!"
    // as the status. Serves a
    // run refused before its stages and one whose stage failed
    // (RunFailureText); the report, however far it got, is closed as after
    // an early end.
    RunOutcome EndWithError(const std::string& cause);

private:
    // The closing lines of a run that ended before its last stage, then the
    // report closed and shown; `message` (when not empty) in a message box
    // before the editor opens. `outcome` when the report was written whole.
    RunOutcome CloseShortReport(RunOutcome outcome, const std::string& message);
    // Closes the report; false (and the user told) when it was not written
    // completely.
    bool CloseReport();
    void RestoreOptions();
    // Closes the run's matrix scope after clearing every pointer to its
    // matrices that the options and data sets hold.
    void CloseRunScope();
    void ReportFailure(const std::string& what, const std::string& reason);
    void TellReportNotWritten();

    RunHost& m_host;
    KalderOptions& m_options;
    std::string m_name;
    bool m_exploratory;
    std::string m_path;
    OutputFile m_file;
    // Those not written by the end of the run are dropped with the frame.
    RunScoreFiles m_scoreFiles;
    ReportStream m_report = nullptr;  // m_file's stream while it is open
    std::time_t m_startTime = 0;
    bool m_scopeOpen = false;
    bool m_generalFactorAdded = false;
    std::string m_writeError;
    RunOutcome m_outcome = RunOutcome::Failed;
};

// Clears every pointer of the options, the data sets, their resamples and
// smoothing records to a matrix of the innermost open matrix scope (the
// run's), which is about to close.
void ForgetRunMatrices(KalderOptions& options);

// Stage announcement: the progress dialog's first status text (and, when
// given, its second) shown at once.
void AnnounceStage(RunHost& host, const std::string& first);
void AnnounceStage(RunHost& host, const std::string& first, const std::string& second);

// Progress of a loop over resamples: the percentage of the samples done
// before the current one (0 to 99) and, when estimateTime, every eleventh
// sample the estimated remaining time in the second status text.
class ResampleLoopProgress {
public:
    ResampleLoopProgress(ProgressStage stage, int numSamples, bool estimateTime = true);
    // After the work of sample `sample` (0-based).
    void SampleDone(int sample);
    // After the last sample: clears the second status text.
    void Finish();

private:
    ProgressStage m_stage;
    int m_numSamples;
    bool m_estimateTime;
    std::time_t m_start;
    int m_sinceEstimate = 0;
};

// The remaining time of a loop of n samples after sample b (0-based),
// e whole seconds after its start: (n - b) * e / b.
double EstimatedRemainingSeconds(int numSamples, int sample, double elapsedSeconds);

// The cause of a failure that ended a run's stages, as EndWithError takes
// it: memory that could not be had, or the failure's own text.
std::string RunFailureText(const std::exception_ptr& failure);

// The drivers of Compute: one per kind of analysis, each running its stages
// in their fixed order inside the run frame.
RunOutcome ComputeEfa(RunHost& host);
RunOutcome ComputeCfa(RunHost& host);
