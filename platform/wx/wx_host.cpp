#include "platform/wx/wx_host.h"

#include <wx/dcbuffer.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/grid.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/utf8_text.h"
#include "platform/wx/wx_smoke.h"

namespace {

// Painting a window means a yield of the event loop (about 3 ms on GTK);
// during a computation it happens at most this often, and otherwise the
// repaint request only reads the clock.
constexpr uint64_t kMinMillisBetweenYields = 100;

// The widest line of a message box's text, in pixels.
constexpr int kMessageTextWidth = 560;

uint64_t NowMillis()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A text of the program as the toolkit shows it. The toolkit makes an empty
// string of bytes that are not valid UTF-8 (a file name in Latin-1), so a
// box or a control would lose the whole text: a stray byte shows as U+FFFD.
wxString Shown(const std::string& text) { return wxString::FromUTF8(ValidUtf8(text)); }

wxColour ToColour(uint32_t c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The templates are laid out in the dialog units of the Windows dialog font.
// A unit follows the average width and the height of the desktop's font, but
// the desktop's captions run wider than that average and its drop-down lists,
// edit boxes and buttons are taller than the Windows ones: the units are
// stretched so that the same captions fit their controls.
constexpr double kUnitWidthStretch = 1.12;
constexpr double kUnitHeightStretch = 1.1;

// `across`: the stretch across, kUnitWidthStretch unless the window is laid
// out narrower (AcrossStretch).
wxSize DialogUnitsToPixels(wxWindow* window, int width, int height, double across)
{
    const wxSize plain = window->ConvertDialogToPixels(wxSize(width, height));
    return wxSize(static_cast<int>(std::lround(plain.x * across)),
                  static_cast<int>(std::lround(plain.y * kUnitHeightStretch)));
}

// ---- windows on a small screen ----
//
// A template is laid out for a screen larger than some laptops' (the
// configuration frames are about 820 pixels high in the desktop's font). A
// window whose template does not fit the usable area of its display is made
// as large as that area, and its controls are placed so that each can still
// be reached: a tab control gives up the pixels missing (half its size at
// most), the controls right of it or below it moving with its edge, and its
// pages scroll; where that is not enough, or the window has no tab control,
// everything but the row of buttons that closes the window lies on a body
// that scrolls, and that row stays at the foot of the window. A window that
// fits is laid out as its template says.

// What the window manager adds around a window's client area, where the
// toolkit does not know it yet (before the manager has framed a window of
// that kind): a title bar and thin borders.
constexpr int kGuessedFrameWidth = 8;
constexpr int kGuessedFrameHeight = 40;

// Scroll steps of a body or page that scrolls, and the least width and
// height of the area it is laid out in, in pixels.
constexpr int kScrollStep = 12;
constexpr int kLeastPaneSide = 100;
// The gap left between a closing row moved up and the body above it.
constexpr int kRowGap = 6;

// How the controls of one template are placed in a window or page smaller
// than the template.
struct PaneFit {
    // The stretch of the units across (AcrossStretch).
    double across = kUnitWidthStretch;
    // The tab control that gives up `shrink` pixels (an index into the
    // template's controls; -1: none).
    int tabIndex = -1;
    wxSize shrink;
    // Every control but the closing row lies on a body that scrolls.
    bool scrolls = false;
    // The controls of the closing row, by index (when the body scrolls).
    std::vector<bool> inRow;

    bool InRow(size_t k) const { return scrolls && k < inRow.size() && inRow[k]; }
};

// The row of buttons that closes a window or page: the buttons that lie
// below every other control of the template (OK and Cancel, Close, a page's
// accept button). Empty when some other control reaches lower than every
// button.
std::vector<bool> ClosingRow(const DialogTemplate& t)
{
    const size_t n = t.controls.size();
    std::vector<bool> row(n);
    for (size_t k = 0; k < n; ++k)
        row[k] = t.controls[k].kind == ControlKind::Button || t.controls[k].kind == ControlKind::DefaultButton;
    // A button that does not lie below everything else leaves the row, and
    // what lies below it may then leave too.
    for (bool changed = true; changed;) {
        changed = false;
        int foot = 0;
        for (size_t k = 0; k < n; ++k)
            if (!row[k]) foot = std::max(foot, t.controls[k].y + t.controls[k].height);
        for (size_t k = 0; k < n; ++k)
            if (row[k] && t.controls[k].y < foot) {
                row[k] = false;
                changed = true;
            }
    }
    return row;
}

// The client size that the usable area of the display leaves a window:
// the display of its parent, or of the window itself, as the toolkit
// centres it.
wxSize RoomOnDisplay(wxTopLevelWindow* window)
{
    const int index = wxDisplay::GetFromWindow(window->GetParent() ? window->GetParent() : window);
    const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    wxSize frame = window->GetSize() - window->GetClientSize();
    if (window->HasFlag(wxCAPTION) && frame.y <= 0) frame = wxSize(kGuessedFrameWidth, kGuessedFrameHeight);
    return wxSize(std::max(1, area.width - frame.x), std::max(1, area.height - frame.y));
}

// How a template of `wanted` pixels is placed in a client area of `room`.
PaneFit FitPane(const DialogTemplate& t, const wxSize& wanted, const wxSize& room, wxWindow* unitWindow,
                double across)
{
    PaneFit fit;
    fit.across = across;
    wxSize excess(std::max(0, wanted.x - room.x), std::max(0, wanted.y - room.y));
    if (excess == wxSize(0, 0)) return fit;
    for (size_t k = 0; k < t.controls.size() && fit.tabIndex < 0; ++k)
        if (t.controls[k].kind == ControlKind::TabControl) {
            const wxSize size = DialogUnitsToPixels(unitWindow, t.controls[k].width, t.controls[k].height, across);
            fit.tabIndex = static_cast<int>(k);
            fit.shrink = wxSize(std::min(excess.x, size.x / 2), std::min(excess.y, size.y / 2));
            excess -= fit.shrink;
        }
    if (excess != wxSize(0, 0)) {
        fit.scrolls = true;
        fit.inRow = ClosingRow(t);
    }
    return fit;
}

// ---- windows narrower than their template ----
//
// A template wider than the room its display leaves is first laid out
// narrower: its units are stretched less across, as far as the room asks,
// but no further than every caption still fits its control nor below
// kLeastWidthStretch. Only what that cannot take in is left to the tab
// control and the body that scrolls (FitPane).

constexpr double kLeastWidthStretch = 0.9;
constexpr double kWidthStretchStep = 0.01;
// The margins around the caption of a button or a group box.
constexpr int kCaptionMargins = 12;

// Whether the captions of a dialog and of its tab pages fit their controls
// at a stretch across, as the toolkit measures them in the window's fonts.
class CaptionMeasure {
public:
    explicit CaptionMeasure(wxWindow* window) : m_window(window)
    {
        // The box and the gap before the caption of a check box or a radio
        // button.
        auto* check = new wxCheckBox(window, wxID_ANY, "x");
        m_checkMargin = check->GetBestSize().x - Extent("x", nullptr).x;
        check->Destroy();
        auto* radio = new wxRadioButton(window, wxID_ANY, "x", wxDefaultPosition, wxDefaultSize, wxRB_SINGLE);
        m_radioMargin = radio->GetBestSize().x - Extent("x", nullptr).x;
        radio->Destroy();
    }

    bool Fit(const CDialogEx& dialog, double across) const
    {
        for (const ControlSpec& c : dialog.Template().controls) {
            const wxSize size = DialogUnitsToPixels(m_window, c.width, c.height, across);
            std::optional<wxFont> font;
            if (!c.font.empty() && c.fontHeight > 0)
                font = wxFont(wxFontInfo(wxSize(0, c.fontHeight)).FaceName(c.font).Family(wxFONTFAMILY_ROMAN));
            const wxString text = wxControl::RemoveMnemonics(Shown(c.text));
            const wxFont* f = font ? &*font : nullptr;
            int needed = 0;
            switch (c.kind) {
            case ControlKind::Button:
            case ControlKind::DefaultButton:
            case ControlKind::GroupBox:
                if (!text.empty()) needed = Widest(text, f) + kCaptionMargins;
                break;
            case ControlKind::CheckBox: needed = Widest(text, f) + m_checkMargin; break;
            case ControlKind::RadioButton: needed = Widest(text, f) + m_radioMargin; break;
            case ControlKind::Static:
                if (c.wrap) {
                    if (!WrapsWithin(text, size, f)) return false;
                } else {
                    needed = Widest(text, f);
                }
                break;
            case ControlKind::TabControl:
                for (const CDialogEx* page : dialog.TabPages(c.id))
                    if (!Fit(*page, across)) return false;
                break;
            default: break;
            }
            if (needed > size.x) return false;
        }
        return true;
    }

private:
    wxSize Extent(const wxString& text, const wxFont* font) const
    {
        int width = 0, height = 0;
        m_window->GetTextExtent(text, &width, &height, nullptr, nullptr, font);
        return wxSize(width, height);
    }
    int Widest(const wxString& text, const wxFont* font) const
    {
        int widest = 0;
        for (const wxString& line : wxSplit(text, '\n', '\0')) widest = std::max(widest, Extent(line, font).x);
        return widest;
    }
    // Whether a text broken at its blanks into lines of the control's width
    // has room in its height (and no word wider than the control).
    bool WrapsWithin(const wxString& text, const wxSize& size, const wxFont* font) const
    {
        const int lineHeight = Extent("Ag", font).y;
        int lines = 0;
        for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
            ++lines;
            wxString line;
            for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
                const wxString longer = line.empty() ? word : line + " " + word;
                if (Extent(longer, font).x <= size.x) {
                    line = longer;
                    continue;
                }
                if (Extent(word, font).x > size.x) return false;
                if (!line.empty()) ++lines;
                line = word;
            }
        }
        return lines * lineHeight <= size.y;
    }

