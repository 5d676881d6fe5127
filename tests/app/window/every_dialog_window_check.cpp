// Every dialog and frame of the program in the real window (under Xvfb):
// each is opened, its layout is checked on every page (no two controls over
// each other except a group box and what it holds, every caption inside its
// control, every drop-down list one line tall, every button with a caption),
// each tab is clicked with the mouse through the X server and must show its
// page at once, and no toolkit assertion may fire. Message boxes of every
// icon are shown, and one naming a file in Latin-1, and keys are pressed
// right after one. A picture of every window is saved into the folder given
// as the first argument; the second is the folder of the example data.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <wx/wx.h>
#include <wx/generic/msgdlgg.h>
#include <wx/statbmp.h>

#include "app/about_dialog.h"
#include "app/dialog_computing.h"
#include "app/help_dialog.h"
#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/module_chooser.h"
#include "app/read_data.h"
#include "app/read_data_dialog.h"
#include "app/simplimax_dialog.h"
#include "app/solomon_dialog.h"
#include "app/target_dialog.h"
#include "config/advanced_indices_dialog.h"
#include "config/analysis_frames.h"
#include "config/bootstrap_dialogs.h"
#include "config/method_dialogs.h"
#include "config/prekalder.h"
#include "config/rotation_settings_dialog.h"
#include "config/seneca.h"
#include "data/cfa_model.h"
#include "data/data_readers.h"
#include "platform/scripted_services.h"
#include "platform/wx/wx_application.h"
#include "tests/app/window/window_checks.h"
#include "tests/app/window/window_steps.h"

// Xlib's macro would stand for the program's MessageIcon::None.
#undef None

namespace {

using namespace window_checks;

std::string g_pictures;
std::string g_examples;
std::vector<std::string> g_faults;
std::string g_case;  // the window being checked

void Fault(const std::string& what)
{
    std::fprintf(stderr, "every dialog: %s\n", what.c_str());
    g_faults.push_back(what);
}


void FindNotebooks(wxWindow* parent, std::vector<wxNotebook*>& found)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (child->IsTopLevel()) continue;
        if (auto* notebook = dynamic_cast<wxNotebook*>(child)) found.push_back(notebook);
        FindNotebooks(child, found);
    }
}

void FindBodies(wxWindow* parent, std::vector<wxScrolled<wxPanel>*>& found)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShownOnScreen()) continue;
        if (auto* body = dynamic_cast<wxScrolled<wxPanel>*>(child)) found.push_back(body);
        FindBodies(child, found);
    }
}

// The bodies that CheckReach has scrolled through (of the window it
// checks last).
std::set<wxWindow*> g_scrolled;

// Whether every button of the window can be reached (see ButtonsCutOff),
// and, where a page or the window scrolls, whether the wheel brings its
// lowest and its rightmost control into view, and back to the first (once
// for each page). A window that the screen leaves wide enough for its
// controls, as every screen checked does, is laid out narrower rather than
// scrolled sideways.
void CheckReach(wxWindow* window, const std::string& where, std::vector<std::string>& faults)
{
    for (const std::string& cut : ButtonsCutOff(window)) faults.push_back(where + ": " + cut);
    std::vector<wxScrolled<wxPanel>*> bodies;
    FindBodies(window, bodies);
    for (wxScrolled<wxPanel>* body : bodies) {
        if (body->GetChildren().empty() || !g_scrolled.insert(body).second) continue;
        if (const int wide = body->GetVirtualSize().x, shown = body->GetClientSize().x; wide > shown)
            faults.push_back(where + ": scrolls sideways, " + std::to_string(wide) + " px wide in a view of " +
                             std::to_string(shown));
        std::vector<wxWindow*> controls;
        for (wxWindow* control : body->GetChildren().front()->GetChildren())
            if (IsControl(control)) controls.push_back(control);
        if (controls.empty()) continue;
        const auto lowest = *std::max_element(controls.begin(), controls.end(), [](wxWindow* a, wxWindow* b) {
            return a->GetRect().GetBottom() < b->GetRect().GetBottom();
        });
        const auto rightmost = *std::max_element(controls.begin(), controls.end(), [](wxWindow* a, wxWindow* b) {
            return a->GetRect().GetRight() < b->GetRect().GetRight();
        });
        for (wxWindow* control : {lowest, rightmost, controls.front()})
            if (!ScrollIntoView(control)) faults.push_back(where + ": " + Describe(control) + " cannot be scrolled into view");
    }
}

