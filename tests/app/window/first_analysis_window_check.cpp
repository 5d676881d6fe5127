// The README's first analysis and its confirmatory example, done as a user
// does them in the real window (under Xvfb and a window manager): every step
// is a mouse click or keys typed through the X server, the reports are
// written into the working folder and checked. The first argument is the
// folder of the example data, the second a folder for pictures of the
// screen at each step.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wx/wx.h>
#include <wx/grid.h>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/module_chooser.h"
#include "app/read_data_dialog.h"
#include "config/analysis_frames.h"
#include "config/bootstrap_dialogs.h"
#include "config/cfa_analysis_page.h"
#include "config/cfa_pattern_page.h"
#include "config/efa_model_page.h"
#include "platform/scripted_services.h"
#include "platform/wx/wx_application.h"
#include "tests/app/window/window_checks.h"
#include "tests/app/window/window_steps.h"

namespace {

using namespace window_checks;

std::string g_examples;
std::string g_pictures;
std::vector<std::string> g_faults;
// The last step: the main dialog closes before it comes.
constexpr const char* kClosing = "the main dialog to close";

void Fault(const std::string& what)
{
    std::fprintf(stderr, "first analysis: %s\n", what.c_str());
    g_faults.push_back(what);
}

wxWindow* Widget(int id) { return Top() ? wxWindow::FindWindowById(id, Top()) : nullptr; }
bool Titled(const char* caption) { return Top() && Top()->GetTitle() == caption; }
// A window of that caption is up and has settled where the manager put it.
std::function<bool()> Up(const char* caption)
{
    return [caption] {
        if (!Titled(caption)) return false;
        WaitUntilSettled(Top());
        return Titled(caption);
    };
}

// The mouse on a control; nothing happens when it is missing (the step that
// waits for the result then reports it).
void Click(int id)
{
    if (wxWindow* w = Widget(id))
        ClickOn(w);
    else
        Fault("no control " + std::to_string(id) + " to click");
}

// Clicks into an edit box, selects what it holds and types over it.
void TypeInto(int id, const std::string& text)
{
    Click(id);
    HandsHandled();  // the box has the focus
    PressKey('a', wxMOD_CONTROL);
    TypeText(text);
    HandsHandled();
}

std::string StatusLine(int id)
{
    auto* label = dynamic_cast<wxStaticText*>(Widget(id));
    return label ? label->GetLabel().utf8_string() : std::string();
}
std::function<bool()> MainSays(const char* line1, const char* line2)
{
    return [line1, line2] {
        return Titled("Kalder") && StatusLine(IDC_STATUS_LINE1) == line1 && StatusLine(IDC_STATUS_LINE2) == line2;
    };
}

void Picture(const std::string& name) { window_steps::SavePicture(g_pictures, name); }

// Chooses a tab with the mouse; the page must show at once.
void ClickTabOf(int tabsId, int page)
{
    auto* tabs = dynamic_cast<wxNotebook*>(Widget(tabsId));
    if (!tabs) return Fault("no tabs " + std::to_string(tabsId));
    if (const std::string error = ClickTab(tabs, page); !error.empty()) Fault(error);
}

// Keys into the cell the grid's cursor is on: the text, then Enter, which
// commits it and moves the cursor down.
void TypeCells(const std::vector<std::string>& texts)
{
    for (const std::string& text : texts) {
        TypeText(text);
        PressKey(WXK_RETURN);
        HandsHandled();
    }
}

// The loading matrix: the frame's one grid (its id is also the data-groups
// page's list view's).
wxGrid* PatternGrid(wxWindow* parent)
{
    if (!parent) return nullptr;
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* grid = dynamic_cast<wxGrid*>(child); grid && grid->GetId() == IDC_PAT_PATTERN) return grid;
        if (wxGrid* found = PatternGrid(child)) return found;
    }
    return nullptr;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Read Data as the README says, the path and the counts typed.
