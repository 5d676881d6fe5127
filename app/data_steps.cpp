// The main dialog's data steps: the resample builders and the selection of
// the variables of the data layer run on the dialog's options, and the
// regeneration of the resamples after the included groups changed.
#include <string>

#include "app/dialog_computing.h"
#include "app/kalder_dlg.h"
#include "app/read_data.h"
#include "data/group_dataset.h"
#include "data/resampling_sets.h"
#include "data/selected_variables.h"
#include "matrix/matriz.h"

namespace {

// Total data sets with fewer rows get no cross-validation subsamples.
constexpr int kCrossValidationMinimumRows = 200;

// Writes both status lines into the progress dialog and pushes them to the controls before the
// repaint, so the long step that follows shows its title. Without a dialog it does nothing.
void ShowProgressLines(CDialogComputing* progress, const std::string& first, const std::string& second)
{
    if (!progress) return;
    progress->m_statusLine1 = first;
    progress->m_statusLine2 = second;
    progress->UpdateData(FALSE);
    progress->RedrawWindow();
}

}  // namespace

// Thin members that forward to the free builders of the data layer, passing the dialog so they
// read its options and keep their samples on it. Each returns the builder's status, and the code
// below treats 1 as success.
int CxKalderDlg::BuildBootstrapSamples(CGroupDataset* dataset) { return ::BuildBootstrapSamples(*this, dataset); }
int CxKalderDlg::PoolBootstrapSamples() { return ::PoolBootstrapSamples(*this); }
int CxKalderDlg::BuildJackknifeSamples(CGroupDataset* dataset) { return ::BuildJackknifeSamples(*this, dataset); }
int CxKalderDlg::BuildCrossValidationSamples(CGroupDataset* dataset)
{
    return ::BuildCrossValidationSamples(*this, dataset);
}
int CxKalderDlg::PoolCrossValidationSamples() { return ::PoolCrossValidationSamples(*this); }

void CxKalderDlg::SelectVariables() { ::SelectVariables(*this); }
void CxKalderDlg::PrepareBootstrapMatrices() { ::PrepareBootstrapMatrices(*this); }
void CxKalderDlg::PrepareCrossValidationMatrices() { ::PrepareCrossValidationMatrices(*this); }

// Rebuilds the total data set from the groups whose flag in column 1 of the group codes is 1, then
// redoes the resamples on it. It always returns 1; a failure shows only as option flags switched
// off.
int CxKalderDlg::RegenerateResamples()
{
    // Two passes: the first counts the included groups to size the selection, the second writes
    // each one's row index. For example, flags 1,0,1 give a 2x1 selection holding 0 and 2.
    int included = 0;
    for (int i = 0; m_groupCodes && i < m_groupCodes->m_rows; ++i)
        if (static_cast<int>(m_groupCodes->m_elements[i][1]) == 1) ++included;
    m_groupSelection = Matriz::Zeros(included, 1);
    for (int i = 0, k = 0; m_groupCodes && i < m_groupCodes->m_rows; ++i)
        if (static_cast<int>(m_groupCodes->m_elements[i][1]) == 1) m_groupSelection->m_elements[k++][0] = i;

    SetStatusLines("", "", "");
    OpenProgressDialog();
    SetStatusLines("Cleaning used memory", "Please be patient ... ", "");

    // A freshly allocated total set is filled from the included groups and prepared for complete
    // cases. The first group's user target is copied onto it only when a target is in use.
    FreeDataset(m_totalDataset);
    m_totalDataset = AllocateDataset("TOTAL GROUP DATASET");
    RebuildTotalDataset();
    PrepareDatasetCompleteCases(m_totalDataset);
    if (m_hasTarget && m_groupDatasets && m_groupDatasets[0].m_userTargetMatrix)
        m_totalDataset->m_userTargetMatrix = m_groupDatasets[0].m_userTargetMatrix->Copy();

    if (m_bootstrap) {
        ShowProgressLines(m_progressDialog, "Computing bootstrap samples ...", m_totalDataset->m_name);
        bool pooled = PoolBootstrapSamples() == 1;
        // With CI method 2 the jackknife samples are needed as well, so a jackknife failure counts
        // the same as a pooling failure.
        if (pooled && m_bootstrapCiMethod == 2) pooled = BuildJackknifeSamples(m_totalDataset) == 1;
        // No included group to pool from: the bootstrap analyses have no
        // samples, as after a failed Read Data draw.
        if (!pooled) {
            m_robustRotationCapable = m_robustRotation = m_robustRotationCheck = 0;
            m_bcaJackknife = m_robustAnalyses = m_bootstrapCiMethod = 0;
        }
    }

    // Every cross-validation readiness flag is cleared, since its matrices came from the previous
    // total set. With fewer than 200 rows, for example 150, the option is switched off and no
    // subsamples are pooled.
    m_crossValidationDispersionReused = m_crossValidationCovariancesReady = m_crossValidationPearsonReady =
        m_crossValidationPolychoricReady = 0;
    m_crossValidationPossible = m_totalDataset->m_numRows >= kCrossValidationMinimumRows ? 1 : 0;
    if (m_crossValidationPossible) {
        ShowProgressLines(m_progressDialog, "Computing samples for crossvalidation studies...",
                          m_totalDataset->m_name);
        if (PoolCrossValidationSamples() != 1) m_crossValidationPossible = 0;
    }

    CloseProgressDialog();
    SetStatusLines("Ready!", "", "");
    return 1;
}

// Returns a copy of the installed Read Data steps in which each builder left empty is filled with
// the matching dialog member. Builders that are already installed are kept as they are.
ReadDataSteps WithResamplingBuilders(const ReadDataSteps& installed)
{
    ReadDataSteps steps = installed;
    if (!steps.buildBootstrapSamples)
        steps.buildBootstrapSamples = [](CxKalderDlg& d, CGroupDataset* set) { return d.BuildBootstrapSamples(set); };
    if (!steps.poolBootstrapSamples) steps.poolBootstrapSamples = [](CxKalderDlg& d) { return d.PoolBootstrapSamples(); };
    if (!steps.buildJackknifeSamples)
        steps.buildJackknifeSamples = [](CxKalderDlg& d, CGroupDataset* set) { return d.BuildJackknifeSamples(set); };
    if (!steps.buildCrossValidationSamples)
        steps.buildCrossValidationSamples = [](CxKalderDlg& d, CGroupDataset* set) {
            return d.BuildCrossValidationSamples(set);
        };
    if (!steps.poolCrossValidationSamples)
        steps.poolCrossValidationSamples = [](CxKalderDlg& d) { return d.PoolCrossValidationSamples(); };
    return steps;
}
