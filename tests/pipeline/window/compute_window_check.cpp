// Runs Compute through the real windows (under Xvfb) as a user would after
// reading a small data file: the progress window opens and closes, the report
// is written in the current folder and handed to the desktop's editor. The
// editor is a stand-in xdg-open, first on PATH, that records its arguments.
// The exit code tells whether everything ended as the run frame says.
#include <sys/stat.h>
#include <unistd.h>

#include <wx/timer.h>
#include <wx/wx.h>
#include <wx/generic/msgdlgg.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/read_data.h"
#include "config/configuration_frame.h"
#include "platform/wx/wx_application.h"

namespace fs = std::filesystem;

namespace {

int Check(bool ok, const std::string& what)
{
    if (!ok) std::fprintf(stderr, "compute window check failed: %s\n", what.c_str());
    return ok ? 0 : 1;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Presses OK in the configuration frame as soon as it is on the screen, as
// a user accepting the options as they stand, and OK in the warning that no
// number of factors was given.
class FrameAccepter : public wxEvtHandler {
public:
    FrameAccepter() : m_timer(this)
    {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // The newest modal window: a warning shown over the frame first.
            for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
                auto* frame = dynamic_cast<wxDialog*>(*it);
                if (!frame || !frame->IsShown() || !frame->IsModal()) continue;
                if (auto* warning = dynamic_cast<wxGenericMessageDialog*>(frame)) {
                    warning->EndModal(wxID_OK);
                    return;
                }
                if (!wxWindow::FindWindowById(IDC_FRAME_TABS, frame)) continue;
                wxWindow* ok = wxWindow::FindWindowById(IDOK, frame);
                if (!ok) continue;
                // After this handler: OK may open a modal warning, and the
                // timer fires again only once its handler has returned.
                CallAfter([ok] {
                    wxCommandEvent press(wxEVT_BUTTON, IDOK);
                    press.SetEventObject(ok);
                    ok->GetEventHandler()->ProcessEvent(press);
                });
                return;
            }
        });
        m_timer.Start(200);
    }

private:
    wxTimer m_timer;
};

int RunCompute()
{
    const fs::path folder = fs::temp_directory_path() / ("kalder-compute-window-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "bin");
    const fs::path editorLog = folder / "editor.log";
    {
        std::ofstream editor(folder / "bin" / "xdg-open");
        editor << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << editorLog.string() << "'\n";
    }
    ::chmod((folder / "bin" / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", ((folder / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    fs::current_path(folder);
    {
        std::ofstream data(folder / "items.dat");
        // Two clusters of three items each.
        const char* rows[] = {"1 2 1 4 5 4", "2 3 2 1 2 1", "3 3 4 3 3 2", "4 4 5 2 1 2", "2 2 2 5 4 5",
                              "5 4 4 3 2 3", "3 4 3 4 4 5", "1 1 2 2 3 2", "4 5 5 5 5 4", "2 3 2 1 1 2",
                              "5 5 4 2 3 3", "1 2 2 4 5 5"};
        for (const char* row : rows) data << row << "\n";
    }

    CxKalderApp* app = AfxGetApp();
    CxKalderDlg dialog;
    app->m_mainDialog = &dialog;
    dialog.SetStartValues();

    // Read Data with the answers a user gives in its dialog.
    ReadDataTransfer transfer;
    dialog.FillReadDataTransfer(transfer);
    transfer.m_dataFile = (folder / "items.dat").string();
    transfer.m_sampleSizeText = "12";
    transfer.m_numVariablesText = "6";
    transfer.m_numGroupsText = "1";
    transfer.m_missingCodeText = "999";
    dialog.ApplyReadDataTransfer(transfer);
    dialog.LoadData(0);
    int failures = Check(dialog.m_dataRead == 1, "data read");

    {
        FrameAccepter accepter;
        dialog.ConfigureEfa();
    }
    failures += Check(dialog.m_analysisConfigured == 1, "analysis configured");
    // The number of factors is the one entry a user must make.
    dialog.m_numFactors = 2;
    dialog.OnBnClickedCompute();
    const fs::path report = folder / "output_EFA.txt";
    const std::string text = ReadAll(report);
    failures += Check(text.find("MODULE FOR EXPLORATORY FACTOR ANALYSIS (EFA)") != std::string::npos, "banner");
    failures += Check(text.find("KALDER completed\n\nComputing time     : ") != std::string::npos, "closing lines");
    // The data stages (details, descriptives, the dispersion matrix and its
    // adequacy), the fit and the loading sections of the solution, in this
    // order, before the references.
    size_t at = 0;
    for (const char* part : {"DETAILS OF EXPLORATORY FACTOR ANALYSIS", "UNIVARIATE DESCRIPTIVES",
                             "VARIANCE / COVARIANCE MATRIX", "ADEQUACY OF THE ", "GOODNESS OF FIT STATISTICS",
                             "UNROTATED LOADING MATRIX", "\nROTATED LOADING MATRIX", "INDICES OF FACTOR SIMPLICITY",
                             "References"}) {
        const size_t found = text.find(part, at);
        failures += Check(found != std::string::npos, std::string("report section in order: ") + part);
        if (found != std::string::npos) at = found;
    }
    failures += Check(dialog.m_statusLine1 == "EFA Computed" && dialog.m_statusLine2 == "Job done!", "status lines");
    failures += Check(dialog.m_progressDialog == nullptr && dialog.m_computing == 0, "progress window closed");
    // The launcher does not wait for the editor: give it a moment to record.
    for (int i = 0; i < 50 && ReadAll(editorLog).empty(); ++i) ::usleep(100000);
    failures += Check(ReadAll(editorLog) == report.string() + "\n", "editor opened on " + report.string());
    std::fputs(text.c_str(), stdout);

    app->m_mainDialog = nullptr;
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return RunWindowedApplication(argc, argv, RunCompute); }
