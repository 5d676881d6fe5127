// What the window checks look for in every window, and how they act as a
// user does: toolkit assertions recorded instead of shown, the layout of a
// window (controls that overlap, captions cut by their control, drop-down
// lists taller than one line, buttons without a caption), and real clicks
// and keys sent through the X server with the toolkit's input simulator.
#pragma once

#include <wx/wx.h>
// (The generic message box's header needs the toolkit's main header first.)
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/generic/msgdlgg.h>
#include <wx/display.h>
#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <dlfcn.h>

// Last: Xlib defines names (Status, Bool, None) that the toolkit uses.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace window_checks {

// ---- toolkit assertions ----

inline std::vector<std::string>& Assertions()
{
    static std::vector<std::string> recorded;
    return recorded;
}

// A failed toolkit assertion is written down (and to stderr) instead of
// opening the toolkit's own box, which would stop the check.
inline void RecordAssertions()
{
    wxSetAssertHandler([](const wxString& file, int line, const wxString& function, const wxString& condition,
                          const wxString& message) {
        const std::string text = (file + ":" + wxString::Format("%d", line) + " " + function + ": " + condition +
                                  " " + message).utf8_string();
        std::fprintf(stderr, "toolkit assertion: %s\n", text.c_str());
        Assertions().push_back(text);
    });
}

// ---- waiting for the toolkit ----

// A check waits for each event as long as its own time allows: on a loaded
// machine an event comes late, and only a fault keeps it away. The time is
// the test's timeout less a margin for the report, given in seconds by
// KALDER_CHECK_SECONDS (counted from the start of the program).
constexpr int kDefaultCheckSeconds = 120;
inline const std::chrono::steady_clock::time_point g_checkStart = std::chrono::steady_clock::now();

inline std::chrono::steady_clock::time_point CheckDeadline()
{
    const char* text = std::getenv("KALDER_CHECK_SECONDS");
    const int seconds = text && std::atoi(text) > 0 ? std::atoi(text) : kDefaultCheckSeconds;
    return g_checkStart + std::chrono::seconds(seconds);
}

// Handles what the toolkit has pending, after a round trip to the X server
// that brings in every event it has sent the toolkit, and again until
// nothing more comes (what the toolkit draws is on the screen then).
inline void Settle()
{
    for (int round = 0; round < 3; ++round) {
        if (Display* display = wxGetX11Display()) XSync(display, False);
        bool handled = false;
        while (wxTheApp->Pending()) {
            wxTheApp->Dispatch();
            handled = true;
        }
        wxTheApp->ProcessIdle();
        if (!handled && round > 0) return;
    }
}

// Lets the toolkit handle what comes until `done` holds or the check's time
// is up; true when it holds.
inline bool WaitFor(const std::function<bool()>& done)
{
    while (!done()) {
        if (std::chrono::steady_clock::now() > CheckDeadline()) return false;
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return true;
}

// Whether the X server shows a window: the toolkit counts a window shown
// once it has asked for it, but the server shows it only after the window
// manager has put it in its frame, and a click before that falls through to
// what lies below. (The toolkit is reached through the symbols wx already
// loaded: its headers are not needed for two calls.)
inline bool Viewable(wxWindow* w)
{
    using GdkWindowOf = void* (*)(void*);
    using XidOf = unsigned long (*)(void*);
    static const auto gdkWindowOf = reinterpret_cast<GdkWindowOf>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto xidOf = reinterpret_cast<XidOf>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    Display* display = wxGetX11Display();
    if (!gdkWindowOf || !xidOf || !display) return true;
    void* gdkWindow = gdkWindowOf(w->GetHandle());
    if (!gdkWindow) return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, xidOf(gdkWindow), &attributes) && attributes.map_state == IsViewable;
}

// Waits until a window that has just come up is on the screen and stays
// where the window manager put it (a click before that may land beside its
// target): shown by the server, and its place unchanged over rounds that
// each take in everything the server has sent.
inline bool WaitUntilSettled(wxWindow* window)
{
    wxRect last;
    int still = 0;
    return WaitFor([&] {
        Settle();
        const wxRect now = window->GetScreenRect();
        still = window->IsShownOnScreen() && Viewable(window) && now == last ? still + 1 : 0;
        last = now;
        return still >= 3;
    });
}

