// What the details and references sections of a run's report print, taken
// from the run's options and the rotation settings table of the program that
// runs it. This is the one place that knows both the options and the records
// of the report writers.
#pragma once

#include "data/options.h"
#include "data/rotation_settings.h"
#include "report/details.h"
#include "report/references.h"

// The row of the rotation settings table that the run's rotation uses: the
// confirmatory estimation and an exploratory rotation to the user's target
// use the row of the target rotation (30 orthogonal, 31 oblique), a
// rotation for simplicity the row of its code; -1 for a code outside the
// table.
int RotationSettingsRowUsed(const KalderOptions& options, bool confirmatory);

// The values of the exploratory (confirmatory false) or the confirmatory
// details section, read before the run changes any option.
AnalysisDetails FillAnalysisDetails(const KalderOptions& options, RotationHost& rotations,
                                    bool confirmatory);

// The options that choose the references. The number of factors is the
// one the user set (the exploratory driver has taken the general factor of
// a pure bifactor model off again); the clever start is that of the
// rotation code's row.
MethodsUsed FillMethodsUsed(const KalderOptions& options, RotationHost& rotations);
