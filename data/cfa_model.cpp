/*
 * Builds, fills and releases the CCfaModel record of a confirmatory model. AllocCfaModel sizes
 * every matrix from p and the factor ceiling MaxCfaFactors and stores a default one-factor model.
 * CopyToCfaModel later overwrites the pattern and counts from a target no wider than that ceiling,
 * and BuildPopulationModel puts matrices sized to a target into the work slots. Pair tables follow
 * FillPairs order, so a pair's row depends only on n. FreeCfaModel frees only the record;
 * CfaModelMatrices lists the matrices for a caller that releases them.
 */
#include "data/cfa_model.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "matrix/matriz.h"

namespace {

// For example, 4 items give 6 pairs, and 0 or 1 items give none.
int PairCount(int n) { return n * (n - 1) / 2; }

// Rows (a, b, inModel, value) for every pair a < b of n items, in order.
void FillPairs(Matriz* pairs, int n, double inModel, double value)
{
    // One row per pair, so `pairs` must have at least PairCount(n) rows; every caller here makes
    // it with Zeros(PairCount(n), 4).
    int row = 0;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            double* r = pairs->m_elements[row++];
            r[0] = a;
            r[1] = b;
            r[2] = inModel;
            r[3] = value;
        }
}

// +9, -9 and any larger magnitude all count as free.
bool IsFree(double cell) { return std::fabs(cell) >= kFreeParameter; }

}  // namespace

// For example, p = 6 gives (13 - 7) / 2 = 3, and (6 - 3)^2 = 9 >= 9. p = 2 gives about 0.44, which
// truncates to 0.
int MaxCfaFactors(int p)
{
    // The largest m with (p - m)^2 >= p + m, so that a model of m factors
    // has no fewer moments than parameters. Truncated, not rounded.
    return static_cast<int>(((2.0 * p + 1.0) - std::sqrt(8.0 * p + 1.0)) / 2.0);
}

void AllocCfaModel(CCfaModel** model, int p)
{
    assert(p >= 0);
    // In a build without assertions a negative p becomes an empty record.
    if (p < 0) p = 0;
    // calloc zeroes the record, so fields not set below (the spare slots and m_reserved) stay null
    // or 0.
    auto* m = static_cast<CCfaModel*>(std::calloc(1, sizeof(CCfaModel)));
    if (m == nullptr) std::abort();
    *model = m;

    const int factors = MaxCfaFactors(p);
    const int pairs = PairCount(p);
    m->m_numVariables = p;
    m->m_modelVariables = p;
    // Only the first of the M columns is in use at first; the others give room for a wider target
    // copied in later.
    m->m_modelFactors = factors > 0 ? 1 : 0;
    m->m_numVariablePairs = pairs;
    m->m_maxNumFactors = factors;

    m->m_loadingPattern = Matriz::Zeros(p, factors);
    if (factors > 0)
        for (int i = 0; i < p; ++i) m->m_loadingPattern->m_elements[i][0] = kFreeParameter;
    m->m_variableList = Matriz::Zeros(p, 2);
    for (int i = 0; i < p; ++i) {
        m->m_variableList->m_elements[i][0] = i;
        m->m_variableList->m_elements[i][1] = 1.0;
    }
    m->m_factorList = Matriz::Zeros(factors, 2);
    for (int k = 0; k < factors; ++k) m->m_factorList->m_elements[k][0] = k;
    if (factors > 0) m->m_factorList->m_elements[0][1] = 1.0;
    m->m_factorPairs = Matriz::Zeros(PairCount(factors), 4);
    // Factor pairs start out of the model (flag 0) but marked free.
    FillPairs(m->m_factorPairs, factors, 0.0, kFreeParameter);
    m->m_variablePairs = Matriz::Zeros(pairs, 4);
    // Variable pairs start in the model with their residual correlation fixed at 0.
    FillPairs(m->m_variablePairs, p, 1.0, 0.0);
    m->m_residualPairs = Matriz::Zeros(pairs, 5);
    m->m_numCorrelatedResiduals = 0;

    m->m_analysedPattern = Matriz::Zeros(p, factors);
    for (Matriz*& w : m->m_varianceWork) w = Matriz::Zeros(p, p);
    m->m_targetValues = Matriz::Zeros(p, factors);
    for (Matriz*& w : m->m_loadingWork) w = Matriz::Zeros(p, factors);
    for (Matriz*& w : m->m_factorWork) w = Matriz::Zeros(factors, factors);
    for (Matriz*& w : m->m_populationWork) w = Matriz::Zeros(p, p);

    // The default model counts one free loading per variable and nothing
    // else; without a factor column there is none.
    m->m_observedMoments = pairs;
    // For example, p = 6 gives 15 moments, 6 free loadings and 9 degrees of freedom; p = 2 gives 1
    // moment and no free parameter.
    m->m_freeParameters = factors > 0 ? p : 0;
    m->m_degreesOfFreedom = m->m_observedMoments - m->m_freeParameters;
    m->m_fixedCells = 0;
}