void ReadDataSteps(Runner& runner, const std::string& file, const char* rows, const char* variables,
                   const char* picture)
{
    runner.Add({"the Read Data dialog", Up("Sample"), [=] {
                    if (window_steps::ShownTab(IDC_SAMPLE_TABS) != 0) Fault("Read Data opened on the wrong tab");
                    TypeInto(IDC_S_DATA_FILE, g_examples + "/" + file);
                    TypeInto(IDC_S_SAMPLE_SIZE, rows);
                    TypeInto(IDC_S_NUM_VARIABLES, variables);
                    Picture(picture);
                    Click(IDOK);  // "Open single group dataset"
                }});
}

int FirstAnalysis()
{
    RecordAssertions();
    if (!WaitForWindowManager()) return 1;
    Runner runner(Fault);
    InstallReadDataDialogs();
    RecordingEditorLauncher editor;
    ScopedService<EditorLauncher> installEditor(editor);
    CxKalderApp* app = AfxGetApp();
    CxKalderDlg dialog;
    app->m_mainDialog = &dialog;

    // 1-2: Read Data on the ordinal items; the Solomon halves.
    runner.Add({"the main dialog", Up("Kalder"), [] { Click(IDC_READ_DATA); }});
    ReadDataSteps(runner, "ordinal_items.dat", "500", "8", "01-read-data.png");
    runner.Add({"the Solomon halves",
                Up("SOLOMON: a method for splitting a sample into equivalent subsamples in factor analysis"),
                [] { Click(IDOK); }});
    // 3: an exploratory analysis with two factors; the frame opens on the
    // data groups (500 rows), the model is a click away.
    runner.Add({"Ready!", MainSays("Ready!", ""), [] { Click(IDC_CONFIGURE_ANALYSIS); }});
    runner.Add({"the module chooser", Up("Dialog"), [] {
                    Click(IDC_MODULE_EFA);
                    Click(IDOK);  // "Aceptar"
                }});
    runner.Add({"the exploratory frame", Up("EFA: Factor analysis configuration"), [] {
                    if (window_steps::ShownTab(IDC_FRAME_TABS) != kDataGroupsTab)
                        Fault("the frame did not open on the data groups");
                    ClickTabOf(IDC_FRAME_TABS, kModelTab);
                    TypeInto(IDC_EFA_FACTORS, "2");
                    Picture("02-model.png");
                    Click(IDOK);
                }});
    // 4: Compute.
    runner.Add({"Analysis ready!", MainSays("Exploratory Factor", "Analysis ready!"), [] { Click(IDC_COMPUTE); }});
    runner.Add({"EFA Computed", MainSays("EFA Computed", "Job done!"),
                [] {
                    Picture("03-efa-computed.png");
                    Click(IDC_READ_DATA);
                }});

    // The confirmatory example: cfa_items.dat, three factors of three items.
    ReadDataSteps(runner, "cfa_items.dat", "300", "9", "04-read-cfa-data.png");
    runner.Add({"Ready! again", MainSays("Ready!", ""), [] { Click(IDC_CONFIGURE_ANALYSIS); }});
    runner.Add({"the module chooser again", Up("Dialog"), [] {
                    Click(IDC_MODULE_CFA);
                    Click(IDOK);
                }});
    runner.Add({"the confirmatory frame", Up("CFA: Factor analysis configuration"), [] {
                    if (window_steps::ShownTab(IDC_FRAME_TABS) != kModelTab)
                        Fault("the frame did not open on the model");
                    Click(IDC_PAT_ADD_FACTOR);
                    Click(IDC_PAT_ADD_FACTOR);
                    HandsHandled();
                    Picture("05-factors.png");
                    // F1 holds V1-V3, F2 V4-V6, F3 V7-V9: one column after
                    // the other, each from its top cell (a click on the
                    // first; Ctrl+Home and the right arrow for the others).
                    wxGrid* grid = PatternGrid(Top());
                    if (!grid || grid->GetNumberCols() != 3) return Fault("the pattern has no three factors");
                    const wxRect first = grid->CellToRect(0, 0);
                    ClickAt(grid->GetGridWindow()->ClientToScreen(first.GetPosition() + first.GetSize() / 2));
                    HandsHandled();
                    const std::vector<std::string> free(3, "FREE"), zero(3, "0");
                    for (int factor = 0; factor < 3; ++factor) {
                        if (factor > 0) {
                            PressKey(WXK_HOME, wxMOD_CONTROL);
                            for (int k = 0; k < factor; ++k) PressKey(WXK_RIGHT);
                            HandsHandled();
                        }
                        for (int block = 0; block < 3; ++block) TypeCells(block == factor ? free : zero);
                    }
                    // The degrees of freedom follow the cells typed: 36
                    // moments less 9 loadings and 3 correlations.
                    if (!WaitFor([] { return StatusLine(IDC_PAT_DEGREES) ==
                                             "Number of degrees of freedom of factor model = 24"; }))
                        Fault("the pattern typed shows \"" + StatusLine(IDC_PAT_DEGREES) + "\"");
                    Picture("06-pattern.png");
                    // The DURAMIX replicates down to 1000, to keep the run short.
                    ClickTabOf(IDC_FRAME_TABS, kCfaAnalysisTab);
                    Click(IDC_CFA_ROBUST_CONFIGURE);
                }});
    runner.Add({"the bootstrap settings", Up("Bootstrap for robust analyses"),
                [] { Click(IDC_BOOT_CONFIGURE_DURAMIX); }});
    runner.Add({"the DURAMIX settings", Up("DURAMIX configuration"), [] {
                    TypeInto(IDC_DURAMIX_REPLICATES, "1000");
                    Click(IDOK);
                }});
    runner.Add({"the bootstrap settings again", Up("Bootstrap for robust analyses"), [] { Click(IDOK); }});
    runner.Add({"the confirmatory frame again", Up("CFA: Factor analysis configuration"), [] { Click(IDOK); }});
    runner.Add({"CFA ready", MainSays("Confirmatory Factor", "Analysis ready!"), [] { Click(IDC_COMPUTE); }});
    runner.Add({"CFA Computed", MainSays("CFA Computed", "Job done!"),
                [] {
                    Picture("07-cfa-computed.png");
                    // A click on the banner brings the main window to the
                    // front; Esc leaves without saving.
                    ClickAt(Top()->GetScreenPosition() + Top()->GetClientAreaOrigin() + wxPoint(20, 20));
                    PressKey(WXK_ESCAPE);
                }});
    runner.Add({kClosing, [] { return false; }, [] {}});

    dialog.DoModal();
    app->m_mainDialog = nullptr;
    if (runner.Waiting() != std::string(kClosing)) Fault(std::string("stopped before ") + runner.Waiting());

    // The reports: the exploratory one with two factors, the confirmatory one
    // with the model typed, each opened in the editor.
    const std::string efa = ReadFile("output_EFA.txt");
    const std::string cfa = ReadFile("output_CFA.txt");
    auto has = [](const std::string& report, const char* text) { return report.find(text) != std::string::npos; };
    if (!has(efa, "Number of factors                                    : 2") || !has(efa, "Computing time"))
        Fault("no whole exploratory report with two factors");
    // The model as typed into the grid, as the report prints it.
    const char* const model = "V   1         FREE    0.000    0.000  \n"
                              "V   2         FREE    0.000    0.000  \n"
                              "V   3         FREE    0.000    0.000  \n"
                              "V   4        0.000     FREE    0.000  \n"
                              "V   5        0.000     FREE    0.000  \n"
                              "V   6        0.000     FREE    0.000  \n"
                              "V   7        0.000    0.000     FREE  \n"
                              "V   8        0.000    0.000     FREE  \n"
                              "V   9        0.000    0.000     FREE  \n";
    if (!has(cfa, "Number of factors                                    : 3") || !has(cfa, model) ||
        !has(cfa, "Computing time"))
        Fault("no whole confirmatory report with the model typed");
    if (editor.m_opened.size() != 2) Fault(std::to_string(editor.m_opened.size()) + " reports opened, not 2");
    for (const std::string& a : Assertions()) Fault("toolkit assertion: " + a);
    dialog.FreeDatasets(dialog.m_numGroups);
    return g_faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    return window_steps::RunWindowCheck(argc, argv, g_pictures, {{"examples folder", &g_examples}}, [] {
        g_examples = std::filesystem::absolute(g_examples).string();
        // The reports of an earlier run must not stand in for this run's.
        for (const char* report : {"output_EFA.txt", "output_CFA.txt"}) std::filesystem::remove(report);
        return FirstAnalysis();
    });
}
