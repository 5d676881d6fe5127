/*
 * Tests a dialog layer in which each dialog is built from a template of controls and keeps its own
 * table of control states, with DoDataExchange binding fields to entries of that table.
 * ScriptedServices installs scripted dialog and message services for its scope, so DoModal runs
 * the callback registered for the template id, and that callback plays the user's part on the open
 * dialog. The tests cover both directions of the exchange, text that fails to parse, validation
 * marks, buttons that cannot be pressed, nested services, tab pages and grid cells.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/dialog.h"
#include "platform/scripted_services.h"

namespace {

// DoModal looks up the scripted callback by this id, and TabbedFrame uses kTemplate + 1 so that
// its callback is kept apart from the sample dialog's.
constexpr int kTemplate = 500;
// These ids only need to be unique within one template, which is why IDC_TABS and
// GridDialog::IDC_GRID can both be 20.
constexpr int IDC_COUNT = 10;
constexpr int IDC_LEVEL = 11;
constexpr int IDC_NAME = 12;
constexpr int IDC_FLAG = 13;
constexpr int IDC_FIRST = 14;
constexpr int IDC_SECOND = 15;
constexpr int IDC_APPLY = 16;

// A small settings dialog: a count of at least 1, a level, a name, a check
// box and a radio pair; its own validation rejects a count below 1.
class SampleDialog : public CDialogEx {
public:
    SampleDialog() : CDialogEx(Template())
    {
        // Counts each Apply press that is let through; DisabledOrHiddenButtonsCannotBePressed
        // checks this count.
        OnCommand(IDC_APPLY, [this] { ++m_applied; });
    }
    static DialogTemplate Template()
    {
        DialogTemplate t;
        t.id = kTemplate;
        t.caption = "Sample";
        t.controls = {
            {IDC_COUNT, ControlKind::Edit, "", 0, 0, 10, 10},
            {IDC_LEVEL, ControlKind::Edit, "", 0, 0, 10, 10},
            {IDC_NAME, ControlKind::Edit, "", 0, 0, 10, 10},
            {IDC_FLAG, ControlKind::CheckBox, "Flag", 0, 0, 10, 10},
            {IDC_FIRST, ControlKind::RadioButton, "First", 0, 0, 10, 10, true, true},
            {IDC_SECOND, ControlKind::RadioButton, "Second", 0, 0, 10, 10},
            {IDC_APPLY, ControlKind::Button, "Apply", 0, 0, 10, 10},
        };
        return t;
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, IDC_COUNT, m_count);
        DDX_Text(dx, IDC_LEVEL, m_level);
        DDX_Text(dx, IDC_NAME, m_name);
        DDX_Check(dx, IDC_FLAG, m_flag);
        // The radio group maps to an index: -1 when no button is checked, 0 for IDC_FIRST and 1
        // for IDC_SECOND. The exchange test checks IDC_SECOND and reads back 1.
        DDX_Radio(dx, {IDC_FIRST, IDC_SECOND}, m_radio);
    }
    void OnOK() override
    {
        // Reads the controls into the fields; on text that is not a number it returns false and
        // the dialog stays open, showing the type's prompt and leaving every field as it was.
        if (!UpdateData(TRUE)) return;
        if (m_count < 1) {
            // Shows the message with the Hand icon, records the control as the error and focus
            // control, and moves the red mark onto it.
            RejectControl(IDC_COUNT, "The count must be at least 1");
            return;
        }
        EndDialog(IDOK);
    }
    // The exchange test expects these start values to appear as "3", "0.5" and "items" when the
    // dialog opens.
    int m_count = 3;
    double m_level = 0.5;
    std::string m_name = "items";
    int m_flag = 1;
    // -1 starts the dialog with neither radio button checked.
    int m_radio = -1;
    int m_applied = 0;
};

TEST(DialogLayer, ExchangeCopiesFieldsIntoTheTableAndBackOnOk)
{
    ScriptedServices services;
    SampleDialog dialog;
    // Runs once DoModal has written the fields into the control table, so the texts checked first
    // are the start values.
    services.m_dialogs.Expect(kTemplate, [](CDialogEx& d) {
        EXPECT_EQ(d.Control(IDC_COUNT).text, "3");
        EXPECT_EQ(d.Control(IDC_LEVEL).text, "0.5");
        EXPECT_EQ(d.Control(IDC_NAME).text, "items");
        EXPECT_TRUE(d.Control(IDC_FLAG).checked);
        EXPECT_FALSE(d.Control(IDC_FIRST).checked || d.Control(IDC_SECOND).checked);  // no button checked
        // The blanks around the number are accepted: this still reads as 12.
        d.SetControlText(IDC_COUNT, " 12 ");
        d.SetControlText(IDC_LEVEL, "1e-3");
        d.SetControlText(IDC_NAME, "other");
        d.SetControlChecked(IDC_FLAG, false);
        d.SetControlChecked(IDC_SECOND, true);
        d.Click(IDOK);
    });
    // DoModal returns the id that was passed to EndDialog, which here is IDOK from OnOK.
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_count, 12);
    EXPECT_DOUBLE_EQ(dialog.m_level, 1e-3);
    EXPECT_EQ(dialog.m_name, "other");
    EXPECT_EQ(dialog.m_flag, 0);
    EXPECT_EQ(dialog.m_radio, 1);
}

TEST(DialogLayer, TextThatIsNotANumberKeepsTheDialogOpenWithThePrompt)
{
    struct Case {
        int control;
        const char* text;
        const char* prompt;
    };
    // Rejected inputs are trailing letters, empty text, a fraction or an out-of-range value for an
    // int, and a comma decimal or "nan" for a double.
    const Case cases[] = {
        {IDC_COUNT, "12a", kPromptInteger},     {IDC_COUNT, "", kPromptInteger},
        {IDC_COUNT, "1.5", kPromptInteger},     {IDC_COUNT, "99999999999", kPromptInteger},
        {IDC_LEVEL, "0,5", kPromptNumber},      {IDC_LEVEL, "nan", kPromptNumber},
    };
    for (const Case& c : cases) {
        ScriptedServices services;
        SampleDialog dialog;
        services.m_dialogs.Expect(kTemplate, [&](CDialogEx& d) {
            d.SetControlText(c.control, c.text);
            d.Click(IDOK);
            EXPECT_FALSE(d.HasEnded()) << c.text;
            // Cancel ends the dialog. Without it the callback would return with the dialog still
            // open, and DoModal reports IDCANCEL in that case as well.
            d.Click(IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        ASSERT_EQ(services.m_messages.m_shown.size(), 1u) << c.text;
        EXPECT_EQ(services.m_messages.m_shown[0].text, c.prompt);
        EXPECT_EQ(services.m_messages.m_shown[0].icon, MessageIcon::Exclamation);
        EXPECT_EQ(dialog.m_focusControl, c.control);
        // The count keeps its start value of 3.
        EXPECT_EQ(dialog.m_count, 3) << "a failed exchange must not change the fields";
    }
}

TEST(DialogLayer, ValidationRecordsTheRejectedControlAndMovesTheRedMark)
{
    ScriptedServices services;
    SampleDialog dialog;
    // This earlier rejection puts the first message on screen and marks IDC_NAME red, so the later
    // rejection gives two messages and moves the mark away from IDC_NAME.
    dialog.RejectControl(IDC_NAME, "first failure");
    // DoModal writes "0" into the edit box, so OnOK reads a count of 0 and rejects it. The
    // callback then returns without ending the dialog.
    dialog.m_count = 0;
    services.m_dialogs.Expect(kTemplate, [](CDialogEx& d) { d.Click(IDOK); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_errorControl, IDC_COUNT);
    EXPECT_EQ(dialog.m_focusControl, IDC_COUNT);
    EXPECT_TRUE(dialog.Control(IDC_COUNT).markedRed);
    EXPECT_FALSE(dialog.Control(IDC_NAME).markedRed);
    ASSERT_EQ(services.m_messages.m_shown.size(), 2u);
    EXPECT_EQ(services.m_messages.m_shown[1].text, "The count must be at least 1");
    EXPECT_EQ(services.m_messages.m_shown[1].icon, MessageIcon::Hand);
    EXPECT_EQ(services.m_messages.m_shown[1].caption, kMessageCaption);
}

TEST(DialogLayer, DisabledOrHiddenButtonsCannotBePressed)
{
    ScriptedServices services;
    SampleDialog dialog;
    // Only this first click reaches the handler; the disabled and the hidden clicks are ignored,
    // which leaves m_applied at 1.
    dialog.Click(IDC_APPLY);
    dialog.Control(IDC_APPLY).enabled = false;
    dialog.Click(IDC_APPLY);
    dialog.Control(IDC_APPLY).enabled = true;
    dialog.Control(IDC_APPLY).visible = false;
    dialog.Click(IDC_APPLY);
    EXPECT_EQ(dialog.m_applied, 1);
}

TEST(DialogLayer, ScopedServicesRestoreThePreviousOnes)
{
    // Service returns the innermost installed instance, and each ScriptedServices restores the
    // previous one when it leaves scope, in reverse order.
    MessageBoxService* outer = &Service<MessageBoxService>();
    {
        ScriptedServices first;
        {
            ScriptedServices second;
            EXPECT_EQ(&Service<MessageBoxService>(), &second.m_messages);
        }
        EXPECT_EQ(&Service<MessageBoxService>(), &first.m_messages);
    }
    EXPECT_EQ(&Service<MessageBoxService>(), outer);
}

}  // namespace

namespace {

constexpr int IDC_TABS = 20;

// A frame whose tab control shows two sample dialogs as pages; leaving a
// page reads its controls, and a page whose count is below 1 cannot be left.
class TabbedFrame : public CDialogEx {
public:
    TabbedFrame() : CDialogEx(Template())
    {
        AddTabPage(IDC_TABS, "First", &m_first);
        AddTabPage(IDC_TABS, "Second", &m_second);
    }
    static DialogTemplate Template()
    {
        DialogTemplate t;
        t.id = kTemplate + 1;
        t.controls = {{IDC_TABS, ControlKind::TabControl, "", 0, 0, 100, 100}};
        return t;
    }
    // Returning false refuses the change of tab. `from` is the index of the page being left, and
    // reading that page stores its values in the page's fields.
    bool OnTabChange(int, int from, int) override
    {
        SampleDialog& page = from == 0 ? m_first : m_second;
        // For example, a count of 0 fails this test, so SelectTab leaves the selection at 0.
        return page.UpdateData(TRUE) && page.m_count >= 1;
    }
    SampleDialog m_first, m_second;
};

}  // namespace

TEST(DialogLayer, TabPagesAreDialogsOfTheirOwnAndTheFrameDecidesTheChange)
{
    ScriptedServices services;
    TabbedFrame frame;
    const ControlState& tabs = frame.Control(IDC_TABS);
    EXPECT_EQ(tabs.items, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(tabs.selection, 0);
    ASSERT_EQ(frame.TabPages(IDC_TABS).size(), 2u);
    EXPECT_EQ(frame.TabPages(IDC_TABS)[1], &frame.m_second);
    EXPECT_EQ(frame.m_second.TabOwner(), &frame);
    // An id that is not a tab control has no pages.
    EXPECT_TRUE(frame.TabPages(IDC_COUNT).empty());

    // Pages keep their own tables: the same id holds different texts.
    frame.m_first.UpdateData(FALSE);
    frame.m_second.m_count = 8;
    frame.m_second.UpdateData(FALSE);
    EXPECT_EQ(frame.m_first.Control(IDC_COUNT).text, "3");
    EXPECT_EQ(frame.m_second.Control(IDC_COUNT).text, "8");

    frame.m_first.SetControlText(IDC_COUNT, "0");
    frame.SelectTab(IDC_TABS, 1);
    EXPECT_EQ(tabs.selection, 0);  // refused
    frame.m_first.SetControlText(IDC_COUNT, "5");
    frame.SelectTab(IDC_TABS, 1);
    EXPECT_EQ(tabs.selection, 1);
    EXPECT_EQ(frame.m_first.m_count, 5);  // read when the page was left
    // An index outside the two pages leaves the selection as it was.
    frame.SelectTab(IDC_TABS, 7);         // no such page
    EXPECT_EQ(tabs.selection, 1);

    // A page shows while its frame shows.
    EXPECT_FALSE(frame.m_first.IsShowing());
    services.m_dialogs.Expect(kTemplate + 1, [&](CDialogEx&) { EXPECT_TRUE(frame.m_first.IsShowing()); });
    frame.DoModal();
}

namespace {

// A grid whose handler records the cells typed into; a read-only twin.
class GridDialog : public CDialogEx {
public:
    static constexpr int IDC_GRID = 20;
    static constexpr int IDC_SHOWN = 21;
    GridDialog() : CDialogEx(Template())
    {
        // Both grids record into the same list, so an entry from the read-only grid would show up
        // in the test.
        OnCellChange(IDC_GRID, [this](int row, int column) { m_typed.emplace_back(row, column); });
        OnCellChange(IDC_SHOWN, [this](int row, int column) { m_typed.emplace_back(row, column); });
        for (int id : {IDC_GRID, IDC_SHOWN}) {
            ControlState& grid = Control(id);
            grid.columnTitles = {"F1", "F2"};
            grid.rowTitles = {"V1", "V2"};
            grid.cells = {{"FREE", "0"}, {"0", "FREE"}};
        }
    }
    static DialogTemplate Template()
    {
        DialogTemplate t;
        t.controls = {{IDC_GRID, ControlKind::Grid, "", 0, 0, 10, 10}, {IDC_SHOWN, ControlKind::Grid, "", 0, 0, 10, 10}};
        t.controls[1].readOnly = true;
        return t;
    }
    std::vector<std::pair<int, int>> m_typed;
};

TEST(DialogLayer, TypedGridCellsRunTheHandlerOnlyWhenTheyChange)
{
    GridDialog dialog;
    // Changes the cell from "0" to "0.5", giving the only recorded entry, (1, 0). Repeating the
    // same text makes no call.
    dialog.SetCellText(GridDialog::IDC_GRID, 1, 0, "0.5");
    dialog.SetCellText(GridDialog::IDC_GRID, 1, 0, "0.5");   // unchanged
    dialog.SetCellText(GridDialog::IDC_GRID, 2, 0, "0.5");   // no such row
    dialog.SetCellText(GridDialog::IDC_GRID, 0, -1, "0.5");  // no such column
    dialog.SetCellText(GridDialog::IDC_SHOWN, 0, 0, "0.5");  // read-only
    EXPECT_EQ(dialog.m_typed, (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(dialog.Control(GridDialog::IDC_GRID).cells[1][0], "0.5");
    EXPECT_EQ(dialog.Control(GridDialog::IDC_SHOWN).cells[0][0], "FREE");
}

}  // namespace
