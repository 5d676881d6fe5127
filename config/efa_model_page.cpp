/*
 * Runs the exploratory factor-model page, which edits the frame's draft options in place: the
 * variable lists, matrix type, dimensionality procedure, extraction method, robust analysis,
 * rotation and output file. Each handler writes its option and then reapplies the rules that tie
 * the choices together. These rules cover which methods a matrix allows, whether the MAP or the
 * BIC radio holds their shared place, and when restricted confirmatory analysis becomes available.
 * OnInitDialog sets the controls from the draft with the same rules, and settings dialogs opened
 * from the page edit the same draft. On OK, ValidatePage checks and stores the number of factors,
 * and CommitPage applies the last corrections between options.
 */
#include "config/efa_model_page.h"

#include <cstdlib>
#include <utility>

#include "config/advanced_indices_dialog.h"
#include "config/config_help.h"
#include "config/settings_dialogs.h"
#include "matrix/matriz.h"
#include "platform/text_files.h"
#include "rotation/rotation_dispatcher.h"

namespace {

// Extraction method codes as stored in m_extractionMethod.
constexpr int kPca = 1, kUls = 2, kMl = 3, kMrfa = 4, kDwls = 5, kMorgana = 9;
// Dimensionality procedure codes as stored in m_dimensionalityMethod.
constexpr int kMap = 1, kParallelAnalysis = 21, kHull = 22, kBic = 23, kNone = 0;
// The robust chi-square correction value that CommitPage sets when it turns a restricted DWLS run
// into ULS.
constexpr int kDuramixCorrection = 3;
constexpr int kSimplicityRotations = 30;  // codes 0..29 of the rotation list

// Pairs each extraction method code with its radio, so CheckExtraction, the constructor and the
// enable loops can walk all six methods.
const std::pair<int, int> kExtractionRadios[] = {{kUls, IDC_EFA_ULS},   {kMl, IDC_EFA_ML},
                                                 {kPca, IDC_EFA_PCA},   {kDwls, IDC_EFA_DWLS},
                                                 {kMrfa, IDC_EFA_MRFA}, {kMorgana, IDC_EFA_MORGANA}};
const int kDimensionalityRadios[] = {IDC_EFA_MAP, IDC_EFA_BIC, IDC_EFA_PA, IDC_EFA_HULL, IDC_EFA_NONE};
// The group boxes that PaintControls colours.
const int kGroupBoxes[] = {IDC_EFA_GROUP_VARIABLES, IDC_EFA_GROUP_MATRIX,   IDC_EFA_GROUP_DIMENSIONALITY,
                           IDC_EFA_GROUP_MODEL,     IDC_EFA_GROUP_ROTATION, IDC_EFA_GROUP_OUTPUT};

DialogTemplate EfaModelTemplate()
{
    using K = ControlKind;
    DialogTemplate t;
    t.id = IDD_EFA_MODEL_PAGE;
    t.caption = "Factor model configuration";
    t.width = 392;
    t.height = 274;
    // The MAP and BIC radios share one position; ShowMap and ShowBic keep one of them visible at a
    // time. The help buttons 1170 to 1173 are bound to their topics in the constructor.
    t.controls = {
        {IDC_EFA_GROUP_VARIABLES, K::GroupBox, "Variables in the analysis", 4, 2, 120, 104},
        {kNoControlId, K::Static, "Included:", 10, 12, 42, 9},
        {IDC_EFA_INCLUDED, K::ListBox, "", 10, 22, 42, 80},
        {IDC_EFA_ARROW, K::Button, ">", 52, 52, 20, 16, true, false, 219},
        {kNoControlId, K::Static, "Excluded:", 72, 12, 42, 9},
        {IDC_EFA_EXCLUDED, K::ListBox, "", 72, 22, 42, 80},
        {IDC_EFA_GROUP_MATRIX, K::GroupBox, "Matrix analyzed", 128, 2, 260, 48},
        {IDC_EFA_COVARIANCE, K::RadioButton, "Covariance matrix", 134, 12, 110, 10, true, true},
        {IDC_EFA_PEARSON, K::RadioButton, "Pearson correlation matrix", 134, 24, 110, 10},
        {IDC_EFA_POLYCHORIC, K::RadioButton, "Polychoric correlation", 134, 36, 110, 10},
        {IDC_EFA_LOWEST_LABEL, K::Static, "Lowest items score:", 250, 12, 72, 9},
        {IDC_EFA_LOWEST, K::Edit, "", 324, 10, 30, 11},
        {IDC_EFA_HIGHEST_LABEL, K::Static, "Highest items score:", 250, 24, 72, 9},
        {IDC_EFA_HIGHEST, K::Edit, "", 324, 22, 30, 11},
        {IDC_EFA_SMOOTHING, K::Button, "Configure Smoothing", 250, 35, 104, 12},
        // Each help button stands in the group its topic explains.
        {1173, K::Button, "?", 362, 10, 20, 14, true, false, kHelpIcon},
        {IDC_EFA_GROUP_DIMENSIONALITY, K::GroupBox, "Procedure for determining the number of factors/components",
         128, 52, 260, 54},
        {IDC_EFA_MAP, K::RadioButton, "Minimum Average Partial (MAP)", 134, 63, 130, 10, true, true},
        {IDC_EFA_BIC, K::RadioButton, "BIC dimensionality test", 134, 63, 130, 10, false},
        {IDC_EFA_PA, K::RadioButton, "Parallel Analysis (PA)", 134, 77, 90, 10},
        {IDC_EFA_PA_CONFIGURE, K::Button, "Configure PA", 228, 75, 64, 13},
        {IDC_EFA_HULL, K::RadioButton, "Hull method", 134, 91, 90, 10},
        {IDC_EFA_HULL_CONFIGURE, K::Button, "Configure HULL", 228, 89, 64, 13},
        {IDC_EFA_NONE, K::RadioButton, "None", 300, 63, 60, 10},
        {1172, K::Button, "?", 362, 61, 20, 14, true, false, kHelpIcon},
        {IDC_EFA_GROUP_MODEL, K::GroupBox, "Factor model", 4, 108, 384, 76},
        {IDC_EFA_FACTORS_LABEL, K::Static, "Number of factors/components:", 10, 120, 110, 9},
        {IDC_EFA_FACTORS, K::Edit, "", 122, 118, 26, 11},
        {IDC_EFA_ROBUST, K::CheckBox, "Robust Factor Analysis", 160, 119, 90, 10},
        {IDC_EFA_ROBUST_CONFIGURE, K::Button, "Configure", 252, 117, 50, 13},
        {1171, K::Button, "?", 362, 117, 20, 14, true, false, kHelpIcon},
        {IDC_EFA_ULS, K::RadioButton, "Unweighted Least Squares (ULS)", 10, 133, 180, 10, true, true},
        {IDC_EFA_ML, K::RadioButton, "Exploratory Maximum Likelihood (ML)", 10, 145, 180, 10},
        {IDC_EFA_PCA, K::RadioButton, "Principal Component Analysis (PCA)", 10, 157, 180, 10},
        {IDC_EFA_DWLS, K::RadioButton, "Diagonally Weighted Least Squares (DWLS)", 196, 133, 186, 10},
        {IDC_EFA_MRFA, K::RadioButton, "Minimum Rank Factor Analysis (MRFA)", 196, 145, 186, 10},
        {IDC_EFA_MORGANA, K::RadioButton, "Morgana Factor Analysis", 196, 157, 186, 10},
        {IDC_EFA_OTHER, K::Button, "Other specifications of factor model", 10, 169, 150, 13},
        {IDC_EFA_GROUP_ROTATION, K::GroupBox, "Rotation", 4, 186, 384, 40},
        {IDC_EFA_SIMPLICITY, K::RadioButton, "Rotation to maximize factor simplicity:", 10, 197, 140, 10, true, true},
        {IDC_EFA_ROTATION_LIST, K::ComboBox, "", 152, 195, 120, 12},
        {IDC_EFA_TARGET, K::RadioButton, "Rotation to target:", 10, 211, 140, 10},
        {IDC_EFA_TARGET_LIST, K::ComboBox, "", 152, 209, 120, 12},
        {IDC_EFA_ROTATION_CONFIGURE, K::Button, "Configure rotation", 276, 201, 82, 14},
        {1170, K::Button, "?", 362, 201, 20, 14, true, false, kHelpIcon},
        {IDC_EFA_GROUP_OUTPUT, K::GroupBox, "Output", 4, 228, 384, 28},
        {IDC_EFA_DETAILED, K::CheckBox, "Detailed output", 10, 240, 70, 10},
        {kNoControlId, K::Static, "File name:", 90, 240, 40, 9},
        {IDC_EFA_FILE, K::Edit, "", 132, 238, 170, 12},
    };
    // The score bounds and the number of factors accept digits only, and both variable lists allow
    // multiple selection.
    for (ControlSpec& c : t.controls) {
        if (c.id == IDC_EFA_INCLUDED || c.id == IDC_EFA_EXCLUDED) c.multipleSelection = true;
        if (c.id == IDC_EFA_LOWEST || c.id == IDC_EFA_HIGHEST || c.id == IDC_EFA_FACTORS) c.digitsOnly = true;
    }
    return t;
}

}  // namespace

