// The steps of every analysis run that restrict the total data set and its
// resamples to the variables the user included (column 1 of the options'
// m_variableSelection).
#pragma once

#include <vector>

class Matriz;
struct KalderOptions;

// 0-based numbers of the variables whose "included" flag (column 1 of the
// p x 2 selection, read as an integer) is 1, in variable order.
std::vector<int> IncludedVariables(const Matriz* selection);

// The number in the data file (1-based) of the i-th analysed variable, from
// the n x 1 numbers of m_selectedVariables; i + 1 when there are none.
int VariableNumber(const Matriz* selectedVariables, int i);

// The total data set's analysed data, dispersion, target and residual
// matrices on the included variables; the variable ranges of polychoric runs;
// m_selectedVariables and m_factorLimit.
void SelectVariables(KalderOptions& options);
// The bootstrap (and extended) samples' matrices on the included variables.
void PrepareBootstrapMatrices(KalderOptions& options);
// The cross-validation subsamples' matrices on the included variables.
void PrepareCrossValidationMatrices(KalderOptions& options);
