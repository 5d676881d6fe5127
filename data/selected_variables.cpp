// The steps of every analysis run that restrict the total data set and its
// resamples to the variables the user included.
#include "data/selected_variables.h"

#include <algorithm>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "data/resampling_sets.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"

std::vector<int> IncludedVariables(const Matriz* selection)
{
    std::vector<int> included;
    for (int i = 0; selection && i < selection->m_rows; ++i)
        if (static_cast<int>(selection->m_elements[i][1]) == 1) included.push_back(i);
    return included;
}

int VariableNumber(const Matriz* selectedVariables, int i)
{
    if (selectedVariables && i < selectedVariables->m_rows) return static_cast<int>(selectedVariables->m_elements[i][0]);
    return i + 1;
}

namespace {

// The listed columns of every row of m.
Matriz* Columns(const Matriz* m, const std::vector<int>& cols)
{
    Matriz* r = Matriz::Zeros(m->m_rows, static_cast<int>(cols.size()));
    for (int i = 0; i < m->m_rows; ++i)
        for (size_t j = 0; j < cols.size(); ++j) r->m_elements[i][j] = m->m_elements[i][cols[j]];
    return r;
}

// The listed rows, every column.
Matriz* Rows(const Matriz* m, const std::vector<int>& rows)
{
    Matriz* r = Matriz::Zeros(static_cast<int>(rows.size()), m->m_cols);
    for (size_t i = 0; i < rows.size(); ++i)
        std::copy(m->m_elements[rows[i]], m->m_elements[rows[i]] + m->m_cols, r->m_elements[i]);
    return r;
}

// The listed rows and columns of a square matrix.
Matriz* Submatrix(const Matriz* m, const std::vector<int>& vars)
{
    const int n = static_cast<int>(vars.size());
    Matriz* r = Matriz::Zeros(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) r->m_elements[i][j] = m->m_elements[vars[i]][vars[j]];
    return r;
}

// Whether the selection is variables 0 .. p - 1 in order.
bool SelectsEveryVariable(const std::vector<int>& vars, int p)
{
    if (static_cast<int>(vars.size()) != p) return false;
    for (int i = 0; i < p; ++i)
        if (vars[i] != i) return false;
    return true;
}

// Every record of a bootstrap or extended set reads the set's source on the
// selected variables; the restriction is made once per set. `restricted` is
// used when it already is that restriction (the total data set's analysed
// data for a set drawn from its complete data).
void RestrictSourcedSet(CResample* set, const std::vector<int>& vars, const Matriz* completeData,
                        const Matriz* analysedData)
{
    if (!set || !set[0].m_source) return;
    const Matriz* source = set[0].m_source;
    const Matriz* restricted = source == completeData ? analysedData : Columns(source, vars);
    for (int i = 0; i < set[0].m_count; ++i) {
        set[i].m_analysedSource = restricted;
        ProgressSteps();
    }
}

void PrepareResampleMatrices(CResample* set, const std::vector<int>& vars, int dispersionMatrix,
                             bool standardDeviations, int categories)
{
    if (!set) return;
    const int n = static_cast<int>(vars.size());
    RunReplicates("resample matrices of the selected variables", set[0].m_count, [&](int i) {
        CResample& r = set[i];
        Matriz* full = dispersionMatrix == 1   ? r.m_covariance
                             : dispersionMatrix == 2 ? r.m_pearson
                             : dispersionMatrix == 3 ? r.m_polychoric
                                                     : nullptr;
        // Candidates that no stage has filled are zeros on the selected
        // variables, as made candidates would be. With every variable
        // selected the candidate itself is the analysed matrix (the stages
        // only read it): a copy would be one more p x p matrix for each of
        // the B + N resamples.
        if (!full)
            r.m_dispersion = Matriz::Zeros(n, n);
        else if (SelectsEveryVariable(vars, full->m_rows))
            r.m_dispersion = full;
        else
            r.m_dispersion = Submatrix(full, vars);
        if (dispersionMatrix == 3)
            r.m_analysedThresholds = r.m_thresholds ? Rows(r.m_thresholds, vars)
                                                     : Matriz::Zeros(n, std::max(categories - 1, 0));
        if (standardDeviations) {
            r.m_analysedStdDevs = Matriz::Zeros(1, n);
            if (r.m_stdDevs)
                for (int j = 0; j < n; ++j)
                    r.m_analysedStdDevs->m_elements[0][j] = r.m_stdDevs->m_elements[0][vars[j]];
        }
    });
}

}  // namespace