// Widens the polychoric score range to cover the observed scores, with a message for each bound
// moved. Lowest 1 and highest 5 with observed 0 to 6 become 0 and 6, with two messages; a range
// already covering the data is left alone.
void AdjustScoreBounds(int& lowest, int& highest, int observedMinimum, int observedMaximum)
{
    if (highest < observedMaximum) {
        highest = observedMaximum;
        ShowMessageBox(kHighestAdjusted, MessageIcon::Exclamation);
    }
    if (lowest > observedMinimum) {
        lowest = observedMinimum;
        ShowMessageBox(kLowestAdjusted, MessageIcon::Exclamation);
    }
}

CDialegConfiguracion::CDialegConfiguracion(ConfigurationDraft& draft)
    : CConfigurationPage(EfaModelTemplate()), m_draft(draft)
{
    OnCommand(IDC_EFA_COVARIANCE, [this] { OnMatrix(1); });
    OnCommand(IDC_EFA_PEARSON, [this] { OnMatrix(2); });
    OnCommand(IDC_EFA_POLYCHORIC, [this] { OnMatrix(3); });
    OnCommand(IDC_EFA_ARROW, [this] { OnArrow(); });
    // A click on a list gives it the focus.
    OnCommand(IDC_EFA_INCLUDED, [this] { OnFocusIncluded(); });
    OnCommand(IDC_EFA_EXCLUDED, [this] { OnFocusExcluded(); });
    OnCommand(IDC_EFA_MAP, [this] { OnDimensionality(kMap); });
    OnCommand(IDC_EFA_BIC, [this] { OnDimensionality(kBic); });
    OnCommand(IDC_EFA_PA, [this] { OnDimensionality(kParallelAnalysis); });
    OnCommand(IDC_EFA_HULL, [this] { OnDimensionality(kHull); });
    OnCommand(IDC_EFA_NONE, [this] { OnDimensionality(kNone); });
    OnTextChange(IDC_EFA_FACTORS, [this] { OnFactorsChanged(); });
    OnCommand(IDC_EFA_ROBUST, [this] { OnRobust(); });
    // Each extraction radio calls OnExtraction with its own method code, captured by value in each
    // iteration.
    for (const auto& [method, id] : kExtractionRadios) {
        const int m = method;
        OnCommand(id, [this, m] { OnExtraction(m); });
    }
    OnCommand(IDC_EFA_SIMPLICITY, [this] { OnSimplicity(); });
    OnCommand(IDC_EFA_TARGET, [this] { OnTarget(); });
    OnCommand(IDC_EFA_ROTATION_LIST, [this] { OnRotationList(); });
    OnCommand(IDC_EFA_TARGET_LIST, [this] { OnTargetList(); });
    OnCommand(IDC_EFA_DETAILED, [this] { OnDetailed(); });
    OnCommand(IDC_EFA_SMOOTHING, [this] { EditSmoothing(m_draft); });
    OnCommand(IDC_EFA_PA_CONFIGURE, [this] { EditParallelAnalysis(m_draft); });
    OnCommand(IDC_EFA_HULL_CONFIGURE, [this] { EditHull(m_draft); });
    OnCommand(IDC_EFA_ROBUST_CONFIGURE, [this] { OnConfigureBootstrap(); });
    OnCommand(IDC_EFA_ROTATION_CONFIGURE, [this] { OnConfigureRotation(); });
    OnCommand(IDC_EFA_OTHER, [this] {
        UpdateData(TRUE);  // the dialog's rules follow the typed number of factors
        EditAdvancedIndices(m_draft, m_numFactorsText);
    });
    // Help topics 3 to 6 go to buttons 1173 down to 1170, from the matrix group to the rotation
    // group.
    const int topics[] = {3, 4, 5, 6};
    const int helpIds[] = {1173, 1172, 1171, 1170};
    for (int k = 0; k < 4; ++k) {
        const int topic = topics[k];
        OnCommand(helpIds[k], [topic] { OpenConfigurationHelp(topic); });
    }
}

