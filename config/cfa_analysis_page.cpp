/*
 * Builds the analysis page of the confirmatory model from a fixed control template and keeps the
 * draft's KalderOptions and the control states in step. The constructor wires each control to a
 * handler; OnInitDialog then forces the extraction method, normalises the matrix code and locks
 * the matrix and robust choices when the code is 4. Each handler changes one option and mirrors it
 * at once in the check marks and enabled states. ShowPolychoricChoices is the one place that ties
 * IRT, the graded model and the score bounds to the polychoric code 3. CommitPage reads the edits
 * back and fits the score bounds to the data.
 */
#include "config/cfa_analysis_page.h"

#include "config/config_help.h"
#include "config/efa_model_page.h"
#include "config/settings_dialogs.h"

namespace {

// Written into m_extractionMethod both on init and before the bootstrap dialog opens, so the
// extraction seen elsewhere never differs from the fixed confirmatory one.
constexpr int kMorgana = 9;

DialogTemplate AnalysisTemplate()
{
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_CFA_ANALYSIS_PAGE;
    t.caption = "Analysis configuration";
    t.width = 392;
    t.height = 262;
    t.controls = {
        {IDC_CFA_GROUP_MATRIX, K::GroupBox, "Matrix analyzed", 4, 2, 160, 96},
        {IDC_CFA_COVARIANCE, K::RadioButton, "Covariance matrix", 10, 14, 120, 10, false, true},
        {IDC_CFA_PEARSON, K::RadioButton, "Pearson correlation matrix", 10, 14, 120, 10},
        {IDC_CFA_POLYCHORIC, K::RadioButton, "Polychoric correlation", 10, 26, 120, 10},
        {IDC_CFA_LOWEST_LABEL, K::Static, "Lowest items score:", 16, 40, 80, 9},
        {IDC_CFA_LOWEST, K::Edit, "", 100, 38, 30, 12},
        {IDC_CFA_HIGHEST_LABEL, K::Static, "Highest items score:", 16, 54, 80, 9},
        {IDC_CFA_HIGHEST, K::Edit, "", 100, 52, 30, 12},
        {IDC_CFA_SMOOTHING, K::Button, "Configure Smoothing", 16, 72, 114, 14},
        {1173, K::Button, "?", 140, 12, 20, 14, true, false, kHelpIcon},
        // Each help button stands beside the option its topic explains.
        {IDC_CFA_GROUP_PARAMETERS, K::GroupBox, "Analysis parameters", 168, 2, 220, 96},
        {IDC_CFA_ROBUST, K::CheckBox, "Robust Factor Analysis", 174, 14, 110, 10},
        {IDC_CFA_ROBUST_CONFIGURE, K::Button, "Configure", 286, 12, 50, 12},
        {1171, K::Button, "?", 362, 12, 20, 14, true, false, kHelpIcon},
        {IDC_CFA_IRT, K::CheckBox, "Display Item Response Theory (IRT) parameterization", 174, 32, 180, 10},
        {1183, K::Button, "?", 362, 30, 20, 14, true, false, kHelpIcon},
        {IDC_CFA_GRADED, K::CheckBox, "Use graded model based on the number of nodes:", 174, 48, 180, 10},
        {IDC_CFA_NODES, K::Edit, "", 186, 61, 30, 12},
        {1184, K::Button, "?", 362, 46, 20, 14, true, false, kHelpIcon},
        {IDC_CFA_GROUP_SCORES, K::GroupBox, "Factor scores estimates: ORION", 4, 102, 384, 80},
        {IDC_CFA_SCORES_NONE, K::RadioButton, "None", 10, 114, 100, 10, true, true},
        {IDC_CFA_SCORES_EAP, K::RadioButton, "Expected A Posteriori (EAP) factor scores ", 10, 126, 200, 10},
        {IDC_CFA_SCORES_T, K::RadioButton,
         " Expected A Posteriori (EAP) factor scores  transformed to T-scores", 10, 138, 250, 10},
        {IDC_CFA_SCORES_LABEL, K::Static, "Output file name for factor score estimates:", 10, 156, 150, 9},
        {IDC_CFA_SCORES_FILE, K::Edit, "", 162, 154, 180, 12},
        {1218, K::Button, "?", 362, 114, 20, 14, true, false, kHelpIcon},
        {IDC_CFA_GROUP_OUTPUT, K::GroupBox, "Output", 4, 186, 384, 36},
        {kNoControlId, K::Static, "File name:", 10, 200, 40, 9},
        {IDC_CFA_FILE, K::Edit, "", 52, 198, 200, 12},
    };
    // Post-processing after the list: the two score bounds and the nodes edit accept digits only,
    // and every group box gets the same caption font.
    for (ControlSpec& c : t.controls) {
        if (c.id == IDC_CFA_LOWEST || c.id == IDC_CFA_HIGHEST || c.id == IDC_CFA_NODES) c.digitsOnly = true;
        if (c.kind == K::GroupBox) {
            c.font = "Times New Roman";
            c.fontHeight = 20;
        }
    }
    return t;
}

}  // namespace

