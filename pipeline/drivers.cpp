// The drivers of Compute: one per kind of analysis, each running its stages
// in their fixed order inside the run frame. The stages are built stage by
// stage; each marked place below says which stages go there and which of
// them can end the run early.
#include "app/kalder_dlg.h"
#include "pipeline/report_details.h"
#include "pipeline/run_frame.h"
#include "platform/services.h"
#include "report/banner.h"

void CxKalderDlg::WriteBanner(ReportStream* report) { WriteReportBanner(m_module, Service<ClockService>().Now(), report); }

namespace {

// The main window's first two status lines while the stages run.
void ShowComputing(CxKalderDlg& dialog, const std::string& text)
{
    const std::string third = dialog.m_statusLine3;
    dialog.SetStatusLines(text, " ", third);
}

}  // namespace

RunOutcome CxKalderDlg::ComputeEfa()
{
    RunFrame frame(*this, m_efaOutputFile);
    if (!frame.Start()) return frame.Outcome();

    // ---- data stages: banner, details of the analysis, selection of the
    // variables, dispersion matrix and its smoothing, resample matrices,
    // adequacy. A smoothing report that asks to stop ends the run with
    // frame.EndEarly(EarlyEnd::SmoothingStop).
    WriteBanner(frame.Report());
    WriteAnalysisDetailsEfa(FillAnalysisDetails(*this, AfxGetApp()->m_rotationSettings, false), frame.Report());
    if (m_pureBifactor == 1) frame.AddGeneralFactor();
    ShowComputing(*this, "Computing EFA...");

    // ---- dimensionality, extraction and fit stages. An ML or MRFA
    // extraction of the sample that does not converge ends the run with
    // EarlyEnd::MlNotConverged or EarlyEnd::MrfaNotConverged.

    // ---- rotation and solution stages. A Simplimax dialog cancelled during
    // the rotation of the sample solution ends the run with
    // EarlyEnd::SimplimaxCancelled.

    // ---- studies, scores, imputation and person-fit stages.

    frame.RemoveGeneralFactor();
    WriteReferencesEfa(FillMethodsUsed(*this, AfxGetApp()->m_rotationSettings), frame.Report());
    return frame.EndNormally(true);
}

RunOutcome CxKalderDlg::ComputeCfa()
{
    RunFrame frame(*this, m_cfaOutputFile);
    if (!frame.Start()) return frame.Outcome();

    // ---- start and header: banner, selection of the variables, details of
    // the analysis, Solomon split.
    WriteBanner(frame.Report());
    WriteAnalysisDetailsCfa(FillAnalysisDetails(*this, AfxGetApp()->m_rotationSettings, true), frame.Report());
    ShowComputing(*this, "Computing CFA...");

    // ---- dispersion matrix and its smoothing (a stop asked for by the
    // smoothing report is the one early end of a confirmatory run:
    // frame.EndEarly(EarlyEnd::SmoothingStop)), resamples, adequacy,
    // estimation, fit, scores, imputation.

    WriteReferencesCfa(FillMethodsUsed(*this, AfxGetApp()->m_rotationSettings), frame.Report());
    // The main window's status is set by the caller.
    return frame.EndNormally(false);
}