// Reads the edit's current text, so handlers see a number typed before any data exchange. atoi
// turns empty or non-numeric text into 0, which the callers treat as no factors.
int CDialegConfiguracion::TypedFactors() const
{
    const ControlState* edit = FindControl(IDC_EFA_FACTORS);
    return std::atoi(edit ? edit->text.c_str() : m_numFactorsText.c_str());
}

void CDialegConfiguracion::DoDataExchange(CDataExchange* dx)
{
    // The score bounds and output file go straight into the draft options. The number of factors
    // stays text until ValidatePage converts and stores it.
    KalderOptions& o = m_draft.options;
    DDX_Text(dx, IDC_EFA_HIGHEST, o.m_highestScore);
    DDX_Text(dx, IDC_EFA_LOWEST, o.m_lowestScore);
    DDX_Text(dx, IDC_EFA_FACTORS, m_numFactorsText);
    DDX_Text(dx, IDC_EFA_FILE, o.m_efaOutputFile);
}

void CDialegConfiguracion::PaintControls()
{
    for (int id : kGroupBoxes) Control(id).textColour = kGroupBoxColour;
}

void CDialegConfiguracion::FillVariableLists()
{
    ControlState& included = Control(IDC_EFA_INCLUDED);
    ControlState& excluded = Control(IDC_EFA_EXCLUDED);
    included.items.clear();
    excluded.items.clear();
    included.selectedItems.clear();
    excluded.selectedItems.clear();
    const Matriz* selection = m_draft.options.m_variableSelection;
    // Column 0 holds the 0-based variable number, shown as V plus one, and column 1 the inclusion
    // flag; a selection matrix without both columns leaves both lists empty.
    if (!selection || selection->m_cols < 2) return;
    for (int i = 0; i < selection->m_rows; ++i) {
        const int v = static_cast<int>(selection->m_elements[i][0]);
        const bool in = static_cast<int>(selection->m_elements[i][1]) == 1;
        (in ? included : excluded).items.push_back(StringPrintf("V%i", v + 1));
    }
}