CDialegConfiguracionAnalysisCFA::CDialegConfiguracionAnalysisCFA(ConfigurationDraft& draft)
    : CConfigurationPage(AnalysisTemplate()), m_draft(draft)
{
    // Matrix codes follow the options' m_dispersionMatrix values: 2 Pearson, 3 polychoric.
    OnCommand(IDC_CFA_PEARSON, [this] { OnMatrix(2); });
    OnCommand(IDC_CFA_POLYCHORIC, [this] { OnMatrix(3); });
    OnCommand(IDC_CFA_IRT, [this] { OnIrt(); });
    OnCommand(IDC_CFA_GRADED, [this] { OnGraded(); });
    OnCommand(IDC_CFA_ROBUST, [this] { OnRobust(); });
    OnCommand(IDC_CFA_SCORES_NONE, [this] { OnScores(0); });
    OnCommand(IDC_CFA_SCORES_EAP, [this] { OnScores(1); });
    OnCommand(IDC_CFA_SCORES_T, [this] { OnScores(2); });
    OnCommand(IDC_CFA_SMOOTHING, [this] { EditSmoothing(m_draft); });
    // Copies the factor count from the pattern page when that callback is set, and re-forces the
    // extraction, so the bootstrap dialog works on the model as it stands now.
    OnCommand(IDC_CFA_ROBUST_CONFIGURE, [this] {
        KalderOptions& o = m_draft.options;
        if (m_modelFactors) o.m_numFactors = m_modelFactors();
        o.m_extractionMethod = kMorgana;
        EditBootstrap(m_draft);
    });
    // Help buttons and topics pair by position; the topic is copied into each lambda because the
    // loop variable ends with the loop.
    const int helpIds[] = {1173, 1171, 1183, 1184, 1218};
    const int topics[] = {3, 11, 13, 14, 31};
    for (int k = 0; k < 5; ++k) {
        const int topic = topics[k];
        OnCommand(helpIds[k], [topic] { OpenConfigurationHelp(topic); });
    }
}

// The five edits map straight onto option fields; the check boxes and radio buttons are kept by
// the handlers instead of by data exchange.
void CDialegConfiguracionAnalysisCFA::DoDataExchange(CDataExchange* dx)
{
    KalderOptions& o = m_draft.options;
    DDX_Text(dx, IDC_CFA_HIGHEST, o.m_highestScore);
    DDX_Text(dx, IDC_CFA_LOWEST, o.m_lowestScore);
    DDX_Text(dx, IDC_CFA_FILE, o.m_cfaOutputFile);
    DDX_Text(dx, IDC_CFA_SCORES_FILE, o.m_scoresFile);
    DDX_Text(dx, IDC_CFA_NODES, o.m_gradedNodes);
}

void CDialegConfiguracionAnalysisCFA::PaintControls()
{
    for (int id : {IDC_CFA_GROUP_MATRIX, IDC_CFA_GROUP_PARAMETERS, IDC_CFA_GROUP_OUTPUT, IDC_CFA_GROUP_SCORES})
        Control(id).textColour = kGroupBoxColour;
}

// Labels and edits together, so a disabled bound never shows a live label.
void CDialegConfiguracionAnalysisCFA::EnableScoreBounds(bool enable)
{
    for (int id : {IDC_CFA_LOWEST_LABEL, IDC_CFA_LOWEST, IDC_CFA_HIGHEST_LABEL, IDC_CFA_HIGHEST})
        Control(id).enabled = enable;
}

// Outside polychoric analysis, IRT and graded flags are cleared, not just disabled, so they cannot
// stay set after a switch to Pearson; the nodes edit is enabled only when both polychoric and
// graded hold.
void CDialegConfiguracionAnalysisCFA::ShowPolychoricChoices(bool polychoric)
{
    KalderOptions& o = m_draft.options;
    EnableScoreBounds(polychoric);
    if (!polychoric) o.m_irtParameterization = o.m_gradedScores = 0;
    Control(IDC_CFA_IRT).checked = o.m_irtParameterization != 0;
    Control(IDC_CFA_GRADED).checked = o.m_gradedScores != 0;
    Control(IDC_CFA_IRT).enabled = Control(IDC_CFA_GRADED).enabled = polychoric;
    Control(IDC_CFA_NODES).enabled = polychoric && o.m_gradedScores != 0;
}