// The button of an id that shows on the window's page (pages may repeat
// ids); null for none.
wxButton* ShownButton(wxWindow* parent, int id)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (child->IsTopLevel() || !child->IsShownOnScreen()) continue;
        if (auto* button = dynamic_cast<wxButton*>(child); button && button->GetId() == id) return button;
        if (wxButton* found = ShownButton(child, id)) return found;
    }
    return nullptr;
}

// Closes a window with a click on its Cancel button (or, where it has
// none, its OK or Close): the button that closes it can be clicked.
void CloseByClick(wxDialog* window)
{
    wxButton* button = ShownButton(window, IDCANCEL);
    if (!button) button = ShownButton(window, IDOK);
    if (!button) {
        Fault(g_case + ": no Cancel, OK or Close button to click");
        window->Close();
        return;
    }
    ClickOn(button);
}

// The layout of the window on every page of its notebooks, each page
// reached by a click on its tab; the arrows of a tab strip too short for its
// tabs move the page shown with the selection.
void CheckWindow(wxDialog* window)
{
    WaitUntilSettled(window);  // and drawn
    std::string name = g_case;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    window_steps::SavePicture(g_pictures, name + ".png");
    std::vector<std::string> faults;
    CheckLayout(window, g_case, faults);
    g_scrolled.clear();
    CheckReach(window, g_case, faults);
    // On a screen that has room for every template, each window is laid out
    // as its template says.
    if (std::getenv("KALDER_CHECK_TEMPLATES_FIT") && SomethingScrolls(window))
        faults.push_back(g_case + ": a page or the window scrolls on a screen that has room for its template");
    std::vector<wxNotebook*> notebooks;
    FindNotebooks(window, notebooks);
    for (wxNotebook* notebook : notebooks) {
        for (int page : TabWalk(notebook->GetSelection(), static_cast<int>(notebook->GetPageCount()))) {
            const std::string where = g_case + ", tab " + std::to_string(page);
            if (const std::string error = ClickTab(notebook, page); !error.empty()) {
                faults.push_back(where + ": " + error);
                break;
            }
            CheckLayout(window, where, faults);
            CheckReach(window, where, faults);
            window_steps::SavePicture(g_pictures, name + "-tab" + std::to_string(page) + ".png");
        }
        // The arrows of a strip too short for its tabs, at its first page
        // and away from it.
        if (!HasArrows(notebook)) continue;
        while (notebook->GetSelection() > 0 && faults.empty())
            if (const std::string error = ClickArrow(notebook, false); !error.empty()) faults.push_back(g_case + ": " + error);
        for (bool right : {false, true, false})
            if (const std::string error = ClickArrow(notebook, right); !error.empty() && faults.empty())
                faults.push_back(g_case + ": " + error);
    }
    for (const std::string& f : faults) Fault(f);
}

Runner* g_runner = nullptr;

// A case: the window `open` shows is checked (and looked into by `inspect`)
// and closed by a click on its Cancel (or OK, or Close) button, or, with
// `byClick` false, as with Esc.
void CheckModal(const std::string& name, const std::function<void()>& open,
                const std::function<void(wxDialog*)>& inspect = {}, bool byClick = true)
{
    g_case = name;
    wxDialog* before = Top();
    g_runner->Add({name, [before] { return Top() && Top() != before && !IsMessageBox(Top()); },
                   [inspect, byClick] {
                       wxDialog* window = Top();
                       CheckWindow(window);
                       if (inspect) inspect(window);
                       if (byClick)
                           CloseByClick(window);
                       else
                           window->Close();
                   }});
    open();
    g_runner->Abandon();
}

