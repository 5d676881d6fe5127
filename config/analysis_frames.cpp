/*
 * Builds the configuration frame for an exploratory (mode 1) or confirmatory (mode 2) analysis
 * over a shared ConfigurationDraft. The constructor fills the data-groups page from the draft's
 * options, then adds the model or pattern page, and for mode 2 also the analysis page. On
 * acceptance CheckConfiguration copies the data page's settings back into the draft and checks
 * that a Simplimax rotation can be run. Only after that does it commit the confirmatory pattern.
 */
#include "config/analysis_frames.h"

#include "config/cfa_analysis_page.h"
#include "config/cfa_pattern_page.h"
#include "config/efa_model_page.h"
#include "config/settings_dialogs.h"
#include "rotation/rotation_dispatcher.h"

void FillDataGroupsPage(CDialegConfigurationDataGropus& page, ConfigurationDraft& draft, int mode)
{
    const KalderOptions& o = draft.options;
    page.m_mode = mode;
    page.m_groupCodes = draft.groupCodes;
    page.m_groupSelection = o.m_groupSelection;
    page.m_groupDatasets = o.m_groupDatasets;
    page.m_totalDataset = o.m_totalDataset;
    page.m_dispersionMatrix = o.m_dispersionMatrix;
    page.m_numGroups = o.m_numGroups;
    page.m_missingValueCode = o.m_missingValueCode;
    page.m_handleMissingValues = o.m_handleMissingValues;
    page.m_senecaReplications = o.m_senecaReplications;
    page.m_senecaRmsr = o.m_senecaRmsr;
    page.m_senecaFactors = o.m_senecaFactors;
    page.m_senecaConfirmatory = o.m_senecaConfirmatory;
    page.m_senecaModel = o.m_senecaModel;
    // The matrices are copied only when the dispersion matrix is not a user matrix (code 4) and a
    // total dataset exists; an absent matrix is left unset on the page.
    if (o.m_dispersionMatrix != 4 && o.m_totalDataset) {
        if (o.m_totalDataset->m_data) page.m_selectedData = o.m_totalDataset->m_data->Copy();
        if (o.m_totalDataset->m_completeData) page.m_completeSelectedData = o.m_totalDataset->m_completeData->Copy();
    }
    // Nine paths, in this fixed order from the data file to the external reliabilities file.
    page.m_inputFiles = {o.m_dataFile,           o.m_multiGroupDataFile,  o.m_covarianceFile, o.m_groupLabelsFile,
                         o.m_variableLabelsFile, o.m_targetFile,          o.m_externalDataFile,
                         o.m_externalLabelsFile, o.m_externalReliabilitiesFile};
}

CDialegConfiguracionFrame::CDialegConfiguracionFrame(ConfigurationDraft& draft, int mode)
    : CConfigurationFrame(draft, mode == 2 ? "CFA: Factor analysis configuration" : "EFA: Factor analysis configuration"),
      m_modelPage(mode == 1 ? std::unique_ptr<CConfigurationPage>(std::make_unique<CDialegConfiguracion>(draft))
                            : std::make_unique<CDialegConfiguracionPatternCFA>(draft, draft.options.m_cfaModel)),
      m_mode(mode)
{
    FillDataGroupsPage(m_dataGroups, draft, mode);
    AddPage("     Data configuration     ", &m_dataGroups);
    AddPage(mode == 2 ? "     Model configuration    " : " Factor model configuration ", m_modelPage.get());
    if (mode == 2) {
        auto analysis = std::make_unique<CDialegConfiguracionAnalysisCFA>(draft);
        auto* pattern = static_cast<CDialegConfiguracionPatternCFA*>(m_modelPage.get());
        // The lambda keeps a raw pointer to the pattern page owned by m_modelPage, which lives as
        // long as the frame; each call reads m_work.m at that moment, so the analysis page sees
        // pattern edits not yet committed.
        analysis->m_modelFactors = [pattern] { return pattern->m_work.m; };
        m_analysisPage = std::move(analysis);
        AddPage("   Analysis configuration   ", m_analysisPage.get());
    }
    if (mode == 1) {
        // Button 1337 beside OK and Cancel, under the tabs.
        int bottom = 0;
        // The new button takes the OK button's y so it sits on the same row; without an OK control
        // it lands at y 0.
        for (const ControlSpec& c : m_template.controls)
            if (c.id == IDOK) bottom = c.y;
        m_template.controls.emplace_back(IDC_FRAME_PREKALDER, ControlKind::Button, "Compute PreKalder", 10, bottom, 90, 16);
        Control(IDC_FRAME_PREKALDER).text = m_template.controls.back().text;
        // The tool is looked up at click time, so the application can assign m_preKalderTool after
        // construction; with none set the click does nothing.
        OnCommand(IDC_FRAME_PREKALDER, [this] {
            if (m_preKalderTool) m_preKalderTool(*this);
        });
    }
}

BOOL CDialegConfiguracionFrame::OnInitDialog()
{
    // A matrix read from a file has no participants' data to screen.
    if (m_mode == 1) Control(IDC_FRAME_PREKALDER).enabled = m_draft.options.m_dispersionMatrix != 4;
    return CConfigurationFrame::OnInitDialog();
}

bool CDialegConfiguracionFrame::CheckConfiguration()
{
    const KalderOptions& o = m_draft.options;
    // regenerate is taken for every dispersion matrix, the SENECA settings only when the data are
    // not a user matrix (code 4).
    m_draft.regenerate = m_dataGroups.m_regenerate;
    if (o.m_dispersionMatrix != 4) {
        m_draft.options.m_senecaReplications = m_dataGroups.m_senecaReplications;
        m_draft.options.m_senecaRmsr = m_dataGroups.m_senecaRmsr;
        m_draft.options.m_senecaFactors = m_dataGroups.m_senecaFactors;
        m_draft.options.m_senecaConfirmatory = m_dataGroups.m_senecaConfirmatory;
        m_draft.options.m_senecaModel = m_dataGroups.m_senecaModel;
    }
    // o aliases m_draft.options, so this test sees the draft after the copies above; a failure
    // returns false before the pattern is committed.
    if (m_mode == 1 && !o.m_rotateToTarget && o.m_rotationMethod == kRotationSimplimax && o.m_numFactors >= 2) {
        const int p = IncludedVariables(m_draft);
        if (!SimplimaxPossible(p, o.m_numFactors)) {
            ShowMessageBox(SimplimaxTooSmallMessage(p, o.m_numFactors), MessageIcon::Hand);
            return false;
        }
    }
    // Every page has accepted: the edited pattern becomes the model.
    if (m_mode == 2) static_cast<CDialegConfiguracionPatternCFA*>(m_modelPage.get())->CommitModel();
    return true;
}
