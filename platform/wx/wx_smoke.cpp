/*
 * Arms, at most once per process, a one-shot timer on the first window passed in. The timer is
 * armed only when the environment names a delay. When it fires, the handler may save a PNG of the
 * whole screen and then calls the supplied close action.
 */
#include "platform/wx/wx_smoke.h"

#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/timer.h>

#include <cstdlib>
#include <memory>

namespace {

void SaveScreenshot(const char* path)
{
    // The screen is copied through a memory DC. That DC's scope ends before SaveFile, so the
    // bitmap is no longer selected when it is written.
    wxScreenDC screen;
    const wxSize size = screen.GetSize();
    wxBitmap bitmap(size);
    {
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
    }
    // A failed save is only reported on stderr, and close still runs afterwards.
    if (!bitmap.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
        std::fprintf(stderr, "smoke test: could not save %s\n", path);
}

}  // namespace

void ArmSmokeTest(wxWindow& window, std::function<void()> close)
{
    // The static flag makes later windows, including ones shown after the first closes, never arm
    // a second timer.
    static bool armed = false;
    const char* delay = std::getenv("KALDER_SMOKE_CLOSE_MS");
    if (armed || !delay) return;
    armed = true;
    // atoi returns 0 for text that is not a number, and the clamp turns 0 or a negative value into
    // 1 millisecond.
    const int milliseconds = std::max(1, std::atoi(delay));
    static std::unique_ptr<wxTimer> timer;
    // The timer is static so it outlives this call. The window is its event owner, which is why
    // the handler is bound on the window, filtered by the timer's id.
    timer = std::make_unique<wxTimer>(&window);
    window.Bind(
        wxEVT_TIMER,
        [close](wxTimerEvent&) {
            // The screenshot variable is read when the timer fires, not when it is armed.
            if (const char* path = std::getenv("KALDER_SMOKE_SCREENSHOT")) SaveScreenshot(path);
            close();
        },
        timer->GetId());
    timer->StartOnce(milliseconds);
}
