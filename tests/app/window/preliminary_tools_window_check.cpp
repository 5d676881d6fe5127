// PRE-KALDER and SENECA through the real windows (under Xvfb): from the
// exploratory configuration frame a click on "Compute PreKalder" shows the
// result dialog; from the data-groups page the SENECA button opens its
// settings, computes and shows its result. A picture of the screen is saved
// at every step into the folder given as the argument. Every button of the
// tools' windows must show whole on the screen (a check of its own runs on
// a screen of 1024 x 768 pixels; the configuration frame is taller than
// that).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "config/analysis_frames.h"
#include "config/prekalder.h"
#include "config/seneca.h"
#include "data/group_dataset.h"
#include "matrix/random.h"
#include "platform/wx/wx_application.h"
#include "tests/app/window/window_checks.h"
#include "tests/app/window/window_steps.h"

namespace {

std::string g_pictures;

using namespace window_steps;

constexpr const char* kFrameCaption = "EFA: Factor analysis configuration";
constexpr const char* kSenecaCaption = "Seneca estimate for the advised size of the sample ";

// A button of the top window found by its label (the frame and its
// data-groups page both number their tool's button 1337).
wxWindow* ButtonLabelled(wxWindow* parent, const wxString& label)
{
    if (!parent) return nullptr;
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* button = dynamic_cast<wxButton*>(child); button && button->GetLabel() == label) return button;
        if (wxWindow* found = ButtonLabelled(child, label)) return found;
    }
    return nullptr;
}
void PressLabelled(const char* label) { Send(ButtonLabelled(TopDialog(), label), wxEVT_BUTTON); }
// The mouse on a button found by its label.
void ClickLabelled(const char* label)
{
    if (wxWindow* button = ButtonLabelled(TopDialog(), label)) window_checks::ClickOn(button);
}
bool ResultShown() { return Titled("Dialog") && Widget(IDC_PREKALDER_LIST) != nullptr; }

std::vector<std::string> g_cutOff;

// The buttons of the window on the screen, once the window manager has
// placed (and perhaps narrowed) it.
void CheckButtonsShow()
{
    static int shown = 0;
    wxDialog* top = TopDialog();
    window_checks::WaitUntilSettled(top);
    SavePicture(g_pictures, "shown-" + std::to_string(++shown) + ".png");
    const std::string title = top->GetTitle().utf8_string();
    for (const std::string& cut : window_checks::ButtonsCutOff(top)) {
        std::string line = "\"";
        line.append(title).append("\": ").append(cut);
        g_cutOff.push_back(line);
    }
}

// Five-category items of one factor, from the program's generator.
Matriz* Items(int rows, int items)
{
    SeedRandom(36);
    Matriz* x = Matriz::Create(rows, items);
    std::vector<double> z(static_cast<size_t>(items) + 1);
    for (int i = 0; i < rows; ++i) {
        DrawStandardNormals(z.data(), items + 1);
        for (int j = 0; j < items; ++j) {
            const double v = 0.7 * z[0] + std::sqrt(0.51) * z[static_cast<size_t>(j) + 1];
            x->m_elements[i][j] = v < -1.2 ? 1 : v < -0.4 ? 2 : v < 0.4 ? 3 : v < 1.2 ? 4 : 5;
        }
    }
    return x;
}

int ToolsThroughTheWindows()
{
    if (!window_checks::WaitForWindowManager()) return 1;
    CxKalderApp* app = AfxGetApp();
    CxKalderDlg dialog;
    app->m_mainDialog = &dialog;
    app->ResetRotationSettings();
    CGroupDataset* total = AllocateGroupDatasets(1);
    total[0].m_data = Items(200, 6);
    total[0].m_completeData = total[0].m_data;
    total[0].m_numRows = 200;
    total[0].m_numCompleteRows = 200;
    std::vector<std::string> preKalderLines;
    auto mainReady = [] { return Titled("Kalder"); };
    auto frameOn = [](int tab) {
        return [tab] { return Titled(kFrameCaption) && window_steps::ShownTab(IDC_FRAME_TABS) == tab; };
    };

    StepRunner runner(std::vector<Step>{
        {"main dialog", mainReady, nullptr,
         [&] {
             dialog.m_dataRead = 1;
             dialog.m_numVariables = 6;
             dialog.m_numGroups = 1;
             dialog.m_totalDataset = total;
             dialog.m_groupDatasets = total;
             Press(IDC_CONFIGURE_ANALYSIS);
         }},
        {"module chooser", [] { return Titled("Dialog") && !Widget(IDC_PREKALDER_LIST); }, nullptr, [] { Press(IDOK); }},
        {"frame", frameOn(kModelTab), "01-frame.png", [] { ClickLabelled("Compute PreKalder"); }},
        {"PRE-KALDER result", ResultShown, "02-prekalder.png",
         [&] {
             CheckButtonsShow();
             preKalderLines = app->m_resultLines;
             Press(IDOK);
         }},
        {"frame again", frameOn(kModelTab), nullptr, [] { window_steps::ChooseTab(IDC_FRAME_TABS, kDataGroupsTab); }},
        {"data-groups tab", frameOn(kDataGroupsTab), "03-data-groups.png",
         [] { PressLabelled("Seneca Estimate of sample size"); }},
        {"SENECA settings", [] { return Titled(kSenecaCaption); }, "04-seneca.png",
         [] {
             CheckButtonsShow();
             TypeInto(IDC_SENECA_RMSR, "0.1");
             TypeInto(IDC_SENECA_REPLICATIONS, "50");
             Press(IDOK);
         }},
        {"SENECA result", ResultShown, "05-seneca-result.png",
         [] {
             CheckButtonsShow();
             Press(IDOK);
         }},
        {"frame to cancel", frameOn(kDataGroupsTab), nullptr, [] { Press(IDCANCEL); }},
        {"main dialog to close", mainReady, nullptr, [] { TopDialog()->Close(); }},
    }, g_pictures);
    dialog.DoModal();
    app->m_mainDialog = nullptr;
    const bool preKalder = preKalderLines.size() > 20 && preKalderLines[0].find("P R E  -  K A L D E R") != std::string::npos;
    bool seneca = false;
    for (const std::string& line : app->m_resultLines)
        if (line.rfind("Size of sample advised by SENECA ESTIMATE:", 0) == 0) seneca = true;
    for (const std::string& cut : g_cutOff) std::fprintf(stderr, "preliminary tools window check: %s\n", cut.c_str());
    if (!g_cutOff.empty()) return 1;
    if (runner.Done() != runner.Count() || !preKalder || !seneca) {
        std::fprintf(stderr, "preliminary tools window check: stopped before \"%s\" (PRE-KALDER %d, SENECA %d)\n",
                     runner.Waiting(), preKalder, seneca);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return window_steps::RunWindowCheck(argc, argv, g_pictures, {}, ToolsThroughTheWindows);
}
