// Runs a computation's progress through the real windows (under Xvfb): the
// splash comes and goes, the progress dialog opens, takes a few million
// ticks, status lines and matrices, and closes. The exit code tells whether
// the control table ended as the progress rules say.
#include <cstdio>

#include "app/about_dialog.h"
#include "app/dialog_computing.h"
#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "matrix/matriz.h"
#include "platform/wx/wx_application.h"

namespace {

// Enough ticks to run the bar full once (1001 steps of 501 ticks) and more.
constexpr int kTicks = 501 * 1200;

int Check(bool ok, const char* what)
{
    if (!ok) std::fprintf(stderr, "progress window check failed: %s\n", what);
    return ok ? 0 : 1;
}

int RunProgress()
{
    CxKalderApp* app = AfxGetApp();
    app->m_splash = new CDialegLoading;
    app->m_splash->Create(nullptr);
    app->m_splash->RedrawWindow();
    app->m_splash->DestroyWindow();
    delete app->m_splash;
    app->m_splash = nullptr;

    CxKalderDlg dialog;
    app->m_mainDialog = &dialog;
    dialog.SetStartValues();
    dialog.OpenProgressDialog();
    for (int k = 0; k < kTicks; ++k) {
        app->StepProgress();
        if (k % 10000 == 0) app->ShowProgressBootstrapDispersion(k / (kTicks / 100));
    }
    app->ShowProgressDetail("Estimated time to finish this analysis: 12 seconds\n");
    {
        MatrixScope scope;
        for (int k = 0; k < 10000; ++k) Matriz::Filled(3, 3, 0.0);
    }
    int failures = 0;
    CDialogComputing& progress = *dialog.m_progressDialog;
    failures += Check(progress.m_colourToggle == 0, "the colours swapped after a full bar");
    failures += Check(progress.Control(IDC_COMPUTING_LINE2).text ==
                          "Estimated time to finish this analysis: 12 seconds\n",
                      "second status line");
    failures += Check(app->m_progressTicks >= static_cast<uint64_t>(kTicks) + 10000, "ticks counted");
    dialog.CloseProgressDialog();
    const uint64_t ticksAtClose = app->m_progressTicks;
    Matriz::Filled(3, 3, 0.0);
    failures += Check(app->m_progressTicks == ticksAtClose, "matrices made after the computation move nothing");
    app->m_mainDialog = nullptr;
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return RunWindowedApplication(argc, argv, RunProgress); }