    wxWindow* m_window;
    int m_checkMargin = 0;
    int m_radioMargin = 0;
};

// The stretch across of a window whose client area has `room` pixels across.
double AcrossStretch(const CDialogEx& dialog, wxWindow* window, int room)
{
    const int plain = window->ConvertDialogToPixels(wxSize(dialog.Template().width, 0)).x;
    if (plain <= 0 || plain * kUnitWidthStretch <= room) return kUnitWidthStretch;
    const CaptionMeasure captions(window);
    double across = std::max(kLeastWidthStretch, static_cast<double>(room) / plain);
    while (across < kUnitWidthStretch && !captions.Fit(dialog, across)) across += kWidthStretchStep;
    return std::min(across, kUnitWidthStretch);
}

// A progress bar drawn by hand so that its two colours can swap (GTK's own
// bar takes its colours from the theme).
class ProgressPanel : public wxPanel {
public:
    ProgressPanel(wxWindow* parent, const wxPoint& pos, const wxSize& size) : wxPanel(parent, wxID_ANY, pos, size)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &ProgressPanel::OnPaint, this);
    }
    void SetState(const ControlState& state)
    {
        if (state.position == m_position && state.rangeLow == m_low && state.rangeHigh == m_high &&
            state.barColour == m_bar && state.backColour == m_back)
            return;
        m_position = state.position;
        m_low = state.rangeLow;
        m_high = state.rangeHigh;
        m_bar = state.barColour;
        m_back = state.backColour;
        Refresh(false);
    }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxAutoBufferedPaintDC dc(this);
        const wxSize size = GetClientSize();
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(ToColour(m_back)));
        dc.DrawRectangle(0, 0, size.x, size.y);
        const int span = std::max(1, m_high - m_low);
        const int filled = static_cast<int>(static_cast<int64_t>(size.x) * std::clamp(m_position - m_low, 0, span) / span);
        dc.SetBrush(wxBrush(ToColour(m_bar)));
        dc.DrawRectangle(0, 0, filled, size.y);
    }
    int m_position = 0, m_low = 0, m_high = 100;
    uint32_t m_bar = 0, m_back = 0xFFFFFF;
};

class PicturePanel : public wxPanel {
public:
    PicturePanel(wxWindow* parent, int resource, const wxPoint& pos, const wxSize& size)
        : wxPanel(parent, wxID_ANY, pos, size), m_bitmap(DrawResourceBitmap(resource, size))
    {
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            dc.DrawBitmap(m_bitmap, 0, 0);
        });
    }

private:
    wxBitmap m_bitmap;
};

}  // namespace

// The widgets of one dialog's controls (a window's own, or one tab page's),
// built from its template and kept in step with its control table.
class WidgetTable {
public:
    WidgetTable(CDialogEx* dialog, wxWindow* parent) : m_dialog(dialog), m_parent(parent) {}

