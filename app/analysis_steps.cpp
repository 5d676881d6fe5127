// The configure steps: the configuration frame edits a draft of the options;
// only its OK hands the draft back, with the derived settings, and rebuilds
// the total data set and the resamples when the group selection changed.
// The drivers of Compute live in the analysis pipeline.
#include "app/dialog_computing.h"
#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "config/configure_steps.h"
#include "config/analysis_frames.h"
#include "config/prekalder.h"
#include "config/seneca.h"
#include "data/cfa_model.h"

namespace {

// The model's variable list follows the exploratory selection.
void FollowVariableSelection(CCfaModel* model, const Matriz* selection)
{
    if (!model || !model->m_variableList || !selection) return;
    for (int i = 0; i < selection->m_rows && i < model->m_variableList->m_rows; ++i)
        model->m_variableList->m_elements[i][1] = selection->m_elements[i][1];
}

// The preliminary tools of the frame: PRE-KALDER (exploratory frame) and
// SENECA (data-groups page); the application keeps their result lines.
void ConnectPreliminaryTools(CxKalderDlg& dlg, CDialegConfiguracionFrame& frame)
{
    CxKalderApp* app = AfxGetApp();
    if (!app) return;
    ToolProgressWindow progress;
    progress.open = [&dlg](const std::string& line) {
        dlg.OpenProgressDialog();
        dlg.ShowProgressStatus(&line, nullptr);
    };
    progress.close = [&dlg] { dlg.CloseProgressDialog(); };
    frame.m_preKalderTool = [app, &dlg, progress](CDialegConfiguracionFrame& f) {
        OnBnClickedComputePreKalder(f, dlg.m_confidenceLevel, app->m_resultLines, progress);
    };
    frame.m_dataGroups.m_senecaTool = [app, &frame, progress](CDialegConfigurationDataGropus& page) {
        OnBnClickedSenecaEstimate(page, frame.m_draft.options.m_dispersionMatrix, app->m_resultLines, progress);
    };
}

}  // namespace


void CxKalderDlg::ConfigureEfa()
{
    CxKalderApp* app = AfxGetApp();
    CRotationSettings* table = app ? app->m_rotationSettings : nullptr;
    ConfigurationDraft draft = PrepareEfaConfiguration(*this, table, m_duramix);
    if (app) draft.externalLabels = app->m_externalLabels;
    SetStatusLines("", "", "");
    CDialegConfiguracionFrame frame(draft, 1);
    ConnectPreliminaryTools(*this, frame);
    frame.m_initialTab = m_efaFrameTab;
    if (frame.DoModal() != IDOK) return;

    const bool regenerate = ApplyEfaConfiguration(*this, table, m_duramix, draft);
    if (app) app->m_externalLabels = draft.externalLabels;
    if (regenerate) RegenerateResamples();
    FinishEfaConfiguration(*this, m_duramix, draft);
    if (m_cfaModel) FollowVariableSelection(m_cfaModel, m_variableSelection);
    SetStatusLines("Exploratory Factor", "Analysis ready!", "");
}

void CxKalderDlg::ConfigureCfa()
{
    if (m_dataRead == 0) {
        ShowMessageBox(kNeedDataToConfigure, MessageIcon::Hand);
        return;
    }
    SetStatusLines("", "", "");
    CxKalderApp* app = AfxGetApp();
    ConfigurationDraft draft = PrepareCfaConfiguration(*this, app ? app->m_rotationSettings : nullptr, m_duramix);
    CDialegConfiguracionFrame frame(draft, 2);
    ConnectPreliminaryTools(*this, frame);
    frame.m_initialTab = m_cfaFrameTab;
    if (frame.DoModal() != IDOK) return;

    const bool regenerate = ApplyCfaConfiguration(*this, m_duramix, draft);
    if (regenerate) RegenerateResamples();
    FinishCfaConfiguration(*this, m_duramix, draft);
    if (m_cfaModel) m_numFactors = m_cfaModel->m_modelFactors > 0 ? m_cfaModel->m_modelFactors : m_numFactors;
    SetStatusLines("Confirmatory Factor", "Analysis ready!", "");
}
