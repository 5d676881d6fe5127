/*
 * Builds the tabbed configuration frame and the draft its pages edit. MakeConfigurationDraft
 * copies the options, the rotation settings table and the DURAMIX values, and gives the draft its
 * own copies of the group and variable inclusion matrices; CopyMatrixElements later writes such an
 * edited matrix back element by element. The frame initialises every page, then picks the opening
 * tab. It calls LeavePage on the page whose tab is left. On OK it commits pages in tab order and
 * runs the cross-page check before ending with IDOK.
 */
#include "config/configuration_frame.h"

#include "config/config_help.h"
#include "matrix/matriz.h"

namespace {

DialogTemplate FrameTemplate(const std::string& caption)
{
    DialogTemplate t;
    t.id = IDD_CONFIGURATION_FRAME;
    t.caption = caption;
    t.width = 420;
    t.height = 330;
    t.controls = {
        {IDC_FRAME_TABS, ControlKind::TabControl, "", 7, 7, 406, 292},
        {IDOK, ControlKind::DefaultButton, "OK", 286, 307, 58, 16, true, false, kOkIcon},
        {IDCANCEL, ControlKind::Button, "Cancel", 355, 307, 58, 16, true, false, kCancelIcon},
    };
    // The font is set after the list is built, and only on the tab control; OK and Cancel keep the
    // default font.
    for (ControlSpec& c : t.controls)
        if (c.id == IDC_FRAME_TABS) {
            c.font = "Times New Roman";
            c.fontHeight = 20;
        }
    return t;
}

// A null matrix stays null, so the draft of options without a selection matrix has none either.
Matriz* CopyOf(const Matriz* m) { return m ? m->Copy() : nullptr; }

}  // namespace

ConfigurationDraft MakeConfigurationDraft(const KalderOptions& options, const CRotationSettings* rotationSettings,
                                          const CDuramixRecord* duramix)
{
    ConfigurationDraft draft;
    draft.options = options;
    // With no table given, the draft keeps its value-initialised rows.
    if (rotationSettings)
        for (int row = 0; row < kRotationSettingsRows; ++row) draft.rotationSettings[row] = rotationSettings[row];
    // Only these four DURAMIX fields are copied; the draft's other DURAMIX fields keep their
    // defaults.
    if (duramix) {
        draft.duramix.m_replicates = duramix->m_replicates;
        draft.duramix.m_closeFitTest = duramix->m_closeFitTest;
        draft.duramix.m_draws = duramix->m_draws;
        draft.duramix.m_alpha = duramix->m_alpha;
    }
    draft.groupCodes = CopyOf(options.m_groupCodes);
    draft.variableSelection = CopyOf(options.m_variableSelection);
    // The draft's options point at the copies, so a page editing through the options changes the
    // copies and never the main dialog's matrices.
    draft.options.m_groupCodes = draft.groupCodes;
    draft.options.m_variableSelection = draft.variableSelection;
    return draft;
}

void CopyMatrixElements(const Matriz* from, Matriz* to)
{
    // A null matrix or a different shape copies nothing, silently; e.g. a 10 x 1 draft into a 12 x
    // 1 target leaves the target as it was.
    if (!from || !to || from->m_rows != to->m_rows || from->m_cols != to->m_cols) return;
    for (int i = 0; i < from->m_rows; ++i)
        for (int j = 0; j < from->m_cols; ++j) to->m_elements[i][j] = from->m_elements[i][j];
}

CConfigurationFrame::CConfigurationFrame(ConfigurationDraft& draft, const std::string& caption)
    : CDialogEx(FrameTemplate(caption)), m_draft(draft)
{
}

void CConfigurationFrame::AddPage(const std::string& label, CConfigurationPage* page)
{
    AddTabPage(IDC_FRAME_TABS, label, page);
    m_pages.push_back(page);
}

int CConfigurationFrame::CurrentTab() const
{
    const ControlState* tabs = FindControl(IDC_FRAME_TABS);
    return tabs ? tabs->selection : -1;
}

BOOL CConfigurationFrame::OnInitDialog()
{
    // Every page is initialised here, not only the visible one, before the tab selection is
    // touched.
    for (CConfigurationPage* page : m_pages) page->OnInitDialog();
    ControlState& tabs = CDialogEx::Control(IDC_FRAME_TABS);
    // An out-of-range initial tab leaves the tab control's own selection.
    if (m_initialTab >= 0 && m_initialTab < PageCount()) tabs.selection = m_initialTab;
    // Records the opening tab; a successful OK overwrites it with the tab current at that moment.
    m_draft.lastTab = tabs.selection;
    UpdateData(FALSE);
    return TRUE;
}

bool CConfigurationFrame::OnTabChange(int, int from, int)
{
    // Only the page being left is read; returning true lets the change go ahead.
    if (from >= 0 && from < PageCount()) m_pages[static_cast<size_t>(from)]->LeavePage();
    return true;
}

void CConfigurationFrame::OnOK()
{
    // Pages before a refusal have already committed into the draft; pages after it are not
    // committed.
    for (int k = 0; k < PageCount(); ++k) {
        CConfigurationPage* page = m_pages[static_cast<size_t>(k)];
        if (!page->CommitPage()) {
            // A page with m_showOnRefusal false refuses without changing the visible tab.
            if (page->m_showOnRefusal) CDialogEx::Control(IDC_FRAME_TABS).selection = k;
            RedrawWindow();
            return;
        }
    }
    // The cross-page check runs only after every page has committed; a refusal keeps the frame
    // open on the current tab.
    if (!CheckConfiguration()) return;
    m_draft.lastTab = CurrentTab();
    EndDialog(IDOK);
}