    CDialogEx* Dialog() const { return m_dialog; }
    void Detach() { m_dialog = nullptr; }

    // Control table to widgets; only what changed is touched.
    void SyncToWidgets()
    {
        if (!m_dialog) return;
        for (auto& [id, window] : m_widgets) {
            const ControlState* state = m_dialog->FindControl(id);
            if (!state) continue;
            const wxString text = Shown(state->text);
            if (auto* text_ctrl = dynamic_cast<wxTextCtrl*>(window)) {
                NoticeProgramText(id, *state);
                if (text_ctrl->GetValue() != text) text_ctrl->ChangeValue(text);
            } else if (auto* check = dynamic_cast<wxCheckBox*>(window)) {
                if (check->GetLabel() != text) check->SetLabel(text);
                if (check->GetValue() != state->checked) check->SetValue(state->checked);
            } else if (auto* radio = dynamic_cast<wxRadioButton*>(window)) {
                if (radio->GetLabel() != text) radio->SetLabel(text);
                if (radio->GetValue() != state->checked) {
                    if (state->checked)
                        radio->SetValue(true);
                    else if (auto hidden = m_hiddenRadio.find(id); hidden != m_hiddenRadio.end())
                        hidden->second->SetValue(true);  // GTK cannot uncheck a radio button itself
                }
            } else if (auto* list = dynamic_cast<wxListBox*>(window)) {
                if (list->HasMultipleSelection())
                    SyncMultipleSelection(list, *state);
                else
                    SyncItems(list, *state);
            } else if (auto* choice = dynamic_cast<wxChoice*>(window)) {
                SyncItems(choice, *state);
            } else if (auto* progress = dynamic_cast<ProgressPanel*>(window)) {
                progress->SetState(*state);
            } else if (auto* grid = dynamic_cast<wxGrid*>(window)) {
                SyncGrid(grid, *state);
            } else if (auto* rows = dynamic_cast<wxListCtrl*>(window)) {
                SyncListView(rows, *state, m_listViews[id]);
            } else if (auto* notebook = dynamic_cast<wxNotebook*>(window)) {
                // The pages were added when the window was built; only the
                // page shown follows the table (without a change event).
                if (state->selection >= 0 && static_cast<size_t>(state->selection) < notebook->GetPageCount() &&
                    notebook->GetSelection() != state->selection)
                    notebook->ChangeSelection(static_cast<size_t>(state->selection));
            } else if (window->GetLabel() != text) {
                window->SetLabel(text);
                if (auto wrap = m_wrapped.find(id); wrap != m_wrapped.end())
                    if (auto* label = dynamic_cast<wxStaticText*>(window)) label->Wrap(wrap->second);
            }
            if (window->IsShown() != state->visible) window->Show(state->visible);
            if (window->IsEnabled() != state->enabled) window->Enable(state->enabled);
            // The red mark of a rejected control, else the dialog's colours.
            const Colours wanted = state->markedRed ? Colours{RGB(255, 255, 255), RGB(255, 0, 0)}
                                                    : Colours{state->textColour, state->backgroundColour};
            if (auto shown = m_colours.find(id); shown == m_colours.end() || shown->second != wanted) {
                if (shown != m_colours.end() || wanted != Colours{}) {
                    window->SetForegroundColour(wanted.first ? ToWx(*wanted.first) : wxNullColour);
                    window->SetBackgroundColour(wanted.second ? ToWx(*wanted.second) : wxNullColour);
                    window->Refresh();
                }
                m_colours[id] = wanted;
            }
        }
        // Every move of the focus is made, also back to the control that
        // had it before (the same box failing twice).
        if (m_dialog->m_focusRequests != m_focusRequests) {
            m_focusRequests = m_dialog->m_focusRequests;
            if (auto it = m_widgets.find(m_dialog->m_focusControl);
                it != m_widgets.end() && it->second->IsShownOnScreen())
                it->second->SetFocus();
        }
    }

