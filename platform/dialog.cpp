/*
 * Implements a dialog that runs without a display: each control's state lives in a map keyed by
 * id, seeded from the template, and all logic reads and writes that map. Life calls (DoModal,
 * Create, DestroyWindow, EndDialog) pass to the DialogHost service and keep flags that IsShowing
 * combines with the tab-owner chain. UpdateData runs DoDataExchange, where each DDX function
 * copies one field. A CDataExchange failure flag stops every later DDX call. Clicks and typed
 * texts go through handler maps filled by OnCommand, OnTextChange and OnCellChange.
 */
#include "platform/dialog.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

CDialogEx::CDialogEx(DialogTemplate dialogTemplate) : m_template(std::move(dialogTemplate))
{
    for (const ControlSpec& control : m_template.controls) {
        // Controls without an id get no state entry; when two specs share an id, the later one's
        // text and visibility win.
        if (control.id == kNoControlId) continue;
        ControlState& state = m_controls[control.id];
        state.text = control.text;
        state.visible = control.visible;
    }
}

CDialogEx::~CDialogEx()
{
    // DestroyWindow clears m_created, so a dialog already destroyed is not handed to the host
    // twice.
    if (m_created) Service<DialogHost>().DestroyModeless(*this);
}

// operator[] creates a default state for an unknown id, which is how helper state outside the
// template appears.
ControlState& CDialogEx::Control(int id) { return m_controls[id]; }

const ControlState* CDialogEx::FindControl(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

int CDialogEx::DoModal()
{
    m_ended = false;
    // The result stays IDCANCEL unless EndDialog records another one during the run.
    m_modalResult = IDCANCEL;
    m_modalRunning = true;
    // The guard clears m_modalRunning when RunModal returns or throws, so a later EndDialog does
    // not call EndModal on a finished loop.
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{m_modalRunning};
    return Service<DialogHost>().RunModal(*this);
}

BOOL CDialogEx::Create(CDialogEx* parent)
{
    // A second Create returns TRUE without asking the host for another window.
    if (m_created) return TRUE;
    m_ended = false;
    m_created = Service<DialogHost>().CreateModeless(*this, parent);
    return m_created ? TRUE : FALSE;
}

void CDialogEx::ShowWindow(bool show)
{
    if (m_created) Service<DialogHost>().Refresh(*this, show);
}

void CDialogEx::DestroyWindow()
{
    if (!m_created) return;
    m_created = false;
    Service<DialogHost>().DestroyModeless(*this);
}

void CDialogEx::EndDialog(int result)
{
    m_modalResult = result;
    m_ended = true;
    // Outside a modal run the result is only recorded, for HasEnded and ModalResult to report.
    if (m_modalRunning) Service<DialogHost>().EndModal(*this, result);
}

BOOL CDialogEx::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx;
    dx.m_dialog = this;
    dx.m_saveAndValidate = saveAndValidate != FALSE;
    DoDataExchange(&dx);
    // Only the fields-to-controls direction recolours and refreshes the view; saving reads the
    // table and leaves the window alone.
    if (!dx.m_saveAndValidate) PaintControls();
    if (!dx.m_saveAndValidate && IsShowing()) Service<DialogHost>().Refresh(*this, false);
    // m_failed is set by the first DDX call that fails, and each later DDX call returns at once,
    // so only one prompt is shown.
    return dx.m_failed ? FALSE : TRUE;
}

void CDialogEx::RedrawWindow()
{
    PaintControls();
    if (IsShowing()) Service<DialogHost>().Refresh(*this, true);
}

const ControlSpec* CDialogEx::SpecOf(int id) const
{
    // Checking id keeps kNoControlId from matching any picture or frame.
    for (const ControlSpec& c : m_template.controls)
        if (c.id == id && id != kNoControlId) return &c;
    return nullptr;
}

void CDialogEx::OnCommand(int id, std::function<void()> handler) { m_handlers[id] = std::move(handler); }

void CDialogEx::Click(int id)
{
    // Cancel stays pressable even when disabled or hidden; an id with no state entry is never
    // blocked.
    if (const ControlState* state = FindControl(id); state && (!state->enabled || !state->visible) && id != IDCANCEL)
        return;  // a disabled or hidden button cannot be pressed
    // A registered handler replaces the default OK and Cancel behaviour entirely.
    auto it = m_handlers.find(id);
    if (it != m_handlers.end()) {
        it->second();
    } else if (id == IDOK) {
        OnOK();
    } else if (id == IDCANCEL) {
        OnCancel();
    }
}

