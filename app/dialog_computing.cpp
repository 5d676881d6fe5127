/*
 * Lays out the progress window in code and keeps its bar's range, step, position and colours as
 * plain control state, which the application's progress reporting drives. OnInitDialog sets the
 * range to 0..1000, step 1, position 1, the first colour pair and empty lines. The two strings
 * reach the static controls only when UpdateData(FALSE) runs.
 */
#include "app/dialog_computing.h"

namespace {

DialogTemplate ComputingTemplate()
{
    DialogTemplate t;
    t.id = IDD_COMPUTING;
    t.caption = "KALDER is now computing";
    t.width = 309;
    t.height = 62;
    t.controls = {
        {IDC_COMPUTING_LINE1, ControlKind::Static, "Computing ...", 7, 7, 295, 10},
        {IDC_COMPUTING_LINE2, ControlKind::Static, "", 7, 22, 295, 10},
        {IDC_COMPUTING_BAR, ControlKind::ProgressBar, "", 7, 40, 295, 14},
    };
    return t;
}

}  // namespace

CDialogComputing::CDialogComputing() : CDialogEx(ComputingTemplate()) {}

BOOL CDialogComputing::OnInitDialog()
{
    SetRange(0, 1000);
    SetStep(1);
    SetPos(1);
    SetBarColours(kBarColour, kBarBackgroundColour);
    m_statusLine1.clear();
    m_statusLine2.clear();
    UpdateData(FALSE);
    return TRUE;
}

// OK destroys the window rather than ending a modal loop, which fits a dialog shown modeless.
void CDialogComputing::OnOK() { DestroyWindow(); }

void CDialogComputing::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_COMPUTING_LINE1, m_statusLine1);
    DDX_Text(dx, IDC_COMPUTING_LINE2, m_statusLine2);
}

void CDialogComputing::SetRange(int low, int high)
{
    ControlState& bar = Control(IDC_COMPUTING_BAR);
    bar.rangeLow = low;
    bar.rangeHigh = high;
}

void CDialogComputing::SetStep(int step) { Control(IDC_COMPUTING_BAR).step = step; }

void CDialogComputing::SetPos(int position) { Control(IDC_COMPUTING_BAR).position = position; }

// Unlike the setters, uses the lookup that can fail, so a bar that is not found reads as position
// 0.
int CDialogComputing::GetPos() const
{
    const ControlState* bar = FindControl(IDC_COMPUTING_BAR);
    return bar ? bar->position : 0;
}

// Past the end of its range the bar starts again from the beginning.
void CDialogComputing::StepIt()
{
    ControlState& bar = Control(IDC_COMPUTING_BAR);
    bar.position += bar.step;
    if (bar.position > bar.rangeHigh) bar.position = bar.rangeLow;
}

void CDialogComputing::SetBarColours(uint32_t bar, uint32_t background)
{
    ControlState& state = Control(IDC_COMPUTING_BAR);
    state.barColour = bar;
    state.backColour = background;
}