// When the check runs under a window manager (with_window_manager.sh), waits
// until the manager has announced itself on the root window, so that it
// manages the first window too.
inline bool WaitForWindowManager()
{
    if (!std::getenv("KALDER_CHECK_WINDOW_MANAGER")) return true;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    bool up = false;
    while (!up && std::chrono::steady_clock::now() < CheckDeadline()) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                               &format, &count, &after, &value) == Success && value) {
            up = count > 0;
            XFree(value);
        }
        if (!up) wxMilliSleep(10);
    }
    XCloseDisplay(display);
    if (!up) std::fprintf(stderr, "the window manager did not come up\n");
    return up;
}

// ---- the layout ----

inline std::string Describe(wxWindow* w)
{
    std::string kind = w->GetClassInfo() ? wxString(w->GetClassInfo()->GetClassName()).utf8_string() : "window";
    return kind + " " + std::to_string(w->GetId()) + " \"" + w->GetLabel().utf8_string() + "\"";
}

// A text's extent in a window's font, lines included.
inline wxSize TextExtent(wxWindow* w, const wxString& text)
{
    wxClientDC dc(w);
    dc.SetFont(w->GetFont());
    return dc.GetMultiLineTextExtent(text);
}

// A text broken into lines at its blanks so that each line fits `width`
// pixels where it can, as GTK shows a label.
inline wxString WrappedAt(wxWindow* w, const wxString& text, int width)
{
    wxString wrapped;
    for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
        wxString line;
        for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
            const wxString longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && TextExtent(w, longer).x > width) {
                wrapped += line + "\n";
                line = word;
            } else {
                line = longer;
            }
        }
        wrapped += line + "\n";
    }
    wrapped.RemoveLast();
    return wrapped;
}

// Room that a control's frame takes besides its caption: a button's border
// and padding, a group box's corner before its caption.
constexpr int kButtonPadding = 12;
constexpr int kGroupBoxCaptionInset = 12;
// Rounding of dialog units to pixels lets a control touch its neighbour by
// a pixel.
constexpr int kTouch = 1;

inline bool Inside(const wxRect& inner, const wxRect& outer)
{
    wxRect grown = outer;
    grown.Inflate(kTouch);
    return grown.Contains(inner);
}

inline bool Overlap(const wxRect& a, const wxRect& b)
{
    wxRect shrunk = a;
    shrunk.Deflate(kTouch);
    return shrunk.Intersects(b);
}

// The caption of one control against its size.
inline void CheckCaption(wxWindow* w, const std::string& where, std::vector<std::string>& faults)
{
    const wxSize size = w->GetSize();
    const wxString label = w->GetLabel();
    auto fault = [&](const std::string& what) { faults.push_back(where + ": " + Describe(w) + " " + what); };
    if (auto* choice = dynamic_cast<wxChoice*>(w)) {
        const wxSize best = choice->GetBestSize();
        if (size.y > best.y + 2) fault("is " + std::to_string(size.y) + " px tall, one line is " + std::to_string(best.y));
        if (best.x > size.x) fault("is " + std::to_string(size.x) + " px wide, its items need " + std::to_string(best.x));
        return;
    }
    if (dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxRadioButton*>(w)) {
        const wxSize best = w->GetBestSize();
        if (best.x > size.x) fault("is " + std::to_string(size.x) + " px wide, its caption needs " + std::to_string(best.x));
        return;
    }
    if (dynamic_cast<wxButton*>(w)) {
        if (label.empty()) {
            fault("has no caption");
            return;
        }
        const wxSize text = TextExtent(w, label);
        if (text.x + kButtonPadding > size.x || text.y > size.y)
            fault("is " + std::to_string(size.x) + " x " + std::to_string(size.y) + " px, its caption needs " +
                  std::to_string(text.x + kButtonPadding) + " x " + std::to_string(text.y));
        return;
    }
    if (dynamic_cast<wxStaticBox*>(w)) {
        const wxSize text = TextExtent(w, label);
        if (text.x + kGroupBoxCaptionInset > size.x)
            fault("is " + std::to_string(size.x) + " px wide, its caption needs " +
                  std::to_string(text.x + kGroupBoxCaptionInset));
        return;
    }
    if (auto* text = dynamic_cast<wxStaticText*>(w)) {
        // GTK breaks a label that is too wide at its blanks; what does not
        // fit then is a word wider than the label or lines below its foot.
        const wxSize needed = TextExtent(w, WrappedAt(w, text->GetLabel(), size.x));
        if (needed.x > size.x || needed.y > size.y)
            fault("is " + std::to_string(size.x) + " x " + std::to_string(size.y) + " px, its text needs " +
                  std::to_string(needed.x) + " x " + std::to_string(needed.y));
    }
}

