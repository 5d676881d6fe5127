// The hidden simulation tool: builds the population model of a simulation
// study (four independent clusters of eight variables, two correlated
// factors) and writes its loadings and target to a file of fixed name.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/cfa_model.h"
#include "app/kalder_app.h"
#include "app/kalder_dlg.h"
#include "matrix/matriz.h"
#include "platform/services.h"
#include "platform/text_files.h"

namespace {

constexpr const char* kSimulationFile = "SIMULACIO_m8_DWLS_LINEAR_FX.TXT";

// Replaces a record slot by a new matrix; the old one stays with the arena.
void Reshape(Matriz** slot, Matriz* value) { *slot = value; }

}  // namespace

void Matriz::BuildPopulationModel(const Matriz* r, CCfaModel* model, int oblique) const
{
    const int p = m_rows;
    const int m = m_cols;
    Reshape(&model->m_analysedPattern, Filled(p, m, 0.0));
    for (Matriz*& w : model->m_varianceWork) Reshape(&w, Filled(p, p, 0.0));
    for (Matriz*& w : model->m_loadingWork) Reshape(&w, Filled(p, m, 0.0));
    for (Matriz*& w : model->m_factorWork) Reshape(&w, Identity(m));
    for (int k = 0; k < 3; ++k) Reshape(&model->m_populationWork[k], Filled(p, p, 0.0));
    Reshape(&model->m_populationWork[3], r->Copy());
    Reshape(&model->m_targetValues, Copy());
    int specified = 0;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j)
            if (std::fabs(m_elements[i][j]) < kFreeParameter) ++specified;
    if (oblique == 1) specified -= m * (m - 1) / 2;
    model->m_fixedCells = specified;
}

void CxKalderDlg::OnBnClickedSimulation()
{
    // The file goes to the current folder; when it cannot be created the
    // tool says so and changes nothing.
    const std::string path = Service<FolderService>().CurrentFolder() + "/" + kSimulationFile;
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        ShowMessageBox("The simulation file could not be created:\n\n" + path, MessageIcon::Hand);
        return;
    }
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
    target->BuildPopulationModel(r, model, m_targetRotationOblique);

    std::fprintf(file, "POPULATION MODEL\n\n");
    loadings->Print(&file);
    target->Print(&file);
    const bool written = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    FreeCfaModel(&model);
    PopMatrixMark();

    CloseProgressDialog();
    if (written && closed) {
        SetStatusLines("Simulation Study", "JOB DONE!", "");
    } else {
        SetStatusLines("Simulation Study", "", "");
        ShowMessageBox("The simulation file could not be written:\n\n" + path, MessageIcon::Hand);
    }
}
