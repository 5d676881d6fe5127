// The hypothesised model of the mild-restricted confirmatory analysis: which
// loadings are free, fixed or zero, which factors and variables take part,
// which inter-factor correlations and residual pairs are free, and the
// degrees of freedom that result.
//
// A plain record allocated with malloc and released with free. The matrices
// it points to belong to the matrix arena and are never freed through it.
// 9.0 is the FREE mark: a pattern cell, inter-factor correlation or residual
// pair holding 9.0 is a parameter to estimate. Pairs are listed in the order
// (0, 1), (0, 2), ..., (0, n-1), (1, 2), ... with 0-based numbers.
#pragma once

#include <vector>

class Matriz;

inline constexpr double kFreeParameter = 9.0;

struct CCfaModel {
    int m_numVariables;      // p
    int m_modelVariables;    // variables in the model
    int m_modelFactors;      // factors in the model
    int m_numVariablePairs;  // p(p-1)/2
    int m_maxNumFactors;     // M = trunc(((2p + 1) - sqrt(8p + 1)) / 2)
    Matriz* m_loadingPattern;  // p x M hypothesised loadings
    Matriz* m_variableList;    // p x 2: (variable, 1 = in the model)
    Matriz* m_factorList;      // M x 2: (factor, 1 = in the model)
    Matriz* m_factorPairs;     // M(M-1)/2 x 4: (a, b, in model, value)
    Matriz* m_variablePairs;   // p(p-1)/2 x 4: (i, j, in model, value)
    Matriz* m_residualPairs;   // p(p-1)/2 x 5: correlated residuals chosen
    int m_numCorrelatedResiduals;
    // Work matrices of the estimation, zero when allocated, in this order.
    Matriz* m_analysedPattern;    // p x M
    Matriz* m_varianceWork[2];    // p x p
    Matriz* m_targetValues;       // p x M, the target values last copied in
    Matriz* m_spareSlots[2];      // empty
    Matriz* m_loadingWork[2];     // p x M
    Matriz* m_factorWork[2];      // M x M
    Matriz* m_moreSpareSlots[2];  // empty
    Matriz* m_populationWork[4];  // p x p
    int m_reserved[2];
    int m_observedMoments;  // p(p-1)/2
    int m_freeParameters;
    int m_degreesOfFreedom;  // m_observedMoments - m_freeParameters
    int m_fixedCells;        // fixed pattern cells after a copy from a target
};

// The position of every variable among those in the model (0, 1, ... in
// ascending order), -1 for the others.
std::vector<int> ModelVariablePositions(const CCfaModel* model);
// The position of variable number `variable` (as stored in the model's
// lists), -1 when it is outside the model or out of range.
int ModelVariablePosition(const std::vector<int>& positions, double variable);

// The largest number of factor columns a model of p variables holds.
int MaxCfaFactors(int p);

// A default model of p variables stored through *model: one factor on which
// every variable loads freely, every variable and variable pair in the
// model, every inter-factor correlation free. With one or two variables the
// model holds no factor column (M = 0), hence no factor and no free loading.
void AllocCfaModel(CCfaModel** model, int p);

// The matrices of the model, for a caller that releases them with the
// record (Read Data replacing the model of the data read before).
std::vector<const Matriz*> CfaModelMatrices(const CCfaModel* model);

// Clears every field, frees the record and sets *model to null; nothing for
// a null record.
void FreeCfaModel(CCfaModel** model);

// Copies a p x m target into the model: a cell of absolute value 9 or more
// is a free loading, every other cell a fixed one. Returns false, leaving the
// model untouched, when the target's rows are not the model's variables or
// it has more columns than the model holds (m_maxNumFactors).
bool CopyToCfaModel(const Matriz* target, CCfaModel* model);

// Fills the model's population slots from the p x m target and the
// population matrix r (p x p): the working matrices at their start values,
// the target's values, and the count of fixed cells (less the m(m - 1)/2
// factor correlations of an oblique model).
void BuildPopulationModel(const Matriz* target, const Matriz* r, CCfaModel* model, int oblique);
