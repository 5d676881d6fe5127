// The drivers of Compute: one per kind of analysis, each running its stages
// in their fixed order inside the run frame. A stage is a function of the
// run (RunContext: the options, the total data set, the report stream, the
// host and the run's RunResults record); what it hands on to later stages
// goes into RunResults, never into globals. Each marked place below says
// which stages go there and which of them can end the run early.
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

}  // namespace

RunOutcome ComputeEfa(RunHost& host)
{
    KalderOptions& options = host.Options();
    // Before the run's matrix scope opens: the resample matrices that the run
    // fills and later runs reuse.
    MakeResampleMatricesForRun(options);
    RunFrame frame(host, options.m_efaOutputFile);
    if (!frame.Start()) return frame.Outcome();

    // One record carries what each stage hands on to the stages after it.
    RunResults results;
    RunContext run{options, options.m_totalDataset, frame.Report(), host, results};
    const bool hasData = HasDataToAnalyse(options);

    // ---- data stages: banner, selection of the variables, details of the
    // analysis (and the SOLOMON section of a split sample), dispersion matrix and its smoothing, resample matrices, ACV,
    // adequacy. A smoothing report that asks to stop ends the run.
    WriteBanner(options, frame.Report());
    if (hasData) RunSelectionStage(run);
    WriteAnalysisDetailsEfa(FillAnalysisDetails(options, Service<RotationHost>(), false), frame.Report());
    if (hasData) RunSolomonStage(run);
    if (options.m_pureBifactor == 1) frame.AddGeneralFactor();
    ShowComputing(host, "Computing EFA...");
    if (hasData && RunEfaDataStages(run) == StageEnd::SmoothingStop) return frame.EndEarly(EarlyEnd::SmoothingStop);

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

RunOutcome ComputeCfa(RunHost& host)
{
    KalderOptions& options = host.Options();
    MakeResampleMatricesForRun(options);
    RunFrame frame(host, options.m_cfaOutputFile);
    if (!frame.Start()) return frame.Outcome();

    RunResults results;
    RunContext run{options, options.m_totalDataset, frame.Report(), host, results};
    const bool hasData = HasDataToAnalyse(options);

    // ---- start and header: banner, selection of the variables, details of
    // the analysis, the SOLOMON section of a split sample.
    WriteBanner(options, frame.Report());
    if (hasData) RunSelectionStage(run);
    WriteAnalysisDetailsCfa(FillAnalysisDetails(options, Service<RotationHost>(), true), frame.Report());
    if (hasData) RunSolomonStage(run);
    ShowComputing(host, "Computing CFA...");

    // ---- dispersion matrix and its smoothing (a stop asked for by the
    // smoothing report is the one early end of a confirmatory run),
    // resamples, adequacy, estimation, fit, scores, imputation.
    if (hasData && RunCfaStages(run, frame.ReportPath()) == StageEnd::SmoothingStop)
        return frame.EndEarly(EarlyEnd::SmoothingStop);

    WriteReferencesCfa(FillMethodsUsed(options, Service<RotationHost>()), frame.Report());
    // The main window's status is set by the caller.
    return frame.EndNormally(false, results.filesNotWritten);
}