// The help buttons of a window in the real window: a click on each opens
// the help viewer on the topic whose title is given; the viewer and then
// the window are closed. `tab`: the page of the window's notebook that
// holds the buttons (-1: none).
void CheckHelpButtons(const std::string& name, const std::function<void()>& open,
                      const std::vector<std::pair<int, int>>& buttons, int tab = -1)
{
    g_case = name + ", its help buttons";
    wxDialog* before = Top();
    auto window = std::make_shared<wxDialog*>(nullptr);
    g_runner->Add({name, [before] { return Top() && Top() != before && !IsMessageBox(Top()); }, [window, tab] {
                       *window = Top();
                       WaitUntilSettled(*window);
                       std::vector<wxNotebook*> notebooks;
                       FindNotebooks(*window, notebooks);
                       if (tab >= 0 && !notebooks.empty())
                           if (const std::string error = ClickTab(notebooks.front(), tab); !error.empty())
                               Fault(g_case + ": " + error);
                   }});
    for (const auto& [id, topic] : buttons) {
        g_runner->Add({"the window again", [window] { return Top() == *window; }, [id = id] {
                           wxWindow* button = wxWindow::FindWindowById(id, Top());
                           if (!button || !button->IsShownOnScreen()) {
                               Fault(g_case + ": no help button " + std::to_string(id) + " on the screen");
                               return;
                           }
                           ClickOn(button);
                       }});
        g_runner->Add({"help topic " + std::to_string(topic), [] { return window_steps::Titled("KALDER help"); },
                       [id = id, topic = topic] {
                           WaitUntilSettled(Top());
                           auto* title = dynamic_cast<wxStaticText*>(wxWindow::FindWindowById(IDC_HELP_TITLE, Top()));
                           const std::string shown = title ? title->GetLabel().utf8_string() : "";
                           if (shown != FindHelpTopic(topic)->title)
                               Fault(g_case + ": button " + std::to_string(id) + " opened \"" + shown + "\"");
                           Top()->Close();
                       }});
    }
    g_runner->Add({"the window to close", [window] { return Top() == *window; }, [] { Top()->Close(); }});
    open();
    g_runner->Abandon();
}

// A modeless window: made, shown, checked and destroyed.
void CheckModeless(const std::string& name, const std::function<std::unique_ptr<CDialogEx>()>& make)
{
    g_case = name;
    std::unique_ptr<CDialogEx> dialog = make();
    dialog->Create(nullptr);
    dialog->ShowWindow(true);
    dialog->UpdateData(FALSE);
    auto* window = static_cast<wxWindow*>(nullptr);
    for (wxWindow* w : wxTopLevelWindows)
        if (w->IsShown()) window = w;  // the newest
    if (!window) {
        Fault(name + ": no window");
        return;
    }
    WaitUntilSettled(window);
    std::vector<std::string> faults;
    CheckLayout(window, name, faults);
    for (const std::string& f : faults) Fault(f);
    window_steps::SavePicture(g_pictures, name + ".png");
    dialog->DestroyWindow();
}

// ---- message boxes ----

bool HasIcon(wxWindow* box)
{
    for (wxWindow* child : box->GetChildren())
        if (dynamic_cast<wxStaticBitmap*>(child)) return true;
    return false;
}

wxButton* ButtonOf(wxWindow* parent, int id)
{
    for (wxWindow* child : parent->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child); button && button->GetId() == id) return button;
    return nullptr;
}

// Each icon of the program's message boxes: an icon only where one is asked
// for, the buttons asked for, no assertion.
void CheckMessageBoxes()
{
    struct Case {
        MessageIcon icon;
        MessageButtons buttons;
        bool icon_drawn;
    };
    const Case cases[] = {
        {MessageIcon::None, MessageButtons::Ok, false},
        {MessageIcon::Hand, MessageButtons::Ok, true},
        {MessageIcon::Exclamation, MessageButtons::Ok, true},
        {MessageIcon::Information, MessageButtons::Ok, true},
        {MessageIcon::Question, MessageButtons::YesNo, true},
        {MessageIcon::Exclamation, MessageButtons::OkCancel, true},
    };
    for (const Case& c : cases) {
        g_case = "message box with icon " + std::to_string(static_cast<int>(c.icon));
        const size_t assertionsBefore = Assertions().size();
        g_runner->Add({"the message box", [] { return Top() && IsMessageBox(Top()); },
                       [c] {
                           wxDialog* box = Top();
                           WaitUntilSettled(box);
                           if (HasIcon(box) != c.icon_drawn)
                               Fault(g_case + (c.icon_drawn ? ": no icon" : ": an icon where none is asked"));
                           // The answer that stops: No, Cancel, else OK.
                           const int answer = c.buttons == MessageButtons::YesNo      ? wxID_NO
                                              : c.buttons == MessageButtons::OkCancel ? wxID_CANCEL
                                                                                      : wxID_OK;
                           wxButton* button = ButtonOf(box, answer);
                           if (!button) {
                               Fault(g_case + ": no button " + std::to_string(answer));
                               box->EndModal(wxID_CANCEL);
                               return;
                           }
                           ClickOn(button);
                       }});
        const int answer = ShowMessageBox("A message of the program.\n\nIt takes two lines.", c.icon, c.buttons);
        g_runner->Abandon();
        if (Assertions().size() != assertionsBefore) Fault(g_case + ": a toolkit assertion");
        const int wanted = c.buttons == MessageButtons::YesNo      ? IDNO
                           : c.buttons == MessageButtons::OkCancel ? IDCANCEL
                                                                   : IDOK;
        if (answer != wanted) Fault(g_case + ": the click was not the answer");
    }
}

