#include "pipeline/efa_closing_stages.h"

bool RunEfaImputationAndDianaStages(RunContext&, ImputedSets&) { return false; }

void RunEfaScoreStages(RunContext&, bool, ImputedSets*) {}