    // What the user typed, ticked or chose, into the control table.
    void SyncFromWidgets()
    {
        if (!m_dialog) return;
        // Texts are set after everything else, so that what a text-change
        // handler writes into other controls is not overwritten by their
        // widgets' old values.
        std::vector<std::pair<int, std::string>> texts;
        for (auto& [id, window] : m_widgets) {
            if (auto* text_ctrl = dynamic_cast<wxTextCtrl*>(window)) {
                // A text that the program put in the box, shown with U+FFFD
                // for bytes that are not UTF-8 (a file name in Latin-1),
                // keeps its bytes whenever the box shows it as it was put
                // there, also after an edit that was undone: the file is
                // opened by its real name.
                std::string text = text_ctrl->GetValue().utf8_string();
                const ControlState* state = m_dialog->FindControl(id);
                if (state) {
                    ProgramText& put = NoticeProgramText(id, *state);
                    if (text == ValidUtf8(put.bytes)) text = put.bytes;
                    put.inTable = text;
                }
                if (!state || state->text != text) texts.emplace_back(id, std::move(text));
            } else if (auto* check = dynamic_cast<wxCheckBox*>(window)) {
                m_dialog->SetControlChecked(id, check->GetValue());
            } else if (auto* radio = dynamic_cast<wxRadioButton*>(window)) {
                m_dialog->SetControlChecked(id, radio->GetValue());
            } else if (auto* list = dynamic_cast<wxListBox*>(window); list && list->HasMultipleSelection()) {
                wxArrayInt chosen;
                list->GetSelections(chosen);
                m_dialog->Control(id).selectedItems.assign(chosen.begin(), chosen.end());
            } else if (list) {
                m_dialog->SetControlSelection(id, list->GetSelection());
            } else if (auto* choice = dynamic_cast<wxChoice*>(window)) {
                m_dialog->SetControlSelection(id, choice->GetSelection());
            } else if (auto* grid = dynamic_cast<wxGrid*>(window)) {
                // Typed cells reach the table by the cell-change event; here
                // only the selection.
                m_dialog->Control(id).selectedCells = SelectedCells(grid);
            } else if (auto* rows = dynamic_cast<wxListCtrl*>(window)) {
                m_dialog->SetControlSelection(
                    id, static_cast<int>(rows->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)));
            }
        }
        // Only the texts the user changed: a handler's change to another
        // box stands.
        for (const auto& [id, text] : texts) m_dialog->SetControlText(id, text);
    }

    // Builds the template's controls in the parent, placed as `fit` says;
    // a tab control's pages are handed to addPage (with whether they
    // scroll), which builds their own tables.
    template <class AddPage>
    void BuildControls(const DialogTemplate& t, AddPage addPage, const PaneFit& fit = {})
    {
        if (fit.scrolls) {
            // The controls lie on one panel that the body scrolls as a whole:
            // the toolkit, scrolling a window, moves each of its children, and
            // it cannot move one that is hidden (a radio group's hidden
            // member, a control the dialog hides).
            m_body = new wxScrolled<wxPanel>(m_parent, wxID_ANY);
            m_body->SetScrollRate(kScrollStep, kScrollStep);
            m_sheet = new wxPanel(m_body, wxID_ANY);
            // A control given the focus (by Tab, or by the dialog) is
            // scrolled into view; the body itself would show the whole
            // sheet, from its corner.
            m_sheet->Bind(wxEVT_CHILD_FOCUS, [this](wxChildFocusEvent& event) { ShowFocused(event.GetWindow()); });
            m_templateSize = DialogUnitsToPixels(m_parent, t.width, t.height, fit.across) - fit.shrink;
        }
        wxRect row;      // the closing row as built
        wxSize content;  // the extent of what lies on the body
        for (size_t k = 0; k < t.controls.size(); ++k) {
            const ControlSpec& c = t.controls[k];
            const wxSize corner = DialogUnitsToPixels(m_parent, c.x, c.y, fit.across);
            wxPoint pos(corner.x, corner.y);
            wxSize size = DialogUnitsToPixels(m_parent, c.width, c.height, fit.across);
            if (fit.tabIndex >= 0) {
                // A control beside the tab control keeps its place towards
                // the nearer of the tab control's edges.
                const ControlSpec& tab = t.controls[static_cast<size_t>(fit.tabIndex)];
                const bool beside = c.x >= tab.x + tab.width || c.y >= tab.y + tab.height ||
                                    c.x + c.width <= tab.x || c.y + c.height <= tab.y;
                if (static_cast<int>(k) == fit.tabIndex) size -= fit.shrink;
                if (beside && 2 * c.x + c.width > 2 * tab.x + tab.width) pos.x -= fit.shrink.x;
                if (beside && 2 * c.y + c.height > 2 * tab.y + tab.height) pos.y -= fit.shrink.y;
            }
            const bool pinned = fit.InRow(k);
            wxWindow* const parent = m_sheet && !pinned ? m_sheet : m_parent;
            const wxString text = Shown(c.text);
            const int wxId = c.id == kNoControlId ? wxID_ANY : c.id;
            wxWindow* w = nullptr;
            switch (c.kind) {
            case ControlKind::Button:
            case ControlKind::DefaultButton: {
                auto* b = new wxButton(parent, wxId, text, pos, size);
                if (c.kind == ControlKind::DefaultButton) b->SetDefault();
                w = b;
                break;
            }
            case ControlKind::Static: {
                auto* label = new wxStaticText(parent, wxId, text, pos, size,
                                               wxST_NO_AUTORESIZE | (c.centred ? wxALIGN_CENTRE_HORIZONTAL : 0));
                if (c.wrap) label->Wrap(size.x);
                w = label;
                break;
            }
            case ControlKind::Edit: {
                auto* edit = new wxTextCtrl(parent, wxId, text, pos, size, c.readOnly ? wxTE_READONLY : 0);
                if (c.digitsOnly) edit->SetValidator(wxTextValidator(wxFILTER_DIGITS));
                if (c.maxLength > 0) edit->SetMaxLength(static_cast<unsigned long>(c.maxLength));
                w = edit;
                break;
            }
            case ControlKind::CheckBox: w = new wxCheckBox(parent, wxId, text, pos, size); break;
            case ControlKind::RadioButton: {
                w = new wxRadioButton(parent, wxId, text, pos, size, c.groupStart ? wxRB_GROUP : 0);
                m_groupMembers.push_back(c.id);
                const bool lastOfGroup = k + 1 == t.controls.size() ||
                                         t.controls[k + 1].kind != ControlKind::RadioButton ||
                                         t.controls[k + 1].groupStart;
                if (lastOfGroup) {
                    // A hidden extra member lets the group show no button checked.
                    auto* hidden = new wxRadioButton(parent, wxID_ANY, "", pos);
                    hidden->Hide();
                    for (int member : m_groupMembers) m_hiddenRadio[member] = hidden;
                    m_groupMembers.clear();
                }
                break;
            }
            case ControlKind::ListBox:
                // Lines longer than the box (the descriptions) can be scrolled to.
                w = new wxListBox(parent, wxId, pos, size, 0, nullptr,
                                  wxLB_HSCROLL | (c.multipleSelection ? wxLB_EXTENDED : 0));
                break;
            case ControlKind::ComboBox:
                // The template's height includes the dropped-down list; the
                // closed box is one line tall.
                w = new wxChoice(parent, wxId, pos, wxSize(size.x, wxDefaultCoord));
                break;
            case ControlKind::ListView:
                w = new wxListCtrl(parent, wxId, pos, size,
                                   wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
                break;
            case ControlKind::ProgressBar: w = new ProgressPanel(parent, pos, size); break;
            case ControlKind::Picture: w = new PicturePanel(parent, c.resource, pos, size); break;
            case ControlKind::GroupBox:
                w = new wxStaticBox(parent, wxId, text, pos, size);
                w->SetForegroundColour(wxColour(55, 69, 166));  // the captions of every frame
                break;
            case ControlKind::Grid: {
                auto* grid = new wxGrid(parent, wxId, pos, size);
                grid->CreateGrid(0, 0);
                grid->EnableEditing(!c.readOnly);
                grid->EnableDragRowSize(false);
                grid->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
                grid->SetRowLabelSize(DialogUnitsToPixels(parent, 24, 0, fit.across).x);
                w = grid;
                break;
            }
            case ControlKind::TabControl: {
                auto* notebook = new wxNotebook(parent, wxId, pos, size);
                if (m_dialog) {
                    const ControlState& tabs = m_dialog->Control(c.id);
                    const std::vector<CDialogEx*>& pages = m_dialog->TabPages(c.id);
                    const bool scrolling = static_cast<int>(k) == fit.tabIndex || fit.scrolls;
                    for (size_t i = 0; i < pages.size(); ++i)
                        addPage(notebook, *pages[i], i < tabs.items.size() ? Shown(tabs.items[i]) : wxString(),
                                scrolling);
                }
                w = notebook;
                break;
            }
            }
            if (!c.font.empty() && c.fontHeight > 0) {
                wxFont font(wxFontInfo(wxSize(0, c.fontHeight)).FaceName(c.font).Family(wxFONTFAMILY_ROMAN));
                w->SetFont(font);
            }
            if (c.wrap) m_wrapped[c.id] = size.x;
            if (!c.visible) w->Hide();
            if (c.id != kNoControlId) m_widgets[c.id] = w;
            if (pinned) {
                m_pinned.push_back({w, pos, 2 * pos.x + size.x > m_templateSize.x});
                row = row.IsEmpty() ? wxRect(pos, size) : row.Union(wxRect(pos, size));
            } else if (m_body) {
                content.x = std::max(content.x, pos.x + size.x);
                content.y = std::max(content.y, pos.y + size.y);
            }
        }
        if (m_body) {
            m_row = row;
            m_rowGap = std::max(0, row.y - content.y);
            // The body's margins as the template has them, short of the row.
            const wxSize margin = m_templateSize - content;
            const int below = row.IsEmpty() ? margin.y : row.y - content.y;
            const wxSize extent = content + wxSize(std::max(0, margin.x), std::clamp(below, 0, margin.y));
            m_sheet->SetSize(extent);
            m_content = content;
            m_extent = extent;
            m_body->SetVirtualSize(extent);
            m_body->SetSize(extent);  // no scroll bars until the area is known
            m_parent->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
                LayOutPane();
                event.Skip();
            });
            LayOutPane();
        }
    }

    // Scrolls the body as little as shows a control of the sheet given the
    // focus (its top left corner where it is larger than the view).
    void ShowFocused(wxWindow* focused)
    {
        wxWindow* control = focused;
        while (control && control->GetParent() != m_sheet) control = control->GetParent();
        if (!control) return;
        const wxRect place(control->GetPosition(), control->GetSize());  // on the sheet
        const wxRect view(m_body->CalcUnscrolledPosition(wxPoint(0, 0)), m_body->GetClientSize());
        if (view.Contains(place)) return;
        int units[2] = {-1, -1};  // the scroll position, in steps (-1: as it is)
        for (int axis : {0, 1}) {
            const int low = axis ? place.y : place.x, size = axis ? place.height : place.width;
            const int shown = axis ? view.y : view.x, room = axis ? view.height : view.width;
            if (low < shown || size > room)
                units[axis] = low / kScrollStep;
            else if (low + size > shown + room)
                units[axis] = (low + size - room + kScrollStep - 1) / kScrollStep;
        }
        m_body->Scroll(units[0], units[1]);
    }

    // The body that scrolls and the closing row in the area the window or
    // page has: the row keeps its place where the area has room for it, and
    // otherwise moves up just as far as needed, and its buttons in the right
    // half of the template left with the area's right edge; the body takes
    // the area above the row.
    void LayOutPane()
    {
        if (!m_body) return;
        const wxSize area = m_parent->GetClientSize();
        // (A page has no size of its own until its notebook is laid out; a
        // body with scroll bars must have room for them.)
        if (area.x < kLeastPaneSide || area.y < kLeastPaneSide) return;
        if (m_row.IsEmpty()) {
            m_body->SetSize(0, 0, area.x, area.y);
            SetScrollExtent(area);
            return;
        }
        const int dx = std::min(0, area.x - m_templateSize.x);
        const int dy = std::max(std::min(0, area.y - m_templateSize.y), -m_row.y);
        for (const Pinned& p : m_pinned) p.window->Move(p.place + wxPoint(p.right ? dx : 0, dy));
        // A row moved up leaves a gap between it and the body, as wide as
        // the template's (at most a few pixels).
        const int gap = dy < 0 ? std::min(m_rowGap, kRowGap) : 0;
        const wxSize view(area.x, std::max(kLeastPaneSide, m_row.y + dy - gap));
        m_body->SetSize(0, 0, view.x, view.y);
        SetScrollExtent(view);
    }

    // What the body scrolls through: the sheet, less as much of the
    // template's margins as lies beyond the view (and under a vertical
    // scroll bar), so that the body does not scroll for blank space alone.
    void SetScrollExtent(const wxSize& view)
    {
        const int down = std::clamp(view.y, m_content.y, m_extent.y);
        const int bar = down > view.y ? std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_body)) : 0;
        m_body->SetVirtualSize(std::clamp(view.x - bar, m_content.x, m_extent.x), down);
    }