void CDialegConfiguracion::CheckExtraction(int method)
{
    // Checks only the radio of the given method, so an unknown code leaves all six unchecked.
    for (const auto& [m, id] : kExtractionRadios) Control(id).checked = m == method;
}

void CDialegConfiguracion::EnableScoreEdits(bool enable)
{
    // Callers pass whether the matrix is polychoric, the only type that uses score bounds.
    for (int id : {IDC_EFA_LOWEST_LABEL, IDC_EFA_LOWEST, IDC_EFA_HIGHEST_LABEL, IDC_EFA_HIGHEST})
        Control(id).enabled = enable;
}

void CDialegConfiguracion::ShowMap()
{
    Control(IDC_EFA_MAP).visible = Control(IDC_EFA_MAP).enabled = true;
    Control(IDC_EFA_BIC).visible = Control(IDC_EFA_BIC).enabled = false;
}

void CDialegConfiguracion::ShowBic()
{
    Control(IDC_EFA_BIC).visible = Control(IDC_EFA_BIC).enabled = true;
    Control(IDC_EFA_MAP).visible = Control(IDC_EFA_MAP).enabled = false;
}

// Moves to the BIC place. A MAP choice, whose radio is now hidden, becomes BIC.
void CDialegConfiguracion::BicSide()
{
    ShowBic();
    if (m_draft.options.m_dimensionalityMethod == kMap) OnDimensionality(kBic);
}

// Moves to the MAP place, where a MAP or BIC choice becomes Hull. For example, switching a
// non-robust ULS analysis on Pearson correlations to polychoric correlations leaves Hull chosen.
void CDialegConfiguracion::MapSide()
{
    ShowMap();
    const int method = m_draft.options.m_dimensionalityMethod;
    if (method == kMap || method == kBic) OnDimensionality(kHull);
}

void CDialegConfiguracion::OnDimensionality(int method)
{
    // Writes the option, checks only the matching radio, and enables only the configure button of
    // a chosen PA or Hull. Choosing MAP or BIC also brings that radio into the shared place.
    m_draft.options.m_dimensionalityMethod = method;
    Control(IDC_EFA_MAP).checked = method == kMap;
    Control(IDC_EFA_BIC).checked = method == kBic;
    Control(IDC_EFA_PA).checked = method == kParallelAnalysis;
    Control(IDC_EFA_HULL).checked = method == kHull;
    Control(IDC_EFA_NONE).checked = method == kNone;
    Control(IDC_EFA_PA_CONFIGURE).enabled = method == kParallelAnalysis;
    Control(IDC_EFA_HULL_CONFIGURE).enabled = method == kHull;
    if (method == kMap) ShowMap();
    if (method == kBic) ShowBic();
}

