// The rotation settings dialog: the five values of the settings row of the
// rotation in effect, the salient-loading threshold, the robust-rotation
// choice and, for a rotation to the user's target, the RETAM refinement.
// Out-of-range values are replaced by their limit with a message; OK never
// stays open for them.
#pragma once

#include <string>

#include "platform/dialog.h"

constexpr int IDD_ROTATION_SETTINGS = 172;
constexpr int IDC_ROT_GENERAL_FRAME = 1141;
constexpr int IDC_ROT_RETAM_FRAME = 1142;
constexpr int IDC_ROT_MODEL_FRAME = 1143;
constexpr int IDC_ROT_THRESHOLD_FRAME = 1144;
constexpr int IDC_ROT_CLEVER_LABEL = 1145;
constexpr int IDC_ROT_PARAMETER_LABEL = 1146;
constexpr int IDC_ROT_PARAMETER_NAME = 1147;
constexpr int IDC_ROT_PARAMETER_IS = 1148;
constexpr int IDC_ROT_PARAMETER = 1149;
constexpr int IDC_ROT_STARTS = 1150;
constexpr int IDC_ROT_ITERATIONS = 1151;
constexpr int IDC_ROT_CLEVER = 1153;
constexpr int IDC_ROT_CONVERGENCE = 1154;
constexpr int IDC_ROT_SALIENT = 1155;
constexpr int IDC_ROT_ROBUST = 1156;
constexpr int IDC_ROT_MAKE_COMPLEX = 1158;
constexpr int IDC_ROT_MAKE_SIMPLE = 1159;
constexpr int IDC_ROT_ARBITRARY = 1160;
constexpr int IDC_ROT_ARBITRARY_VALUE = 1161;
constexpr int IDC_ROT_PROMIN_THRESHOLD = 1162;
constexpr int IDC_ROT_CROSS_VALIDATION = 1164;
constexpr int IDC_ROT_DEFAULTS = 1165;
constexpr int IDC_ROT_HELP_RETAM = 1166;
constexpr int IDC_ROT_HELP_GENERAL = 1167;
constexpr int IDC_ROT_HELP_PCFA = 1168;
constexpr int IDC_ROT_TITLE = 1169;
constexpr int IDC_ROT_PCFA_FRAME = 1213;
constexpr int IDC_ROT_RESTRICTED_CFA = 1336;

// The program's salient-loading threshold, also what the dialog's default
// settings restore.
constexpr float kDefaultSalientThreshold = 0.3f;
// RETAM's threshold value that stands for "the Promin threshold".
constexpr float kRetamProminThreshold = 28.0f;

// The title the dialog shows for a rotation code (0 to 29).
std::string RotationTitle(int code);

class CDialegConfiguracionRotacion : public CDialogEx {
public:
    CDialegConfiguracionRotacion();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;

    void OnSelectCleverStart();
    void OnRobust();
    void OnMakeComplex();
    void OnMakeSimple();
    void OnThresholdRadio();
    void OnCrossValidation();
    void OnRestrictedCfa();
    void OnDefaultSettings();
    // The parameter controls and the clever-start list for the code.
    void UpdateParameterControls();

    int m_maxIterations = 0;
    float m_convergence = 0.0f;
    std::string m_parameterName;
    float m_parameter = 0.0f;
    int m_randomStarts = 0;
    int m_cleverStart = 0;
    float m_salientThreshold = 0.0f;
    int m_targetMode = 0;
    int m_rotationCode = 0;
    int m_robustRotationCheck = 0;
    int m_robustRotationCapable = 0;
    int m_retamRefinement = 1;
    float m_retamThreshold = kRetamProminThreshold;
    int m_retamCrossValidation = 0;
    int m_crossValidationPossible = 0;
    int m_sampleSize = 0;
    int m_restrictedCfaAvailable = 0;
    int m_restrictedCfa = 0;
    int m_makeComplex = 1;
    int m_makeSimple = 0;
    int m_arbitraryThreshold = 0;
    float m_arbitraryThresholdValue = 0.3f;
    int m_prominThreshold = 1;
    int m_invalidControl = 0;

private:
    // Replaces a value by its limit: marks the control, shows the member in
    // it and says so.
    void Adjusted(int id, const std::string& message);
    void EnableRetamChoices();
    void Enable(int id, bool on) { Control(id).enabled = on; }
};
