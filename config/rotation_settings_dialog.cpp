/*
 * Edits the settings of a factor rotation in a modal dialog: general parameters for ordinary
 * rotations, or the RETAM refinement when m_targetMode is set. OnInitDialog and
 * UpdateParameterControls decide from the rotation code which controls are enabled and what the
 * clever-start list shows. The toggle handlers keep integer members and check marks in step.
 * DoDataExchange binds the edit boxes to members. OnOK reads them, clamps out-of-range values with
 * one message per adjustment and stores the RETAM choices in coded form. OnDefaultSettings resets
 * the members for the current code.
 */
#include "config/rotation_settings_dialog.h"

#include <initializer_list>

#include "config/config_help.h"
#include "rotation/rotation_dispatcher.h"

namespace {

// Help topics opened by the three "?" buttons.
constexpr int kHelpRetamTopic = 1;
constexpr int kHelpGeneralTopic = 2;
constexpr int kHelpPcfaTopic = 41;

// Limits of the adjustments on OK.
constexpr int kMinIterations = 25;
constexpr float kMaxConvergence = 0.001f;
constexpr float kSmallestConvergence = 0.000001f;
constexpr int kMinStarts = 10;
// Simplimax needs at least 50 random starts; RETAM and the other rotations need at least 10.
constexpr int kMinSimplimaxStarts = 50;
constexpr float kMinRetamThreshold = 0.1f;
constexpr float kMaxRetamThreshold = 0.9f;

DialogTemplate RotationTemplate()
{
    DialogTemplate t;
    t.id = IDD_ROTATION_SETTINGS;
    t.caption = "Rotation";
    t.width = 330;
    t.height = 300;
    t.controls = {
        {IDC_ROT_TITLE, ControlKind::Static, "", 7, 5, 316, 14},
        {IDC_ROT_GENERAL_FRAME, ControlKind::GroupBox, "General parameters", 7, 22, 316, 110},
        {IDC_ROT_CLEVER_LABEL, ControlKind::Static, "Clever Start: ", 14, 36, 60, 10},
        {IDC_ROT_CLEVER, ControlKind::ComboBox, "", 76, 34, 120, 60},
        {IDC_ROT_PARAMETER_LABEL, ControlKind::Static, "Parameter", 14, 52, 40, 10},
        {IDC_ROT_PARAMETER_NAME, ControlKind::Edit, "", 56, 50, 40, 13},
        {IDC_ROT_PARAMETER_IS, ControlKind::Static, "is set to:", 100, 52, 40, 10},
        {IDC_ROT_PARAMETER, ControlKind::Edit, "", 142, 50, 54, 13},
        {kNoControlId, ControlKind::Static, "Number of random starts:", 14, 68, 120, 10},
        {IDC_ROT_STARTS, ControlKind::Edit, "", 142, 66, 54, 13},
        {kNoControlId, ControlKind::Static, "Maximum number of iterations:", 14, 84, 120, 10},
        {IDC_ROT_ITERATIONS, ControlKind::Edit, "", 142, 82, 54, 13},
        {kNoControlId, ControlKind::Static, "Convergence value:", 14, 100, 120, 10},
        {IDC_ROT_CONVERGENCE, ControlKind::Edit, "", 142, 98, 54, 13},
        {kNoControlId, ControlKind::Static, "Salient loading values larger than:", 14, 116, 124, 10},
        {IDC_ROT_SALIENT, ControlKind::Edit, "", 142, 114, 54, 13},
        {IDC_ROT_ROBUST, ControlKind::CheckBox, "Compute robust rotation", 206, 36, 110, 12},
        {IDC_ROT_HELP_GENERAL, ControlKind::Button, "?", 296, 108, 20, 18, true, false, kHelpIcon},
        {IDC_ROT_RETAM_FRAME, ControlKind::GroupBox, "RETAM (Objectively Refined Target Matrix)", 7, 136, 316, 112},
        {IDC_ROT_MODEL_FRAME, ControlKind::GroupBox, "Model to refine user's target matrix", 14, 148, 300, 36},
        {IDC_ROT_MAKE_COMPLEX, ControlKind::CheckBox, "Make complex: Allow to free parameters that are fixed in the target",
         20, 158, 290, 11},
        {IDC_ROT_MAKE_SIMPLE, ControlKind::CheckBox, "Make simple: Allow to fixe parameters that are free in the target",
         20, 170, 290, 11},
        {IDC_ROT_THRESHOLD_FRAME, ControlKind::GroupBox, "Threshold value", 14, 186, 300, 32},
        {IDC_ROT_ARBITRARY, ControlKind::RadioButton, "Arbitrary absolute value:", 20, 198, 100, 11, true, true},
        {IDC_ROT_PROMIN_THRESHOLD, ControlKind::RadioButton, "Promin threshold", 190, 198, 100, 11},
        {IDC_ROT_ARBITRARY_VALUE, ControlKind::Edit, "", 124, 196, 50, 13},
        {IDC_ROT_CROSS_VALIDATION, ControlKind::CheckBox, "Compute crossvalidation study", 20, 224, 240, 11},
        {IDC_ROT_HELP_RETAM, ControlKind::Button, "?", 296, 224, 20, 18, true, false, kHelpIcon},
        {IDC_ROT_PCFA_FRAME, ControlKind::GroupBox, "Procrustes Confirmatory Factor Analysis (P-CFA)", 7, 250, 316, 22,
         false},
        {IDC_ROT_RESTRICTED_CFA, ControlKind::CheckBox,
         "To use target matrix to compute Procrustes Confirmatory Factor Analysis", 14, 259, 270, 11, false},
        {IDC_ROT_HELP_PCFA, ControlKind::Button, "?", 296, 254, 20, 16, false, false, kHelpIcon},
        {IDC_ROT_DEFAULTS, ControlKind::Button, "Default settings", 7, 278, 80, 16},
        {IDOK, ControlKind::DefaultButton, "OK", 196, 278, 58, 16, true, false, kOkIcon},
        {IDCANCEL, ControlKind::Button, "Cancel", 265, 278, 58, 16, true, false, kCancelIcon},
    };
    // Only the title gets a larger serif font. It is found by id because the control list is built
    // in a single initializer.
    for (ControlSpec& c : t.controls)
        if (c.id == IDC_ROT_TITLE) {
            c.font = "Times New Roman";
            c.fontHeight = 20;
        }
    return t;
}

// Linear scan; an empty list matches nothing.
bool IsOneOf(int code, std::initializer_list<int> codes)
{
    for (int c : codes)
        if (c == code) return true;
    return false;
}

// The clever start that the default settings give each code.
int DefaultCleverStart(int code)
{
    switch (code) {
    case 1: case 2: return 3;
    case 4: case 5: return 6;
    case 7: case 8: return 9;
    case 10: case 11: case 16: case 17: case 19: case 20: return 6;
    case 13: case 14: return 15;
    case 22: return 4;
    case 23: return 5;
    case 24: return 4;
    case 25: return 13;
    case 26: return 14;
    case 27: return 13;
    case 28: return 6;
    case 29: return 28;
    default: return 0;
    }
}

}  // namespace

