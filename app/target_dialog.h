// What the target reader found in a rotation-target file: what fully and
// semi-specified targets are, and four counts of the target read.
#pragma once

#include "platform/dialog.h"

constexpr int IDD_TARGET = 160;
constexpr int IDC_TARGET_COLUMNS = 1041;
constexpr int IDC_TARGET_POSITIVE = 1043;
constexpr int IDC_TARGET_NEGATIVE = 1044;
constexpr int IDC_TARGET_SPECIFIED = 1045;
constexpr int IDC_TARGET_EXPLANATION = 1046;
constexpr int IDC_TARGET_GROUP_WHAT = 1035;
constexpr int IDC_TARGET_GROUP_YOURS = 1036;

class CDialogTarget : public CDialogEx {
public:
    CDialogTarget();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    int m_numColumns = 0;
    int m_numPositive = 0;
    int m_numNegative = 0;
    int m_numSpecified = 0;
};