BOOL CDialegConfiguracion::OnInitDialog()
{
    KalderOptions& o = m_draft.options;
    FillVariableLists();
    m_fromIncluded = 1;
    // The edit text comes from the stored number; the UpdateData(FALSE) at the end puts it and the
    // other exchanged values into the edits.
    m_numFactorsText = StringPrintf("%i", o.m_numFactors);
    OnDimensionality(o.m_dimensionalityMethod);
    // Robust analysis.
    Control(IDC_EFA_ROBUST).checked = o.m_robustAnalyses != 0;
    Control(IDC_EFA_ROBUST_CONFIGURE).enabled = o.m_robustAnalyses != 0;
    // The robust rotation check always starts at 1, and the capability follows the robust flag.
    o.m_robustRotationCheck = 1;
    o.m_robustRotationCapable = o.m_robustAnalyses != 0 ? 1 : 0;
    // The matrix.
    if (o.m_dispersionMatrix == 0) o.m_dispersionMatrix = 2;
    Control(IDC_EFA_COVARIANCE).checked = o.m_dispersionMatrix == 1;
    Control(IDC_EFA_PEARSON).checked = o.m_dispersionMatrix == 2;
    Control(IDC_EFA_POLYCHORIC).checked = o.m_dispersionMatrix == 3;
    EnableScoreEdits(o.m_dispersionMatrix == 3);
    // ML is not offered for polychoric correlations.
    if (o.m_dispersionMatrix == 3) Control(IDC_EFA_ML).enabled = false;
    // A user matrix (code 4) fixes the matrix: the matrix radios and robust analysis are unchecked
    // and disabled, DWLS is disabled, and robust analysis and PA permutation are switched off.
    // Without an analysed sample size, Hull is chosen and PA is disabled.
    if (o.m_dispersionMatrix == 4) {
        for (int id : {IDC_EFA_ROBUST, IDC_EFA_COVARIANCE, IDC_EFA_PEARSON, IDC_EFA_POLYCHORIC}) {
            Control(id).checked = false;
            Control(id).enabled = false;
        }
        Control(IDC_EFA_ROBUST_CONFIGURE).enabled = false;
        Control(IDC_EFA_DWLS).enabled = false;
        o.m_robustAnalyses = 0;
        o.m_paPermutation = 0;
        if (o.m_analysedSampleSize == 0) {
            OnDimensionality(kHull);
            Control(IDC_EFA_PA).enabled = false;
        } else {
            Control(IDC_EFA_PA).enabled = Control(IDC_EFA_HULL).enabled = true;
        }
    }
    // The extraction method and the MAP/BIC place it gives.
    CheckExtraction(o.m_extractionMethod);
    // The extraction method decides which of MAP and BIC is shown. PCA and MRFA show MAP. ULS
    // shows MAP only for polychoric correlations without robust analysis, where a MAP choice turns
    // into Hull. Every other method shows BIC.
    switch (o.m_extractionMethod) {
    case kPca:
    case kMrfa: ShowMap(); break;
    case kUls:
        if (o.m_dispersionMatrix == 3 && !o.m_robustAnalyses) {
            ShowMap();
            if (o.m_dimensionalityMethod == kMap) OnDimensionality(kHull);
        } else {
            ShowBic();
        }
        break;
    default: ShowBic(); break;
    }
    // BIC needs a sample size, so without one its radio is disabled even when shown.
    if (o.m_analysedSampleSize == 0) Control(IDC_EFA_BIC).enabled = false;
    Control(IDC_EFA_DETAILED).checked = o.m_detailedOutput == 1;
    Control(IDC_EFA_FACTORS_LABEL).enabled = Control(IDC_EFA_GROUP_ROTATION).enabled = true;
    Control(IDC_EFA_FACTORS).enabled = true;
    // The target: usable only when its columns match the number of factors.
    if (!o.m_userTarget || !o.m_hasTarget || o.m_userTarget->m_cols != o.m_numFactors) o.m_rotateToTarget = 0;
    if (!o.m_userTarget || !o.m_hasTarget) Control(IDC_EFA_TARGET).enabled = false;
    ShowRotationChoice();
    if (o.m_userTarget && o.m_hasTarget && o.m_userTarget->m_cols != o.m_numFactors) {
        Control(IDC_EFA_TARGET).enabled = false;
    }
    ControlState& rotations = Control(IDC_EFA_ROTATION_LIST);
    rotations.items.clear();
    // A list position equals the rotation code, so the stored code is also the selection index. In
    // the target list, index 0 is orthogonal and 1 is oblique.
    for (int code = 0; code < kSimplicityRotations; ++code) rotations.items.push_back(RotationMethodName(code));
    rotations.selection = o.m_rotationMethod;
    Control(IDC_EFA_TARGET_LIST).items = {"Orthogonal Procrustean rotation", "Oblique Procrustean rotation"};
    Control(IDC_EFA_TARGET_LIST).selection = o.m_targetRotationOblique;
    // With no factors no extraction method can be chosen, and without robust analysis DWLS is off.
    // With one factor or none, every rotation control is disabled.
    if (o.m_numFactors == 0)
        for (const auto& [m, id] : kExtractionRadios) Control(id).enabled = false;
    if (!o.m_robustAnalyses) Control(IDC_EFA_DWLS).enabled = false;
    if (o.m_numFactors <= 1)
        for (int id : {IDC_EFA_SIMPLICITY, IDC_EFA_ROTATION_LIST, IDC_EFA_TARGET, IDC_EFA_TARGET_LIST,
                       IDC_EFA_ROTATION_CONFIGURE})
            Control(id).enabled = false;
    // Runs last so that the edits show the factor text and any bounds set above.
    UpdateData(FALSE);
    return TRUE;
}

void CDialegConfiguracion::ShowRotationChoice()
{
    // The simplicity list is enabled only without a target rotation, and the target list only with
    // one.
    const bool target = m_draft.options.m_rotateToTarget != 0;
    Control(IDC_EFA_SIMPLICITY).checked = !target;
    Control(IDC_EFA_TARGET).checked = target;
    Control(IDC_EFA_ROTATION_LIST).enabled = !target;
    Control(IDC_EFA_TARGET_LIST).enabled = target;
}

