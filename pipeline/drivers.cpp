// The drivers of Compute: one per kind of analysis, each running its stages
// in their fixed order inside the run frame. A stage is a function of the
// run (RunContext: the options, the total data set, the report stream, the
// host and the run's RunResults record); what it hands on to later stages
// goes into RunResults, never into globals. Each marked place below says
// which stages go there and which of them can end the run early.
#include <functional>
#include <string>

#include "data/options.h"
#include "data/rotation_settings.h"
#include "pipeline/cfa_driver.h"
#include "pipeline/efa_closing_stages.h"
#include "pipeline/efa_data_stages.h"
#include "pipeline/efa_extraction_stages.h"
#include "pipeline/efa_rotation_stages.h"
#include "pipeline/efa_study_stages.h"
#include "pipeline/report_details.h"
#include "pipeline/run_frame.h"
#include "pipeline/run_results.h"
#include "platform/services.h"
#include "report/banner.h"

namespace {

// The main window's first two status lines while the stages run.
void ShowComputing(RunHost& host, const std::string& text)
{
    const std::string third = host.Options().m_statusLine3;
    host.SetStatusLines(text, " ", third);
}

void WriteBanner(const KalderOptions& options, ReportStream* report)
{
    WriteReportBanner(options.m_module, Service<ClockService>().Now(), report);
}

// Runs `work`; the cause of its failure as EndWithError takes it, or the
// empty text.
std::string FailureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        return RunFailureText(std::current_exception());
    }
    return {};
}

// What must hold before a run's frame opens, in this order: the run's
// refusal of what it was given, then the resample matrices that it fills
// and later runs reuse (made before the run's matrix scope opens, and only
// for a run that is not refused: a refused polychoric run would make them
// for its codes). The cause that stops the run, or the empty text.
std::string PrepareRun(KalderOptions& options, bool exploratory)
{
    std::string stop = HasDataToAnalyse(options) ? RunRefusal(options, exploratory) : std::string();
    if (stop.empty()) stop = FailureOf([&options] { MakeResampleMatricesForRun(options); });
    return stop;
}

// The details as configured, and whether the selection stage rescaled the
// user's matrix to correlations.
AnalysisDetails DetailsOf(const KalderOptions& options, const RunResults& results, bool confirmatory)
{
    AnalysisDetails details = FillAnalysisDetails(options, Service<RotationHost>(), confirmatory);
    details.userMatrixRescaled = results.userMatrixRescaled;
    return details;
}

RunOutcome EfaStages(RunFrame& frame, RunHost& host)
{
    KalderOptions& options = host.Options();
    // One record carries what each stage hands on to the stages after it.
    RunResults results;
    RunContext run{options, options.m_totalDataset, frame.Report(), host, results, frame.ScoreFiles()};
    const bool hasData = HasDataToAnalyse(options);

    // ---- data stages: selection of the variables, details of the
    // analysis (and the SOLOMON section of a split sample), dispersion matrix and its smoothing, resample matrices, ACV,
    // adequacy. A smoothing report that asks to stop ends the run, and so
    // does a dispersion matrix that holds a value that is not a number, as
    // a run that could not go on.
    if (hasData) RunSelectionStage(run);
    WriteAnalysisDetailsEfa(DetailsOf(options, results, false), frame.Report());
    if (hasData) RunSolomonStage(run);
    if (options.m_pureBifactor == 1) frame.AddGeneralFactor();
    ShowComputing(host, "Computing EFA...");
    const StageEnd data = hasData ? RunEfaDataStages(run) : StageEnd::Continue;
    if (data == StageEnd::SmoothingStop) return frame.EndEarly(EarlyEnd::SmoothingStop);
    if (data == StageEnd::DispersionNotFinite) return frame.EndWithError(results.stopCause);

    // ---- dimensionality, extraction and fit stages. An ML or MRFA
    // extraction of the sample that does not converge ends the run early; a
    // run without factors (or without a solution) goes on with its closing
    // stages.
    const StageEnd extraction = hasData ? RunEfaExtractionStages(run) : StageEnd::NoSolution;
    if (extraction == StageEnd::MlNotConverged) return frame.EndEarly(EarlyEnd::MlNotConverged);
    if (extraction == StageEnd::MrfaNotConverged) return frame.EndEarly(EarlyEnd::MrfaNotConverged);

    // ---- rotation and solution stages. A Simplimax dialog cancelled during
    // the rotation of the sample solution ends the run with
    // EarlyEnd::SimplimaxCancelled.
    if (extraction == StageEnd::Continue && RunEfaRotationStages(run) == StageEnd::SimplimaxCancelled)
        return frame.EndEarly(EarlyEnd::SimplimaxCancelled);

    // ---- studies, imputation, DIANA, validity, scores and person fit. A
    // run without factors (or without a solution) joins them at the DIANA
    // score file. None of them ends the run.
    const bool withSolution = extraction == StageEnd::Continue;
    ImputedSets imputed;
    bool imputedRun = false;
    if (withSolution) {
        RunEfaStudyStages(run);
        imputedRun = RunEfaImputationAndDianaStages(run, imputed);
        RunEfaValidityStage(run, imputedRun ? &imputed : nullptr);
    }
    if (hasData) RunEfaScoreStages(run, withSolution, imputedRun ? &imputed : nullptr);

    frame.RemoveGeneralFactor();
    WriteReferencesEfa(FillMethodsUsed(options, Service<RotationHost>()), frame.Report());
    return frame.EndNormally(true, results.filesNotWritten);
}

