// Three small settings dialogs of the model page: what to do with a matrix
// that is not positive definite (smoothing), the implementation and the
// largest number of factors of parallel analysis, and the fit index of the
// Hull method. Radio buttons are plain: each handler sets the checks of its
// group and the members are the only record of the choice.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

constexpr int IDD_SMOOTHING = 164;
constexpr int IDC_SMOOTH_SWEET = 1096;
constexpr int IDC_SMOOTH_RIDGE = 1097;
constexpr int IDC_SMOOTH_NONE = 1098;
constexpr int IDC_SMOOTH_DESCRIPTION = 1099;
constexpr int IDC_SMOOTH_PROBLEM_FRAME = 1100;
constexpr int IDC_SMOOTH_METHODS_FRAME = 1101;

constexpr int IDD_PARALLEL_ANALYSIS = 166;
constexpr int IDC_PA_FRAME = 1102;
constexpr int IDC_PA_FRAME2 = 1103;
constexpr int IDC_PA_MAXIMUM_FRAME = 1104;
constexpr int IDC_PA_OPTIMAL = 1105;
constexpr int IDC_PA_CLASSICAL = 1106;
constexpr int IDC_PA_DESCRIPTION = 1107;
constexpr int IDC_PA_DATASETS_LABEL = 1108;
constexpr int IDC_PA_GENERATION_LABEL = 1109;
constexpr int IDC_PA_DATASETS = 1110;
constexpr int IDC_PA_GENERATION = 1111;
constexpr int IDC_PA_LEDERMANN = 1113;
constexpr int IDC_PA_USER_MAXIMUM_RADIO = 1114;
constexpr int IDC_PA_USER_MAXIMUM = 1115;

constexpr int IDD_HULL = 168;
constexpr int IDC_HULL_DESCRIPTION_FRAME = 1116;
constexpr int IDC_HULL_INDEX_FRAME = 1117;
constexpr int IDC_HULL_OPTIMAL = 1119;
constexpr int IDC_HULL_RMSEA = 1120;
constexpr int IDC_HULL_CAF = 1121;
constexpr int IDC_HULL_CFI = 1122;
constexpr int IDC_HULL_DESCRIPTION = 1123;

// Smoothing methods: 0 none, 1 Sweet, 2 Ridge (3 and 4 pass through).
class CDialogSmoothing : public CDialogEx {
public:
    CDialogSmoothing();
    BOOL OnInitDialog() override;
    void OnChoose(int method);

    int m_smoothingMethod = 1;

private:
    void ShowMethod();
};

// The description lines of a smoothing method (empty for another code).
std::vector<std::string> SmoothingDescription(int method);

class CDialogPA : public CDialogEx {
public:
    CDialogPA();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnOptimal();
    void OnClassical();
    void OnLedermann();
    void OnUserMaximum();
    void OnGeneration();
    // A change of either edit's text reads the controls at once.
    void OnEditChange();

    int m_classical = 0;
    int m_randomDatasets = 500;
    int m_permutation = 1;        // generation: 0 normal, 1 permutation
    int m_dispersionMatrix = 2;   // given
    int m_ledermannChoice = 1;    // 1 Ledermann's bound, 0 the user's value
    int m_userMaximum = 0;
    int m_numVariables = 0;       // p, the variables included (given)
    int m_ledermannBound = 0;
    int m_invalidControl = 0;

private:
    void ShowImplementation();
    void Adjusted(int id, const std::string& message);
};

class CDialogHULL : public CDialogEx {
public:
    CDialogHULL();
    BOOL OnInitDialog() override;
    void OnChoose(int index);

    int m_hullIndex = 3;         // 0 CAF, 1 CFI, 2 RMSEA, 3 optimal
    int m_extractionMethod = 2;  // given
    int m_dispersionMatrix = 2;  // given
    int m_robustAnalyses = 0;    // given
};
