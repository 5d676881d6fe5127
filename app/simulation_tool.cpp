// The hidden simulation tool: builds the population model of a simulation
// study (four independent clusters of eight variables, two correlated
// factors) and writes its loadings and target to a file of fixed name.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "data/cfa_model.h"
#include "matrix/matriz.h"
#include "platform/output_file.h"
#include "platform/services.h"
#include "platform/text_files.h"
#include "report/textplot.h"

namespace {

constexpr const char* kSimulationFile = "SIMULACIO_m8_DWLS_LINEAR_FX.TXT";

}  // namespace

void CxKalderDlg::OnBnClickedSimulation()
{
    // The file goes to the current folder; when it cannot be created or
    // written the tool says so with the cause, and an earlier file stays.
    const std::string path = Service<FolderService>().CurrentFolder() + "/" + kSimulationFile;
    OutputFile output;
    if (!output.Open(path)) {
        ShowMessageBox("The simulation file could not be created:\n\n" + path + "\n\n" + output.ErrorText(),
                       MessageIcon::Hand);
        return;
    }
    std::FILE* file = output.Stream();
    AfxGetApp()->m_progressTicks = 0;
    OpenProgressDialog();
    m_targetRotationOblique = 1;
    SetStatusLines("Simulation Study", "", "Please be patient ... ");

    PushMatrixMark();
    constexpr int kVariables = 32, kFactors = 4, kClusterSize = 8;
    constexpr double kLoading = 0.8, kFactorCorrelation = 0.4;
    Matriz* loadings = Matriz::Filled(kVariables, kFactors, 0.0);
    Matriz* target = Matriz::Filled(kVariables, kFactors, 0.0);
    for (int i = 0; i < kVariables; ++i) {
        loadings->m_elements[i][i / kClusterSize] = kLoading;
        target->m_elements[i][i / kClusterSize] = kFreeParameter;
    }
    Matriz* phi = Matriz::Identity(kFactors);
    phi->m_elements[0][1] = phi->m_elements[1][0] = kFactorCorrelation;
    Matriz* r = loadings->MultiplyBy(phi)->MultiplyBy(loadings->Transpose());
    for (int i = 0; i < kVariables; ++i) r->m_elements[i][i] = 1.0;
    CCfaModel* model = nullptr;
    AllocCfaModel(&model, kVariables);
    BuildPopulationModel(target, r, model, m_targetRotationOblique);

    std::fprintf(file, "POPULATION MODEL\n\n");
    Print(loadings, &file);
    Print(target, &file);
    const bool written = output.Close();
    FreeCfaModel(&model);
    PopMatrixMark();

    CloseProgressDialog();
    if (written) {
        SetStatusLines("Simulation Study", "JOB DONE!", "");
    } else {
        SetStatusLines("Simulation Study", "", "");
        ShowMessageBox("The simulation file could not be written:\n\n" + path + "\n\n" + output.ErrorText(),
                       MessageIcon::Hand);
    }
}
