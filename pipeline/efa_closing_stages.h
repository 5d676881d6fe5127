// The closing stages of an exploratory run: the missing-data section with
// the multiple imputation and the consensus solution, DIANA, the
// participants' scores, the DIANA score file and the person-fit indices.
// A run without factors (or without a solution) enters them at the DIANA
// score file.
//
// Score files are written before the section that names them: the DIANA
// score file before the DIANA section (or, without that section, at its own
// place with a line of its own), the ORION score file before the score
// section. A name that would overwrite an input file, the report or the
// other score file is refused with a warning.
#pragma once

#include "pipeline/imputation_drivers.h"
#include "pipeline/run_results.h"

// Missing data, multiple imputation and DIANA (the run has a solution).
// True when the run imputed its missing values into sets.
bool RunEfaImputationAndDianaStages(RunContext& run, ImputedSets& sets);

// Participants' scores (only with a solution), the DIANA score file and
// person fit. imputed holds the five sets when the run imputed, null
// otherwise; withSolution is false for a run without factors or solution.
// Person fit of a run without a solution imputes the missing values it
// counted (once per run) and reports the indices of the imputed sets.
void RunEfaScoreStages(RunContext& run, bool withSolution, ImputedSets* imputed);