std::vector<const Matriz*> CfaModelMatrices(const CCfaModel* m)
{
    if (!m) return {};
    // The order follows the record's fields. Slots never filled, such as the spare slots after
    // AllocCfaModel, appear as null entries.
    std::vector<const Matriz*> matrices = {m->m_loadingPattern, m->m_variableList,  m->m_factorList,
                                           m->m_factorPairs,    m->m_variablePairs, m->m_residualPairs,
                                           m->m_analysedPattern, m->m_targetValues};
    for (const auto* group : {&m->m_varianceWork, &m->m_spareSlots, &m->m_loadingWork, &m->m_factorWork,
                              &m->m_moreSpareSlots})
        matrices.insert(matrices.end(), std::begin(*group), std::end(*group));
    matrices.insert(matrices.end(), std::begin(m->m_populationWork), std::end(m->m_populationWork));
    return matrices;
}

void FreeCfaModel(CCfaModel** model)
{
    if (model == nullptr || *model == nullptr) return;
    // Only the record is released; the matrices it pointed to are not touched.
    std::memset(*model, 0, sizeof(CCfaModel));
    std::free(*model);
    *model = nullptr;
}

std::vector<int> ModelVariablePositions(const CCfaModel* model)
{
    // Flags 1, 0, 1 give positions 0, -1, 1. Only a flag of exactly 1.0 counts.
    std::vector<int> position(model->m_numVariables, -1);
    int q = 0;
    for (int v = 0; v < model->m_numVariables; ++v)
        if (model->m_variableList->m_elements[v][1] == 1.0) position[v] = q++;
    return position;
}

int ModelVariablePosition(const std::vector<int>& positions, double variable)
{
    const int v = static_cast<int>(variable);
    return v >= 0 && v < static_cast<int>(positions.size()) ? positions[v] : -1;
}

bool CopyToCfaModel(const Matriz* target, CCfaModel* model)
{
    const int p = target->m_rows;
    const int m = target->m_cols;
    // The record's matrices are p x M: a target of other rows or of more
    // columns does not fit and is refused rather than written past them.
    if (p != model->m_numVariables || m > model->m_maxNumFactors) return false;

    // The counts are rebuilt from scratch, so a second copy does not add to the first.
    model->m_modelVariables = p;
    model->m_modelFactors = m;
    model->m_freeParameters = 0;
    model->m_fixedCells = 0;
    model->m_observedMoments = PairCount(p);
    for (int i = 0; i < p; ++i)
        for (int k = 0; k < m; ++k) {
            const double cell = target->m_elements[i][k];
            model->m_targetValues->m_elements[i][k] = cell;
            model->m_loadingPattern->m_elements[i][k] = cell;
            if (IsFree(cell))
                ++model->m_freeParameters;
            else
                ++model->m_fixedCells;
        }
    // Factors beyond m keep their earlier flags.
    for (int i = 0; i < p; ++i) model->m_variableList->m_elements[i][1] = 1.0;
    for (int k = 0; k < m; ++k) model->m_factorList->m_elements[k][1] = 1.0;

    model->m_numCorrelatedResiduals = 0;
    // Freed residual pairs are reset to in-model pairs fixed at 0. The residual list only has its
    // flag column cleared; its other columns keep their values.
    FillPairs(model->m_variablePairs, p, 1.0, 0.0);
    for (int r = 0; r < model->m_residualPairs->m_rows; ++r) model->m_residualPairs->m_elements[r][2] = 0.0;
    model->m_degreesOfFreedom = model->m_observedMoments - model->m_freeParameters;
    return true;
}

namespace {

// Replaces a record slot by a new matrix; the old one stays with the arena.
void Reshape(Matriz** slot, Matriz* value) { *slot = value; }

}  // namespace

void BuildPopulationModel(const Matriz* target, const Matriz* r, CCfaModel* model, int oblique)
{
    const int p = target->m_rows;
    const int m = target->m_cols;
    // The slots now follow the target's m columns rather than M.
    Reshape(&model->m_analysedPattern, Matriz::Filled(p, m, 0.0));
    for (Matriz*& w : model->m_varianceWork) Reshape(&w, Matriz::Filled(p, p, 0.0));
    for (Matriz*& w : model->m_loadingWork) Reshape(&w, Matriz::Filled(p, m, 0.0));
    for (Matriz*& w : model->m_factorWork) Reshape(&w, Matriz::Identity(m));
    for (int k = 0; k < 3; ++k) Reshape(&model->m_populationWork[k], Matriz::Filled(p, p, 0.0));
    // The first three population slots start at zero; the fourth holds a copy of r.
    Reshape(&model->m_populationWork[3], r->Copy());
    Reshape(&model->m_targetValues, target->Copy());
    int specified = 0;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j)
            if (std::fabs(target->m_elements[i][j]) < kFreeParameter) ++specified;
    // For example, an oblique model with m = 3 takes 3 off the count.
    if (oblique == 1) specified -= m * (m - 1) / 2;
    model->m_fixedCells = specified;
}
