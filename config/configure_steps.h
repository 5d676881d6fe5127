// The configure steps' rules around the frames: what the frame receives of
// the options (the entry rules, the initial tab, the bootstrap block) and
// what the main dialog takes back after OK, with the settings derived from
// several options. Nothing is taken back after Cancel.
#pragma once

#include "config/configuration_frame.h"

// Before the exploratory frame: the entry rules that stay even on Cancel
// (a user matrix with parallel analysis and no sample size turns to Hull;
// the DURAMIX correction is off unless the chi-square correction is 3), the
// initial tab, and the draft the frame edits.
ConfigurationDraft PrepareEfaConfiguration(KalderOptions& options, const CRotationSettings* rotationSettings,
                                           const CDuramixRecord* duramix);
// After the exploratory frame's OK: the edited options, the rotation
// settings, the DURAMIX settings and the inclusion columns go back, and the
// derived settings are set. True when the resamples must be regenerated
// (the caller does so, then calls FinishEfaConfiguration).
bool ApplyEfaConfiguration(KalderOptions& options, CRotationSettings* rotationSettings, CDuramixRecord* duramix,
                           const ConfigurationDraft& draft);
void FinishEfaConfiguration(KalderOptions& options, CDuramixRecord* duramix, const ConfigurationDraft& draft);

// The confirmatory steps (covariances become Pearson correlations before the
// frame opens).
ConfigurationDraft PrepareCfaConfiguration(KalderOptions& options, const CRotationSettings* rotationSettings,
                                           const CDuramixRecord* duramix);
bool ApplyCfaConfiguration(KalderOptions& options, CDuramixRecord* duramix, const ConfigurationDraft& draft);
void FinishCfaConfiguration(KalderOptions& options, CDuramixRecord* duramix, const ConfigurationDraft& draft);

// The parallel-analysis variant for the options.
int ParallelAnalysisVariant(int classical, int dispersionMatrix, int extractionMethod, int permutation);
// The Hull index used for a chosen index (3: the best for the extraction).
int HullIndexUsed(int hullIndex, int extractionMethod);
