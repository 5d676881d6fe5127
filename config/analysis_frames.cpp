#include "config/analysis_frames.h"

#include <cstdlib>

#include "config/advanced_indices_dialog.h"
#include "config/settings_dialogs.h"
#include "platform/text_files.h"
#include "rotation/rotation_dispatcher.h"

namespace {

DialogTemplate SettingsPageTemplate()
{
    DialogTemplate t;
    t.id = IDD_SETTINGS_PAGE;
    t.caption = "Settings";
    t.width = 390;
    t.height = 200;
    t.controls = {
        {kNoControlId, ControlKind::Static, "Number of factors/components:", 14, 16, 120, 10},
        {IDC_SETTINGS_FACTORS, ControlKind::Edit, "", 140, 14, 40, 13},
        {kNoControlId, ControlKind::GroupBox, "Settings of the analysis", 7, 36, 376, 110},
        {IDC_SETTINGS_SMOOTHING, ControlKind::Button, "Configure Smoothing", 14, 50, 110, 16},
        {IDC_SETTINGS_USE_PA, ControlKind::RadioButton, "Parallel Analysis (PA)", 14, 74, 110, 12, true, true},
        {IDC_SETTINGS_USE_HULL, ControlKind::RadioButton, "Hull method", 14, 96, 110, 12},
        {IDC_SETTINGS_PA, ControlKind::Button, "Configure PA", 130, 72, 90, 16},
        {IDC_SETTINGS_HULL, ControlKind::Button, "Configure HULL", 130, 94, 90, 16},
        {IDC_SETTINGS_BOOTSTRAP, ControlKind::Button, "Configure robust analysis", 250, 50, 110, 16},
        {IDC_SETTINGS_ROTATION, ControlKind::Button, "Configure rotation", 250, 72, 110, 16},
        {IDC_SETTINGS_ADVANCED, ControlKind::Button, "Other specifications of factor model", 250, 94, 126, 16},
    };
    return t;
}

}  // namespace

CSettingsPage::CSettingsPage(ConfigurationDraft& draft, int mode)
    : CConfigurationPage(SettingsPageTemplate()), m_draft(draft), m_mode(mode)
{
    OnCommand(IDC_SETTINGS_SMOOTHING, [this] { EditSmoothing(m_draft); });
    OnCommand(IDC_SETTINGS_PA, [this] { EditParallelAnalysis(m_draft); });
    OnCommand(IDC_SETTINGS_HULL, [this] { EditHull(m_draft); });
    OnCommand(IDC_SETTINGS_BOOTSTRAP, [this] {
        UpdateData(TRUE);  // the dialog offers what the typed number of factors allows
        m_draft.options.m_numFactors = std::atoi(m_numFactorsText.c_str());
        EditBootstrap(m_draft);
    });
    OnCommand(IDC_SETTINGS_ROTATION, [this] { EditRotation(m_draft); });
    OnCommand(IDC_SETTINGS_ADVANCED, [this] {
        UpdateData(TRUE);  // the dialog's rules follow the typed number of factors
        EditAdvancedIndices(m_draft, m_numFactorsText);
    });
    OnCommand(IDC_SETTINGS_USE_PA, [this] { OnDimensionality(21); });
    OnCommand(IDC_SETTINGS_USE_HULL, [this] { OnDimensionality(22); });
}

void CSettingsPage::OnDimensionality(int method)
{
    // Radio buttons are plain: the draft is the record of the choice.
    m_draft.options.m_dimensionalityMethod = method;
    Control(IDC_SETTINGS_USE_PA).checked = method == 21;
    Control(IDC_SETTINGS_USE_HULL).checked = method == 22;
    Control(IDC_SETTINGS_PA).enabled = method == 21;
    Control(IDC_SETTINGS_HULL).enabled = method == 22;
}

