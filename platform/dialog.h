// The headless dialog layer.
//
// A dialog is a template (its controls with their kinds, texts and positions
// in dialog units) plus a table of control states by control id. Its logic
// works only on that table and on its own fields: data exchange copies
// between the fields and the table, validation records the message, its icon
// and the rejected control. A window, when there is one, is a view that the
// dialog host builds from the template and keeps in step with the table, so
// every dialog runs and is tested without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "platform/services.h"

using BOOL = int;
// The toolkit's C headers may define these already, with the same values.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr uint32_t RGB(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}
constexpr int GetRValue(uint32_t c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }

// Controls without an id of their own (pictures, frames) use this one; they
// have no entry in the state table.
constexpr int kNoControlId = -1;

enum class ControlKind {
    Button,
    DefaultButton,
    Static,
    Edit,
    CheckBox,
    RadioButton,
    ListBox,
    ComboBox,
    ProgressBar,
    Picture,   // a bitmap of the program's resources, by number
    GroupBox,
    TabControl,  // a row of tabs over pages; items: the labels, selection: the page shown
    Grid,        // a table of cells under column titles, beside row titles; cells can be selected
                 // and, unless the control is read-only, typed into
    ListView,    // rows of cells under column titles, with grid lines; read-only, one row selectable
};

struct ControlSpec {
    ControlSpec() = default;
    ControlSpec(int id_, ControlKind kind_, std::string text_, int x_, int y_, int width_, int height_,
                bool visible_ = true, bool groupStart_ = false, int resource_ = 0)
        : id(id_), kind(kind_), text(std::move(text_)), x(x_), y(y_), width(width_), height(height_),
          visible(visible_), groupStart(groupStart_), resource(resource_)
    {
    }

    int id = kNoControlId;
    ControlKind kind = ControlKind::Static;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
    bool visible = true;
    bool groupStart = false;  // first radio button of a group
    int resource = 0;         // bitmap number of a picture, icon of a button
    std::string font;         // empty: the dialog's font
    int fontHeight = 0;
    bool centred = false;     // centred static text
    bool multipleSelection = false;  // list box: several items can be selected
    // Edit boxes: only digits can be typed (a pasted text is taken as it
    // is), at most maxLength characters (0: no limit), and a read-only box
    // shows its text but takes no typing.
    bool digitsOnly = false;
    int maxLength = 0;
    bool readOnly = false;
    // Static text: long texts break into lines within the control.
    bool wrap = false;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int width = 0, height = 0;  // dialog units
    bool hasCaption = true;     // false: borderless popup
    bool appWindow = false;     // shown in the taskbar
    int icon = 0;               // window icon resource, 0 none
    std::vector<ControlSpec> controls;
};

struct ControlState {
    std::string text;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::vector<std::string> items;  // list and combo boxes
    int selection = -1;              // -1: nothing selected
    std::vector<int> selectedItems;  // list boxes with multiple selection, ascending
    bool markedRed = false;          // drawn white on RGB(255,0,0)
    // The dialog's own colours of the control (its colour handler, see
    // CDialogEx::PaintControls); none: the desktop's. A red mark wins.
    std::optional<uint32_t> textColour;
    std::optional<uint32_t> backgroundColour;
    // Grids and list views: the titles of the columns and rows (a list view
    // has none for its rows), the texts of the cells (one vector per row,
    // each as long as columnTitles) and the selected cells as (row, column)
    // pairs in ascending order (a list view selects with `selection`).
    std::vector<std::string> columnTitles;
    std::vector<std::string> rowTitles;
    std::vector<std::vector<std::string>> cells;
    std::vector<std::pair<int, int>> selectedCells;
    // Progress bars.
    int position = 0;
    int rangeLow = 0;
    int rangeHigh = 100;
    int step = 10;
    uint32_t barColour = RGB(0, 120, 215);
    uint32_t backColour = RGB(230, 230, 230);
};

class CDialogEx;

// One direction of data exchange and whether it has failed.
struct CDataExchange {
    CDialogEx* m_dialog = nullptr;
    bool m_saveAndValidate = false;  // controls to fields
    bool m_failed = false;
};

// Data exchange between a field and a control. Towards the fields a text
// that is not a number fails the exchange with the class library's prompt.
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, float& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// Index of the checked button of a radio group (-1 none checked).
void DDX_Radio(CDataExchange* dx, const std::vector<int>& ids, int& value);
// Index of the selected item of a list or combo box (-1 none).
void DDX_ListIndex(CDataExchange* dx, int id, int& value);

// The class library's prompts of the number exchange.
inline constexpr const char* kPromptInteger = "Please enter an integer.";
inline constexpr const char* kPromptNumber = "Please enter a number.";

