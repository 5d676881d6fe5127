// The analysis page of the confirmatory frame: the matrix analysed, robust
// analysis, IRT parameterization, the graded model, factor-score estimates
// and the output file names. The extraction of a confirmatory analysis is
// always MORGANA and is not offered.
#pragma once

#include <functional>

#include "config/configuration_frame.h"

constexpr int IDD_CFA_ANALYSIS_PAGE = 216;
constexpr int IDC_CFA_GROUP_MATRIX = 1048;
constexpr int IDC_CFA_GROUP_PARAMETERS = 1050;
constexpr int IDC_CFA_GROUP_OUTPUT = 1052;
constexpr int IDC_CFA_GROUP_SCORES = 1053;
constexpr int IDC_CFA_COVARIANCE = 1056;
constexpr int IDC_CFA_PEARSON = 1058;
constexpr int IDC_CFA_POLYCHORIC = 1059;
constexpr int IDC_CFA_LOWEST_LABEL = 1060;
constexpr int IDC_CFA_LOWEST = 1062;
constexpr int IDC_CFA_HIGHEST_LABEL = 1061;
constexpr int IDC_CFA_HIGHEST = 1064;
constexpr int IDC_CFA_SMOOTHING = 1065;
constexpr int IDC_CFA_ROBUST = 1075;
constexpr int IDC_CFA_ROBUST_CONFIGURE = 1076;
constexpr int IDC_CFA_IRT = 1177;
constexpr int IDC_CFA_GRADED = 1179;
constexpr int IDC_CFA_NODES = 1181;
constexpr int IDC_CFA_SCORES_NONE = 1220;
constexpr int IDC_CFA_SCORES_EAP = 1211;
constexpr int IDC_CFA_SCORES_T = 1212;
constexpr int IDC_CFA_SCORES_LABEL = 1214;
constexpr int IDC_CFA_SCORES_FILE = 1215;
constexpr int IDC_CFA_FILE = 1091;

class CDialegConfiguracionAnalysisCFA : public CConfigurationPage {
public:
    explicit CDialegConfiguracionAnalysisCFA(ConfigurationDraft& draft);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void PaintControls() override;
    // Reads the controls and adjusts the item-score bounds of polychoric
    // correlations to the data.
    bool CommitPage() override;

    void OnMatrix(int type);
    void OnIrt();
    void OnGraded();
    void OnRobust();
    void OnScores(int kind);

    ConfigurationDraft& m_draft;
    // The number of factors of the model being edited (the pattern page's).
    std::function<int()> m_modelFactors;

private:
    void EnableScoreBounds(bool enable);
    void ShowPolychoricChoices(bool polychoric);
};
