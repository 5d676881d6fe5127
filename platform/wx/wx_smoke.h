// The hook of the window smoke test: with KALDER_SMOKE_CLOSE_MS set in the
// environment, the program's first modal window closes itself (as with Esc)
// after that many milliseconds, first saving a picture of the screen to
// KALDER_SMOKE_SCREENSHOT when that is set. Without the variables nothing
// happens; the program has no command-line options.
#pragma once

#include <wx/wx.h>

#include <functional>

void ArmSmokeTest(wxWindow& window, std::function<void()> close);