// Whether a child is a control of the dialog's own (not a toolkit part of a
// control, such as a grid's scroll bars).
inline bool IsControl(wxWindow* w)
{
    return !w->IsTopLevel() && w->IsShown() && w->GetSize().x > 0 && w->GetSize().y > 0;
}

// The layout of a window and of the page shown in each of its notebooks.
inline void CheckLayout(wxWindow* parent, const std::string& where, std::vector<std::string>& faults)
{
    if (auto* notebook = dynamic_cast<wxNotebook*>(parent)) {
        // The pages lie over each other by design; only the shown one counts.
        if (wxWindow* page = notebook->GetCurrentPage()) CheckLayout(page, where, faults);
        return;
    }
    std::vector<wxWindow*> controls;
    for (wxWindow* child : parent->GetChildren())
        if (IsControl(child)) controls.push_back(child);
    for (wxWindow* w : controls) CheckCaption(w, where, faults);
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j) {
            wxWindow* a = controls[i];
            wxWindow* b = controls[j];
            const wxRect ra = a->GetRect(), rb = b->GetRect();
            if (!Overlap(ra, rb)) continue;
            const bool boxA = dynamic_cast<wxStaticBox*>(a) != nullptr, boxB = dynamic_cast<wxStaticBox*>(b) != nullptr;
            // A group box and what it holds: the control lies wholly inside.
            if ((boxA && Inside(rb, ra)) || (boxB && Inside(ra, rb))) continue;
            faults.push_back(where + ": " + Describe(a) + " and " + Describe(b) + " overlap");
        }
    for (wxWindow* w : controls)
        if (!dynamic_cast<wxStaticBox*>(w) && (dynamic_cast<wxPanel*>(w) || dynamic_cast<wxNotebook*>(w)))
            CheckLayout(w, where, faults);
}

// ---- the screen ----

