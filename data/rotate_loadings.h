// Every rotation for factor simplicity of an analysis: the code's row of the
// application's rotation settings, the code's routine (the Simplimax dialog
// for Simplimax), the reflection of the factors and the factor correlations.
#pragma once

#include "matrix/matriz.h"
#include "matrix/status.h"

// A (p x m) unrotated loadings; phi0 only gives m; w (p x 1) robust row
// weights, read by the robust forms. The four outputs (p x m, m x m, m x m,
// p x m) are made by the caller and filled element by element. Returns 0,
// or 1 when the user cancelled the Simplimax dialog (no output touched).
// *status (when given, and the outputs were written) receives the
// rotation's outcome: kStatusOk, kStatusIterationLimit when the rotation
// stopped at its cap (the caller writes a warning line), kStatusInvalidInput
// for loadings that are not finite numbers (nothing rotated, no Simplimax
// dialog), kStatusFailed when no transformation was found (the outputs are
// then the unrotated, reflected loadings with T = Phi = I).
int RotateLoadings(const Matriz* a, const Matriz* phi0, const Matriz* w, Matriz** pattern, Matriz** phi,
                   Matriz** transformation, Matriz** target, int code, int robust,
                   NumericalStatus* status = nullptr);
