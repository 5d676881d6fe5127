// The Read Data command and the data sets. Until the readers are built the
// command reads nothing, so the commands that need data keep refusing.
#include "app/kalder_dlg.h"

void CxKalderDlg::OnBnClickedReadData()
{
    // The Read Data dialogs, the readers and the data sets plug in here; a
    // successful read sets m_dataRead = 1 and m_analysisConfigured = 0.
}

int CxKalderDlg::SampleSizeToRemember() const
{
    // No group data sets exist before the data sets are built.
    return m_numGroups == 1 ? m_sampleSize : 0;
}

void CxKalderDlg::FreeDatasets(int) {}
