// The mild-restricted confirmatory estimation: freely extracted loadings
// are rotated obliquely towards the hypothesised pattern, the pattern's
// fixed values are imposed, and the factor correlations and residual
// correlations are taken from the model where it fixes them and from the
// estimation where it leaves them free.
#pragma once

class Matriz;
struct CCfaModel;

// loadings: q x m loadings of the q variables in the model (row r is the
// r-th included variable in ascending order). fittedResiduals: q x q, its
// (r, s) element is the residual correlation used for a FREE pair. The
// caller makes *loadingsOut (q x m), *phiOut (m x m, as a rule the
// identity) and *residualsOut (q x q); they receive the estimated loadings,
// the factor correlations (cells of pairs outside the model keep the
// caller's values) and the correlations of the unique factors (unit
// diagonal). Inputs are read whole before the outputs are written, so an
// output may be the matching input. The rotations use settings row 31.
// Returns false, writing nothing, when the shapes do not fit the model.
//
// The sample form also records, in the model's m_residualPairs, every pair
// of variables in the model whose hypothesised residual correlation is not
// 0 (a, b, in-model flag, hypothesised value, value used) and their count.
bool RotateToCfaPattern(const Matriz* loadings, const Matriz* fittedResiduals, CCfaModel* model, Matriz** loadingsOut,
                        Matriz** phiOut, Matriz** residualsOut);
// The same for the simulated replicates; the pair list is left as it is.
bool RotateToCfaPatternReplicate(const Matriz* loadings, const Matriz* fittedResiduals, const CCfaModel* model,
                                 Matriz** loadingsOut, Matriz** phiOut, Matriz** residualsOut);
// The same for a resample or an imputed set: before the fixed values are
// written, the columns of the rotated solution are put in the order and
// orientation of the q x m sample solution `reference`.
bool RotateToCfaPatternAligned(const Matriz* reference, const Matriz* loadings, const Matriz* fittedResiduals,
                               const CCfaModel* model, Matriz** loadingsOut, Matriz** phiOut, Matriz** residualsOut);
