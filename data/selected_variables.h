// The steps of every analysis run that restrict the total data set and its
// resamples to the variables the user included (column 1 of the options'
// m_variableSelection).
#pragma once

struct KalderOptions;

// The total data set's analysed data, dispersion, target and residual
// matrices on the included variables; the variable ranges of polychoric runs;
// m_selectedVariables and m_factorLimit.
void SelectVariables(KalderOptions& options);
// The bootstrap (and extended) samples' matrices on the included variables.
void PrepareBootstrapMatrices(KalderOptions& options);
// The cross-validation subsamples' matrices on the included variables.
void PrepareCrossValidationMatrices(KalderOptions& options);