class CDialogEx {
public:
    explicit CDialogEx(DialogTemplate dialogTemplate);
    virtual ~CDialogEx();
    CDialogEx(const CDialogEx&) = delete;
    CDialogEx& operator=(const CDialogEx&) = delete;

    const DialogTemplate& Template() const { return m_template; }
    // The template's description of control id; null for none.
    const ControlSpec* SpecOf(int id) const;

    // The state of control id (created on first use for ids the template
    // lacks, so that a dialog can keep hidden helper state).
    ControlState& Control(int id);
    const ControlState* FindControl(int id) const;
    const std::map<int, ControlState>& Controls() const { return m_controls; }

    // ---- life ----
    int DoModal();
    BOOL Create(CDialogEx* parent);
    void ShowWindow(bool show);
    void DestroyWindow();
    bool IsModalRunning() const { return m_modalRunning; }
    bool IsCreated() const { return m_created; }
    void EndDialog(int result);
    bool HasEnded() const { return m_ended; }
    int ModalResult() const { return m_modalResult; }

    // Fields to controls (false) or controls to fields with validation (true).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Shows the table in the window; the host repaints at once (throttled).
    void RedrawWindow();

    // A press on button id: the message map's handler, else OK and Cancel.
    void Click(int id);
    // What the user typed, chose or ticked (the view and test scripts). A
    // text that differs from the control's runs its text-change handler,
    // as typing into an edit box does; the dialog's own data exchange
    // writes the table directly and runs none.
    void SetControlText(int id, const std::string& text);
    void SetControlChecked(int id, bool checked);
    void SetControlSelection(int id, int selection);
    // What the user typed into cell (row, column) of grid id: a text that
    // differs from the cell's runs the grid's cell-change handler. A cell
    // outside the grid or of a read-only grid takes nothing.
    void SetCellText(int id, int row, int column, const std::string& text);

    // ---- overridables ----
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* dx);
    // Before the tabs of tabId change from page `from` to page `to`; false
    // keeps the page shown.
    virtual bool OnTabChange(int tabId, int from, int to);

    // ---- tab controls ----
    // A page is a dialog of its own (its own template and control table)
    // shown inside tab control tabId of this dialog; its label is appended to
    // the control's items. The page must outlive this dialog's window. The
    // first page added is shown first.
    void AddTabPage(int tabId, const std::string& label, CDialogEx* page);
    const std::vector<CDialogEx*>& TabPages(int tabId) const;
    // The dialog that shows this one as a page (null for a window of its own).
    CDialogEx* TabOwner() const { return m_tabOwner; }
    // The user's click on a tab: OnTabChange decides, and only when it
    // agrees the selection moves to index.
    void SelectTab(int tabId, int index);
    // True when the dialog is on screen: its own window, or a page of one.
    bool IsShowing() const;
    // Writes the dialog's control colours into the table; runs whenever the
    // fields are shown (UpdateData(FALSE)) and before a repaint.
    virtual void PaintControls() {}

    // ---- validation ----
    // Rejects control id: shows the message with the icon, keeps the id in
    // m_errorControl, moves the focus there and marks the control red (the
    // previously marked control loses its mark).
    void RejectControl(int id, const std::string& message, MessageIcon icon = MessageIcon::Hand);
    void GotoDlgCtrl(int id)
    {
        m_focusControl = id;
        ++m_focusRequests;
    }

    int m_errorControl = 0;
    int m_focusControl = 0;
    // Counts the moves of the focus, so that a view gives the focus again to
    // a control that already had it (the same box failing twice).
    int m_focusRequests = 0;

    // Set by the dialog host while a window shows this dialog.
    void* m_view = nullptr;

protected:
    // Message map: the handler of a button, and of a change of an edit's
    // text.
    void OnCommand(int id, std::function<void()> handler);
    void OnTextChange(int id, std::function<void()> handler);
    void OnCellChange(int id, std::function<void(int row, int column)> handler);
    // An automatic check box: a click flips the member (0/1) and the box
    // shows it. The member must outlive the dialog's handlers.
    void OnCheckFlip(int id, int& member);
    DialogTemplate m_template;

private:
    std::map<int, ControlState> m_controls;
    std::map<int, std::function<void()>> m_handlers;
    std::map<int, std::vector<CDialogEx*>> m_tabPages;
    CDialogEx* m_tabOwner = nullptr;
    std::map<int, std::function<void()>> m_textHandlers;
    std::map<int, std::function<void(int, int)>> m_cellHandlers;
    bool m_modalRunning = false;
    bool m_created = false;
    bool m_ended = false;
    int m_modalResult = IDCANCEL;
};
