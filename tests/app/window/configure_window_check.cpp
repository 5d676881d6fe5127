// Configure Analysis through the real windows (under Xvfb): the main dialog
// opens the module chooser and the configuration frame, the user changes
// tabs, types a number of factors, sets the smoothing in its dialog, ticks
// an option in the advanced indices dialog and presses OK; the main dialog
// then holds all three options. A picture of the screen is saved at every
// step into the folder given as the argument.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "config/advanced_indices_dialog.h"
#include "config/analysis_frames.h"
#include "config/efa_model_page.h"
#include "config/method_dialogs.h"
#include "platform/wx/wx_application.h"
#include "tests/app/window/window_steps.h"

namespace {

std::string g_pictures;

using namespace window_steps;

int ShownTab() { return window_steps::ShownTab(IDC_FRAME_TABS); }
void ChooseTab(int page) { window_steps::ChooseTab(IDC_FRAME_TABS, page); }

constexpr const char* kFrameCaption = "EFA: Factor analysis configuration";
constexpr const char* kAdvancedCaption = "Configure advanced indices related to the factor model";
int AdvancedTab() { return window_steps::ShownTab(IDC_ADVANCED_TABS); }

int ConfigureThroughTheWindows()
{
    CxKalderApp* app = AfxGetApp();
    CxKalderDlg dialog;
    app->m_mainDialog = &dialog;
    app->ResetRotationSettings();
    auto mainReady = [] { return Titled("Kalder"); };
    auto frameOn = [](int tab) { return [tab] { return Titled(kFrameCaption) && ShownTab() == tab; }; };

    StepRunner runner(std::vector<Step>{
        {"main dialog", mainReady, nullptr,
         [&] {
             dialog.m_dataRead = 1;  // the options of a data set already read
             dialog.m_numVariables = 12;
             dialog.m_numGroups = 1;
             Press(IDC_CONFIGURE_ANALYSIS);
         }},
        {"module chooser", [] { return Titled("Dialog"); }, nullptr, [] { Press(IDOK); }},
        {"frame on the model tab", frameOn(kModelTab), "01-model-tab.png", [] { ChooseTab(kDataGroupsTab); }},
        {"data-groups tab", frameOn(kDataGroupsTab), "02-data-groups-tab.png", [] { ChooseTab(kModelTab); }},
        {"back on the model tab", frameOn(kModelTab), nullptr,
         [] {
             TypeInto(IDC_EFA_FACTORS, "3");
             Press(IDC_EFA_SMOOTHING);
         }},
        {"smoothing dialog", [] { return Titled("Configure smoothing"); }, "03-smoothing.png",
         [] {
             ChooseRadio(IDC_SMOOTH_RIDGE);
             Press(IDOK);
         }},
        {"frame again", frameOn(kModelTab), "04-edited.png", [] { Press(IDC_EFA_OTHER); }},
        {"advanced indices dialog", [] { return Titled(kAdvancedCaption) && AdvancedTab() == 0; },
         "05-advanced-indices.png", [] { window_steps::ChooseTab(IDC_ADVANCED_TABS, 3); }},
        {"factor scores tab", [] { return Titled(kAdvancedCaption) && AdvancedTab() == 3; }, nullptr,
         [] {
             TickBox(IDC_ADV_PERSON_FIT);
             window_steps::ChooseTab(IDC_ADVANCED_TABS, 4);
         }},
        {"external variables tab", [] { return Titled(kAdvancedCaption) && AdvancedTab() == 4; },
         "06-external-variables.png", [] { Press(IDOK); }},
        {"frame after the advanced indices", frameOn(kModelTab), nullptr, [] { Press(IDOK); }},
        {"main dialog to close", [&] { return mainReady() && dialog.m_analysisConfigured == 1; }, nullptr,
         [] { TopDialog()->Close(); }},
    }, g_pictures);
    dialog.DoModal();
    app->m_mainDialog = nullptr;
    const bool readBack = dialog.m_numFactors == 3 && dialog.m_smoothingMethod == 2 && dialog.m_analysisConfigured == 1 &&
                          dialog.m_personFit == 1;
    if (runner.Done() != runner.Count() || !readBack) {
        std::fprintf(stderr, "configure window check: stopped before \"%s\" (factors %d, smoothing %d)\n",
                     runner.Waiting(), dialog.m_numFactors, dialog.m_smoothingMethod);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return window_steps::RunWindowCheck(argc, argv, g_pictures, {}, ConfigureThroughTheWindows);
}