// Shows a box by `show` and hands it, settled on the screen and its picture
// saved, to `check`, which answers it. No box, or a toolkit assertion, is a
// fault of g_case.
void CheckOneBox(const char* picture, const std::function<void()>& show, const std::function<void(wxDialog*)>& check)
{
    const size_t assertionsBefore = Assertions().size();
    bool seen = false;
    g_runner->Add({"the message box", [] { return Top() && IsMessageBox(Top()); }, [&] {
                       seen = true;
                       wxDialog* box = Top();
                       WaitUntilSettled(box);
                       window_steps::SavePicture(g_pictures, picture);
                       check(box);
                   }});
    show();
    g_runner->Abandon();
    if (!seen) Fault(g_case + ": no box");
    if (Assertions().size() != assertionsBefore) Fault(g_case + ": a toolkit assertion");
}

// Long message boxes: each is narrower than a screen 1024 pixels wide, and
// every character of its text shows inside it, in order. The reader's
// refusal of a matrix whose two triangles differ is one line of some 1300
// pixels, broken at blanks (no word broken); a file name of 197 characters
// in a folder that does not exist is a word wider than the box with no
// slash to break after, broken between two characters; the warning about a
// matrix printed with too few decimals is a box of its own.
void CheckLongMessageBoxes()
{
    struct Recorded : MessageBoxReaderMessages {
        void Show(const std::string& text, ReaderIcon icon, const std::string& caption) override
        {
            shown = text;
            MessageBoxReaderMessages::Show(text, icon, caption);
        }
        std::string shown;
    };
    const std::string missingFolder = "/nonexistent-kalder-folder/" + std::string(193, 'n') + ".dat";
    struct Case {
        const char* name;
        const char* picture;
        bool wordsWhole;  // broken at blanks only
        std::function<void(Recorded&)> show;
    };
    const Case cases[] = {
        {"the refusal of an asymmetric matrix", "long-message-box.png", true,
         [](Recorded& messages) {
             // Two triangles one hundredth apart, one of them with all its digits.
             Matriz* matrix = nullptr;
             std::istringstream in("2.25 1.6852500000000001 0.4\n1.67 4 0.3\n0.4 0.3 1\n");
             if (ReadCovarianceLines(in, 3, messages, &matrix) != -1) Fault(g_case + ": the matrix was read");
         }},
        {"a file name of 197 characters in a missing folder", "long-file-name-box.png", false,
         [&missingFolder](Recorded& messages) {
             Matriz* matrix = nullptr;
             if (ReadCovarianceFile(missingFolder, 3, messages, &matrix) != -1) Fault(g_case + ": the file was read");
         }},
        {"a matrix printed with too few decimals", "coarse-matrix-box.png", true,
         [](Recorded& messages) {
             Matriz* matrix = nullptr;
             std::istringstream in("0.01 0.02\n0.02 0.02\n");
             if (ReadCovarianceLines(in, 2, messages, &matrix) != 1) Fault(g_case + ": the matrix was refused");
         }},
    };
    for (const Case& c : cases) {
        g_case = std::string("a long message box: ") + c.name;
        Recorded messages;
        CheckOneBox(c.picture, [&c, &messages] { c.show(messages); }, [&c, &messages](wxDialog* box) {
            constexpr int kSmallScreen = 1024;
            if (box->GetSize().x >= kSmallScreen)
                Fault(g_case + ": " + std::to_string(box->GetSize().x) + " pixels wide");
            const wxRect inside(box->GetClientSize());
            wxString lines;
            int count = 0;
            for (wxWindow* child : box->GetChildren()) {
                auto* line = dynamic_cast<wxStaticText*>(child);
                if (!line) continue;
                ++count;
                lines += line->GetLabel() + " ";
                const int width = TextExtent(line, line->GetLabel()).x;
                if (!Inside(line->GetRect(), inside) || width > line->GetSize().x)
                    Fault(g_case + ": \"" + line->GetLabel().utf8_string() + "\" is cut off");
            }
            // Every character in order, blanks and breaks aside;
            // where words stay whole, every word.
            const auto characters = [](wxString text) {
                for (const char* blank : {" ", "\n", "\t"}) text.Replace(blank, "");
                return text;
            };
            const auto words = [](wxString text) {
                text.Replace("\n", " ");
                wxArrayString all = wxSplit(text, ' ', '\0'), kept;
                for (const wxString& word : all)
                    if (!word.empty()) kept.push_back(word);
                return kept;
            };
            const wxString text = wxString::FromUTF8(messages.shown);
            if (characters(lines) != characters(text) || (c.wordsWhole && words(lines) != words(text)))
                Fault(g_case + ": the box shows \"" + lines.utf8_string() + "\"");
            if (count < 3) Fault(g_case + ": the text in " + std::to_string(count) + " lines");
            ClickOn(ButtonOf(box, wxID_OK));
        });
    }
}

