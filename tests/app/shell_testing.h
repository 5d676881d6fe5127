// The fixture of the shell's tests: scripted services, a fresh application
// object and a main dialog that is its main window.
#pragma once

#include <gtest/gtest.h>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "matrix/matriz.h"
#include "platform/scripted_services.h"

class ShellTest : public ::testing::Test {
protected:
    ShellTest() : m_previousApp(SetCurrentApp(&m_app))
    {
        m_app.m_mainDialog = &m_dialog;
        m_app.m_progressStep = 1;
    }
    ~ShellTest() override
    {
        m_dialog.m_computing = 0;
        SetCurrentApp(m_previousApp);
        FreeAllMatrices();
    }

    // The last message box shown.
    const MessageRequest& LastMessage() const { return m_services.m_messages.m_shown.back(); }

    ScriptedServices m_services;  // first in, last out
    CxKalderApp m_app;
    CxKalderDlg m_dialog;
    CxKalderApp* m_previousApp;
};