// Order matters: the matrix code is normalised before the radios are checked, and the code-4 lock
// runs after them so it can override the checks; UpdateData(FALSE) comes last to show the option
// values in the edits.
BOOL CDialegConfiguracionAnalysisCFA::OnInitDialog()
{
    KalderOptions& o = m_draft.options;
    o.m_extractionMethod = kMorgana;
    OnScores(o.m_factorScores);
    Control(IDC_CFA_ROBUST).checked = o.m_robustAnalyses != 0;
    Control(IDC_CFA_ROBUST_CONFIGURE).enabled = o.m_robustAnalyses != 0;
    // Codes 0 and 1 are shown as Pearson (2); the covariance radio is never checked by this page.
    if (o.m_dispersionMatrix == 0 || o.m_dispersionMatrix == 1) o.m_dispersionMatrix = 2;
    Control(IDC_CFA_PEARSON).checked = o.m_dispersionMatrix == 2;
    Control(IDC_CFA_POLYCHORIC).checked = o.m_dispersionMatrix == 3;
    // Code 4 locks the page: no matrix choice and no robust analysis, and robust analysis is
    // switched off in the options too.
    if (o.m_dispersionMatrix == 4) {
        for (int id : {IDC_CFA_ROBUST, IDC_CFA_COVARIANCE, IDC_CFA_PEARSON, IDC_CFA_POLYCHORIC}) {
            Control(id).checked = false;
            Control(id).enabled = false;
        }
        Control(IDC_CFA_ROBUST_CONFIGURE).enabled = false;
        o.m_robustAnalyses = 0;
    }
    ShowPolychoricChoices(o.m_dispersionMatrix == 3);
    UpdateData(FALSE);
    return TRUE;
}

// Ignored while the code is 4, since those radios are disabled by OnInitDialog.
void CDialegConfiguracionAnalysisCFA::OnMatrix(int type)
{
    KalderOptions& o = m_draft.options;
    if (o.m_dispersionMatrix == 4) return;
    o.m_dispersionMatrix = type;
    Control(IDC_CFA_PEARSON).checked = type == 2;
    Control(IDC_CFA_POLYCHORIC).checked = type == 3;
    Control(IDC_CFA_COVARIANCE).checked = false;
    ShowPolychoricChoices(type == 3);
}

void CDialegConfiguracionAnalysisCFA::OnIrt()
{
    KalderOptions& o = m_draft.options;
    // Flips between 0 and 1, so any non-zero start value becomes 0.
    o.m_irtParameterization = o.m_irtParameterization ? 0 : 1;
    Control(IDC_CFA_IRT).checked = o.m_irtParameterization != 0;
}

void CDialegConfiguracionAnalysisCFA::OnGraded()
{
    KalderOptions& o = m_draft.options;
    o.m_gradedScores = o.m_gradedScores ? 0 : 1;
    Control(IDC_CFA_GRADED).checked = o.m_gradedScores != 0;
    Control(IDC_CFA_NODES).enabled = o.m_gradedScores != 0;
}

void CDialegConfiguracionAnalysisCFA::OnRobust()
{
    KalderOptions& o = m_draft.options;
    o.m_robustAnalyses = o.m_robustAnalyses ? 0 : 1;
    Control(IDC_CFA_ROBUST).checked = o.m_robustAnalyses != 0;
    // The configure button is live only while robust analysis is on.
    Control(IDC_CFA_ROBUST_CONFIGURE).enabled = o.m_robustAnalyses != 0;
}

// The scores file edit is enabled for EAP and T-scores (kinds 1 and 2) and disabled for none (0).
void CDialegConfiguracionAnalysisCFA::OnScores(int kind)
{
    m_draft.options.m_factorScores = kind;
    Control(IDC_CFA_SCORES_NONE).checked = kind == 0;
    Control(IDC_CFA_SCORES_EAP).checked = kind == 1;
    Control(IDC_CFA_SCORES_T).checked = kind == 2;
    Control(IDC_CFA_SCORES_FILE).enabled = kind != 0;
}

// Returns false when data exchange fails, which keeps the user on the page.
bool CDialegConfiguracionAnalysisCFA::CommitPage()
{
    if (!UpdateData(TRUE)) return false;
    KalderOptions& o = m_draft.options;
    // Only polychoric analysis uses the bounds; they are fitted to the observed minimum and
    // maximum and shown again at once.
    if (o.m_dispersionMatrix == 3) {
        AdjustScoreBounds(o.m_lowestScore, o.m_highestScore, o.m_observedMinimum, o.m_observedMaximum);
        UpdateData(FALSE);
    }
    return true;
}
