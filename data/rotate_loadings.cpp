/*
 * Picks the rotation code's settings row, gets a transformation and target from the Simplimax
 * dialog or the code's rotation routine, then hands both to FinishRotation, which fills the
 * caller's outputs.
 */
#include "data/rotate_loadings.h"

#include "data/rotation_settings.h"
#include "rotation/rotation_dispatcher.h"
#include "rotation/rotation_support.h"

int RotateLoadings(const Matriz* a, const Matriz* phi0, const Matriz* w, Matriz** pattern, Matriz** phi,
                   Matriz** transformation, Matriz** target, int code, int robust, NumericalStatus* status)
{
    const int p = a->m_rows, m = phi0->m_cols;
    MatrixScope scope;
    // Codes outside the settings table use value-initialised settings instead of reading the
    // host's table.
    const CRotationSettings row = code >= 0 && code < kRotationSettingsRows
                                      ? Service<RotationHost>().RotationSettingsRow(code)
                                      : CRotationSettings{};
    // Identity and zeros are the fallback: codes past kSimplicityRotationCodes and non-finite
    // Simplimax loadings finish with these, leaving the loadings unrotated.
    Matriz* t = Matriz::Identity(m);
    Matriz* methodTarget = Matriz::Zeros(p, m);
    NumericalStatus outcome = kStatusOk;
    if (code == kRotationSimplimax && !AllFinite(a)) {
        // No choice to offer for loadings that are not numbers.
        outcome = kStatusInvalidInput;
    } else if (code == kRotationSimplimax) {
        // A cancelled dialog returns 1 before FinishRotation, so no output and no *status is
        // written.
        if (Service<RotationHost>().RunSimplimaxDialog(a, row, &methodTarget, &t) != IDOK) return 1;
    } else if (code >= 0 && code < kSimplicityRotationCodes) {
        outcome = RunRotationMethod(a, w, row, code, robust, &t, &methodTarget);
    }
    // FinishRotation's status is ORed into the routine's, so flags from both steps are kept.
    outcome |= FinishRotation(a, t, methodTarget, pattern, phi, transformation, target);
    if (status) *status = outcome;
    return 0;
}