// A file name in Latin-1, as an old archive unpacks it, is not UTF-8: the
// box names the file with U+FFFD for each stray byte, where the toolkit
// would have shown an empty box. Once through the program's own boxes (the
// reader's refusal of a missing file), once straight to the window's box
// service, which must show it too.
void CheckLatin1FileNameBoxes()
{
    const std::string name = "r\xE9sum\xE9.dat";
    const wxString shown = wxString::FromUTF8("r\uFFFDsum\uFFFD.dat");
    struct Case {
        const char* name;
        const char* picture;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"the reader's refusal", "latin1-file-name-box.png",
         [&name] {
             MessageBoxReaderMessages messages;
             Matriz* matrix = nullptr;
             if (ReadCovarianceFile("/nonexistent-kalder-folder/" + name, 3, messages, &matrix) != -1)
                 Fault(g_case + ": the file was read");
         }},
        {"the box service", "latin1-file-name-service-box.png",
         [&name] {
             Service<MessageBoxService>().Show(
                 MessageRequest{"The file " + name + " cannot be opened.", kMessageCaption, MessageIcon::Hand,
                                MessageButtons::Ok});
         }},
    };
    for (const Case& c : cases) {
        g_case = std::string("a file name in Latin-1: ") + c.name;
        CheckOneBox(c.picture, c.show, [&shown](wxDialog* box) {
            wxString lines;
            for (wxWindow* child : box->GetChildren())
                if (auto* line = dynamic_cast<wxStaticText*>(child)) lines += line->GetLabel() + "\n";
            if (!lines.Contains(shown)) Fault(g_case + ": the box shows \"" + lines.utf8_string() + "\"");
            ClickOn(ButtonOf(box, wxID_OK));
        });
    }
}

// Keys right after a message box: the bootstrap dialog refuses 10 samples
// for the asymptotic covariance matrix, the refusal is answered by Esc, by
// Enter or by a click on OK, and that answer closes the message (and only
// it: no Esc closes the dialog, no Enter presses its OK again); the next Esc
// closes the dialog.
void CheckKeysAfterMessageBox()
{
    enum class Answer { Escape, Enter, Click };
    const std::pair<Answer, const char*> answers[] = {
        {Answer::Escape, "Esc"}, {Answer::Enter, "Enter"}, {Answer::Click, "a click on OK"}};
    for (const auto& [answer, name] : answers) {
        g_case = std::string("a message box answered by ") + name;
        CDialegBootstrap dialog;
        dialog.m_acvSamplesText = "10";
        auto titled = [] { return window_steps::Titled("Bootstrap for robust analyses"); };
        int boxes = 0;
        wxDialog* answeredBox = nullptr;
        g_runner->Add({"the bootstrap dialog", titled, [] {
                           WaitUntilSettled(Top());
                           ClickOn(window_steps::Widget(IDOK));
                       }});
        g_runner->Add({"the refusal", [] { return Top() && IsMessageBox(Top()); },
                       [answer = answer, &boxes, &answeredBox] {
                           ++boxes;
                           wxDialog* box = Top();
                           WaitUntilSettled(box);
                           if (answer == Answer::Escape) PressKey(WXK_ESCAPE);
                           if (answer == Answer::Enter) PressKey(WXK_RETURN);
                           if (answer == Answer::Click) ClickOn(ButtonOf(box, wxID_OK));
                           answeredBox = box;
                       }});
        // The answer has closed the box; a key that would reach the dialog
        // has been handled once the hands' next move has.
        g_runner->Add({"the dialog again", [&answeredBox] { return Top() != answeredBox; },
                       [titled, &boxes] {
                           HandsHandled();
                           if (Top() && IsMessageBox(Top())) {  // the dialog's OK pressed again
                               ++boxes;
                               Top()->EndModal(wxID_OK);
                               g_runner->Add({"the dialog to close", titled, [] { PressKey(WXK_ESCAPE); }});
                           } else if (titled()) {
                               PressKey(WXK_ESCAPE);
                           }
                       }});
        const int result = dialog.DoModal();
        const bool pending = !g_runner->Idle();
        g_runner->Abandon();
        if (pending) Fault(g_case + ": the answer to the message box closed the dialog too");
        else if (boxes != 1) Fault(g_case + ": the answer to the message box pressed the dialog's OK again");
        else if (result != IDCANCEL) Fault(g_case + ": Esc did not close the dialog after the message box");
    }
}