// The usable area of the display a window is on (the screen less the
// panels of the desktop).
inline wxRect UsableArea(wxWindow* window)
{
    const int index = wxDisplay::GetFromWindow(window);
    return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

// The body that a control lies on where its window or page is smaller than
// its template and scrolls (null: none).
inline wxScrolled<wxPanel>* ScrollingBody(wxWindow* w)
{
    for (wxWindow* p = w->GetParent(); p && !p->IsTopLevel(); p = p->GetParent())
        if (auto* body = dynamic_cast<wxScrolled<wxPanel>*>(p)) return body;
    return nullptr;
}

// Where a control lies on the panel that a body that scrolls moves as a
// whole (the toolkit's own account, not its place on the screen, which
// follows a scroll only when GTK next lays the window out).
inline wxRect PlaceOnSheet(wxWindow* w, wxWindow* body)
{
    wxRect r(w->GetPosition(), w->GetSize());
    for (wxWindow* p = w->GetParent(); p && p->GetParent() != body; p = p->GetParent()) r.Offset(p->GetPosition());
    return r;
}

// The part of a control that shows: inside each window around it and on
// the screen (screen coordinates).
inline wxRect VisiblePart(wxWindow* w)
{
    wxRect part = w->GetScreenRect();
    for (wxWindow* p = w->GetParent(); p; p = p->GetParent()) {
        part.Intersect(wxRect(p->ClientToScreen(wxPoint(0, 0)), p->GetClientSize()));
        if (p->IsTopLevel()) break;
    }
    int width = 0, height = 0;
    wxDisplaySize(&width, &height);
    return part.Intersect(wxRect(0, 0, width, height));
}
inline bool WhollyVisible(wxWindow* w) { return VisiblePart(w) == w->GetScreenRect(); }

// What keeps a user from a window's buttons: a window that does not lie
// inside the usable area of its display; a button that does not show whole
// (off the screen, or cut off by its window or page), unless it lies on a
// body that scrolls, within the extent that the body scrolls over. Empty
// when every button can be reached.
inline std::vector<std::string> ButtonsCutOff(wxWindow* window)
{
    std::vector<std::string> cut;
    const wxRect usable = UsableArea(window);
    if (!usable.Contains(window->GetScreenRect())) {
        const wxRect r = window->GetScreenRect();
        cut.push_back("the window (" + std::to_string(r.width) + " x " + std::to_string(r.height) + " at " +
                      std::to_string(r.x) + ", " + std::to_string(r.y) + ") does not lie inside the usable " +
                      std::to_string(usable.width) + " x " + std::to_string(usable.height) + " of the screen");
    }
    std::function<void(wxWindow*)> visit = [&](wxWindow* parent) {
        for (wxWindow* child : parent->GetChildren()) {
            if (child->IsTopLevel() || !child->IsShown()) continue;
            if (dynamic_cast<wxButton*>(child)) {
                if (auto* body = ScrollingBody(child)) {
                    if (!wxRect(body->GetVirtualSize()).Contains(PlaceOnSheet(child, body)) || !WhollyVisible(body))
                        cut.push_back(Describe(child) + " lies beyond what its page scrolls to");
                } else if (!WhollyVisible(child)) {
                    cut.push_back(Describe(child) + (VisiblePart(child).IsEmpty() ? " lies off the screen or its window"
                                                                                  : " is cut off"));
                }
            }
            visit(child);
        }
    };
    visit(window);
    return cut;
}

// Whether some page or window body scrolls: its window is smaller than its
// template.
inline bool SomethingScrolls(wxWindow* parent)
{
    for (wxWindow* child : parent->GetChildren())
        if (!child->IsTopLevel() && (dynamic_cast<wxScrolled<wxPanel>*>(child) || SomethingScrolls(child)))
            return true;
    return false;
}


// The pixels of a rectangle of the screen, read from the X server (what the
// user sees, not what the toolkit believes it drew).
inline std::vector<uint32_t> ScreenPixels(const wxRect& r)
{
    std::vector<uint32_t> pixels;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return pixels;
    XImage* shot = XGetImage(display, DefaultRootWindow(display), r.x, r.y, static_cast<unsigned>(r.width),
                             static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (shot) {
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(shot, x, y)));
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return pixels;
}

// ---- the user's hands ----

inline wxUIActionSimulator& Hands()
{
    static wxUIActionSimulator simulator;
    return simulator;
}

// The screen point of the last pointer motion the toolkit has handled. The
// hands send the pointer's moves, the keys and the clicks through one
// connection to the X server, which delivers what they cause in that
// order: once the toolkit has handled a move, it has handled every key and
// click sent before it.
class PointerWatch : public wxEventFilter {
public:
    PointerWatch() { wxEvtHandler::AddFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_MOTION)
            if (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject()))
                m_last = w->ClientToScreen(static_cast<wxMouseEvent&>(event).GetPosition());
        return Event_Skip;
    }
    wxPoint m_last = wxDefaultPosition;
};

// (Made once and kept to the end: the toolkit holds it in its filter list.)
inline PointerWatch& Pointer()
{
    static PointerWatch* watch = new PointerWatch;
    return *watch;
}

// The window that takes the pointer's motion: the newest modal one (it
// holds the pointer: the toolkit drops motion over the others), else the
// newest on the screen.
inline wxWindow* HandsWindow()
{
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
        if (auto* dialog = dynamic_cast<wxDialog*>(*it); dialog && dialog->IsShown() && dialog->IsModal()) return dialog;
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
        if ((*it)->IsShownOnScreen()) return *it;
    return nullptr;
}

