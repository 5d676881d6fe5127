// The module chooser of Configure Analysis: exploratory or confirmatory.
#pragma once

#include "platform/dialog.h"

constexpr int IDD_MODULE_TO_RUN = 240;
constexpr int IDC_MODULE_EFA = 1381;
constexpr int IDC_MODULE_EFA_TEXT = 1382;
constexpr int IDC_MODULE_CFA = 1383;
constexpr int IDC_MODULE_CFA_TEXT = 1384;

class CDialegModuleToRun : public CDialogEx {
public:
    CDialegModuleToRun();
    BOOL OnInitDialog() override;
    void OnClickedExploratory();
    void OnClickedConfirmatory();

    int m_choice = 1;  // 1 exploratory, 2 confirmatory
};