// Whether a control shows a colour on the screen (a few of its pixels).
bool ShowsColour(wxWindow* w, uint32_t colour)
{
    constexpr int kSomePixels = 20;
    // The X server's pixels of a 24-bit screen are 0xRRGGBB.
    const auto pixel = static_cast<uint32_t>((GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour));
    const std::vector<uint32_t> pixels = ScreenPixels(w->GetScreenRect());
    return std::count(pixels.begin(), pixels.end(), pixel) >= kSomePixels;
}

// The counts that Browse read from a file are painted green; an accept that
// is refused (too few bootstrap samples) ends the green on the screen, not
// only in the dialog's table.
void CheckCountsAfterRefusal()
{
    g_case = "the counts from the file after a refused accept";
    constexpr uint32_t kCountsGreen = RGB(0, 128, 0);
    ScriptedFileChooser chooser;
    chooser.m_answers.push_back(g_examples + "/ordinal_items.dat");
    ScopedService<FileChooserService> installChooser(chooser);
    wxDialog* answeredBox = nullptr;
    auto counts = [] {
        return std::vector<wxWindow*>{window_steps::Widget(IDC_S_SAMPLE_SIZE), window_steps::Widget(IDC_S_NUM_VARIABLES)};
    };
    g_runner->Add({"the Read Data dialog", [] { return window_steps::Titled("Sample"); }, [] {
                       WaitUntilSettled(Top());
                       ClickOn(window_steps::Widget(IDC_S_BROWSE_DATA));
                   }});
    // (Browse fills the boxes before it paints them: the step waits for the
    // green, and a green that never comes is a step that never comes.)
    g_runner->Add({"the counts from the file painted green",
                   [counts] {
                       auto* rows = dynamic_cast<wxTextCtrl*>(window_steps::Widget(IDC_S_SAMPLE_SIZE));
                       if (!rows || rows->GetValue() != "500") return false;
                       for (wxWindow* box : counts())
                           if (!ShowsColour(box, kCountsGreen)) return false;
                       return true;
                   },
                   [] { ClickOn(window_steps::Widget(IDOK)); }});
    g_runner->Add({"the refusal", [] { return Top() && IsMessageBox(Top()); }, [&answeredBox] {
                       answeredBox = Top();
                       WaitUntilSettled(answeredBox);
                       ClickOn(ButtonOf(answeredBox, wxID_OK));
                   }});
    // (The colours go back after the box has closed, and GTK draws them at
    // its next frame: the step waits for the green to end, and a green that
    // stays is a step that never comes.)
    g_runner->Add({"the counts' green to end after the refusal",
                   [&answeredBox, counts] {
                       if (Top() == answeredBox || !window_steps::Titled("Sample")) return false;
                       for (wxWindow* box : counts())
                           if (ShowsColour(box, kCountsGreen)) return false;
                       return true;
                   },
                   [] { Top()->Close(); }});
    ReadDataTransfer fields;
    fields.m_bootstrap = 1;
    fields.m_bootstrapSamplesText = "100";
    RunReadDataDialog(fields);
    g_runner->Abandon();
}

// ---- the data the frames show ----

