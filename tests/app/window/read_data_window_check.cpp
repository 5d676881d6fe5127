// Reads data through the real windows (under Xvfb), as a user would: the main
// dialog's Read Data opens the Sample dialog, both of its pages are looked
// at, the counts of 400 rows are typed in, their file (named in Latin-1) is
// chosen in the file chooser and shown with U+FFFD, a letter is typed into
// its box and taken out again, a target is ticked, the target summary and
// the Solomon halves come up, the main dialog says "Ready!" and a help topic
// is opened. A picture of the screen is saved at every step into the folder
// given as the first argument. The exit code tells whether every step was
// reached and the data were read.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>

#include "app/help_dialog.h"
#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/read_data_dialog.h"
#include "app/solomon_dialog.h"
#include "app/target_dialog.h"
#include "data/cfa_model.h"
#include "platform/wx/wx_application.h"
#include "tests/app/window/window_steps.h"

namespace {

const char* const kSolomonCaption =
    "SOLOMON: a method for splitting a sample into equivalent subsamples in factor analysis";
std::string g_pictures;
std::string g_fixtures;

using namespace window_steps;

// GTK's file chooser, reached through the symbols the toolkit has loaded:
// a file is chosen as a click would choose it, by its name's own bytes.
constexpr int kGtkResponseAccept = -3;
template <class Function>
Function ChooserCall(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}
// The file chooser while it is up (it is no top-level window of the
// toolkit's list): each modal dialog passes the hook.
wxFileDialog* g_chooser = nullptr;
class ChooserHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        if (auto* chooser = dynamic_cast<wxFileDialog*>(dialog)) g_chooser = chooser;
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == g_chooser) g_chooser = nullptr;
    }
};
wxFileDialog* Chooser() { return g_chooser; }
void* ChooserWidget() { return Chooser() ? Chooser()->GetHandle() : nullptr; }
std::string ChooserSelection()
{
    void* chooser = ChooserWidget();
    char* name = chooser ? ChooserCall<char* (*)(void*)>("gtk_file_chooser_get_filename")(chooser) : nullptr;
    if (!name) return {};
    std::string selection = name;
    ChooserCall<void (*)(void*)>("g_free")(name);
    return selection;
}

bool Showing(int id) { return Titled("Sample") && Widget(id) && Widget(id)->IsShownOnScreen(); }

// The data file's box and the shown end of the name in Latin-1 chosen for it.
const wxString kShownName = wxString::FromUTF8("r\uFFFDsum\uFFFD-scores.dat");
wxTextCtrl* DataFileBox() { return dynamic_cast<wxTextCtrl*>(Widget(IDC_S_DATA_FILE)); }
bool DataFileShows(const wxString& end)
{
    return Showing(IDC_S_SAMPLE_SIZE) && DataFileBox()->GetValue().EndsWith(end);
}
void ChooseTab(int page) { window_steps::ChooseTab(IDC_SAMPLE_TABS, page); }

// The longest texts of the main dialog's status lines and of the help
// titles fit their boxes in the window's own fonts (a title may take the
// lines of its box).
std::string g_layoutFaults;

void CheckFits(int id, const std::string& text)
{
    auto* label = dynamic_cast<wxStaticText*>(Widget(id));
    if (!label) {
        g_layoutFaults += "no box " + std::to_string(id) + "; ";
        return;
    }
    const wxString saved = label->GetLabel();
    label->SetLabel(wxString::FromUTF8(text));
    label->Wrap(label->GetSize().x);  // breaks the label into lines
    wxClientDC dc(label);
    dc.SetFont(label->GetFont());
    const wxSize needed = dc.GetMultiLineTextExtent(label->GetLabel());
    const bool fits = needed.x <= label->GetSize().x && needed.y <= label->GetSize().y;
    if (!fits) g_layoutFaults += "\"" + text + "\" does not fit box " + std::to_string(id) + "; ";
    label->SetLabel(saved);
}

// A value box of the Solomon dialog holds its longest text, "could not be
// computed", in its own font.
void CheckSolomonBoxes()
{
    for (int id : {IDC_SOLOMON_KMO_FIRST, IDC_SOLOMON_KMO_SECOND, IDC_SOLOMON_S_INDEX}) {
        auto* box = dynamic_cast<wxTextCtrl*>(Widget(id));
        if (!box) {
            g_layoutFaults += "no box " + std::to_string(id) + "; ";
            continue;
        }
        wxClientDC dc(box);
        dc.SetFont(box->GetFont());
        if (dc.GetTextExtent(kNotAvailable).x > box->GetClientSize().x)
            g_layoutFaults += std::string("\"") + kNotAvailable + "\" does not fit box " + std::to_string(id) + "; ";
    }
}

void CheckStatusLines()
{
    for (const char* text : {"Error in variable labels file!", "Error in group labels file!", "Cleaning used memory",
                             "Confirmatory Factor", "Simulation Study"})
        CheckFits(IDC_STATUS_LINE1, text);
    for (const char* text : {"Please be patient ... ", "Analysis ready!", "JOB DONE!"}) CheckFits(IDC_STATUS_LINE2, text);
}