// Waits until the toolkit has handled every key and click the hands have
// sent (see PointerWatch), and what they caused is on the screen: the
// pointer moves to a bare point of the window (the one it is on, or one
// near the window's corner; over a control such as a GTK button the
// control takes the motion itself) or a pixel beside it, and the toolkit's
// motion there comes after them.
inline bool HandsHandled()
{
    wxWindow* window = HandsWindow();
    if (!window) {
        Settle();
        return true;
    }
    // (In the window's client coordinates, from the geometry the toolkit
    // keeps: no round trip to the server per point.)
    const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
    const wxSize size = window->GetClientSize();
    auto bare = [&](const wxPoint& c) {
        if (c.x < 1 || c.y < 1 || c.x + 2 >= size.x || c.y + 1 >= size.y) return false;
        for (wxWindow* child : window->GetChildren())
            if (!child->IsTopLevel() && child->IsShown() &&
                (child->GetRect().Contains(c) || child->GetRect().Contains(c + wxPoint(1, 0))))
                return false;
        return true;
    };
    wxPoint point = Pointer().m_last - origin;
    if (!bare(point)) {
        point = wxDefaultPosition;
        for (int y = 2; y < size.y && point == wxDefaultPosition; y += 4)
            for (int x = 2; x < size.x && point == wxDefaultPosition; x += 4)
                if (bare(wxPoint(x, y))) point = wxPoint(x, y);
    }
    if (point == wxDefaultPosition) {
        Settle();
        return true;
    }
    const wxPoint there = origin + (Pointer().m_last == origin + point ? point + wxPoint(1, 0) : point);
    Hands().MouseMove(there);
    const bool handled = WaitFor([&] { return Pointer().m_last == there; });
    if (!handled)
        std::fprintf(stderr, "the pointer's move to (%d, %d) over \"%s\" never reached the toolkit\n", there.x, there.y,
                     window->GetLabel().utf8_string().c_str());
    Settle();
    return handled;
}

// Keys go to the window that has the keyboard focus. A window that has just
// come up, or that a closing message box hands the focus back to, gets it
// from the window manager a moment later, and a key sent before then is
// lost. So a key waits until the window the hands work on is the active
// one (under a window manager: without one, no window is ever active).
inline void WaitUntilActive()
{
    if (!std::getenv("KALDER_CHECK_WINDOW_MANAGER")) return;
    if (auto* window = dynamic_cast<wxTopLevelWindow*>(HandsWindow()))
        if (!WaitFor([window] {
                Settle();
                return window->IsActive();
            }))
            std::fprintf(stderr, "\"%s\" never had the keyboard focus\n", window->GetLabel().utf8_string().c_str());
}

// A key (with modifiers) and a text typed, as the user does.
inline void PressKey(int key, int modifiers = wxMOD_NONE)
{
    WaitUntilActive();
    Hands().Char(key, modifiers);
}
inline void TypeText(const std::string& text)
{
    WaitUntilActive();
    Hands().Text(text.c_str());
}

// A left click at a point of the screen (the server takes the move before
// the click).
inline void ClickAt(const wxPoint& screen)
{
    Pointer();
    Hands().MouseMove(screen);
    Hands().MouseClick();
}

// Turns the mouse wheel by `steps` notches (down or up; with `sideways`,
// right or left) at a point of the screen, through the X server's test
// extension (the toolkit's input simulator has no wheel; the toolkit has
// loaded the extension's library). The server has handled the turns when
// this returns, so they come before the hands' next move.
inline void TurnWheel(const wxPoint& at, int steps, bool sideways)
{
    using FakeButton = int (*)(Display*, unsigned, int, unsigned long);
    using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
    static const auto fakeButton = reinterpret_cast<FakeButton>(dlsym(RTLD_DEFAULT, "XTestFakeButtonEvent"));
    static const auto fakeMotion = reinterpret_cast<FakeMotion>(dlsym(RTLD_DEFAULT, "XTestFakeMotionEvent"));
    Display* display = XOpenDisplay(nullptr);
    if (!display || !fakeButton || !fakeMotion) {
        if (display) XCloseDisplay(display);
        return;
    }
    fakeMotion(display, -1, at.x, at.y, 0);
    const unsigned button = sideways ? (steps > 0 ? 7 : 6) : (steps > 0 ? 5 : 4);
    for (int k = 0; k < std::abs(steps); ++k) {
        fakeButton(display, button, True, 0);
        fakeButton(display, button, False, 0);
    }
    XSync(display, False);
    XCloseDisplay(display);
}

