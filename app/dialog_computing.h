// The modeless progress dialog: two status lines and a bar of range 0..1000
// that shows activity, not a fraction of the work.
#pragma once

#include <string>

#include "platform/dialog.h"

constexpr int IDD_COMPUTING = 139;
constexpr int IDC_COMPUTING_LINE1 = 1002;
constexpr int IDC_COMPUTING_LINE2 = 1231;
constexpr int IDC_COMPUTING_BAR = 1003;

// The bar's two colours; they swap every time the bar runs full.
constexpr uint32_t kBarColour = RGB(22, 55, 242);
constexpr uint32_t kBarBackgroundColour = RGB(22, 145, 242);

class CDialogComputing : public CDialogEx {
public:
    CDialogComputing();

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* dx) override;

    // The bar (control 1003).
    void SetRange(int low, int high);
    void SetStep(int step);
    void SetPos(int position);
    int GetPos() const;
    void StepIt();
    void SetBarColours(uint32_t bar, uint32_t background);

    std::string m_statusLine1;
    std::string m_statusLine2;
    int m_colourToggle = 1;  // 1 first colour pair, 0 swapped
};