// Maps a code to its title by index, with code 0 as no rotation. Codes outside 0 ..
// kSimplicityRotationCodes - 1 give an empty title.
std::string RotationTitle(int code)
{
    static const char* const kTitles[kSimplicityRotationCodes] = {
        "No_Rotation rotation", "Raw_Quartimax rotation", "Normalized Quartimax rotation",
        "Weighted Quartimax rotation", "Raw_Varimax rotation", "Normalized Varimax rotation",
        "Weighted Varimax rotation", "Raw Equamax rotation", "Normalized Equamax rotation",
        "Weighted Equamax rotation", "Raw Orthomax rotation", "Normalized Orthomax rotation",
        "Weighted Orthomax rotation", "Raw Orthosim rotation", "Normalized Orthosim rotation",
        "Weighted Orthosim rotation", "Direct Quartimin rotation", "Normalized Direct Quartimin rotation",
        "Weighted Quartimin rotation", "Direct Oblimin rotation", "Normalized Direct Oblimin rotation",
        "Weighted Oblimin rotation", "Promax rotation", "Normalized Promax rotation", "Weighted Promax rotation",
        "Promaj rotation", "Normalized Promaj rotation", "Weighted Promaj rotation", "Promin rotation",
        "Simplimax rotation"};
    return code >= 0 && code < kSimplicityRotationCodes ? kTitles[code] : "";
}