void CDialegConfiguracion::SelectSimplicity()
{
    m_draft.options.m_rotateToTarget = 0;
    ShowRotationChoice();
}

void CDialegConfiguracion::OnMatrix(int type)
{
    KalderOptions& o = m_draft.options;
    if (o.m_dispersionMatrix == 4) return;  // a matrix read from a file stays
    const int m = o.m_extractionMethod;
    // Polychoric correlations exclude ML, so ML switches to ULS first, while OnExtraction still
    // sees the old matrix type.
    if (type == 3 && m == kMl) OnExtraction(kUls);
    o.m_dispersionMatrix = type;
    Control(IDC_EFA_COVARIANCE).checked = type == 1;
    Control(IDC_EFA_PEARSON).checked = type == 2;
    Control(IDC_EFA_POLYCHORIC).checked = type == 3;
    EnableScoreEdits(type == 3);
    const int method = o.m_extractionMethod;
    // With polychoric correlations, DWLS or robust ULS show BIC. Everything else goes to the MAP
    // side, which turns a MAP or BIC choice into Hull.
    if (type == 3) {
        Control(IDC_EFA_ML).enabled = false;
        if (method == kDwls || (method == kUls && o.m_robustAnalyses)) BicSide();
        else MapSide();
        return;
    }
    // ML is always offered for covariances, and for Pearson correlations only when the typed
    // number of factors is above 0. ULS, ML and DWLS show BIC; the rest go to the MAP side.
    Control(IDC_EFA_ML).enabled = type == 1 || TypedFactors() > 0;
    if (method == kUls || method == kMl || method == kDwls) BicSide();
    else MapSide();
}

void CDialegConfiguracion::OnFocusIncluded()
{
    m_fromIncluded = 1;
    Control(IDC_EFA_ARROW).text.assign(1, '>');
}

void CDialegConfiguracion::OnFocusExcluded()
{
    m_fromIncluded = 0;
    Control(IDC_EFA_ARROW).text.assign(1, '<');
}

void CDialegConfiguracion::OnArrow()
{
    // Moves the selected variables by flipping column 1 of the draft's selection matrix. With
    // flags [1,1,0] and included item 1 selected, row 1's flag becomes 0. Items out of range are
    // ignored, and refilling clears both selections.
    Matriz* selection = m_draft.options.m_variableSelection;
    if (!selection || selection->m_cols < 2) return;
    const int from = m_fromIncluded ? 1 : 0;
    const std::vector<int> chosen = Control(m_fromIncluded ? IDC_EFA_INCLUDED : IDC_EFA_EXCLUDED).selectedItems;
    // The k-th item of a list is the k-th row whose flag the list shows.
    std::vector<int> rows;
    for (int i = 0; i < selection->m_rows; ++i)
        if (static_cast<int>(selection->m_elements[i][1]) == from) rows.push_back(i);
    for (int item : chosen)
        if (item >= 0 && item < static_cast<int>(rows.size()))
            selection->m_elements[rows[static_cast<size_t>(item)]][1] = 1 - from;
    FillVariableLists();
}

void CDialegConfiguracion::UpdateRestrictedAvailability()
{
    KalderOptions& o = m_draft.options;
    // Only ever raises availability: it needs target rotation, at least two typed factors, and
    // neither pure bifactor nor Schmid-Leiman; it never clears the flag.
    if (o.m_rotateToTarget && TypedFactors() >= 2 && !o.m_pureBifactor && !o.m_schmidLeimanSetting)
        o.m_restrictedCfaAvailable = 1;
}

void CDialegConfiguracion::OnFactorsChanged()
{
    KalderOptions& o = m_draft.options;
    const int m = TypedFactors();
    // Everything is re-enabled first and the limits are reapplied in order, so later disables win.
    // DWLS is offered only with robust analysis on raw data, and ML never for polychoric
    // correlations.
    for (int id : {IDC_EFA_ULS, IDC_EFA_PCA, IDC_EFA_MRFA, IDC_EFA_ML, IDC_EFA_MORGANA}) Control(id).enabled = true;
    Control(IDC_EFA_DWLS).enabled = o.m_dispersionMatrix != 4 && o.m_robustAnalyses;
    if (o.m_dispersionMatrix == 3) Control(IDC_EFA_ML).enabled = false;
    for (int id : {IDC_EFA_SIMPLICITY, IDC_EFA_ROTATION_LIST, IDC_EFA_ROTATION_CONFIGURE}) Control(id).enabled = true;
    // A target whose column count differs from the typed number falls back to simplicity rotation
    // and disables the Target radio. The target list is enabled only when the target fits and is
    // chosen.
    if (o.m_userTarget && o.m_hasTarget) {
        const bool fits = o.m_userTarget->m_cols == m;
        if (!fits) SelectSimplicity();
        Control(IDC_EFA_TARGET).enabled = fits;
        Control(IDC_EFA_TARGET_LIST).enabled = fits && o.m_rotateToTarget;
    }
    // With one factor or none, rotation is disabled and restricted confirmatory analysis is
    // cleared. With 0, which empty or non-numeric text also gives, no extraction radio is offered
    // either.
    if (m <= 1) {
        for (int id : {IDC_EFA_SIMPLICITY, IDC_EFA_ROTATION_LIST, IDC_EFA_TARGET, IDC_EFA_TARGET_LIST,
                       IDC_EFA_ROTATION_CONFIGURE})
            Control(id).enabled = false;
        o.m_restrictedCfaAvailable = o.m_restrictedCfa = 0;
    }
    if (m == 0)
        for (const auto& [method, id] : kExtractionRadios) Control(id).enabled = false;
}

