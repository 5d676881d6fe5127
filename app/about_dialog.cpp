/*
 * Builds the two caption-less dialogs from templates made in code. The About box centres its two
 * static lines, and data exchange moves the release and date strings to and from them. The Loading
 * splash is a picture that fills the window, with a Cancel button at the origin. Neither class
 * adds behaviour beyond its template and, for About, the exchange.
 */
#include "app/about_dialog.h"

namespace {

DialogTemplate AboutTemplate()
{
    DialogTemplate t;
    t.id = IDD_ABOUT;
    t.width = 291;
    t.height = 325;
    t.hasCaption = false;
    t.controls = {
        {kNoControlId, ControlKind::Picture, "", 0, 0, 291, 250, true, false, 239},
        {IDC_ABOUT_DATE, ControlKind::Static, "", 10, 258, 271, 10},
        {IDC_ABOUT_RELEASE, ControlKind::Static, "", 10, 272, 271, 10},
        {IDOK, ControlKind::DefaultButton, "Close", 111, 296, 69, 16, true, false, 221},
    };
    for (ControlSpec& c : t.controls)
        if (c.kind == ControlKind::Static) c.centred = true;
    return t;
}

DialogTemplate LoadingTemplate()
{
    DialogTemplate t;
    t.id = IDD_LOADING;
    t.width = 375;
    t.height = 371;
    t.hasCaption = false;
    t.controls = {
        {kNoControlId, ControlKind::Picture, "", 0, 0, 375, 371, true, false, 237},
        {IDCANCEL, ControlKind::Button, "Cancelar", 0, 0, 50, 14, false},
    };
    return t;
}

}  // namespace

CAboutDialeg::CAboutDialeg() : CDialogEx(AboutTemplate()) {}

void CAboutDialeg::DoDataExchange(CDataExchange* dx)
{
    DDX_Text(dx, IDC_ABOUT_RELEASE, m_releaseText);
    DDX_Text(dx, IDC_ABOUT_DATE, m_dateText);
}

CDialegLoading::CDialegLoading() : CDialogEx(LoadingTemplate()) {}
