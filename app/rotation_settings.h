// Settings of one rotation code: 32 rows, indexed by the rotation code
// (0 to 29; row 30 the orthogonal and row 31 the oblique target rotation).
#pragma once

#include "rotation/rotation_settings.h"

constexpr int kRotationSettingsRows = 32;

// The default settings of every row.
void ResetRotationSettings(CRotationSettings (&rows)[kRotationSettingsRows]);