// Binds each control to its handler. The three help buttons capture nothing and only open their
// topic.
CDialegConfiguracionRotacion::CDialegConfiguracionRotacion() : CDialogEx(RotationTemplate())
{
    OnCommand(IDC_ROT_ROBUST, [this] { OnRobust(); });
    OnCommand(IDC_ROT_MAKE_COMPLEX, [this] { OnMakeComplex(); });
    OnCommand(IDC_ROT_MAKE_SIMPLE, [this] { OnMakeSimple(); });
    OnCommand(IDC_ROT_ARBITRARY, [this] { OnThresholdRadio(); });
    OnCommand(IDC_ROT_PROMIN_THRESHOLD, [this] { OnThresholdRadio(); });
    OnCommand(IDC_ROT_CROSS_VALIDATION, [this] { OnCrossValidation(); });
    OnCommand(IDC_ROT_RESTRICTED_CFA, [this] { OnRestrictedCfa(); });
    OnCommand(IDC_ROT_CLEVER, [this] { OnSelectCleverStart(); });
    OnCommand(IDC_ROT_DEFAULTS, [this] { OnDefaultSettings(); });
    OnCommand(IDC_ROT_HELP_GENERAL, [] { OpenConfigurationHelp(kHelpGeneralTopic); });
    OnCommand(IDC_ROT_HELP_RETAM, [] { OpenConfigurationHelp(kHelpRetamTopic); });
    OnCommand(IDC_ROT_HELP_PCFA, [] { OpenConfigurationHelp(kHelpPcfaTopic); });
}

// Only the edit boxes are bound here; check boxes, radios and the combo go through their handlers
// and Control state. UpdateData(FALSE) writes these members to the edits, and UpdateData(TRUE)
// reads them back.
void CDialegConfiguracionRotacion::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_ROT_ITERATIONS, m_maxIterations);
    DDX_Text(dx, IDC_ROT_CONVERGENCE, m_convergence);
    DDX_Text(dx, IDC_ROT_PARAMETER_NAME, m_parameterName);
    DDX_Text(dx, IDC_ROT_PARAMETER, m_parameter);
    DDX_Text(dx, IDC_ROT_STARTS, m_randomStarts);
    DDX_Text(dx, IDC_ROT_SALIENT, m_salientThreshold);
    DDX_Text(dx, IDC_ROT_ARBITRARY_VALUE, m_arbitraryThresholdValue);
}

