// The configure steps and the drivers of Compute as far as the shell needs
// them: the configuration frames and the analysis stages replace the marked
// places when they are built.
#include <cstdio>

#include "app/dialog_computing.h"
#include "app/kalder_dlg.h"
#include "platform/text_files.h"

// No configuration frame exists yet: the current options are accepted as
// they stand.
int CxKalderDlg::RunEfaConfigurationFrame() { return IDOK; }
int CxKalderDlg::RunCfaConfigurationFrame() { return IDOK; }

void CxKalderDlg::ConfigureEfa()
{
    SetStatusLines("", "", "");
    if (RunEfaConfigurationFrame() != IDOK) return;
    m_analysisConfigured = 1;
    m_module = 1;
    m_restrictedCfa = 0;
    SetStatusLines("Exploratory Factor", "Analysis ready!", "");
}

void CxKalderDlg::ConfigureCfa()
{
    if (m_dataRead == 0) {
        ShowMessageBox(kNeedDataToConfigure, MessageIcon::Hand);
        return;
    }
    SetStatusLines("", "", "");
    if (RunCfaConfigurationFrame() != IDOK) return;
    m_extractionMethod = 9;  // the confirmatory analysis always uses MORGANA
    m_analysisConfigured = 1;
    m_module = 2;
    m_restrictedCfa = 1;
    SetStatusLines("Confirmatory Factor", "Analysis ready!", "");
}

void CxKalderDlg::ComputeEfa() { WriteReportAndShow(m_efaOutputFile, "Exploratory"); }

void CxKalderDlg::ComputeCfa() { WriteReportAndShow(m_cfaOutputFile, "Confirmatory"); }

void CxKalderDlg::WriteReportAndShow(const std::string& path, const char* analysis)
{
    OpenProgressDialog();
    FILE* report = std::fopen(path.c_str(), "w");
    if (!report) {
        CloseProgressDialog();
        ShowMessageBox("The report file could not be written:\n\n" + path);
        return;
    }
    std::fprintf(report, "KALDER\n\n%s factor analysis: the analysis stages are not available yet.\n", analysis);
    const bool written = std::fclose(report) == 0;
    CloseProgressDialog();
    if (!written) {
        ShowMessageBox("The report file could not be written:\n\n" + path);
        return;
    }
    OpenReportInEditor(path);
}
