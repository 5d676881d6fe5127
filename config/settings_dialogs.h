// The model page's settings buttons: each opens its dialog filled from the
// frame's draft and writes the dialog's values back into the draft only on
// IDOK. The frames' pages call these; nothing reaches the main dialog before
// the frame's OK.
#pragma once

#include "config/configuration_frame.h"

// The number of variables whose inclusion flag is 1 (all variables when
// there is no selection).
int IncludedVariables(const ConfigurationDraft& draft);

// Simplimax needs at least 3 zero loadings beyond the 3m that the rotation
// keeps salient: p m - 3m >= 3.
bool SimplimaxPossible(int numVariables, int numFactors);
// The message when it is not.
std::string SimplimaxTooSmallMessage(int numVariables, int numFactors);

int EditSmoothing(ConfigurationDraft& draft);
int EditParallelAnalysis(ConfigurationDraft& draft);
int EditHull(ConfigurationDraft& draft);
int EditBootstrap(ConfigurationDraft& draft);
int EditRotation(ConfigurationDraft& draft);