void CDialogEx::OnTextChange(int id, std::function<void()> handler) { m_textHandlers[id] = std::move(handler); }

void CDialogEx::OnCheckFlip(int id, int& member)
{
    // The member is captured by reference, so it must outlive the handler map.
    OnCommand(id, [this, id, &member] {
        member = member ? 0 : 1;
        Control(id).checked = member != 0;
    });
}

void CDialogEx::SetControlText(int id, const std::string& typed)
{
    const ControlSpec* description = SpecOf(id);
    // An id with no spec has no length limit and is never read-only.
    if (description && description->readOnly) return;
    std::string text = typed;
    if (description && description->maxLength > 0 && text.size() > static_cast<size_t>(description->maxLength)) {
        size_t end = static_cast<size_t>(description->maxLength);
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // whole characters
        text.resize(end);
    }
    ControlState& state = Control(id);
    // An unchanged text runs no handler.
    if (state.text == text) return;
    state.text = text;
    if (auto it = m_textHandlers.find(id); it != m_textHandlers.end()) it->second();
}
void CDialogEx::OnCellChange(int id, std::function<void(int, int)> handler)
{
    m_cellHandlers[id] = std::move(handler);
}

void CDialogEx::SetCellText(int id, int row, int column, const std::string& text)
{
    const ControlSpec* description = SpecOf(id);
    if (description && description->readOnly) return;
    ControlState& state = Control(id);
    // A cell outside the existing rows and columns is ignored; the grid is never grown here.
    if (row < 0 || column < 0 || row >= static_cast<int>(state.cells.size()) ||
        column >= static_cast<int>(state.cells[static_cast<size_t>(row)].size()))
        return;
    std::string& cell = state.cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
    if (cell == text) return;
    cell = text;
    if (auto it = m_cellHandlers.find(id); it != m_cellHandlers.end()) it->second(row, column);
}

void CDialogEx::SetControlChecked(int id, bool checked) { Control(id).checked = checked; }
void CDialogEx::SetControlSelection(int id, int selection) { Control(id).selection = selection; }