// Whether a control on a body that scrolls shows within the body's view
// along one axis: whole, or, where it is larger than the view, from its
// start on. Else the direction to scroll: -1 back (up or left), 1 on.
// Both in the coordinates of the panel that the body scrolls.
inline int ScrollDirection(const wxRect& control, const wxRect& view, bool sideways)
{
    const int start = sideways ? control.x : control.y, end = sideways ? control.GetRight() : control.GetBottom();
    const int low = sideways ? view.x : view.y, high = sideways ? view.GetRight() : view.GetBottom();
    if (start < low) return -1;
    if (end <= high || end - start > high - low) return 0;
    return 1;
}

// Scrolls a control on a body that scrolls into view with the mouse wheel,
// turned over a bare point of the body (over a list or a drop-down list the
// wheel would scroll that instead): whole, or from its corner where it is
// larger than the view. False when it does not come into view. Where the
// control lies and what the body shows are taken from the toolkit's own
// account of the scrolling, which is current at once; the control's place
// on the screen follows when GTK next lays the window out, and is waited
// for.
inline bool ScrollIntoView(wxWindow* w)
{
    wxScrolled<wxPanel>* body = ScrollingBody(w);
    if (!body) return true;
    wxWindow* sheet = w;  // what the body scrolls: the panel that holds the controls
    while (sheet->GetParent() != body) sheet = sheet->GetParent();
    const auto onSheet = [body](wxWindow* c) { return PlaceOnSheet(c, body); };
    const wxRect place = onSheet(w);
    // An axis along which the wheel, one notch after another, passes the
    // control back and forth (a control a few pixels narrower than the view
    // is seldom shown whole by notches of some 40 pixels) counts as shown
    // once it shows at least half the control.
    int last[2] = {0, 0};
    bool settled[2] = {false, false};
    constexpr int kMostTurns = 200;
    for (int turn = 0; turn < kMostTurns; ++turn) {
        const wxPoint offset = body->CalcUnscrolledPosition(wxPoint(0, 0));
        const wxRect view(offset, body->GetClientSize());
        int across = ScrollDirection(place, view, true), down = ScrollDirection(place, view, false);
        for (int axis : {0, 1}) {
            int& direction = axis == 0 ? across : down;
            if (direction != 0 && direction == -last[axis]) {
                const wxRect shown = wxRect(place).Intersect(view);
                if ((axis == 0 ? shown.width * 2 < place.width : shown.height * 2 < place.height)) return false;
                settled[axis] = true;
            }
            if (settled[axis]) direction = 0;
        }
        if (across == 0 && down == 0) {
            const wxRect there(body->ClientToScreen(place.GetPosition() - offset), place.GetSize());
            return WaitFor([&] {
                Settle();
                return w->GetScreenRect() == there;
            });
        }
        // The wheel cannot scroll past the ends of the body.
        const wxSize room = body->GetVirtualSize() - body->GetClientSize();
        const int direction = across ? across : down;
        last[across ? 0 : 1] = direction;
        const int at = across ? offset.x : offset.y, end = across ? room.x : room.y;
        if (direction > 0 ? at >= end : at <= 0) return false;
        wxPoint bare = wxDefaultPosition;
        for (int y = view.y + 2; y < view.GetBottom() && bare == wxDefaultPosition; y += 4)
            for (int x = view.x + 2; x < view.GetRight() && bare == wxDefaultPosition; x += 4) {
                bool covered = false;
                for (wxWindow* child : sheet->GetChildren())
                    if (child->IsShown() && !dynamic_cast<wxStaticBox*>(child) && onSheet(child).Contains(wxPoint(x, y)))
                        covered = true;
                if (!covered) bare = wxPoint(x, y);
            }
        if (bare == wxDefaultPosition) return false;
        TurnWheel(body->ClientToScreen(bare - offset), direction, across != 0);
        HandsHandled();
        // (GTK may glide there over a few frames.)
        if (!WaitFor([&] { return body->CalcUnscrolledPosition(wxPoint(0, 0)) != offset; })) return false;
    }
    return false;
}

// A click in the middle of a control, scrolled into view first where its
// page scrolls.
inline void ClickOn(wxWindow* w)
{
    if (!ScrollIntoView(w)) std::fprintf(stderr, "%s could not be scrolled into view\n", Describe(w).c_str());
    ClickAt(w->GetScreenRect().GetPosition() + w->GetSize() / 2);
}

