// A main dialog with its application object and scripted services, for the
// tests of the dialog's data steps; everything it made is freed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/read_data.h"
#include "data/cfa_model.h"
#include "data/group_dataset.h"
#include "matrix/matriz.h"
#include "platform/scripted_services.h"

namespace kalder_testing {

class MainDialogTest : public ::testing::Test {
protected:
    MainDialogTest() : m_previousApp(SetCurrentApp(&m_app)), m_savedSteps(g_readDataSteps)
    {
        m_app.m_mainDialog = &m_dialog;
        m_dialog.SetStartValues();
    }
    ~MainDialogTest() override
    {
        g_readDataSteps = m_savedSteps;
        m_dialog.FreeDatasets(m_dialog.m_numGroups);
        FreeCfaModel(&m_dialog.m_cfaModel);
        m_dialog.m_computing = 0;
        SetCurrentApp(m_previousApp);
        FreeAllMatrices();
    }

    // A total data set whose complete rows are `data` (p = its columns).
    CGroupDataset* TotalWithData(Matriz* data)
    {
        m_dialog.AllocateDatasets(1);
        CGroupDataset* total = m_dialog.m_totalDataset;
        total->m_data = total->m_completeData = data;
        total->m_numRows = total->m_numCompleteRows = data->m_rows;
        total->m_missingIndicator = Matriz::Zeros(data->m_rows, data->m_cols);
        m_dialog.m_numVariables = data->m_cols;
        return total;
    }

    ScriptedServices m_services;
    CxKalderApp m_app;
    CxKalderDlg m_dialog;
    CxKalderApp* m_previousApp;
    ReadDataSteps m_savedSteps;
};

}  // namespace kalder_testing