private:
    template <class ItemControl>
    static void SyncItems(ItemControl* control, const ControlState& state)
    {
        wxArrayString items;
        for (const std::string& s : state.items) items.Add(Shown(s));
        if (control->GetStrings() != items) control->Set(items);
        const int selection = state.selection < static_cast<int>(items.size()) ? state.selection : -1;
        if (control->GetSelection() != selection) control->SetSelection(selection);
    }

    static void SyncMultipleSelection(wxListBox* list, const ControlState& state)
    {
        wxArrayString items;
        for (const std::string& s : state.items) items.Add(Shown(s));
        if (list->GetStrings() != items) list->Set(items);
        wxArrayInt shown;
        list->GetSelections(shown);
        const std::vector<int> current(shown.begin(), shown.end());
        if (current == state.selectedItems) return;
        list->DeselectAll();
        for (int item : state.selectedItems)
            if (item >= 0 && item < static_cast<int>(items.size())) list->SetSelection(item);
    }

    // Shape, titles, texts and selection of a grid, each only when it differs.
    static void SyncGrid(wxGrid* grid, const ControlState& state)
    {
        const int rows = static_cast<int>(state.cells.size());
        const int columns = static_cast<int>(state.columnTitles.size());
        if (grid->IsCellEditControlShown()) return;  // the user is typing into a cell
        if (grid->GetNumberRows() > rows) grid->DeleteRows(rows, grid->GetNumberRows() - rows);
        if (grid->GetNumberRows() < rows) grid->AppendRows(rows - grid->GetNumberRows());
        if (grid->GetNumberCols() > columns) grid->DeleteCols(columns, grid->GetNumberCols() - columns);
        if (grid->GetNumberCols() < columns) grid->AppendCols(columns - grid->GetNumberCols());
        for (int c = 0; c < columns; ++c) {
            const wxString title = Shown(state.columnTitles[static_cast<size_t>(c)]);
            if (grid->GetColLabelValue(c) != title) grid->SetColLabelValue(c, title);
        }
        for (int r = 0; r < rows; ++r) {
            const wxString title =
                r < static_cast<int>(state.rowTitles.size()) ? Shown(state.rowTitles[static_cast<size_t>(r)]) : wxString();
            if (grid->GetRowLabelValue(r) != title) grid->SetRowLabelValue(r, title);
            const std::vector<std::string>& row = state.cells[static_cast<size_t>(r)];
            for (int c = 0; c < columns; ++c) {
                const wxString text = c < static_cast<int>(row.size()) ? Shown(row[static_cast<size_t>(c)]) : wxString();
                if (grid->GetCellValue(r, c) != text) grid->SetCellValue(r, c, text);
            }
        }
        if (SelectedCells(grid) == state.selectedCells) return;
        grid->ClearSelection();
        for (const auto& [r, c] : state.selectedCells)
            if (r >= 0 && r < rows && c >= 0 && c < columns) grid->SelectBlock(r, c, r, c, true);
    }

    // The rows shown by a list view, kept to tell what changed without
    // reading every cell back from the widget.
    struct ShownRows {
        std::vector<std::string> titles;
        std::vector<std::vector<std::string>> cells;
    };

    // Columns, rows and selection of a list view; the columns are as wide as
    // their widest text, the title included.
    static void SyncListView(wxListCtrl* list, const ControlState& state, ShownRows& shown)
    {
        if (shown.titles != state.columnTitles || shown.cells != state.cells) {
            list->Freeze();
            list->ClearAll();
            for (size_t c = 0; c < state.columnTitles.size(); ++c)
                list->AppendColumn(Shown(state.columnTitles[c]), wxLIST_FORMAT_CENTRE);
            for (size_t r = 0; r < state.cells.size(); ++r) {
                const std::vector<std::string>& row = state.cells[r];
                const long item = list->InsertItem(static_cast<long>(r), row.empty() ? wxString() : Shown(row[0]));
                for (size_t c = 1; c < row.size() && c < state.columnTitles.size(); ++c)
                    list->SetItem(item, static_cast<int>(c), Shown(row[c]));
            }
            for (size_t c = 0; c < state.columnTitles.size(); ++c)
                list->SetColumnWidth(static_cast<int>(c), wxLIST_AUTOSIZE_USEHEADER);
            list->Thaw();
            shown.titles = state.columnTitles;
            shown.cells = state.cells;
        }
        const long selected = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        if (selected != state.selection) {
            if (selected >= 0) list->SetItemState(selected, 0, wxLIST_STATE_SELECTED);
            if (state.selection >= 0 && state.selection < list->GetItemCount())
                list->SetItemState(state.selection, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }

    static std::vector<std::pair<int, int>> SelectedCells(wxGrid* grid)
    {
        std::vector<std::pair<int, int>> cells;
        for (int r = 0; r < grid->GetNumberRows(); ++r)
            for (int c = 0; c < grid->GetNumberCols(); ++c)
                if (grid->IsInSelection(r, c)) cells.emplace_back(r, c);
        return cells;
    }

    // The text that the program last put in an edit box, and the box's text
    // in the control table when the widgets were last synced: where the
    // table holds another text, the program has put that one there.
    struct ProgramText {
        std::string bytes;
        std::string inTable;
    };
    ProgramText& NoticeProgramText(int id, const ControlState& state)
    {
        ProgramText& put = m_programTexts[id];
        if (state.text != put.inTable) put.bytes = put.inTable = state.text;
        return put;
    }

    using Colours = std::pair<std::optional<uint32_t>, std::optional<uint32_t>>;  // text, background
    static wxColour ToWx(uint32_t c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

    CDialogEx* m_dialog;
    wxWindow* m_parent;
    // Where the template does not fit: the body that scrolls (null where
    // none does), the closing row's buttons with their places as built and
    // its extent, and the template's size in pixels.
    wxScrolled<wxPanel>* m_body = nullptr;
    wxPanel* m_sheet = nullptr;  // on the body: what it scrolls
    struct Pinned {
        wxWindow* window;
        wxPoint place;  // as built
        bool right;     // in the right half: moves with the right edge
    };
    std::vector<Pinned> m_pinned;
    wxRect m_row;
    wxSize m_content;  // the extent of the controls on the sheet
    wxSize m_extent;   // the sheet's, with the template's margins
    int m_rowGap = 0;  // between the row and what lies above it in the template
    wxSize m_templateSize;
    std::map<int, wxWindow*> m_widgets;
    std::map<int, wxRadioButton*> m_hiddenRadio;
    std::map<int, Colours> m_colours;
    std::map<int, int> m_wrapped;  // wrapping statics and their width in pixels
    std::map<int, ShownRows> m_listViews;
    std::map<int, ProgramText> m_programTexts;  // edit boxes
    std::vector<int> m_groupMembers;
    int m_focusRequests = 0;
};

// One window of a dialog: its own widgets and those of the pages of its tab
// controls, each page a dialog with its own control table.
class KalderWindow : public wxDialog {
public:
    KalderWindow(wxWindow* parent, CDialogEx& dialog, WxDialogHost& host)
        : wxDialog(parent, wxID_ANY, Shown(dialog.Template().caption), wxDefaultPosition, wxDefaultSize,
                   StyleOf(dialog.Template())),
          m_dialog(&dialog),
          m_host(host),
          m_own(&dialog, this)
    {
        const DialogTemplate& t = dialog.Template();
        wxSize wanted = DialogUnitsToPixels(this, t.width, t.height, kUnitWidthStretch);
        SetClientSize(wanted);
        const wxSize room = RoomOnDisplay(this);
        m_across = AcrossStretch(dialog, this, room.x);
        wanted = DialogUnitsToPixels(this, t.width, t.height, m_across);
        const PaneFit fit = FitPane(t, wanted, room, this, m_across);
        SetClientSize(wxSize(std::min(wanted.x, room.x), std::min(wanted.y, room.y)));
        if (t.icon) SetIcon(DrawProgramIcon());
        m_own.BuildControls(
            t,
            [this](wxNotebook* notebook, CDialogEx& page, const wxString& label, bool scrolling) {
                AddPage(notebook, page, label, scrolling);
            },
            fit);
        Bind(wxEVT_BUTTON, &KalderWindow::OnCommandEvent, this);
        Bind(wxEVT_CHECKBOX, &KalderWindow::OnCommandEvent, this);
        Bind(wxEVT_RADIOBUTTON, &KalderWindow::OnCommandEvent, this);
        // A selection change is the list's command (a list without a handler
        // only records the selection).
        Bind(wxEVT_LISTBOX, &KalderWindow::OnCommandEvent, this);
        Bind(wxEVT_CHOICE, &KalderWindow::OnCommandEvent, this);
        Bind(wxEVT_GRID_CELL_CHANGED, [this](wxGridEvent& event) { CellChanged(m_dialog, event); });
        // Typing runs the dialog's text-change handlers; what they change
        // (the Simplimax zero counts) is shown at once.
        Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            if (m_syncing) return;
            SyncFromWidgets();
            if (m_dialog && !m_dialog->HasEnded()) SyncToWidgets();
        });
        Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, [this](wxBookCtrlEvent& event) {
            // The dialog decides and the notebook follows its table. GTK
            // announces the change from inside its own switch of pages,
            // where the notebook cannot be turned to another page (it would
            // show the new tab over the old page until the next redraw): the
            // toolkit's change is refused, and the dialog's runs right after
            // this event, before the user can click again.
            event.Veto();
            if (!m_dialog) return;
            const int tabs = event.GetId();
            const int page = event.GetSelection();
            CallAfter([this, tabs, page] {
                if (!m_dialog || m_dialog->HasEnded()) return;
                SyncFromWidgets();
                m_dialog->SelectTab(tabs, page);
                if (m_dialog && !m_dialog->HasEnded()) SyncToWidgets();
            });
        });
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_ESCAPE) {
                Command(IDCANCEL);
                return;
            }
            event.Skip();
        });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
            if (m_dialog) {
                Command(IDCANCEL);
                if (event.CanVeto() && m_dialog && !m_dialog->HasEnded()) event.Veto();
            }
        });
    }

    void Detach()
    {
        m_dialog = nullptr;
        m_own.Detach();
        for (auto& page : m_pages) {
            if (page->Dialog()) page->Dialog()->m_view = nullptr;
            page->Detach();
        }
    }
    CDialogEx* Dialog() const { return m_dialog; }

    void Command(int id) { CommandOn(m_dialog, id); }

    // A press on a control of the dialog or of one of its pages.
    void CommandOn(CDialogEx* target, int id)
    {
        if (!m_dialog || !target) return;
        SyncFromWidgets();
        target->Click(id);
        if (m_dialog && !m_dialog->HasEnded()) SyncToWidgets();
    }

    // A cell typed into: the dialog's handler decides what the cell shows.
    void CellChanged(CDialogEx* target, wxGridEvent& event)
    {
        if (!m_dialog || !target) return;
        auto* grid = dynamic_cast<wxGrid*>(event.GetEventObject());
        if (!grid) return;
        SyncFromWidgets();
        target->SetCellText(event.GetId(), event.GetRow(), event.GetCol(),
                            grid->GetCellValue(event.GetRow(), event.GetCol()).utf8_string());
        if (m_dialog && !m_dialog->HasEnded()) CallAfter([this] { SyncToWidgets(); });
    }

    void SyncToWidgets()
    {
        if (!m_dialog) return;
        m_syncing = true;
        m_own.SyncToWidgets();
        for (auto& page : m_pages) page->SyncToWidgets();
        m_syncing = false;
    }

    void SyncFromWidgets()
    {
        if (!m_dialog || m_syncing) return;
        m_own.SyncFromWidgets();
        for (auto& page : m_pages) page->SyncFromWidgets();
    }

