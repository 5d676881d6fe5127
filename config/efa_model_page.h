// The model page of the exploratory frame: the variables analysed, the
// dispersion matrix, the procedure for the number of factors, the number of
// factors, the extraction method, robust analysis, the rotation, detailed
// output and the report's file name. Its buttons open the method settings
// dialogs on the frame's draft.
//
// The radio buttons are plain: every handler sets the checks itself and the
// draft's options are the only record of the choices. The page edits the
// draft's copy of the variable inclusion column in place.
#pragma once

#include <string>

#include "config/configuration_frame.h"

constexpr int IDD_EFA_MODEL_PAGE = 162;
constexpr int IDC_EFA_GROUP_VARIABLES = 1092;
constexpr int IDC_EFA_GROUP_MATRIX = 1048;
constexpr int IDC_EFA_GROUP_DIMENSIONALITY = 1049;
constexpr int IDC_EFA_GROUP_MODEL = 1050;
constexpr int IDC_EFA_GROUP_ROTATION = 1051;
constexpr int IDC_EFA_GROUP_OUTPUT = 1052;
constexpr int IDC_EFA_INCLUDED = 1054;
constexpr int IDC_EFA_EXCLUDED = 1053;
constexpr int IDC_EFA_ARROW = 1055;
constexpr int IDC_EFA_COVARIANCE = 1056;
constexpr int IDC_EFA_PEARSON = 1058;
constexpr int IDC_EFA_POLYCHORIC = 1059;
constexpr int IDC_EFA_LOWEST_LABEL = 1060;
constexpr int IDC_EFA_LOWEST = 1062;
constexpr int IDC_EFA_HIGHEST_LABEL = 1061;
constexpr int IDC_EFA_HIGHEST = 1064;
constexpr int IDC_EFA_SMOOTHING = 1065;
constexpr int IDC_EFA_MAP = 1067;
constexpr int IDC_EFA_BIC = 1066;
constexpr int IDC_EFA_PA = 1068;
constexpr int IDC_EFA_PA_CONFIGURE = 1071;
constexpr int IDC_EFA_HULL = 1069;
constexpr int IDC_EFA_HULL_CONFIGURE = 1072;
constexpr int IDC_EFA_NONE = 1070;
constexpr int IDC_EFA_FACTORS_LABEL = 1073;
constexpr int IDC_EFA_FACTORS = 1074;
constexpr int IDC_EFA_ROBUST = 1075;
constexpr int IDC_EFA_ROBUST_CONFIGURE = 1076;
constexpr int IDC_EFA_ULS = 1077;
constexpr int IDC_EFA_ML = 1079;
constexpr int IDC_EFA_PCA = 1081;
constexpr int IDC_EFA_DWLS = 1078;
constexpr int IDC_EFA_MRFA = 1080;
constexpr int IDC_EFA_MORGANA = 1083;
constexpr int IDC_EFA_OTHER = 1082;
constexpr int IDC_EFA_SIMPLICITY = 1084;
constexpr int IDC_EFA_ROTATION_LIST = 1087;
constexpr int IDC_EFA_TARGET = 1085;
constexpr int IDC_EFA_TARGET_LIST = 1088;
constexpr int IDC_EFA_ROTATION_CONFIGURE = 1086;
constexpr int IDC_EFA_DETAILED = 1089;
constexpr int IDC_EFA_FILE = 1091;

// Text colour of the page's group boxes.
constexpr uint32_t kGroupBoxColour = RGB(55, 69, 166);

inline constexpr const char* kTwoVariablesPerFactor =
    "At least two variables per Factor/Component should be included in the analysis";
inline constexpr const char* kFactorsBelowVariables =
    "The number of Factors/Components should be smaller than the number of variables analized";
inline constexpr const char* kTwoVariablesNeeded = "At least two variables should be included in the analysis";
inline constexpr const char* kFactorsNotSpecified =
    "As the number of Factors/Components was not specified, factor/components will not be computed!";
inline constexpr const char* kHighestAdjusted = "The highest possible items score is adjusted to the data.";
inline constexpr const char* kLowestAdjusted = "The lowest possible items score is adjusted to the data.";
inline constexpr const char* kDwlsRestricted =
    "Procrustes Confirmatory Analysis cannot be computed with DWLS.\n\nULS has been set and chi-square correction "
    "applied is DURAMIX!";

// Polychoric estimation needs the item-score bounds to enclose the data: a
// bound inside the observed range moves to the observed extreme, with a
// warning. Shared by both frames.
void AdjustScoreBounds(int& lowest, int& highest, int observedMinimum, int observedMaximum);

class CDialegConfiguracion : public CConfigurationPage {
public:
    explicit CDialegConfiguracion(ConfigurationDraft& draft);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void PaintControls() override;
    // The frame's OK: validation, then the corrections of the frame.
    bool CommitPage() override;
    // 1 accepted, -1 refused (the message shown, the edit marked).
    int ValidatePage();

    // ---- handlers ----
    void OnMatrix(int type);
    void OnArrow();
    void OnFocusIncluded();
    void OnFocusExcluded();
    void OnDimensionality(int method);
    void OnFactorsChanged();
    void OnRobust();
    void OnExtraction(int method);
    void OnSimplicity();
    void OnTarget();
    void OnRotationList();
    void OnTargetList();
    void OnDetailed();
    void OnConfigureRotation();
    void OnConfigureBootstrap();

    ConfigurationDraft& m_draft;
    std::string m_numFactorsText;
    int m_fromIncluded = 1;

    int TypedFactors() const;

private:
    void FillVariableLists();
    void CheckExtraction(int method);
    void EnableScoreEdits(bool enable);
    void ShowMap();
    void ShowBic();
    void BicSide();
    void MapSide();
    void UpdateRestrictedAvailability();
    void SelectSimplicity();
    void ShowRotationChoice();
};
