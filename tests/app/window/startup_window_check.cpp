// The program's start-up in the real window (under Xvfb and a window
// manager), run with KALDER_THREADS out of range: a warning box names the
// setting and the count used instead, with the warning's icon, before the
// main dialog; a click on its OK goes on to the main dialog, which Esc
// closes. The argument is a folder for pictures of the screen.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kalder_app.h"
#include "app/read_data_dialog.h"
#include "matrix/parallel.h"
#include "platform/wx/wx_application.h"
#include "tests/app/window/window_checks.h"
#include "tests/app/window/window_steps.h"

namespace {

using namespace window_checks;

std::string g_pictures;
std::vector<std::string> g_faults;
constexpr const char* kClosing = "the main dialog to close";

void Fault(const std::string& what)
{
    std::fprintf(stderr, "start-up window: %s\n", what.c_str());
    g_faults.push_back(what);
}

// The words of a text, whatever lines the box broke it into.
wxArrayString Words(wxString text)
{
    text.Replace("\n", " ");
    wxArrayString kept;
    for (const wxString& word : wxSplit(text, ' ', '\0'))
        if (!word.empty()) kept.push_back(word);
    return kept;
}

void CheckWarning(wxDialog* box)
{
    WaitUntilSettled(box);
    window_steps::SavePicture(g_pictures, "01-thread-warning.png");
    if (box->GetTitle() != kMessageCaption) Fault("the box is titled \"" + box->GetTitle().utf8_string() + "\"");
    bool icon = false;
    wxString shown;
    wxButton* ok = nullptr;
    for (wxWindow* child : box->GetChildren()) {
        if (dynamic_cast<wxStaticBitmap*>(child)) icon = true;
        if (auto* line = dynamic_cast<wxStaticText*>(child)) shown += line->GetLabel() + " ";
        if (auto* button = dynamic_cast<wxButton*>(child); button && button->GetId() == wxID_OK) ok = button;
    }
    if (!icon) Fault("the warning has no icon");
    if (Words(shown) != Words(wxString::FromUTF8(ThreadSettingNote())))
        Fault("the box shows \"" + shown.utf8_string() + "\"");
    if (!ok) {
        Fault("the box has no OK");
        box->EndModal(wxID_OK);
        return;
    }
    ClickOn(ok);
}

int StartUp()
{
    RecordAssertions();
    if (!WaitForWindowManager()) return 1;
    if (ThreadSettingNote().empty()) {
        std::fprintf(stderr, "start-up window: run with KALDER_THREADS out of range\n");
        return 2;
    }
    Runner runner(Fault);
    bool warned = false;
    runner.Add({"the thread warning", [] { return Top() && IsMessageBox(Top()); }, [&warned] {
                    warned = true;
                    CheckWarning(Top());
                }});
    runner.Add({"the main dialog", [] { return Top() && !IsMessageBox(Top()) && Top()->GetTitle() == "Kalder"; },
                [] {
                    WaitUntilSettled(Top());
                    window_steps::SavePicture(g_pictures, "02-main-dialog.png");
                    ClickAt(Top()->GetScreenPosition() + Top()->GetClientAreaOrigin() + wxPoint(20, 20));
                    PressKey(WXK_ESCAPE);
                }});
    runner.Add({kClosing, [] { return false; }, [] {}});

    InstallReadDataDialogs();
    AfxGetApp()->InitInstance();
    if (!warned) Fault("no warning came before the main dialog");
    if (runner.Waiting() != std::string(kClosing)) Fault(std::string("stopped before ") + runner.Waiting());
    for (const std::string& a : Assertions()) Fault("toolkit assertion: " + a);
    return g_faults.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    return window_steps::RunWindowCheck(argc, argv, g_pictures, {}, StartUp);
}
