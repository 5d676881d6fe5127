// The drivers of Compute: one per kind of analysis, each running its stages
// in their fixed order inside the run frame. The stages are built stage by
// stage; each marked place below says which stages go there and which of
// them can end the run early.
#include "data/rotation_settings.h"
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
    RunFrame frame(host, options.m_efaOutputFile);
    if (!frame.Start()) return frame.Outcome();

    // ---- data stages: banner, details of the analysis, selection of the
    // variables, dispersion matrix and its smoothing, resample matrices,
    // adequacy. A smoothing report that asks to stop ends the run with
    // frame.EndEarly(EarlyEnd::SmoothingStop).
    WriteBanner(options, frame.Report());
    WriteAnalysisDetailsEfa(FillAnalysisDetails(options, Service<RotationHost>(), false), frame.Report());
    if (options.m_pureBifactor == 1) frame.AddGeneralFactor();
    ShowComputing(host, "Computing EFA...");

    // ---- dimensionality, extraction and fit stages. An ML or MRFA
    // extraction of the sample that does not converge ends the run with
    // EarlyEnd::MlNotConverged or EarlyEnd::MrfaNotConverged.

    // ---- rotation and solution stages. A Simplimax dialog cancelled during
    // the rotation of the sample solution ends the run with
    // EarlyEnd::SimplimaxCancelled.

    // ---- studies, scores, imputation and person-fit stages.

    frame.RemoveGeneralFactor();
    WriteReferencesEfa(FillMethodsUsed(options, Service<RotationHost>()), frame.Report());
    return frame.EndNormally(true);
}

RunOutcome ComputeCfa(RunHost& host)
{
    KalderOptions& options = host.Options();
    RunFrame frame(host, options.m_cfaOutputFile);
    if (!frame.Start()) return frame.Outcome();

    // ---- start and header: banner, selection of the variables, details of
    // the analysis, Solomon split.
    WriteBanner(options, frame.Report());
    WriteAnalysisDetailsCfa(FillAnalysisDetails(options, Service<RotationHost>(), true), frame.Report());
    ShowComputing(host, "Computing CFA...");

    // ---- dispersion matrix and its smoothing (a stop asked for by the
    // smoothing report is the one early end of a confirmatory run:
    // frame.EndEarly(EarlyEnd::SmoothingStop)), resamples, adequacy,
    // estimation, fit, scores, imputation.

    WriteReferencesCfa(FillMethodsUsed(options, Service<RotationHost>()), frame.Report());
    // The main window's status is set by the caller.
    return frame.EndNormally(false);
}
