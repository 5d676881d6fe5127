// Settings of one rotation code: 32 rows, indexed by the rotation code
// (0 to 29; row 30 the orthogonal and row 31 the oblique target rotation).
#pragma once

#include "platform/services.h"
#include "rotation/rotation_settings.h"

constexpr int kRotationSettingsRows = 32;

// The default settings of every row.
void ResetRotationSettings(CRotationSettings (&rows)[kRotationSettingsRows]);

class Matriz;

// What the rotations of a run need from the application that runs them: its
// rotation settings table and the Simplimax dialog, in which the user runs
// Simplimax. Installed like the platform's services (Service<RotationHost>,
// ScopedService<RotationHost>); without an installed host, a table of start
// values and a Simplimax dialog that is always cancelled.
class RotationHost {
public:
    virtual ~RotationHost() = default;
    // The table's row of a rotation code, 0 <= code < kRotationSettingsRows.
    virtual const CRotationSettings& RotationSettingsRow(int code) = 0;
    // Runs the Simplimax dialog on the p x m unrotated loadings a with the
    // settings of row. IDOK when the user accepted: the dialog's zero mask
    // (p x m) and transformation (m x m) are then copied into *mask and
    // *transformation, made by the caller.
    virtual int RunSimplimaxDialog(const Matriz* a, const CRotationSettings& row, Matriz** mask,
                                   Matriz** transformation) = 0;
};

template <>
RotationHost& Service<RotationHost>();
template <>
RotationHost* InstallService<RotationHost>(RotationHost* host);