BOOL CDialegConfiguracionRotacion::OnInitDialog()
{
    Control(IDC_ROT_TITLE).text = m_targetMode ? "Semi-specified Procrustean rotation" : RotationTitle(m_rotationCode);
    // Without robust rotation the box is disabled, yet a stored check of 1 is still shown.
    if (!m_robustRotationCapable) {
        Enable(IDC_ROT_ROBUST, false);
        if (m_robustRotationCheck == 1) Control(IDC_ROT_ROBUST).checked = true;
    } else {
        Control(IDC_ROT_ROBUST).checked = m_robustRotationCheck != 0;
    }

    ControlState& clever = Control(IDC_ROT_CLEVER);
    clever.items = {"None"};
    if (m_targetMode) {
        clever.selection = 0;
        // The stored refinement is a code: 1 make complex, 2 make simple, 3 both. It is the
        // inverse of OnOK's m_makeComplex + 2 x m_makeSimple.
        m_makeComplex = (m_retamRefinement == 1 || m_retamRefinement == 3) ? 1 : 0;
        m_makeSimple = (m_retamRefinement == 2 || m_retamRefinement == 3) ? 1 : 0;
        // kRetamProminThreshold marks the Promin threshold; any other stored value is an arbitrary
        // threshold and goes into the value edit.
        if (m_retamThreshold != kRetamProminThreshold) {
            m_arbitraryThreshold = 1;
            m_prominThreshold = 0;
            m_arbitraryThresholdValue = m_retamThreshold;
        } else {
            m_arbitraryThreshold = 0;
            m_prominThreshold = 1;
        }
        Control(IDC_ROT_MAKE_COMPLEX).checked = m_makeComplex != 0;
        Control(IDC_ROT_MAKE_SIMPLE).checked = m_makeSimple != 0;
        Control(IDC_ROT_ARBITRARY).checked = m_arbitraryThreshold != 0;
        Control(IDC_ROT_PROMIN_THRESHOLD).checked = m_prominThreshold != 0;
        Control(IDC_ROT_CROSS_VALIDATION).checked = m_retamCrossValidation != 0;
        EnableRetamChoices();
    } else {
        // After None, index i holds RotationMethodName(i), and Simplimax also offers codes 16 to
        // 28. A stored start outside the list selects nothing.
        for (int code = 1; code <= 15; ++code) clever.items.push_back(RotationMethodName(code));
        if (m_rotationCode == kRotationSimplimax)
            for (int code = 16; code <= 28; ++code) clever.items.push_back(RotationMethodName(code));
        clever.selection = m_cleverStart >= 0 && m_cleverStart < static_cast<int>(clever.items.size()) ? m_cleverStart : -1;
        for (int id : {IDC_ROT_PROMIN_THRESHOLD, IDC_ROT_ARBITRARY, IDC_ROT_CROSS_VALIDATION, IDC_ROT_ARBITRARY_VALUE,
                       IDC_ROT_MAKE_COMPLEX, IDC_ROT_MAKE_SIMPLE})
            Enable(id, false);
    }

    // Cross-validation needs raw data and an N of at least 200. Otherwise it is cleared and
    // disabled, and its text names the failed condition, raw data first when both fail.
    if (!m_crossValidationPossible || m_sampleSize < 200) {
        m_retamCrossValidation = 0;
        ControlState& check = Control(IDC_ROT_CROSS_VALIDATION);
        check.checked = false;
        check.enabled = false;
        check.text = !m_crossValidationPossible ? "Compute crossvalidation study (Raw data is needed)"
                                                : "Compute crossvalidation study (N must be larger than 199)";
    }
    // The P-CFA controls are hidden, but the check still mirrors m_restrictedCfa.
    for (int id : {IDC_ROT_RESTRICTED_CFA, IDC_ROT_HELP_PCFA, IDC_ROT_PCFA_FRAME}) Control(id).visible = false;
    Control(IDC_ROT_RESTRICTED_CFA).checked = m_restrictedCfa != 0;
    // Runs before UpdateData(FALSE) so the edits show the parameter name and value it sets.
    UpdateParameterControls();
    UpdateData(FALSE);
    return TRUE;
}