BOOL CSettingsPage::OnInitDialog()
{
    m_numFactorsText = StringPrintf("%i", m_draft.options.m_numFactors);
    Control(IDC_SETTINGS_BOOTSTRAP).enabled = m_draft.options.m_robustAnalyses != 0;
    if (m_mode == 1) OnDimensionality(m_draft.options.m_dimensionalityMethod);
    for (int id : {IDC_SETTINGS_PA, IDC_SETTINGS_HULL, IDC_SETTINGS_ROTATION, IDC_SETTINGS_USE_PA, IDC_SETTINGS_USE_HULL,
                   IDC_SETTINGS_ADVANCED})
        Control(id).visible = m_mode == 1;
    UpdateData(FALSE);
    return TRUE;
}

void CSettingsPage::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, IDC_SETTINGS_FACTORS, m_numFactorsText); }

bool CSettingsPage::CommitPage()
{
    if (!UpdateData(TRUE)) return false;
    m_draft.options.m_numFactors = std::atoi(m_numFactorsText.c_str());
    return true;
}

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
    if (o.m_dispersionMatrix != 4 && o.m_totalDataset) {
        if (o.m_totalDataset->m_data) page.m_selectedData = o.m_totalDataset->m_data->Copy();
        if (o.m_totalDataset->m_completeData) page.m_completeSelectedData = o.m_totalDataset->m_completeData->Copy();
    }
    page.m_inputFiles = {o.m_dataFile,           o.m_multiGroupDataFile,  o.m_covarianceFile, o.m_groupLabelsFile,
                         o.m_variableLabelsFile, o.m_targetFile,          o.m_externalDataFile,
                         o.m_externalLabelsFile, o.m_externalReliabilitiesFile};
}

CDialegConfiguracionFrame::CDialegConfiguracionFrame(ConfigurationDraft& draft, int mode)
    : CConfigurationFrame(draft, mode == 2 ? "Configuration of confirmatory factor analysis"
                                           : "Configuration of exploratory factor analysis"),
      m_modelPage(std::make_unique<CSettingsPage>(draft, mode)),
      m_mode(mode)
{
    FillDataGroupsPage(m_dataGroups, draft, mode);
    AddPage("Data groups", &m_dataGroups);
    AddPage(mode == 2 ? "Analysis" : "Model", m_modelPage.get());
    if (mode == 1) {
        // Button 1337 beside OK and Cancel, under the tabs.
        int bottom = 0;
        for (const ControlSpec& c : m_template.controls)
            if (c.id == IDOK) bottom = c.y;
        m_template.controls.emplace_back(IDC_FRAME_PREKALDER, ControlKind::Button, "Compute PreKalder", 10, bottom, 90, 16);
        OnCommand(IDC_FRAME_PREKALDER, [this] {
            if (m_preKalderTool) m_preKalderTool(*this);
        });
    }
}

bool CDialegConfiguracionFrame::CheckConfiguration()
{
    const KalderOptions& o = m_draft.options;
    m_draft.regenerate = m_dataGroups.m_regenerate;
    if (o.m_dispersionMatrix != 4) {
        m_draft.options.m_senecaReplications = m_dataGroups.m_senecaReplications;
        m_draft.options.m_senecaRmsr = m_dataGroups.m_senecaRmsr;
        m_draft.options.m_senecaFactors = m_dataGroups.m_senecaFactors;
        m_draft.options.m_senecaConfirmatory = m_dataGroups.m_senecaConfirmatory;
        m_draft.options.m_senecaModel = m_dataGroups.m_senecaModel;
    }
    if (m_mode == 1 && !o.m_rotateToTarget && o.m_rotationMethod == kRotationSimplimax && o.m_numFactors >= 2) {
        const int p = IncludedVariables(m_draft);
        if (!SimplimaxPossible(p, o.m_numFactors)) {
            ShowMessageBox(SimplimaxTooSmallMessage(p, o.m_numFactors), MessageIcon::Hand);
            return false;
        }
    }
    return true;
}
