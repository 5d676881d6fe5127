#include "app/solomon_dialog.h"

#include <cmath>

#include "app/help_dialog.h"

namespace {

constexpr int kSolomonHelpTopic = 37;

// The three values are shown, never typed; a box is wide enough for "could
// not be computed".
ControlSpec ReadOnlyBox(int id, int x, int y)
{
    ControlSpec box{id, ControlKind::Edit, "", x, y, 100, 12};
    box.readOnly = true;
    return box;
}

DialogTemplate SolomonTemplate()
{
    DialogTemplate t;
    t.id = IDD_SOLOMON;
    t.caption = "SOLOMON: a method for splitting a sample into equivalent subsamples in factor analysis";
    t.width = 400;
    t.height = 120;
    t.controls = {
        {kNoControlId, ControlKind::Picture, "", 7, 7, 90, 90, true, false, 204},
        {IDC_SOLOMON_GROUP, ControlKind::GroupBox, "Indices ", 104, 7, 289, 80},
        {kNoControlId, ControlKind::Static, "KMO value of the first subsample:", 112, 24, 160, 10},
        ReadOnlyBox(IDC_SOLOMON_KMO_FIRST, 280, 22),
        {kNoControlId, ControlKind::Static, "KMO value of the second subsample:", 112, 44, 160, 10},
        ReadOnlyBox(IDC_SOLOMON_KMO_SECOND, 280, 42),
        {kNoControlId, ControlKind::Static, "Communality ratio (S) index:", 112, 64, 160, 10},
        ReadOnlyBox(IDC_SOLOMON_S_INDEX, 280, 62),
        {IDC_SOLOMON_HELP, ControlKind::Button, "?", 104, 98, 20, 16, true, false, 174},
        {IDOK, ControlKind::DefaultButton, "Ok", 323, 98, 70, 16, true, false, 221},
    };
    return t;
}

}  // namespace

CDialogSolomon::CDialogSolomon() : CDialogEx(SolomonTemplate())
{
    OnCommand(IDC_SOLOMON_HELP, [this] { OnBnClickedHelp(); });
    GotoDlgCtrl(IDOK);
}

// The boxes only show the values: nothing is read back.
void CDialogSolomon::DoDataExchange(CDataExchange* dx)
{
    if (dx->m_saveAndValidate) return;
    // A KMO that is not a number (a half with a constant column) shows as
    // not available, and so does the ratio whenever a KMO is missing or 0:
    // it compares nothing then, and 1 would read as "equal halves".
    for (auto [id, value] : {std::pair{IDC_SOLOMON_KMO_FIRST, m_kmoFirst}, {IDC_SOLOMON_KMO_SECOND, m_kmoSecond}})
        if (std::isfinite(value))
            DDX_Text(dx, id, value);
        else
            Control(id).text = kNotAvailable;
    const bool undefined = !std::isfinite(m_kmoFirst) || !std::isfinite(m_kmoSecond) || m_kmoFirst <= 0 ||
                           m_kmoSecond <= 0 || !std::isfinite(m_sIndex);
    if (undefined)
        Control(IDC_SOLOMON_S_INDEX).text = kNotAvailable;
    else
        DDX_Text(dx, IDC_SOLOMON_S_INDEX, m_sIndex);
}

void CDialogSolomon::OnOK() { EndDialog(IDOK); }

void CDialogSolomon::OnBnClickedHelp() { OpenHelpTopic(kSolomonHelpTopic); }
