// The closing stages of an exploratory run: the missing-data section with
// the multiple imputation and the consensus solution, DIANA, the
// participants' scores, the DIANA score file and the person-fit indices.
// A run without factors (or without a solution) enters them at the DIANA
// score file.
#pragma once

#include "pipeline/imputation_drivers.h"
#include "pipeline/run_results.h"

// Missing data, multiple imputation and DIANA (the run has a solution).
// True when the run imputed its missing values into sets.
bool RunEfaImputationAndDianaStages(RunContext& run, ImputedSets& sets);

// Participants' scores (only with a solution), the DIANA score file and
// person fit. imputed holds the five sets when the run imputed, null
// otherwise; withSolution is false for a run without factors or solution.
void RunEfaScoreStages(RunContext& run, bool withSolution, ImputedSets* imputed);
