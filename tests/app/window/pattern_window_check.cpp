// The confirmatory pattern editor through the real windows (under Xvfb):
// the user adds a second factor to a model of six variables and types a
// two-factor pattern into the grid (V1-V3 on F1, V4-V6 on F2, the rest
// zero), presses OK, and the main dialog's model holds that pattern.
// Pictures of the steps go into the folder given as the argument.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/grid.h>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "app/module_chooser.h"
#include "config/analysis_frames.h"
#include "config/cfa_pattern_page.h"
#include "data/cfa_model.h"
#include "matrix/matriz.h"
#include "platform/wx/wx_application.h"
#include "tests/app/window/window_steps.h"

namespace {

std::string g_pictures;

using namespace window_steps;

constexpr const char* kFrameCaption = "CFA: Factor analysis configuration";
constexpr int kVariables = 6;

// A control of the pattern page (the data-groups page uses some of its ids).
wxWindow* PatternWidget(int id)
{
    auto* tabs = dynamic_cast<wxNotebook*>(Widget(IDC_FRAME_TABS));
    if (!tabs || tabs->GetPageCount() <= static_cast<size_t>(kModelTab)) return nullptr;
    return wxWindow::FindWindowById(id, tabs->GetPage(static_cast<size_t>(kModelTab)));
}

// The user types text into a cell of the grid and leaves it.
void TypeIntoCell(int row, int column, const char* text)
{
    auto* grid = static_cast<wxGrid*>(PatternWidget(IDC_PAT_PATTERN));
    grid->SetCellValue(row, column, text);
    wxGridEvent event(grid->GetId(), wxEVT_GRID_CELL_CHANGED, grid, row, column);
    grid->GetEventHandler()->ProcessEvent(event);
}

// The free (9), zero (0) pattern typed below, by variable and factor.
double Expected(int variable, int factor) { return (variable < 3) == (factor == 0) ? kFreeParameter : 0.0; }

int EditThePatternThroughTheWindows()
{
    CxKalderApp* app = AfxGetApp();
    CxKalderDlg dialog;
    app->m_mainDialog = &dialog;
    app->ResetRotationSettings();
    auto mainReady = [] { return Titled("Kalder"); };
    auto gridRows = [] {
        auto* grid = dynamic_cast<wxGrid*>(PatternWidget(IDC_PAT_PATTERN));
        return grid ? grid->GetNumberRows() : -1;
    };
    auto gridColumns = [] {
        auto* grid = dynamic_cast<wxGrid*>(PatternWidget(IDC_PAT_PATTERN));
        return grid ? grid->GetNumberCols() : -1;
    };

    StepRunner runner(std::vector<Step>{
        {"main dialog", mainReady, nullptr,
         [&] {
             dialog.m_dataRead = 1;
             dialog.m_numVariables = kVariables;
             dialog.m_numGroups = 1;
             dialog.m_variableSelection = Matriz::Zeros(kVariables, 2);
             for (int i = 0; i < kVariables; ++i) {
                 dialog.m_variableSelection->m_elements[i][0] = i;
                 dialog.m_variableSelection->m_elements[i][1] = 1;
             }
             AllocCfaModel(&dialog.m_cfaModel, kVariables);
             Press(IDC_CONFIGURE_ANALYSIS);
         }},
        {"module chooser", [] { return Titled("Dialog"); }, nullptr,
         [] {
             ChooseRadio(IDC_MODULE_CFA);
             Press(IDOK);
         }},
        {"pattern of one factor",
         [&] { return Titled(kFrameCaption) && gridRows() == kVariables && gridColumns() == 1; },
         "01-one-factor.png", [] { Press(IDC_PAT_ADD_FACTOR); }},
        {"second factor", [&] { return gridColumns() == 2; }, nullptr,
         [] {
             for (int row = 0; row < kVariables; ++row) {
                 TypeIntoCell(row, 0, row < 3 ? "FREE" : "0");
                 TypeIntoCell(row, 1, row < 3 ? "0" : "free");
             }
         }},
        {"pattern typed",
         [] {
             auto* grid = dynamic_cast<wxGrid*>(PatternWidget(IDC_PAT_PATTERN));
             return grid && grid->GetCellValue(5, 1) == "FREE" && grid->GetCellValue(5, 0) == "0";
         },
         "02-two-factors.png", [] { Press(IDOK); }},
        {"main dialog to close", [&] { return mainReady() && dialog.m_analysisConfigured == 1; }, nullptr,
         [] { TopDialog()->Close(); }},
    }, g_pictures);
    dialog.DoModal();
    app->m_mainDialog = nullptr;

    bool readBack = dialog.m_numFactors == 2 && dialog.m_cfaModel && dialog.m_cfaModel->m_modelFactors == 2 &&
                    dialog.m_analysisConfigured == 1;
    for (int i = 0; readBack && i < kVariables; ++i)
        for (int k = 0; k < 2; ++k)
            readBack = readBack && dialog.m_cfaModel->m_loadingPattern->m_elements[i][k] == Expected(i, k);
    // 15 moments less 6 free loadings and the free F1-F2 correlation.
    readBack = readBack && dialog.m_cfaModel->m_degreesOfFreedom == 8;
    if (runner.Done() != runner.Count() || !readBack) {
        std::fprintf(stderr, "pattern window check: stopped before \"%s\" (factors %d)\n", runner.Waiting(),
                     dialog.m_numFactors);
        return 1;
    }
    FreeCfaModel(&dialog.m_cfaModel);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return window_steps::RunWindowCheck(argc, argv, g_pictures, {}, EditThePatternThroughTheWindows);
}
