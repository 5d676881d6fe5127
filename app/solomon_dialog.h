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

// What a box shows for an adequacy that is not a number (a half with a
// constant variable) and for the ratio of two adequacies when one of them is
// missing or 0.
inline constexpr const char* kNotAvailable = "could not be computed";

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
