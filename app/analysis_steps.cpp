// The configure steps as far as the shell needs them: the configuration
// frames replace the marked places when they are built. The drivers of
// Compute live in the analysis pipeline.
#include "app/dialog_computing.h"
#include "app/kalder_dlg.h"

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