// Where the user clicks to choose page `index` of a notebook (screen
// coordinates); wxDefaultPosition when the tab is not on the strip.
inline wxPoint TabPoint(wxNotebook* notebook, int index)
{
    const wxSize size = notebook->GetSize();
    for (int y = 2; y < std::min(size.y, 60); y += 3)
        for (int x = 2; x < size.x; x += 3) {
            long flags = 0;
            if (notebook->HitTest(wxPoint(x, y), &flags) == index && (flags & wxBK_HITTEST_ONLABEL))
                return notebook->ClientToScreen(wxPoint(x + 6, y + 2));
        }
    return wxDefaultPosition;
}

// Where the arrow at one end of the tab strip is, when the tabs do not fit:
// at the height of the tab shown, a few pixels from the notebook's edge.
inline wxPoint ArrowPoint(wxNotebook* notebook, bool right)
{
    const wxPoint shown = TabPoint(notebook, notebook->GetSelection());
    if (shown == wxDefaultPosition) return shown;
    const wxRect box = notebook->GetScreenRect();
    return wxPoint(right ? box.GetRight() - 8 : box.GetLeft() + 8, shown.y);
}

// Whether the page selected is the one on the screen and no other page is.
inline std::string SelectedPageShown(wxNotebook* notebook, int index)
{
    if (notebook->GetSelection() != index)
        return "page " + std::to_string(notebook->GetSelection()) + " selected where page " + std::to_string(index) +
               " was to be";
    for (size_t k = 0; k < notebook->GetPageCount(); ++k)
        if (notebook->GetPage(k)->IsShownOnScreen() != (static_cast<int>(k) == index))
            return "page " + std::to_string(k) + (static_cast<int>(k) == index ? " is not" : " is") +
                   " on the screen with page " + std::to_string(index) + " selected";
    return "";
}

// Clicks at a point of a notebook's tab strip that is to show page `index`
// and waits until the page is on the screen: the notebook shows it and the
// pixels where the pages lie have changed (or, when `index` is the page
// shown, stay). A moment later the selection must not have moved on and no
// other page may show. Returns what went wrong, empty when nothing did.
inline std::string ClickStrip(wxNotebook* notebook, const wxPoint& point, int index, const std::string& what)
{
    const bool stays = notebook->GetSelection() == index;
    const wxRect area = notebook->GetPage(static_cast<size_t>(index))->GetScreenRect();
    HandsHandled();  // what the last action drew is on the screen
    const std::vector<uint32_t> before = ScreenPixels(area);
    ClickAt(point);
    auto shown = [&] { return notebook->GetSelection() == index && ScreenPixels(area) != before; };
    // (A click on the tab shown changes nothing: it has been handled, and
    // the selection must not have moved.)
    const bool ok = stays ? HandsHandled() : WaitFor(shown);
    if (!ok && !stays)
        return "a click on " + what + " left " +
               (notebook->GetSelection() == index ? std::string("the old page on the screen")
                                                  : "page " + std::to_string(notebook->GetSelection()) + " selected");
    HandsHandled();  // a second move of the selection would have come
    if (const std::string error = SelectedPageShown(notebook, index); !error.empty())
        return "after a click on " + what + ", " + error;
    return "";
}

// Clicks the tab of page `index` (or, when it is off the strip and next to
// the page shown, the strip's arrow towards it); see ClickStrip.
inline std::string ClickTab(wxNotebook* notebook, int index)
{
    wxPoint point = TabPoint(notebook, index);
    const int shown = notebook->GetSelection();
    std::string what = "tab " + std::to_string(index);
    if (point == wxDefaultPosition && (index == shown + 1 || index == shown - 1)) {
        point = ArrowPoint(notebook, index > shown);
        what = std::string("the strip's ") + (index > shown ? "right" : "left") + " arrow towards tab " +
               std::to_string(index);
    }
    if (point == wxDefaultPosition) return "no tab " + std::to_string(index) + " on the strip";
    return ClickStrip(notebook, point, index, what);
}