private:
    static long StyleOf(const DialogTemplate& t)
    {
        if (!t.hasCaption) return wxBORDER_NONE | wxFRAME_NO_TASKBAR;
        long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
        if (t.appWindow) style |= wxMINIMIZE_BOX;
        return style;
    }

    // A page: a panel of the notebook whose commands go to the page's dialog
    // (its control ids may repeat those of the frame or other pages). A
    // page of a tab control smaller than its template scrolls, its closing
    // row kept in view.
    void AddPage(wxNotebook* notebook, CDialogEx& page, const wxString& label, bool scrolling)
    {
        auto* panel = new wxPanel(notebook, wxID_ANY);
        panel->SetFont(GetFont());  // the tabs' own font is not the page's
        auto table = std::make_unique<WidgetTable>(&page, panel);
        PaneFit fit;
        fit.across = m_across;
        if (scrolling) {
            fit.scrolls = true;
            fit.inRow = ClosingRow(page.Template());
        }
        table->BuildControls(
            page.Template(),
            [this](wxNotebook* inner, CDialogEx& innerPage, const wxString& text, bool) {
                AddPage(inner, innerPage, text, false);
            },
            fit);
        page.m_view = this;
        auto forward = [this, &page](wxCommandEvent& event) { CommandOn(&page, event.GetId()); };
        panel->Bind(wxEVT_BUTTON, forward);
        panel->Bind(wxEVT_CHECKBOX, forward);
        panel->Bind(wxEVT_RADIOBUTTON, forward);
        panel->Bind(wxEVT_LISTBOX, forward);
        panel->Bind(wxEVT_CHOICE, forward);
        panel->Bind(wxEVT_GRID_CELL_CHANGED, [this, &page](wxGridEvent& event) { CellChanged(&page, event); });
        notebook->AddPage(panel, label);
        m_pages.push_back(std::move(table));
    }

    void OnCommandEvent(wxCommandEvent& event) { Command(event.GetId()); }

    CDialogEx* m_dialog;
    WxDialogHost& m_host;
    WidgetTable m_own;
    std::vector<std::unique_ptr<WidgetTable>> m_pages;
    double m_across = kUnitWidthStretch;  // the units' stretch across
    bool m_syncing = false;
};