void CDialegConfiguracionRotacion::UpdateParameterControls()
{
    const int parameterControls[] = {IDC_ROT_PARAMETER_LABEL, IDC_ROT_PARAMETER_NAME, IDC_ROT_PARAMETER_IS,
                                     IDC_ROT_PARAMETER};
    auto enableParameter = [&](bool on) {
        for (int id : parameterControls) Enable(id, on);
    };
    ControlState& clever = Control(IDC_ROT_CLEVER);
    // Selects combo index code, or nothing when the list is shorter; in target mode the list holds
    // only None.
    auto show = [&](int code) { clever.selection = code < static_cast<int>(clever.items.size()) ? code : -1; };
    const int code = m_rotationCode;
    if (m_targetMode) {
        m_parameterName.clear();
        m_parameter = 0.0f;
        enableParameter(false);
        Enable(IDC_ROT_CLEVER, false);
        Enable(IDC_ROT_CLEVER_LABEL, false);
    } else if (IsOneOf(code, {1, 2, 4, 5, 7, 8, 13, 14, 16, 17, 25, 26, 29})) {
        m_parameterName.clear();
        m_parameter = 0.0f;
        enableParameter(false);
        show(m_cleverStart);
        Enable(IDC_ROT_CLEVER, true);
        Enable(IDC_ROT_CLEVER_LABEL, true);
    } else if (IsOneOf(code, {3, 6, 9, 15, 18, 27})) {
        m_parameterName.clear();
        m_parameter = 0.0f;
        enableParameter(false);
        show(code == 27 ? 13 : 0);
        Enable(IDC_ROT_CLEVER, false);
        Enable(IDC_ROT_CLEVER_LABEL, false);
    } else if (IsOneOf(code, {10, 11, 19, 20})) {
        m_parameterName = "gamma";
        enableParameter(true);
        show(m_cleverStart);
        Enable(IDC_ROT_CLEVER, true);
        Enable(IDC_ROT_CLEVER_LABEL, true);
    } else if (IsOneOf(code, {12, 21})) {
        m_parameterName = "gamma";
        enableParameter(true);
        show(0);
        Enable(IDC_ROT_CLEVER, false);
        Enable(IDC_ROT_CLEVER_LABEL, false);
    } else if (IsOneOf(code, {22, 23, 24})) {
        m_parameterName.assign(1, 'k');  // (a one-character literal trips a false -Wrestrict of g++ 12)
        enableParameter(true);
        show(code == 23 ? 5 : 4);
        Enable(IDC_ROT_CLEVER, false);
        Enable(IDC_ROT_CLEVER_LABEL, true);
    } else if (code == kRotationPromin) {
        m_parameterName.clear();
        m_parameter = 0.0f;
        enableParameter(false);
        show(6);
        Enable(IDC_ROT_CLEVER, false);
        Enable(IDC_ROT_CLEVER_LABEL, true);
    }
    // A code that matches no branch, such as 0, leaves the controls as they were. In every case a
    // stored robust check is shown again when robust rotation is available.
    if (m_robustRotationCapable && m_robustRotationCheck) Control(IDC_ROT_ROBUST).checked = true;
    UpdateData(FALSE);
}

// The combo index is stored as the clever start because index i names method i.
void CDialegConfiguracionRotacion::OnSelectCleverStart() { m_cleverStart = Control(IDC_ROT_CLEVER).selection; }

void CDialegConfiguracionRotacion::OnRobust()
{
    m_robustRotationCheck = m_robustRotationCheck ? 0 : 1;
    Control(IDC_ROT_ROBUST).checked = m_robustRotationCheck != 0;
}

void CDialegConfiguracionRotacion::EnableRetamChoices()
{
    // The threshold choices matter only when RETAM may change the target, so they need make
    // complex or make simple. The value edit also needs the arbitrary radio, and cross-validation
    // needs raw data and N >= 200.
    const bool any = m_makeComplex || m_makeSimple;
    Enable(IDC_ROT_PROMIN_THRESHOLD, any);
    Enable(IDC_ROT_ARBITRARY, any);
    Enable(IDC_ROT_ARBITRARY_VALUE, any && m_arbitraryThreshold);
    Enable(IDC_ROT_CROSS_VALIDATION, any && m_crossValidationPossible && m_sampleSize >= 200);
}

void CDialegConfiguracionRotacion::OnMakeComplex()
{
    m_makeComplex = m_makeComplex ? 0 : 1;
    Control(IDC_ROT_MAKE_COMPLEX).checked = m_makeComplex != 0;
    EnableRetamChoices();
}

void CDialegConfiguracionRotacion::OnMakeSimple()
{
    m_makeSimple = m_makeSimple ? 0 : 1;
    Control(IDC_ROT_MAKE_SIMPLE).checked = m_makeSimple != 0;
    EnableRetamChoices();
}

