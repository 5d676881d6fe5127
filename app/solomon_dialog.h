// What the Read Data command found when it split one sample into two halves:
// each half's sampling adequacy and how close the two are.
#pragma once

#include "platform/dialog.h"

constexpr int IDD_SOLOMON = 205;
constexpr int IDC_SOLOMON_KMO_FIRST = 1310;
constexpr int IDC_SOLOMON_KMO_SECOND = 1311;
constexpr int IDC_SOLOMON_S_INDEX = 1312;
constexpr int IDC_SOLOMON_HELP = 1314;
constexpr int IDC_SOLOMON_GROUP = 1141;

// The ratio of two adequacies of 0 (or of adequacies that are not numbers)
// has no value.
inline constexpr const char* kNotAvailable = "n/a";

class CDialogSolomon : public CDialogEx {
public:
    CDialogSolomon();
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnBnClickedHelp();

    float m_kmoFirst = 0;
    float m_kmoSecond = 0;
    float m_sIndex = 0;
};