RunOutcome CfaStages(RunFrame& frame, RunHost& host)
{
    KalderOptions& options = host.Options();
    RunResults results;
    RunContext run{options, options.m_totalDataset, frame.Report(), host, results, frame.ScoreFiles()};
    const bool hasData = HasDataToAnalyse(options);

    // ---- header: selection of the variables, details of the analysis, the
    // SOLOMON section of a split sample.
    if (hasData) RunSelectionStage(run);
    WriteAnalysisDetailsCfa(DetailsOf(options, results, true), frame.Report());
    if (hasData) RunSolomonStage(run);
    ShowComputing(host, "Computing CFA...");

    // ---- dispersion matrix and its smoothing, resamples, adequacy,
    // estimation, fit, scores, imputation. A stop asked for by the smoothing
    // report ends the run early; a dispersion matrix that holds a value that
    // is not a number ends it as a run that could not go on.
    const StageEnd stages = hasData ? RunCfaStages(run) : StageEnd::Continue;
    if (stages == StageEnd::SmoothingStop) return frame.EndEarly(EarlyEnd::SmoothingStop);
    if (stages == StageEnd::DispersionNotFinite) return frame.EndWithError(results.stopCause);

    WriteReferencesCfa(FillMethodsUsed(options, Service<RotationHost>()), frame.Report());
    // The main window's status is set by the caller.
    return frame.EndNormally(false, results.filesNotWritten);
}

// A run's frame around its stages: the banner opens the report, a run that
// cannot go on (refused, or a stage that failed: memory that could not be
// had, a failure of the library) ends with its cause, never with an
// exception out of Compute.
RunOutcome RunInFrame(RunHost& host, const std::string& reportName, bool exploratory,
                      RunOutcome (*stages)(RunFrame&, RunHost&))
{
    KalderOptions& options = host.Options();
    const std::string stop = PrepareRun(options, exploratory);
    RunFrame frame(host, reportName, exploratory);
    if (!frame.Start()) return frame.Outcome();
    try {
        WriteBanner(options, frame.Report());
        if (!stop.empty()) return frame.EndWithError(stop);
        return stages(frame, host);
    } catch (...) {
        return frame.EndWithError(RunFailureText(std::current_exception()));
    }
}

}  // namespace

RunOutcome ComputeEfa(RunHost& host)
{
    return RunInFrame(host, host.Options().m_efaOutputFile, true, EfaStages);
}

RunOutcome ComputeCfa(RunHost& host)
{
    return RunInFrame(host, host.Options().m_cfaOutputFile, false, CfaStages);
}