void SelectVariables(KalderOptions& options)
{
    const std::vector<int> vars = IncludedVariables(options.m_variableSelection);
    const int n = static_cast<int>(vars.size());
    CGroupDataset* total = options.m_totalDataset;

    options.m_selectedVariables = Matriz::Zeros(n, 1);
    for (int i = 0; i < n; ++i) options.m_selectedVariables->m_elements[i][0] = vars[i] + 1;

    if (options.m_dispersionMatrix == 4) {
        total->m_dispersion = Submatrix(total->m_userMatrix, vars);
    } else {
        total->m_analysedData = Columns(total->m_completeData, vars);
        if (options.m_bootstrap) {
            RestrictSourcedSet(total->m_bootstrapSet, vars, total->m_completeData, total->m_analysedData);
            if (options.m_bcaJackknife && options.m_bootstrapCiMethod == 2)
                RestrictSourcedSet(total->m_jackknifeSet, vars, total->m_completeData, total->m_analysedData);
        }
        if (options.m_crossValidationPossible && options.m_diana && total->m_crossValidationSet) {
            CResample* set = total->m_crossValidationSet;
            for (int i = 0; i < set[0].m_count; ++i) {
                set[i].m_analysedData = Columns(set[i].m_data, vars);
                ProgressSteps();
            }
        }
        if (options.m_handleMissingValues == 1) {
            total->m_analysedRawData = Columns(total->m_data, vars);
            total->m_analysedMissingIndicator = Columns(total->m_missingIndicator, vars);
        }

        if (options.m_dispersionMatrix == 3) {
            const Matriz* x = total->m_analysedData;
            const int hi = static_cast<int>(x->Max());
            const int lo = static_cast<int>(x->Min());
            options.m_observedMaximum = options.m_highestScore = hi;
            options.m_observedMinimum = options.m_lowestScore = lo;
            options.m_numCategories = hi - lo + 1;
            options.m_variableMaxima = Matriz::Zeros(n, 1);
            options.m_variableMinima = Matriz::Zeros(n, 1);
            MatrixScope scope;
            const Matriz* maxima = x->ColumnMaxima();
            const Matriz* minima = x->ColumnMinima();
            // m_lowestScore is the smallest value of all, so every minimum
            // becomes the lowest score of the whole data.
            for (int i = 0; i < n; ++i) {
                options.m_variableMaxima->m_elements[i][0] =
                    std::min<double>(maxima->m_elements[0][i], options.m_highestScore);
                options.m_variableMinima->m_elements[i][0] =
                    std::min<double>(minima->m_elements[0][i], options.m_lowestScore);
            }
        }
    }

    if (options.m_hasTarget == 1 && total->m_userTargetMatrix) total->m_target = Rows(total->m_userTargetMatrix, vars);
    total->m_residualMatrix = Matriz::Zeros(n, n);
    options.m_factorLimit = options.m_paLedermannLimit == 1 ? LedermannBound(n) : n - 1;
}

void PrepareBootstrapMatrices(KalderOptions& options)
{
    const std::vector<int> vars = IncludedVariables(options.m_variableSelection);
    const bool stdDevs = options.m_requestedDispersionMatrix == 1;
    PrepareResampleMatrices(options.m_totalDataset->m_bootstrapSet, vars, options.m_dispersionMatrix, stdDevs,
                            options.m_numCategories);
    if (options.m_bcaJackknife && options.m_bootstrapCiMethod == 2)
        PrepareResampleMatrices(options.m_totalDataset->m_jackknifeSet, vars, options.m_dispersionMatrix, stdDevs,
                                options.m_numCategories);
}

void PrepareCrossValidationMatrices(KalderOptions& options)
{
    const std::vector<int> vars = IncludedVariables(options.m_variableSelection);
    PrepareResampleMatrices(options.m_totalDataset->m_crossValidationSet, vars, options.m_dispersionMatrix, false,
                            options.m_numCategories);
}
