// Sections of particular analyses: the hypothesised model of the
// mild-restricted confirmatory analysis, the estimated residual correlations
// of the variable pairs whose residuals a model frees (exploratory MORGANA
// and confirmatory, with or without bootstrap intervals), the consensus
// solution of the imputed data sets and the SOLOMON split.
#pragma once

#include "report/interval_listings.h"
#include "report/report_layout.h"
#include "report/report_stream.h"

class Matriz;

// What the writers read of a confirmatory model. Variables are numbered
// 0-based as in the data file; the variable list has one row per variable
// of the pattern.
struct CfaModelView {
    int numFactors = 0;
    const Matriz* loadingPattern = nullptr;  // p x m, free cells by isFreeCell
    const Matriz* variableList = nullptr;    // p x 2, column 1 = 1 when in the model
    // Rows (first factor, second factor, listed flag, value); |value| = 9 free.
    const Matriz* factorPairs = nullptr;
    // Rows (first variable, second variable, -, model value, value in force);
    // a model value of +-9 is free.
    const Matriz* residualPairs = nullptr;
    int numResidualPairs = 0;
    FreeCellTest isFreeCell = nullptr;
};

// A pair value of the model lists is free when it is written +-9.
bool IsFreePairValue(double value);

// The position of data-file variable `variable` among the model's
// variables (its order in the variable list, counting only included ones).
int ModelPosition(const CfaModelView& model, int variable);

// The shifted percentile interval of an estimated residual correlation:
// the percentile rule over the replicates of entry (row, col), a bound that
// is not finite replaced by the estimate, the interval moved to contain it.
void ShiftedResidualInterval(double estimate, const ResampleMatrices& bootstrap, int row, int col,
                             int confidenceLevel, double* lower, double* upper);

// "CFA: FACTOR MODEL ASSESSED WITH MILD-RESTRICTED FACTOR MODEL". Fills row
// r of analysedPattern (made by the caller, at least n x m) with the pattern
// row of the r-th variable in the model, as the estimated-loading listings
// read it.
void WriteMildRestrictedCfaModel(const CfaModelView& model, const VariableNaming& naming, Matriz* analysedPattern,
                                 ReportStream* report);

// The exploratory pairs (k x 2, 0-based analysed variables) with their
// residual correlations (n x n); with bootstrap matrices, also their shifted
// percentile intervals.
void WriteResidualPairsEfa(const Matriz* pairs, const Matriz* residuals, const ResampleMatrices* bootstrap,
                           int confidenceLevel, const VariableNaming& naming, ReportStream* report);

// The confirmatory pairs: fixed values and estimates (with their shifted
// intervals when bootstrap matrices are given, whose residual correlations
// are indexed by the model positions). Nothing without pairs.
void WriteResidualPairsCfa(const CfaModelView& model, const ResampleMatrices* bootstrap, int confidenceLevel,
                           ReportStream* report);

// The consensus of the imputed data sets: loadings (n x m) rescaled by the
// 1 x n scale vector when rescale, inter-factor correlations, and for
// MORGANA (code 9) the residual correlations of the pairs.
void WriteConsensusSolutionEfa(const Matriz* loadings, const Matriz* phi, const Matriz* scale, const Matriz* pairs,
                               const Matriz* residuals, bool bifactor, bool rescale, int extractionMethod,
                               const VariableNaming& naming, ReportStream* report);

// The same for the confirmatory model: residual correlations of its free
// pairs at their model positions.
void WriteConsensusSolutionCfa(const Matriz* loadings, const Matriz* phi, const Matriz* residuals,
                               const Matriz* scale, const CfaModelView& model, bool rescale,
                               const VariableNaming& naming, ReportStream* report);

// SOLOMON: the ratio of the smaller to the larger KMO of the two halves.
void WriteSolomonSplit(double kmoFirstHalf, double kmoSecondHalf, ReportStream* report);