BOOL CDialogEx::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialogEx::OnOK()
{
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialogEx::OnCancel() { EndDialog(IDCANCEL); }

void CDialogEx::DoDataExchange(CDataExchange*) {}

bool CDialogEx::OnTabChange(int, int, int) { return true; }

void CDialogEx::AddTabPage(int tabId, const std::string& label, CDialogEx* page)
{
    ControlState& tabs = Control(tabId);
    tabs.items.push_back(label);
    // The first page added becomes the selected one.
    if (tabs.selection < 0) tabs.selection = 0;
    // The page records its owner so that its IsShowing follows the owner's window.
    page->m_tabOwner = this;
    m_tabPages[tabId].push_back(page);
}

const std::vector<CDialogEx*>& CDialogEx::TabPages(int tabId) const
{
    // A static empty vector lets a reference be returned for a tab control without pages.
    static const std::vector<CDialogEx*> kNone;
    auto it = m_tabPages.find(tabId);
    return it == m_tabPages.end() ? kNone : it->second;
}

void CDialogEx::SelectTab(int tabId, int index)
{
    ControlState& tabs = Control(tabId);
    // Re-selecting the current tab or an index outside the labels never calls OnTabChange.
    if (index < 0 || index >= static_cast<int>(tabs.items.size()) || index == tabs.selection) return;
    if (!tabs.enabled || !OnTabChange(tabId, tabs.selection, index)) return;
    tabs.selection = index;
    if (IsShowing()) Service<DialogHost>().Refresh(*this, false);
}

bool CDialogEx::IsShowing() const
{
    // For a page this recurses up the owners, so a page of a page is showing when the outer window
    // is.
    return m_modalRunning || m_created || (m_tabOwner && m_tabOwner->IsShowing());
}

void CDialogEx::RejectControl(int id, const std::string& message, MessageIcon icon)
{
    ShowMessageBox(message, icon);
    // An m_errorControl of 0 means no control is marked; the same id keeps its mark.
    if (m_errorControl != 0 && m_errorControl != id) {
        if (auto it = m_controls.find(m_errorControl); it != m_controls.end()) it->second.markedRed = false;
    }
    m_errorControl = id;
    Control(id).markedRed = true;
    GotoDlgCtrl(id);
    PaintControls();  // the colours of what the refused action changed (a count no longer from the file)
    if (IsShowing()) Service<DialogHost>().Refresh(*this, false);
}

// ---- data exchange ----

namespace {

// The whole text must be a number; blanks around it are allowed.
bool ParseWholeLong(const std::string& text, long* out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    // strtol skips leading blanks itself; only blanks and tabs may follow the number, so " 42 "
    // gives 42, while "42x" and "" fail.
    if (end == begin || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    *out = v;
    return true;
}

bool ParseWholeDouble(const std::string& text, double* out)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    // strtod also accepts texts such as "inf" and "nan", which isfinite then rejects.
    if (end == begin || errno == ERANGE || !std::isfinite(v)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return false;
    *out = v;
    return true;
}

void FailExchange(CDataExchange* dx, int id, const char* prompt)
{
    dx->m_failed = true;
    // The class library's prompt: exclamation icon, focus on the control.
    ShowMessageBox(prompt, MessageIcon::Exclamation);
    dx->m_dialog->GotoDlgCtrl(id);
}

std::string FormatDouble(double v)
{
    char buffer[64];
    // 15 significant digits: 0.1 shows as "0.1", not as its full binary expansion.
    std::snprintf(buffer, sizeof buffer, "%.*g", 15, v);
    return buffer;
}

}  // namespace

void DDX_Text(CDataExchange* dx, int id, std::string& value)
{
    if (dx->m_failed) return;
    if (dx->m_saveAndValidate)
        value = dx->m_dialog->Control(id).text;
    else
        dx->m_dialog->Control(id).text = value;
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    if (dx->m_failed) return;
    if (!dx->m_saveAndValidate) {
        dx->m_dialog->Control(id).text = std::to_string(value);
        return;
    }
    long v = 0;
    // long may be wider than int, so a value such as 3000000000 parses and is still refused here.
    if (!ParseWholeLong(dx->m_dialog->Control(id).text, &v) || v < INT32_MIN || v > INT32_MAX) {
        FailExchange(dx, id, kPromptInteger);
        return;
    }
    value = static_cast<int>(v);
}

void DDX_Text(CDataExchange* dx, int id, double& value)
{
    if (dx->m_failed) return;
    if (!dx->m_saveAndValidate) {
        dx->m_dialog->Control(id).text = FormatDouble(value);
        return;
    }
    double v = 0;
    if (!ParseWholeDouble(dx->m_dialog->Control(id).text, &v)) {
        FailExchange(dx, id, kPromptNumber);
        return;
    }
    value = v;
}

void DDX_Text(CDataExchange* dx, int id, float& value)
{
    if (dx->m_failed) return;
    if (!dx->m_saveAndValidate) {
        char buffer[64];
        // A float shows with 6 significant digits.
        std::snprintf(buffer, sizeof buffer, "%.*g", 6, static_cast<double>(value));
        dx->m_dialog->Control(id).text = buffer;
        return;
    }
    double v = 0;
    // Magnitudes past about the float maximum fail instead of becoming infinite in the cast.
    if (!ParseWholeDouble(dx->m_dialog->Control(id).text, &v) || std::fabs(v) > 3.4e38) {
        FailExchange(dx, id, kPromptNumber);
        return;
    }
    value = static_cast<float>(v);
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    if (dx->m_failed) return;
    if (dx->m_saveAndValidate)
        value = dx->m_dialog->Control(id).checked ? 1 : 0;
    else
        dx->m_dialog->Control(id).checked = value != 0;
}

void DDX_Radio(CDataExchange* dx, const std::vector<int>& ids, int& value)
{
    if (dx->m_failed) return;
    if (dx->m_saveAndValidate) {
        // With none checked the field gets -1; the first checked button wins over any later one.
        value = -1;
        for (size_t k = 0; k < ids.size(); ++k)
            if (dx->m_dialog->Control(ids[k]).checked) {
                value = static_cast<int>(k);
                break;
            }
        return;
    }
    // A value outside 0 to size-1 leaves every button unchecked.
    for (size_t k = 0; k < ids.size(); ++k) dx->m_dialog->Control(ids[k]).checked = static_cast<int>(k) == value;
}

void DDX_ListIndex(CDataExchange* dx, int id, int& value)
{
    if (dx->m_failed) return;
    ControlState& state = dx->m_dialog->Control(id);
    if (dx->m_saveAndValidate) {
        value = state.selection;
        return;
    }
    // An index outside the items selects nothing (-1) instead of pointing past the list.
    state.selection = (value >= 0 && value < static_cast<int>(state.items.size())) ? value : -1;
}
