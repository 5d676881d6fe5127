// Configure Analysis through the real windows (under Xvfb): the main dialog
// opens the module chooser and the configuration frame, the user changes
// tabs, types a number of factors, sets the smoothing in its dialog and
// presses OK; the main dialog then holds both options. A picture of the
// screen is saved at every step into the folder given as the argument.
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "config/efa_frame.h"
#include "config/method_dialogs.h"
#include "platform/wx/wx_application.h"

namespace {

std::string g_pictures;

wxDialog* TopDialog()
{
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
        auto* dialog = dynamic_cast<wxDialog*>(*it);
        if (dialog && dialog->IsShown() && dialog->IsModal()) return dialog;
    }
    return nullptr;
}

wxWindow* Widget(int id) { return TopDialog() ? wxWindow::FindWindowById(id, TopDialog()) : nullptr; }
bool Titled(const char* caption) { return TopDialog() && TopDialog()->GetTitle() == caption; }

void SavePicture(const std::string& name)
{
    wxWindow* top = TopDialog();
    if (!top) return;
    wxClientDC dc(top);
    const wxSize size = top->GetClientSize();
    wxBitmap bitmap(size);
    wxMemoryDC memory(bitmap);
    memory.Blit(0, 0, size.x, size.y, &dc, 0, 0);
    memory.SelectObject(wxNullBitmap);
    bitmap.SaveFile(wxString::FromUTF8(g_pictures + "/" + name), wxBITMAP_TYPE_PNG);
}

void Send(wxWindow* widget, wxEventType type)
{
    wxCommandEvent event(type, widget->GetId());
    event.SetEventObject(widget);
    if (type == wxEVT_RADIOBUTTON) event.SetInt(1);
    widget->GetEventHandler()->ProcessEvent(event);
}

void Press(int id) { Send(Widget(id), wxEVT_BUTTON); }
void ChooseRadio(int id)
{
    auto* radio = static_cast<wxRadioButton*>(Widget(id));
    radio->SetValue(true);
    Send(radio, wxEVT_RADIOBUTTON);
}
// A click on a tab: the notebook asks before it changes the page.
void ChooseTab(int page) { static_cast<wxNotebook*>(Widget(IDC_FRAME_TABS))->SetSelection(static_cast<size_t>(page)); }
int ShownTab() { return Widget(IDC_FRAME_TABS) ? static_cast<wxNotebook*>(Widget(IDC_FRAME_TABS))->GetSelection() : -1; }

struct Step {
    const char* what;
    std::function<bool()> ready;
    const char* picture;
    std::function<void()> act;
};

class StepRunner : public wxEvtHandler {
public:
    explicit StepRunner(std::vector<Step> steps) : m_steps(std::move(steps)), m_timer(this)
    {
        Bind(wxEVT_TIMER, &StepRunner::OnTimer, this);
        m_timer.Start(250);
    }
    size_t Done() const { return m_next; }
    size_t Count() const { return m_steps.size(); }
    const char* Waiting() const { return m_next < m_steps.size() ? m_steps[m_next].what : "nothing"; }

private:
    void OnTimer(wxTimerEvent&)
    {
        if (m_next >= m_steps.size() || !m_steps[m_next].ready()) return;
        Step& step = m_steps[m_next++];
        if (step.picture) SavePicture(step.picture);
        CallAfter(step.act);
    }
    std::vector<Step> m_steps;
    size_t m_next = 0;
    wxTimer m_timer;
};

constexpr const char* kFrameCaption = "Configuration of exploratory factor analysis";

int ConfigureThroughTheWindows()
{
    CxKalderApp* app = AfxGetApp();
    CxKalderDlg dialog;
    app->m_mainDialog = &dialog;
    app->ResetRotationSettings();
    auto mainReady = [] { return Titled("Kalder"); };
    auto frameOn = [](int tab) { return [tab] { return Titled(kFrameCaption) && ShownTab() == tab; }; };

    StepRunner runner({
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
             static_cast<wxTextCtrl*>(Widget(IDC_SETTINGS_FACTORS))->SetValue("3");
             Press(IDC_SETTINGS_SMOOTHING);
         }},
        {"smoothing dialog", [] { return Titled("Configure smoothing"); }, "03-smoothing.png",
         [] {
             ChooseRadio(IDC_SMOOTH_RIDGE);
             Press(IDOK);
         }},
        {"frame again", frameOn(kModelTab), "04-edited.png", [] { Press(IDOK); }},
        {"main dialog to close", [&] { return mainReady() && dialog.m_analysisConfigured == 1; }, nullptr,
         [] { TopDialog()->Close(); }},
    });
    dialog.DoModal();
    app->m_mainDialog = nullptr;
    const bool readBack = dialog.m_numFactors == 3 && dialog.m_smoothingMethod == 2 && dialog.m_analysisConfigured == 1;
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: configure_window_check <picture folder>\n");
        return 2;
    }
    g_pictures = argv[1];
    std::filesystem::create_directories(g_pictures);
    return RunWindowedApplication(1, argv, ConfigureThroughTheWindows);
}
