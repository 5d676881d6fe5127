// The optional studies of an exploratory run on its final solution: the
// added value of the factor-score estimates against a general factor, the
// item response theory parameters, the greatest lower bound, the
// conditional reliabilities, the Schmid-Leiman solution, the distribution
// of the residuals, the detection of correlated residuals and the RETAM
// cross-validation; later, after the imputation and DIANA, the external
// validity and UNIVAL studies.
//
// Each study writes its section only when its options ask for it; none ends
// the run. The general factor of the added-value study (or of UNIVAL) is
// left in RunResults for the stages after it.
#pragma once

#include "pipeline/imputation_drivers.h"
#include "pipeline/run_results.h"

// The studies before the imputation, in their order (the run has a solution
// with at least one factor).
void RunEfaStudyStages(RunContext& run);

// "Computing external validity analyses": the external-validity and UNIVAL
// sections. imputed holds the five imputed sets when the run imputed its
// missing values (their scores, averaged, are the study's scores), null
// otherwise.
void RunEfaValidityStage(RunContext& run, const ImputedSets* imputed);