void CDialegConfiguracion::OnRobust()
{
    KalderOptions& o = m_draft.options;
    o.m_robustAnalyses = o.m_robustAnalyses ? 0 : 1;
    const bool robust = o.m_robustAnalyses != 0;
    Control(IDC_EFA_ROBUST).checked = robust;
    Control(IDC_EFA_ROBUST_CONFIGURE).enabled = robust;
    // DWLS follows the robust flag only on raw data with more than 0 typed factors.
    if (o.m_dispersionMatrix != 4 && TypedFactors() > 0) Control(IDC_EFA_DWLS).enabled = robust;
    // DWLS requires robust analysis, so switching robust off moves a DWLS choice to ULS.
    if (!robust && o.m_extractionMethod == kDwls) {
        Control(IDC_EFA_DWLS).enabled = false;
        o.m_extractionMethod = kUls;
        CheckExtraction(kUls);
    }
    const int m = o.m_extractionMethod, matrix = o.m_dispersionMatrix;
    const bool correlationsOrCovariances = matrix == 1 || matrix == 2;
    // BIC is shown for DWLS; for ULS or Morgana on covariances, Pearson, or robust polychoric
    // correlations; and for ML on Pearson correlations. Otherwise the MAP side applies, so ULS on
    // polychoric correlations shows BIC with robust on and moves to the MAP side with it off.
    const bool bic = m == kDwls || ((m == kUls || m == kMorgana) && (correlationsOrCovariances || (matrix == 3 && robust))) ||
                     (m == kMl && matrix == 2);
    if (bic) BicSide();
    else MapSide();
    // The robust rotation check and capability both follow the new robust flag.
    o.m_robustRotationCheck = o.m_robustRotationCapable = robust ? 1 : 0;
}

void CDialegConfiguracion::OnExtraction(int method)
{
    KalderOptions& o = m_draft.options;
    o.m_extractionMethod = method;
    CheckExtraction(method);
    // Hull is available for every method but PCA. The robust checkbox is re-enabled for ULS and ML
    // unless a user matrix is analysed.
    if (method != kPca) Control(IDC_EFA_HULL).enabled = true;
    if ((method == kUls || method == kMl) && o.m_dispersionMatrix != 4) Control(IDC_EFA_ROBUST).enabled = true;
    switch (method) {
    case kUls:
        if (o.m_dispersionMatrix == 3 && !o.m_robustAnalyses) MapSide();
        else BicSide();
        break;
    case kMl: BicSide(); break;
    // PCA offers no Hull: a Hull choice becomes classical PA with 500 random data sets, and a BIC
    // choice becomes MAP.
    case kPca:
        Control(IDC_EFA_HULL).enabled = false;
        Control(IDC_EFA_HULL_CONFIGURE).enabled = false;
        if (o.m_dimensionalityMethod == kHull) {
            o.m_paClassical = 1;
            o.m_paRandomDatasets = 500;
            OnDimensionality(kParallelAnalysis);
        }
        ShowMap();
        if (o.m_dimensionalityMethod == kBic) OnDimensionality(kMap);
        break;
    // DWLS needs robust analysis, so the checkbox is enabled and checked and robust analysis is
    // turned on. Restricted confirmatory analysis becomes unavailable.
    case kDwls:
        Control(IDC_EFA_ROBUST_CONFIGURE).enabled = true;
        Control(IDC_EFA_ROBUST).enabled = Control(IDC_EFA_ROBUST).checked = true;
        o.m_robustAnalyses = 1;
        BicSide();
        o.m_restrictedCfaAvailable = 0;
        break;
    case kMrfa:
    case kMorgana:
        ShowMap();
        if (o.m_dimensionalityMethod == kBic) OnDimensionality(kMap);
        break;
    default: break;
    }
    // For ULS, ML, PCA and MRFA, availability is rechecked; the check can only raise it.
    if (method == kUls || method == kMl || method == kPca || method == kMrfa) UpdateRestrictedAvailability();
}

void CDialegConfiguracion::OnSimplicity()
{
    KalderOptions& o = m_draft.options;
    SelectSimplicity();
    // Choosing simplicity rotation turns restricted confirmatory analysis off and makes it
    // unavailable.
    o.m_restrictedCfaAvailable = o.m_restrictedCfa = 0;
}

