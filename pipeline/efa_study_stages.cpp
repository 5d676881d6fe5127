#include "pipeline/efa_study_stages.h"

void RunEfaStudyStages(RunContext&) {}

void RunEfaValidityStage(RunContext&, const ImputedSets*) {}