namespace {

KalderWindow* WindowOf(CDialogEx& dialog) { return static_cast<KalderWindow*>(dialog.m_view); }

}  // namespace

wxWindow* WxDialogHost::CurrentParent() const
{
    return m_modalStack.empty() ? nullptr : m_modalStack.back();
}

int WxDialogHost::RunModal(CDialogEx& dialog)
{
    auto* window = new KalderWindow(CurrentParent(), dialog, *this);
    dialog.m_view = window;
    dialog.OnInitDialog();
    int result = dialog.ModalResult();
    if (!dialog.HasEnded()) {
        window->SyncToWidgets();
        window->Centre();
        window->Raise();
        m_modalStack.push_back(window);
        ArmSmokeTest(*window, [window] { window->Command(IDCANCEL); });
        window->ShowModal();
        m_modalStack.pop_back();
        result = dialog.ModalResult();
    }
    window->Detach();
    dialog.m_view = nullptr;
    window->Destroy();
    return result;
}

bool WxDialogHost::CreateModeless(CDialogEx& dialog, CDialogEx* parent)
{
    wxWindow* parentWindow = parent && parent->m_view ? static_cast<KalderWindow*>(parent->m_view) : CurrentParent();
    auto* window = new KalderWindow(parentWindow, dialog, *this);
    dialog.m_view = window;
    dialog.OnInitDialog();
    window->SyncToWidgets();
    window->Centre();
    window->Show();
    return true;
}