void CDialegConfiguracion::OnTarget()
{
    KalderOptions& o = m_draft.options;
    o.m_rotateToTarget = 1;
    ShowRotationChoice();
    const int m = o.m_extractionMethod;
    // Target rotation makes restricted confirmatory analysis available under four conditions: two
    // or more typed factors, a method other than PCA or MRFA, no pure bifactor and no
    // Schmid-Leiman setting. Otherwise the flag is left as it was.
    if (!o.m_pureBifactor && !o.m_schmidLeimanSetting && TypedFactors() >= 2 && m != kPca && m != kMrfa)
        o.m_restrictedCfaAvailable = 1;
}

void CDialegConfiguracion::OnRotationList()
{
    // A negative index means no selection and leaves the stored code; otherwise the index is the
    // rotation code.
    const int index = Control(IDC_EFA_ROTATION_LIST).selection;
    if (index >= 0) m_draft.options.m_rotationMethod = index;
}

void CDialegConfiguracion::OnTargetList()
{
    const int index = Control(IDC_EFA_TARGET_LIST).selection;
    if (index >= 0) m_draft.options.m_targetRotationOblique = index;
}

void CDialegConfiguracion::OnDetailed()
{
    KalderOptions& o = m_draft.options;
    o.m_detailedOutput = o.m_detailedOutput ? 0 : 1;
    Control(IDC_EFA_DETAILED).checked = o.m_detailedOutput == 1;
}

void CDialegConfiguracion::OnConfigureRotation()
{
    KalderOptions& o = m_draft.options;
    const int before = o.m_extractionMethod;
    // The rotation dialog may change the extraction method. Only the radio marks are updated here;
    // the other controls keep their current state.
    if (EditRotation(m_draft) == IDOK && o.m_extractionMethod != before) CheckExtraction(o.m_extractionMethod);
}

void CDialegConfiguracion::OnConfigureBootstrap()
{
    KalderOptions& o = m_draft.options;
    // The BCa jackknife samples are made by the run that needs them, so the
    // user's interval method stands. The dialog offers what the typed number of factors allows.
    o.m_numFactors = TypedFactors();
    EditBootstrap(m_draft);
}

int CDialegConfiguracion::ValidatePage()
{
    KalderOptions& o = m_draft.options;
    // A failed exchange refuses the page.
    if (!UpdateData(TRUE)) return -1;
    const int n = IncludedVariables(m_draft);
    const int m = std::atoi(m_numFactorsText.c_str());
    // A model needs two variables even when no factor is asked for (n / 0
    // passes the per-factor test below).
    if (m == 0 && n < 2) {
        RejectControl(IDC_EFA_FACTORS, kTwoVariablesNeeded);
        return -1;
    }
    // Checks the per-factor rule: 5 variables with 3 factors give 5/3, about 1.67, and are
    // refused, while 6 variables with 3 factors pass.
    if (m != 0 && static_cast<double>(n) / m < 2.0) {
        RejectControl(IDC_EFA_FACTORS, kTwoVariablesPerFactor);
        return -1;
    }
    if (m >= n) {
        RejectControl(IDC_EFA_FACTORS, kFactorsBelowVariables);
        return -1;
    }
    // Zero factors only warns, and the page is still accepted.
    if (m < 1) RejectControl(IDC_EFA_FACTORS, kFactorsNotSpecified, MessageIcon::Exclamation);
    // For polychoric correlations the bounds are widened to the observed range, and the edits are
    // refreshed to show the result.
    if (o.m_dispersionMatrix == 3) {
        AdjustScoreBounds(o.m_lowestScore, o.m_highestScore, o.m_observedMinimum, o.m_observedMaximum);
        UpdateData(FALSE);
    }
    // A pure bifactor setting needs factors, so it is cleared when none are asked for.
    if (m < 1) o.m_pureBifactor = 0;
    // The typed number is stored only after every check passes, so a refused page leaves the
    // previous number.
    o.m_numFactors = m;
    return 1;
}

bool CDialegConfiguracion::CommitPage()
{
    if (ValidatePage() != 1) return false;
    KalderOptions& o = m_draft.options;
    // Restricted confirmatory analysis is not run with DWLS. After the message, the method becomes
    // ULS and the robust chi-square correction is set to code 3.
    if (o.m_restrictedCfa == 1 && o.m_extractionMethod == kDwls) {
        ShowMessageBox(kDwlsRestricted, MessageIcon::Hand);
        o.m_extractionMethod = kUls;
        o.m_robustChiSquare = kDuramixCorrection;
    }
    // The DIANA option and its score saving are kept only for polychoric correlations.
    if (o.m_dispersionMatrix != 3 && o.m_diana) o.m_diana = o.m_saveDianaScores = 0;
    return true;
}
