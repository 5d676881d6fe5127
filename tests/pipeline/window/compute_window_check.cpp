// A first analysis through the real windows (under Xvfb), as a user makes
// it: Read Data of the ordinal example (typed into the Read Data window),
// Configure Analysis with the number of factors typed into the frame and
// everything else as it stands, Compute. The progress window opens and
// closes, the report is written in the current folder and handed to the
// desktop's editor. The editor is a stand-in xdg-open, first on PATH, that
// records its arguments. The exit code tells whether everything ended as the
// run frame says.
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
#include "app/module_chooser.h"
#include "app/read_data.h"
#include "app/read_data_dialog.h"
#include "app/solomon_dialog.h"
#include "config/configuration_frame.h"
#include "config/efa_model_page.h"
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

// The newest modal window that holds a control `id`, or null.
wxDialog* ModalWindowWith(int id)
{
    for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
        auto* window = dynamic_cast<wxDialog*>(*it);
        if (window && window->IsShown() && window->IsModal() && wxWindow::FindWindowById(id, window)) return window;
    }
    return nullptr;
}

// Types `text` into the edit box `id` of `window`, as a user's keys would.
bool Type(wxWindow* window, int id, const std::string& text)
{
    auto* edit = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowById(id, window));
    if (!edit) return false;
    edit->SetValue(wxString::FromUTF8(text));
    return true;
}

// Presses the button `id` that lies on the same page as the control `near`.
void PressNear(wxWindow* near, int id)
{
    wxWindow* button = wxWindow::FindWindowById(id, near->GetParent());
    if (!button) return;
    wxCommandEvent press(wxEVT_BUTTON, id);
    press.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(press);
}

// Fills the Read Data window's page of one group as soon as it is on the
// screen (sample size, number of variables, the data file) and presses its
// OK; then OK in the window that shows the two Solomon halves of the sample.
class DataTyper : public wxEvtHandler {
public:
    DataTyper(std::string file, int rows, int variables)
        : m_file(std::move(file)), m_rows(rows), m_variables(variables), m_timer(this)
    {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (wxDialog* halves = ModalWindowWith(IDC_SOLOMON_S_INDEX)) {
                m_solomonShown = true;
                wxWindow* index = wxWindow::FindWindowById(IDC_SOLOMON_S_INDEX, halves);
                CallAfter([index] { PressNear(index, IDOK); });
                return;
            }
            wxDialog* window = ModalWindowWith(IDC_S_DATA_FILE);
            if (!window || m_done) return;
            m_done = Type(window, IDC_S_SAMPLE_SIZE, std::to_string(m_rows)) &&
                     Type(window, IDC_S_NUM_VARIABLES, std::to_string(m_variables)) &&
                     Type(window, IDC_S_DATA_FILE, m_file);
            if (!m_done) return;
            wxWindow* page = wxWindow::FindWindowById(IDC_S_DATA_FILE, window);
            CallAfter([page] { PressNear(page, IDOK); });
        });
        m_timer.Start(200);
    }

    bool m_solomonShown = false;

private:
    std::string m_file;
    int m_rows;
    int m_variables;
    bool m_done = false;
    wxTimer m_timer;
};

// OK in the choice of the analysis (exploratory, as it stands); then types
// the number of factors into the configuration frame as soon as it is on the
// screen and presses its OK, as a user accepting every other option as it
// stands; OK in a warning shown over the frame.
class FrameAccepter : public wxEvtHandler {
public:
    explicit FrameAccepter(int factors) : m_timer(this)
    {
        Bind(wxEVT_TIMER, [this, factors](wxTimerEvent&) {
            if (wxDialog* chooser = ModalWindowWith(IDC_MODULE_EFA)) {
                wxWindow* efa = wxWindow::FindWindowById(IDC_MODULE_EFA, chooser);
                CallAfter([efa] { PressNear(efa, IDOK); });
                return;
            }
            // The newest modal window: a warning shown over the frame first.
            for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it) {
                auto* frame = dynamic_cast<wxDialog*>(*it);
                if (!frame || !frame->IsShown() || !frame->IsModal()) continue;
                if (auto* warning = dynamic_cast<wxGenericMessageDialog*>(frame)) {
                    warning->EndModal(wxID_OK);
                    return;
                }
                if (!wxWindow::FindWindowById(IDC_FRAME_TABS, frame)) continue;
                Type(frame, IDC_EFA_FACTORS, std::to_string(factors));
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
    const std::string data = std::string(KALDER_EXAMPLES) + "/ordinal_items.dat";

    InstallReadDataDialogs();
    CxKalderApp* app = AfxGetApp();
    CxKalderDlg dialog;
    app->m_mainDialog = &dialog;
    // As the main window opens: every option at its start value, the
    // DURAMIX record, the generator seeded.
    dialog.OnInitDialog();

    int failures = 0;
    {
        DataTyper typer(data, 500, 8);
        dialog.OnBnClickedReadData();
        failures += Check(typer.m_solomonShown, "the Solomon halves shown");
    }
    failures += Check(dialog.m_dataRead == 1 && dialog.m_statusLine1 == "Ready!", "data read");
    {
        FrameAccepter accepter(2);
        dialog.OnBnClickedConfigureAnalysis();
    }
    failures += Check(dialog.m_analysisConfigured == 1, "analysis configured");
    failures += Check(dialog.m_numFactors == 2, "number of factors typed");
    dialog.OnBnClickedCompute();
    const fs::path report = folder / "output_EFA.txt";
    const std::string text = ReadAll(report);
    failures += Check(text.find("MODULE FOR EXPLORATORY FACTOR ANALYSIS (EFA)") != std::string::npos, "banner");
    failures += Check(text.find("KALDER completed\n\nComputing time     : ") != std::string::npos, "closing lines");
    failures += Check(text.find("Participants' scores data file                       : " + data + "\n") !=
                          std::string::npos,
                      "the data file named");
    failures += Check(text.find("Number of participants                               : 500\n") != std::string::npos,
                      "the sample size");
    failures += Check(text.find("Number of factors                                    : 2\n") != std::string::npos,
                      "the number of factors");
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