void CDialegConfiguracionRotacion::OnThresholdRadio()
{
    // Radio buttons are plain: the handler sets both checks itself.
    m_arbitraryThreshold = m_arbitraryThreshold ? 0 : 1;
    // Keeps exactly one of the two flags set, with the Promin flag always the opposite of the
    // arbitrary one, and enables the value edit only for the arbitrary choice.
    m_prominThreshold = m_arbitraryThreshold ? 0 : 1;
    Control(IDC_ROT_ARBITRARY).checked = m_arbitraryThreshold != 0;
    Control(IDC_ROT_PROMIN_THRESHOLD).checked = m_prominThreshold != 0;
    Enable(IDC_ROT_ARBITRARY_VALUE, m_arbitraryThreshold != 0);
}

void CDialegConfiguracionRotacion::OnCrossValidation()
{
    m_retamCrossValidation = m_retamCrossValidation ? 0 : 1;
    Control(IDC_ROT_CROSS_VALIDATION).checked = m_retamCrossValidation != 0;
}

void CDialegConfiguracionRotacion::OnRestrictedCfa()
{
    m_restrictedCfa = m_restrictedCfa ? 0 : 1;
    Control(IDC_ROT_RESTRICTED_CFA).checked = m_restrictedCfa != 0;
}

// Records the control, then writes the corrected members back to the edits before RejectControl
// shows the message, so the field already holds the new value.
void CDialegConfiguracionRotacion::Adjusted(int id, const std::string& message)
{
    m_invalidControl = id;
    UpdateData(FALSE);
    RejectControl(id, message, MessageIcon::None);
}

void CDialegConfiguracionRotacion::OnOK()
{
    // When the edits cannot be read, the dialog stays open and nothing is adjusted.
    if (!UpdateData(TRUE)) return;
    if (m_maxIterations < kMinIterations) {
        m_maxIterations = kMinIterations;
        Adjusted(IDC_ROT_ITERATIONS, "The number of iterations is ajusted to 25");
    }
    // Together with the next test this clamps convergence into (0, 0.001]: 0.01 becomes 0.001, and
    // 0 or -1 becomes 0.000001. Only one of the two can fire.
    if (m_convergence > kMaxConvergence) {
        m_convergence = kMaxConvergence;
        Adjusted(IDC_ROT_CONVERGENCE, "The convergence value is ajusted to 0.001");
    }
    // A rotation stops when its change falls below the convergence value: a
    // value of 0 or below can never be met, so it too takes the smallest one.
    if (m_convergence <= 0.0f) {
        m_convergence = kSmallestConvergence;
        Adjusted(IDC_ROT_CONVERGENCE, "The convergence value is ajusted to 0.000001");
    }
    // A salient threshold outside [0, 1] is replaced by the default, not clamped to the nearer
    // end.
    if (m_salientThreshold < 0.0f || m_salientThreshold > 1.0f) {
        m_salientThreshold = kDefaultSalientThreshold;
        Adjusted(IDC_ROT_SALIENT, "Threshold for salient loadings adjusted to absolute 0.30");
    }
    if (m_targetMode) {
        if (m_randomStarts < kMinStarts) {
            m_randomStarts = kMinStarts;
            Adjusted(IDC_ROT_STARTS, "The number of random starts is ajusted to 10");
        }
        // An arbitrary RETAM threshold is clamped into [0.1, 0.9] before it is stored, so 0.95 is
        // stored as 0.9. The Promin choice stores the kRetamProminThreshold marker instead.
        if (m_arbitraryThreshold) {
            if (m_arbitraryThresholdValue < kMinRetamThreshold) {
                m_arbitraryThresholdValue = kMinRetamThreshold;
                Adjusted(IDC_ROT_ARBITRARY_VALUE, "The arbitray threshold value for RETAM is adjusted to absolute 0.10");
            } else if (m_arbitraryThresholdValue > kMaxRetamThreshold) {
                m_arbitraryThresholdValue = kMaxRetamThreshold;
                Adjusted(IDC_ROT_ARBITRARY_VALUE, "The arbitray threshold value for RETAM is adjusted to absolute 0.90");
            }
            m_retamThreshold = m_arbitraryThresholdValue;
        } else {
            m_retamThreshold = kRetamProminThreshold;
        }
        // Both boxes checked give 1 + 2 = 3, make simple alone gives 2, and neither gives 0.
        m_retamRefinement = m_makeComplex + 2 * m_makeSimple;
    } else if (m_rotationCode == kRotationSimplimax) {
        if (m_randomStarts < kMinSimplimaxStarts) {
            m_randomStarts = kMinSimplimaxStarts;
            Adjusted(IDC_ROT_STARTS, "As rotation is Simplimax, the number of random starts is ajusted to 50");
        }
    } else if (m_randomStarts < kMinStarts) {
        m_randomStarts = kMinStarts;
        Adjusted(IDC_ROT_STARTS, "The number of random starts is ajusted to 10");
    }
    // The dialog closes with IDOK after all adjustments, each of which has already gone through
    // RejectControl.
    EndDialog(IDOK);
}