// Clicks an arrow of a strip whose tabs do not all fit: it shows the next
// page that way, or, at the end of the strip, leaves the page shown.
inline std::string ClickArrow(wxNotebook* notebook, bool right)
{
    const int shown = notebook->GetSelection();
    const int last = static_cast<int>(notebook->GetPageCount()) - 1;
    const int next = std::clamp(shown + (right ? 1 : -1), 0, last);
    const wxPoint point = ArrowPoint(notebook, right);
    if (point == wxDefaultPosition) return "no arrows on the strip";
    return ClickStrip(notebook, point, next, std::string("the strip's ") + (right ? "right" : "left") + " arrow on tab " +
                                                 std::to_string(shown));
}

// Whether some tab of the notebook is off its strip (the strip has arrows).
inline bool HasArrows(wxNotebook* notebook)
{
    for (size_t k = 0; k < notebook->GetPageCount(); ++k)
        if (TabPoint(notebook, static_cast<int>(k)) == wxDefaultPosition) return true;
    return false;
}

// The order in which a user walks through the tabs from the one shown: to
// the last and back to the first, each step to a neighbour (so that a tab
// off the strip is reached by its arrow).
inline std::vector<int> TabWalk(int shown, int count)
{
    std::vector<int> walk;
    for (int k = shown + 1; k < count; ++k) walk.push_back(k);
    for (int k = count - 2; k >= 0; --k) walk.push_back(k);
    for (int k = 1; k <= shown && k < count; ++k) walk.push_back(k);
    return walk;
}

// ---- steps taken as the windows come up ----

// The newest modal window on the screen: the program's or a message box.
inline wxDialog* Top()
{
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
        auto* dialog = dynamic_cast<wxDialog*>(*it);
        if (dialog && dialog->IsShown() && dialog->IsModal()) return dialog;
    }
    return nullptr;
}
inline bool IsMessageBox(wxWindow* w) { return dynamic_cast<wxGenericMessageDialog*>(w) != nullptr; }

struct Step {
    std::string what;
    std::function<bool()> ready;
    std::function<void()> act;
};

// Takes the next step whenever it is ready; a step that has not come when
// the check's time is up is reported, the queue dropped and every modal window closed, so
// that the program's modal loops end.
class Runner : public wxEvtHandler {
public:
    explicit Runner(std::function<void(const std::string&)> fault) : m_fault(std::move(fault)), m_timer(this)
    {
        Bind(wxEVT_TIMER, &Runner::OnTimer, this);
        m_timer.Start(20);
    }
    void Add(Step step) { m_steps.push_back(std::move(step)); }
    bool Idle() const { return m_steps.empty(); }
    // The steps are dropped (and the closing after a fault ends).
    void Abandon()
    {
        m_steps.clear();
        m_last.clear();
        m_closing = false;
    }
    const char* Waiting() const { return m_steps.empty() ? "nothing" : m_steps.front().what.c_str(); }

private:
    void OnTimer(wxTimerEvent&)
    {
        if (m_closing && !m_busy) CloseTop();
        if (m_busy) return;
        if (m_steps.empty()) {
            // Every step is taken, yet a window is still up when the time
            // is over: what the last step did never took effect.
            if (!m_closing && !m_last.empty() && Top() && std::chrono::steady_clock::now() > CheckDeadline()) {
                m_fault("a window stayed up after " + m_last);
                m_closing = true;
            }
            return;
        }
        m_busy = true;
        if (m_steps.front().ready()) {
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            m_last = step.what;
            step.act();
        } else if (std::chrono::steady_clock::now() > CheckDeadline()) {
            m_fault("gave up waiting for " + m_steps.front().what);
            m_steps.clear();
            m_closing = true;
        }
        m_busy = false;
    }
    // Closes the newest modal window, as Esc does.
    static void CloseTop()
    {
        wxDialog* top = Top();
        if (!top) return;
        if (IsMessageBox(top))
            top->EndModal(wxID_CANCEL);
        else
            top->Close();
    }
    std::function<void(const std::string&)> m_fault;
    std::deque<Step> m_steps;
    wxTimer m_timer;
    std::string m_last;  // the last step taken
    bool m_busy = false;
    bool m_closing = false;
};

}  // namespace window_checks
