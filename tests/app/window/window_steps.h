// What the window checks share: the newest modal window and its widgets, the
// user's actions on them, pictures of the screen, and a runner that takes
// one step whenever the window the step waits for is up.
#pragma once

#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/wx/wx_application.h"

// Last: Xlib defines names (Status, Bool, None) that the toolkit uses.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace window_steps {

// The newest modal window on the screen.
inline wxDialog* TopDialog()
{
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
        auto* dialog = dynamic_cast<wxDialog*>(*it);
        if (dialog && dialog->IsShown() && dialog->IsModal()) return dialog;
    }
    return nullptr;
}

// A widget of that window, also one on a tab page.
inline wxWindow* Widget(int id) { return TopDialog() ? wxWindow::FindWindowById(id, TopDialog()) : nullptr; }
inline bool Titled(const char* caption) { return TopDialog() && TopDialog()->GetTitle() == caption; }

// The whole screen from the X server into folder/name: a screen device
// context of the toolkit draws nothing on GTK 3.
inline void SavePicture(const std::string& folder, const std::string& name)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* shot = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (shot) {
        wxImage image(attributes.width, attributes.height);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
            }
        image.SaveFile(wxString::FromUTF8(folder + "/" + name), wxBITMAP_TYPE_PNG);
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
}

inline void Send(wxWindow* widget, wxEventType type)
{
    wxCommandEvent event(type, widget->GetId());
    event.SetEventObject(widget);
    if (type == wxEVT_CHECKBOX || type == wxEVT_RADIOBUTTON) event.SetInt(1);
    widget->GetEventHandler()->ProcessEvent(event);
}

inline void Press(int id) { Send(Widget(id), wxEVT_BUTTON); }
inline void TypeInto(int id, const std::string& text) { static_cast<wxTextCtrl*>(Widget(id))->SetValue(text); }
inline void TickBox(int id)
{
    auto* box = static_cast<wxCheckBox*>(Widget(id));
    box->SetValue(!box->GetValue());
    Send(box, wxEVT_CHECKBOX);
}
inline void ChooseRadio(int id)
{
    auto* radio = static_cast<wxRadioButton*>(Widget(id));
    radio->SetValue(true);
    Send(radio, wxEVT_RADIOBUTTON);
}
// A click on a tab: the notebook asks the dialog before it changes the page.
inline void ChooseTab(int tabsId, int page)
{
    static_cast<wxNotebook*>(Widget(tabsId))->SetSelection(static_cast<size_t>(page));
}
inline int ShownTab(int tabsId)
{
    auto* tabs = dynamic_cast<wxNotebook*>(Widget(tabsId));
    return tabs ? tabs->GetSelection() : -1;
}

struct Step {
    const char* what;
    std::function<bool()> ready;
    const char* picture;  // null: none
    std::function<void()> act;
};

class StepRunner : public wxEvtHandler {
public:
    StepRunner(std::vector<Step> steps, std::string pictures)
        : m_steps(std::move(steps)), m_pictures(std::move(pictures)), m_timer(this)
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
        if (m_next >= m_steps.size()) return;
        if (!m_steps[m_next].ready()) {
            // A step that does not come shows what the screen holds instead.
            if (++m_waits == kStuckTicks)
                SavePicture(m_pictures, "stuck-at-" + std::to_string(m_next + 1) + ".png");
            return;
        }
        m_waits = 0;
        Step& step = m_steps[m_next++];
        if (step.picture) SavePicture(m_pictures, step.picture);
        // The action may open a modal window: it runs after this handler.
        CallAfter(step.act);
    }
    static constexpr int kStuckTicks = 40;  // ten seconds
    std::vector<Step> m_steps;
    std::string m_pictures;
    size_t m_next = 0;
    int m_waits = 0;
    wxTimer m_timer;
};

// The main() of a window check. Its command line names the folder for the
// check's pictures (made where it is missing), then the folders in `more`,
// in order; a shorter line gets the usage and exit status 2. The toolkit
// sees none of these arguments.
inline int RunWindowCheck(int argc, char** argv, std::string& pictures,
                          std::initializer_list<std::pair<const char*, std::string*>> more,
                          const std::function<int()>& body)
{
    if (argc < 2 + static_cast<int>(more.size())) {
        std::string usage = std::filesystem::path(argv[0]).filename().string() + " <picture folder>";
        for (const auto& [name, value] : more) usage += std::string(" <") + name + ">";
        std::fprintf(stderr, "usage: %s\n", usage.c_str());
        return 2;
    }
    pictures = argv[1];
    int next = 2;
    for (const auto& [name, value] : more) *value = argv[next++];
    std::filesystem::create_directories(pictures);
    return RunWindowedApplication(1, argv, body);
}

}  // namespace window_steps