void WxDialogHost::DestroyModeless(CDialogEx& dialog)
{
    KalderWindow* window = WindowOf(dialog);
    if (!window) return;
    window->Detach();
    dialog.m_view = nullptr;
    // Deletion waits for an idle moment that a computation may not give;
    // the window must vanish now.
    window->Hide();
    window->Destroy();
}

void WxDialogHost::Refresh(CDialogEx& dialog, bool paintNow)
{
    KalderWindow* window = WindowOf(dialog);
    if (!window) return;
    if (!paintNow) {
        window->SyncToWidgets();
        return;
    }
    const uint64_t now = NowMillis();
    if (now - m_lastYield < kMinMillisBetweenYields) return;
    window->SyncToWidgets();
    // Update() alone does not repaint on GTK; a yield does. Input to every
    // other window is blocked meanwhile, so no command can start inside the
    // computation, and the window painted stays enabled so it does not
    // flicker grey.
    wxSafeYield(window, true);
    m_lastYield = NowMillis();
}

void WxDialogHost::EndModal(CDialogEx& dialog, int result)
{
    KalderWindow* window = WindowOf(dialog);
    if (window && window->IsModal()) window->EndModal(result);
}

void WxDialogHost::MessageBeep() { wxBell(); }

void WxDialogHost::SetBusyCursor(bool busy)
{
    if (busy) {
        ++m_busyDepth;
        wxBeginBusyCursor();
    } else if (m_busyDepth > 0) {
        --m_busyDepth;
        wxEndBusyCursor();
    }
}

int WxMessageBoxes::Show(const MessageRequest& request)
{
    long style = request.buttons == MessageButtons::YesNo      ? wxYES_NO
                 : request.buttons == MessageButtons::OkCancel ? wxOK | wxCANCEL
                                                               : wxOK;
    switch (request.icon) {
    case MessageIcon::Hand: style |= wxICON_ERROR; break;
    case MessageIcon::Exclamation: style |= wxICON_WARNING; break;
    case MessageIcon::Question: style |= wxICON_QUESTION; break;
    case MessageIcon::Information: style |= wxICON_INFORMATION; break;
    case MessageIcon::None: break;  // the generic box draws a hand for wxICON_NONE, after an assertion
    }
    // The generic box shows each line of its text as it stands, so a long
    // line made the box as wide as the line and the screen cut it off: the
    // lines are broken to a width that, with the icon and the margins, fits
    // a screen 1024 pixels wide, measured in the font the box writes them in.
    wxScreenDC dc;
    dc.SetFont(wxStaticText::GetClassDefaultAttributes().font);
    const auto widthOf = [&dc](const std::string& line) { return dc.GetTextExtent(Shown(line)).x; };
    const std::string text = WrapMessageText(ValidUtf8(request.text), kMessageTextWidth, widthOf);
    // The generic box draws its icon itself; GTK's own message dialog shows
    // none, and the icon tells an error from a warning or a question.
    wxGenericMessageDialog box(m_host.CurrentParent(), Shown(text), Shown(request.caption), style);
    const int answer = box.ShowModal();
    if (request.buttons == MessageButtons::YesNo) return answer == wxID_YES ? IDYES : IDNO;
    if (request.buttons == MessageButtons::OkCancel) return answer == wxID_OK ? IDOK : IDCANCEL;
    return IDOK;
}

namespace {

// The chosen file's name as the file system has it. The toolkit converts
// the name from UTF-8 and gives an empty path for one that is not valid
// UTF-8 (Latin-1 bytes); GTK's file chooser gives the bytes themselves.
// (GTK is reached through the symbols that the toolkit has loaded: its
// headers are not needed for a few calls.) The dialog's widget is asked only
// where it is a GtkFileChooser; anywhere else the toolkit's path stands.
std::string ChosenPath(wxFileDialog& dialog)
{
#ifdef __WXGTK__
    using GType = size_t;  // glib's gsize
    using ChooserType = GType (*)();
    using InstanceIsA = int (*)(void*, GType);
    using FilenameOf = char* (*)(void*);
    using Free = void (*)(void*);
    static const auto chooserType = reinterpret_cast<ChooserType>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_type"));
    static const auto instanceIsA = reinterpret_cast<InstanceIsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    static const auto filenameOf = reinterpret_cast<FilenameOf>(dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_filename"));
    static const auto release = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "g_free"));
    void* widget = dialog.GetHandle();
    if (chooserType && instanceIsA && filenameOf && release && widget && instanceIsA(widget, chooserType())) {
        if (char* name = filenameOf(widget)) {
            std::string path = name;
            release(name);
            return path;
        }
    }
#endif
    return dialog.GetPath().utf8_string();
}

}  // namespace

bool WxFileChooser::Choose(const FileChoice& choice, std::string* path)
{
    std::string filter = choice.filter;
    while (!filter.empty() && filter.back() == '|') filter.pop_back();
    if (filter.empty()) filter = "All files (*.*)|*";
    const long style = choice.save ? (wxFD_SAVE | (choice.overwritePrompt ? wxFD_OVERWRITE_PROMPT : 0))
                                   : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxFileDialog dialog(m_host.CurrentParent(), Shown(choice.title), wxEmptyString,
                        Shown(choice.defaultName), Shown(filter), style);
    if (dialog.ShowModal() != wxID_OK) return false;
    *path = ChosenPath(dialog);
    return true;
}