void CheckHelpTitles()
{
    for (int k = 0; k < kNumHelpTopicTexts; ++k) CheckFits(IDC_HELP_TITLE, kHelpTopicTexts[k].title);
}

int ReadThroughTheWindows()
{
    InstallReadDataDialogs();
    ChooserHook hook;
    hook.Register();
    CxKalderApp* app = AfxGetApp();
    CxKalderDlg dialog;
    app->m_mainDialog = &dialog;
    // The scores under a name in Latin-1, as an old archive unpacks it.
    const std::string scores = g_pictures + "/r\xE9sum\xE9-scores.dat";
    std::filesystem::copy_file(g_fixtures + "/trial_scores.dat", scores,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string target = g_fixtures + "/trial_target.dat";
    auto mainReady = [] { return Titled("Kalder"); };
    bool sawReady = false;

    StepRunner runner(std::vector<Step>{
        {"main dialog", mainReady, "01-main-dialog.png",
         [] {
             CheckStatusLines();
             Press(IDC_READ_DATA);
         }},
        {"one-group page", [] { return Showing(IDC_S_SAMPLE_SIZE); }, "02-one-group-page.png",
         [] { ChooseTab(1); }},
        {"several-groups page", [] { return Showing(IDC_M_NUM_GROUPS); }, "03-several-groups-page.png",
         [] { ChooseTab(0); }},
        {"one-group page again", [] { return Showing(IDC_S_SAMPLE_SIZE); }, nullptr,
         [=] {
             TypeInto(IDC_S_SAMPLE_SIZE, "400");
             TypeInto(IDC_S_NUM_VARIABLES, "6");
             Press(IDC_S_BROWSE_DATA);
         }},
        {"file chooser", [] { return Chooser() != nullptr; }, nullptr,
         [=] {
             ChooserCall<int (*)(void*, const char*)>("gtk_file_chooser_set_filename")(ChooserWidget(), scores.c_str());
         }},
        {"file selected", [=] { return ChooserSelection() == scores; }, "04-file-chooser.png",
         [] { ChooserCall<void (*)(void*, int)>("gtk_dialog_response")(ChooserWidget(), kGtkResponseAccept); }},
        // The box shows the name with U+FFFD for its stray bytes; a letter
        // typed into it and taken out again, and typing into the other
        // boxes, leave the name's own bytes in the dialog.
        {"file name shown", [] { return DataFileShows(kShownName); }, nullptr,
         [] { DataFileBox()->AppendText("x"); }},
        {"a letter typed", [] { return DataFileShows(kShownName + "x"); }, nullptr,
         [] { DataFileBox()->Remove(DataFileBox()->GetLastPosition() - 1, DataFileBox()->GetLastPosition()); }},
        {"the letter taken out", [] { return DataFileShows(kShownName); }, nullptr,
         [=] {
             TickBox(IDC_S_TARGET);
             TypeInto(IDC_S_TARGET_FILE, target);
             TickBox(IDC_S_BOOTSTRAP);
         }},
        {"filled in", [] { return Showing(IDC_S_SAMPLE_SIZE); }, "05-filled-in.png", [] { Press(IDOK); }},
        {"target summary", [] { return Titled("User provided target matrix"); }, "06-target-summary.png",
         [] { Press(IDOK); }},
        // 400 rows: the sample is split into two halves.
        {"Solomon", [] { return Titled(kSolomonCaption); }, "07-solomon.png",
         [] {
             CheckSolomonBoxes();
             Press(IDOK);
         }},
        {"Ready!", [&] { return sawReady = mainReady() && dialog.m_statusLine1 == "Ready!"; }, "08-ready.png",
         [] { Press(IDC_READ_DATA); }},
        {"help button", [] { return Showing(IDC_S_SAMPLE_SIZE); }, nullptr, [] { Press(1252); }},
        {"help topic", [] { return Titled("KALDER help"); }, "09-help-topic.png",
         [] {
             CheckHelpTitles();
             Press(IDCANCEL);
         }},
        {"back to the page", [] { return Showing(IDC_S_SAMPLE_SIZE); }, nullptr, [] { Press(IDCANCEL); }},
        {"main dialog to close", mainReady, nullptr, [] { TopDialog()->Close(); }},
    }, g_pictures);
    dialog.DoModal();
    // Read Data clears the status lines when it opens, so "Ready!" was seen
    // before the second Read Data.
    const bool ready = sawReady && dialog.m_dataRead == 1 && dialog.m_numVariables == 6 && dialog.m_dataFile == scores;
    std::filesystem::remove(scores);
    dialog.FreeDatasets(dialog.m_numGroups);
    FreeCfaModel(&dialog.m_cfaModel);
    app->m_mainDialog = nullptr;
    if (!g_layoutFaults.empty()) {
        std::fprintf(stderr, "read data window check: %s\n", g_layoutFaults.c_str());
        return 1;
    }
    if (runner.Done() != runner.Count() || !ready) {
        std::fprintf(stderr, "read data window check: stopped before \"%s\" (data read %d, status \"%s\")\n",
                     runner.Waiting(), dialog.m_dataRead, dialog.m_statusLine1.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return window_steps::RunWindowCheck(argc, argv, g_pictures, {{"fixture folder", &g_fixtures}}, ReadThroughTheWindows);
}
