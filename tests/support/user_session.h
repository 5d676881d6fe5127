// A user's session with the program, headless: the application object and
// its main dialog opened as at start-up, with scripted services (a fixed
// clock, a folder of the session's own, an editor launcher that records the
// report it was asked to show). Read Data, Configure Analysis and Compute are
// the main dialog's own commands; the scripts only type into their dialogs
// what a user types. Shared by the whole-report tests and the benchmark of
// the default run.
#pragma once

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/module_chooser.h"
#include "app/read_data.h"
#include "app/read_data_dialog.h"
#include "config/analysis_frames.h"
#include "config/configuration_frame.h"
#include "config/efa_model_page.h"
#include "data/cfa_model.h"
#include "matrix/matriz.h"
#include "platform/scripted_services.h"

namespace kalder_testing {

// What a user types in the Read Data dialog (the single-group page).
struct DataToRead {
    std::string file;        // absolute path
    bool matrix = false;     // a variance/covariance matrix rather than participants' data
    int rows = 0;            // participants (the stated sample size of a matrix)
    int variables = 0;
    int bootstrapSamples = 0;  // 0: the number the dialog shows
};

// What a user does in Configure Analysis: the kind of analysis, the number
// of factors typed in the exploratory frame and any further work in the
// frame before OK (the confirmatory model, another matrix), which scripts
// the dialogs it opens through the dialog host.
struct AnalysisToConfigure {
    int module = IDC_MODULE_EFA;  // or IDC_MODULE_CFA
    int factors = 0;              // 0: left as the frame shows it
    std::function<void(ScriptedDialogHost&, CConfigurationFrame&)> configure;
};

// `Dialog` is the main dialog's class (a benchmark derives one that times
// the stage announcements).
template <class Dialog = CxKalderDlg>
class UserSession {
public:
    // `moment` is the clock's time for the whole session: the banner's date
    // and the generator's seed, which the main dialog takes from the clock
    // when it opens.
    UserSession(const std::string& tag, std::time_t moment)
        : m_previousApp(SetCurrentApp(&m_app)), m_savedSteps(g_readDataSteps)
    {
        m_folder = std::filesystem::temp_directory_path() / ("kalder-session-" + std::to_string(::getpid()) + "-" + tag);
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_services.m_folder.m_folder = m_folder.string();
        m_services.m_clock.m_now = moment;
        InstallReadDataDialogs();
        m_app.m_mainDialog = &m_dialog;
        m_app.ResetRotationSettings();
        m_dialog.OnInitDialog();
    }
    ~UserSession()
    {
        m_dialog.FreeDatasets(m_dialog.m_numGroups);
        FreeCfaModel(&m_dialog.m_cfaModel);
        m_dialog.m_computing = 0;
        g_readDataSteps = m_savedSteps;
        m_app.m_mainDialog = nullptr;
        SetCurrentApp(m_previousApp);
        FreeAllMatrices();
        std::filesystem::remove_all(m_folder);
    }
    UserSession(const UserSession&) = delete;
    UserSession& operator=(const UserSession&) = delete;

    // Read Data; true when the data were read.
    bool ReadData(const DataToRead& data)
    {
        m_services.m_dialogs.Expect(IDD_SAMPLE_SIZE_FRAME, [&data](CDialogEx& frame) {
            CDialogEx& page = static_cast<CDialegSampleSizeFrame&>(frame).m_singlePage;
            page.SetControlText(IDC_S_SAMPLE_SIZE, std::to_string(data.rows));
            page.SetControlText(IDC_S_NUM_VARIABLES, std::to_string(data.variables));
            if (data.matrix) {
                page.Click(IDC_S_COVARIANCE);
                page.SetControlText(IDC_S_COVARIANCE_FILE, data.file);
            } else {
                page.SetControlText(IDC_S_DATA_FILE, data.file);
            }
            if (data.bootstrapSamples > 0)
                page.SetControlText(IDC_S_BOOTSTRAP_SAMPLES, std::to_string(data.bootstrapSamples));
            page.Click(IDOK);
        });
        m_dialog.Click(IDC_READ_DATA);
        return m_dialog.m_dataRead == 1;
    }

    // Configure Analysis, accepted with OK; true when the analysis is
    // configured.
    bool Configure(const AnalysisToConfigure& analysis)
    {
        m_services.m_dialogs.Expect(IDD_MODULE_TO_RUN, [&analysis](CDialogEx& d) {
            d.Click(analysis.module);
            d.Click(IDOK);
        });
        m_services.m_dialogs.Expect(IDD_CONFIGURATION_FRAME, [this, &analysis](CDialogEx& d) {
            auto& frame = dynamic_cast<CConfigurationFrame&>(d);
            frame.SelectTab(IDC_FRAME_TABS, kModelTab);
            if (analysis.module == IDC_MODULE_EFA && analysis.factors > 0)
                frame.Page(kModelTab)->SetControlText(IDC_EFA_FACTORS, std::to_string(analysis.factors));
            if (analysis.configure) analysis.configure(m_services.m_dialogs, frame);
            frame.Click(IDOK);
        });
        m_dialog.Click(IDC_CONFIGURE_ANALYSIS);
        return m_dialog.m_analysisConfigured == 1;
    }

    // Compute; the path of the report that the editor was asked to show, or
    // the empty text.
    std::string Compute()
    {
        m_services.m_editor.m_opened.clear();
        m_dialog.Click(IDC_COMPUTE);
        return m_services.m_editor.m_opened.size() == 1 ? m_services.m_editor.m_opened.front() : std::string();
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ScriptedServices m_services;  // first in, last out
    CxKalderApp m_app;
    Dialog m_dialog;
    CxKalderApp* m_previousApp;
    ReadDataSteps m_savedSteps;
    std::filesystem::path m_folder;
};

}  // namespace kalder_testing