void CDialegConfiguracionRotacion::OnDefaultSettings()
{
    // The salient threshold is reset in every mode; the other members depend on the mode and the
    // code.
    m_salientThreshold = kDefaultSalientThreshold;
    if (!m_robustRotationCapable) Enable(IDC_ROT_ROBUST, false);
    // RETAM defaults are make complex only with the Promin threshold, so both threshold radios are
    // enabled and the value edit is not.
    if (m_targetMode) {
        m_randomStarts = 10;
        m_maxIterations = 100;
        m_convergence = 1e-8f;
        m_makeComplex = 1;
        m_makeSimple = 0;
        m_arbitraryThreshold = 0;
        m_prominThreshold = 1;
        m_arbitraryThresholdValue = 0.3f;
        m_retamCrossValidation = 0;
        Control(IDC_ROT_MAKE_COMPLEX).checked = true;
        Control(IDC_ROT_MAKE_SIMPLE).checked = false;
        Control(IDC_ROT_ARBITRARY).checked = false;
        Control(IDC_ROT_PROMIN_THRESHOLD).checked = true;
        Control(IDC_ROT_CROSS_VALIDATION).checked = false;
        Enable(IDC_ROT_ARBITRARY_VALUE, false);
        Enable(IDC_ROT_PROMIN_THRESHOLD, true);
        Enable(IDC_ROT_ARBITRARY, true);
        Enable(IDC_ROT_CROSS_VALIDATION, m_crossValidationPossible && m_sampleSize >= 200);
    } else if (m_rotationCode >= 1 && m_rotationCode <= kRotationSimplimax) {
        const int code = m_rotationCode;
        m_randomStarts = code == kRotationSimplimax ? 100 : 10;
        m_maxIterations = 100;
        m_convergence = 1e-5f;
        // Only the Promax codes 22 to 24 get a parameter, k = 4.
        m_parameter = (code >= 22 && code <= 24) ? 4.0f : 0.0f;
        // The combo selection is set to the default start directly, since the index equals the
        // start code.
        m_cleverStart = DefaultCleverStart(code);
        Control(IDC_ROT_CLEVER).selection = m_cleverStart;
        // Robust rotation is switched on only for codes accepted by IsRobustCapableRotation, and
        // only when the dialog allows it. Otherwise the stored choice is left as it was.
        if (IsRobustCapableRotation(code) && m_robustRotationCapable) {
            m_robustRotationCheck = 1;
            Control(IDC_ROT_ROBUST).checked = true;
        }
        for (int id : {IDC_ROT_PROMIN_THRESHOLD, IDC_ROT_ARBITRARY, IDC_ROT_CROSS_VALIDATION, IDC_ROT_ARBITRARY_VALUE,
                       IDC_ROT_MAKE_COMPLEX, IDC_ROT_MAKE_SIMPLE})
            Enable(id, false);
    }
    // Writes the reset members into the edits.
    UpdateData(FALSE);
}