// Reads an example file through the main dialog's Read Data command (the
// Read Data window itself is a case of its own).
bool ReadExample(CxKalderDlg& dialog, const std::string& file, int rows, int variables, bool matrix = false)
{
    ReadDataTransfer fields;
    dialog.FillReadDataTransfer(fields);
    fields.m_multiGroup = 0;
    fields.m_numGroupsText = "1";  // as the one-group page hands it back
    fields.m_dataKind = matrix ? 4 : 0;
    (matrix ? fields.m_covarianceFile : fields.m_dataFile) = g_examples + "/" + file;
    fields.m_sampleSizeText = std::to_string(rows);
    fields.m_numVariablesText = std::to_string(variables);
    fields.m_bootstrap = 1;
    fields.m_bootstrapSamplesText = "500";
    fields.m_handleMissingValues = 1;
    fields.m_missingCodeText = "999";
    const int previousNumGroups = dialog.m_numGroups;
    dialog.ApplyReadDataTransfer(fields);
    dialog.LoadData(previousNumGroups);
    return dialog.m_dataRead == 1;
}

class NoSleep : public ClockService {
public:
    std::time_t Now() override { return std::time(nullptr); }
    uint64_t MonotonicMillis() override
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void Sleep(int) override {}
};

int EveryDialog()
{
    RecordAssertions();
    if (!WaitForWindowManager()) return 1;
    Runner runner([](const std::string& what) { Fault(g_case + ": " + what); });
    g_runner = &runner;
    NoSleep clock;
    ScopedService<ClockService> installClock(clock);
    CxKalderApp* app = AfxGetApp();
    app->ResetRotationSettings();

    CheckMessageBoxes();
    CheckLongMessageBoxes();
    CheckLatin1FileNameBoxes();
    CheckKeysAfterMessageBox();
    CheckCountsAfterRefusal();

    {
        CxKalderDlg main;
        app->m_mainDialog = &main;
        CheckModal("main dialog", [&] { main.DoModal(); }, {}, false);  // (its OK is Exit)
        app->m_mainDialog = nullptr;
    }
    CheckModal("about", [] {
        CAboutDialeg about;
        about.DoModal();
    });
    CheckModal("help topic 36", [] { OpenHelpTopic(36); });
    CheckModal("read data", [] {
        ReadDataTransfer fields;
        RunReadDataDialog(fields);
    });
    CheckModal("target summary", [] {
        CDialogTarget target;
        target.m_numColumns = 3;
        target.m_numSpecified = 12;
        target.m_numNegative = 2;
        target.m_numPositive = 10;
        target.DoModal();
    });
    CheckModal("solomon", [] {
        CDialogSolomon solomon;
        solomon.m_kmoFirst = 0.8123f;
        solomon.m_kmoSecond = 0.8047f;
        solomon.m_sIndex = 0.9906f;
        solomon.DoModal();
    });
    CheckModal("module chooser", [] {
        CDialegModuleToRun chooser;
        chooser.DoModal();
    });
    CheckModal("smoothing", [] {
        CDialogSmoothing smoothing;
        smoothing.m_smoothingMethod = 0;
        smoothing.DoModal();
    });
    CheckModal("parallel analysis", [] {
        CDialogPA pa;
        pa.m_numVariables = 20;
        pa.m_ledermannChoice = 0;
        pa.DoModal();
    });
    CheckModal("hull", [] {
        CDialogHULL hull;
        hull.DoModal();
    });
    CheckModal("bootstrap", [] {
        CDialegBootstrap bootstrap;
        bootstrap.m_numFactors = 3;
        bootstrap.m_irtAvailable = 1;
        bootstrap.m_acvSamplesText = "50";
        bootstrap.DoModal();
    });
    CheckModal("duramix", [] {
        CDialogDuramix duramix;
        duramix.DoModal();
    });
    for (int code : {17, 22, 29}) {  // the longest title, a parameter, the longest clever-start list
        CheckModal("rotation settings " + std::to_string(code), [code] {
            CDialegConfiguracionRotacion rotation;
            rotation.m_rotationCode = code;
            rotation.m_robustRotationCapable = 1;
            rotation.m_maxIterations = 100;
            rotation.m_convergence = 1e-5f;
            rotation.m_randomStarts = 10;
            rotation.m_salientThreshold = 0.3f;
            rotation.DoModal();
        });
    }
    // The general parameters' and the RETAM group's help.
    CheckHelpButtons("rotation settings", [] {
        CDialegConfiguracionRotacion rotation;
        rotation.m_rotationCode = 22;
        rotation.DoModal();
    }, {{IDC_ROT_HELP_GENERAL, 2}, {IDC_ROT_HELP_RETAM, 1}});
    CheckModal("rotation settings to a target", [] {
        CDialegConfiguracionRotacion rotation;
        rotation.m_targetMode = 1;
        rotation.m_rotationCode = 1;
        rotation.m_crossValidationPossible = 1;
        rotation.m_sampleSize = 150;
        rotation.DoModal();
    });
    CheckModal("correlated residuals", [] {
        CDialogCorrelatedErrors doublets;
        doublets.m_doubletIndex = 5;
        doublets.DoModal();
    });
    CheckModal("seneca", [] {
        CDialegSeneca seneca;
        seneca.m_matrixType = 3;
        seneca.DoModal();
    });
    CheckModal("result lines", [] {
        std::vector<std::string> lines = {"                           P R E  -  K A L D E R", " ",
                                          "Sample size : 500", "Number of variables: 8"};
        CDialogPreKalder result(lines);
        result.DoModal();
    });
    CheckModal("simplimax", [] {
        MatrixScope scope;
        CDialogSimplimax simplimax;
        simplimax.m_loadings = Matriz::Filled(12, 3, 0.4);
        simplimax.m_zerosMinimum = 9;
        simplimax.m_zerosMaximum = 27;
        simplimax.m_mask = Matriz::Zeros(12, 3);
        simplimax.m_transformation = Matriz::Identity(3);
        simplimax.m_factorCorrelations = Matriz::Identity(3);
        simplimax.DoModal();
    });
    // The modeless windows: the splash and the progress window.
    CheckModeless("splash", [] { return std::make_unique<CDialegLoading>(); });
    CheckModeless("progress", [] {
        auto progress = std::make_unique<CDialogComputing>();
        progress->m_statusLine1 = "Computing bootstrap samples ...";
        progress->m_statusLine2 = "Estimated time to finish this analysis: 59 seconds";
        return progress;
    });

    // The frames, on the data of the examples: the ordinal items (500 rows,
    // split into two halves, so that the exploratory frame opens on the data
    // groups) and the confirmatory items.
    {
        CxKalderDlg main;
        app->m_mainDialog = &main;
        main.SetStartValues();
        if (!ReadExample(main, "ordinal_items.dat", 500, 8)) Fault("the ordinal example could not be read");
        CheckModal("exploratory frame", [&] { main.ConfigureEfa(); });
        CheckHelpButtons("exploratory frame", [&] { main.ConfigureEfa(); },
                         {{1173, 3}, {1172, 4}, {1171, 5}, {1170, 6}}, kModelTab);
        // Polychoric correlations (every option offered), and Pearson ones
        // (the conditional reliability says why it is not).
        for (int matrix : {3, 2}) {
            CheckModal("advanced indices " + std::to_string(matrix), [&] {
                ConfigurationDraft draft = MakeConfigurationDraft(main, app->m_rotationSettings, main.m_duramix);
                draft.options.m_dispersionMatrix = matrix;
                draft.options.m_rotationMethod = 19;
                EditAdvancedIndices(draft, "2");
            });
        }
        // A matrix read from a file: the model page as it offers less, and
        // no participants' scores for PRE-KALDER to screen.
        if (!ReadExample(main, "correlation_matrix.dat", 300, 9, true)) Fault("the matrix example could not be read");
        CheckModal("exploratory frame on a matrix", [&] { main.ConfigureEfa(); }, [](wxDialog* frame) {
            wxWindow* preKalder = nullptr;
            for (wxWindow* child : frame->GetChildren())
                if (child->GetLabel() == "Compute PreKalder") preKalder = child;
            if (!preKalder || preKalder->IsEnabled()) Fault(g_case + ": \"Compute PreKalder\" is not disabled");
        });
        if (!ReadExample(main, "cfa_items.dat", 300, 9)) Fault("the confirmatory example could not be read");
        CheckModal("confirmatory frame", [&] { main.ConfigureCfa(); });
        // The analysis page's help: each button's own option.
        CheckHelpButtons("confirmatory frame", [&] { main.ConfigureCfa(); },
                         {{1171, 11}, {1183, 13}, {1184, 14}, {1218, 31}}, kCfaAnalysisTab);
        main.FreeDatasets(main.m_numGroups);
        FreeCfaModel(&main.m_cfaModel);
        app->m_mainDialog = nullptr;
    }

    for (const std::string& a : Assertions()) Fault("toolkit assertion: " + a);
    if (!g_faults.empty()) {
        std::fprintf(stderr, "every dialog: %zu faults\n", g_faults.size());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return window_steps::RunWindowCheck(argc, argv, g_pictures, {{"examples folder", &g_examples}}, EveryDialog);
}
