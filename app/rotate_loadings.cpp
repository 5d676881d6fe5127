/*
 * Rotates the p x m loadings a by the rotation code. Simplimax goes through its dialog, where the
 * user chooses the number of zero loadings. The other codes below kSimplicityRotationCodes go
 * through the rotation dispatcher. FinishRotation then turns the transformation and the method's
 * target into the output matrices.
 */
#include "app/rotate_loadings.h"

#include "app/kalder_app.h"
#include "app/simplimax_dialog.h"
#include "rotation/rotation_dispatcher.h"
#include "rotation/rotation_support.h"

int RotateLoadings(const Matriz* a, const Matriz* phi0, const Matriz* w, Matriz** pattern, Matriz** phi,
                   Matriz** transformation, Matriz** target, int code, int robust, NumericalStatus* status)
{
    const int p = a->m_rows, m = phi0->m_cols;
    MatrixScope scope;
    // Codes outside the settings table get default-constructed settings, with every field zero.
    const CRotationSettings row =
        code >= 0 && code < kRotationSettingsRows ? AfxGetApp()->m_rotationSettings[code] : CRotationSettings{};
    Matriz* t = Matriz::Identity(m);
    Matriz* methodTarget = Matriz::Zeros(p, m);
    NumericalStatus outcome = kStatusOk;
    // Loadings that are not all finite skip the dialog, but still reach FinishRotation with the
    // identity transformation.
    if (code == kRotationSimplimax && !AllFinite(a)) {
        // No choice to offer for loadings that are not numbers.
        outcome = kStatusInvalidInput;
    } else if (code == kRotationSimplimax) {
        CDialogSimplimax dialog;
        dialog.m_loadings = a->Copy();
        dialog.m_maxIterations = row.m_maxIterations;
        dialog.m_convergence = row.m_convergence;
        dialog.m_randomStarts = row.m_randomStarts;
        dialog.m_cleverStart = row.m_cleverStart;
        dialog.m_mask = Matriz::Zeros(p, m);
        dialog.m_transformation = Matriz::Identity(m);
        dialog.m_factorCorrelations = Matriz::Identity(m);
        SimplimaxZeroRange(p, m, &dialog.m_zerosMinimum, &dialog.m_zerosMaximum);
        // A cancelled dialog returns 1 before FinishRotation, so the outputs and *status are not
        // set; 0 means both were written.
        if (dialog.DoModal() != IDOK) return 1;
        dialog.m_mask->CopyTo(&methodTarget);
        dialog.m_transformation->CopyTo(&t);
    } else if (code >= 0 && code < kSimplicityRotationCodes) {
        outcome = RunRotationMethod(a, w, row, code, robust, &t, &methodTarget);
    }
    // Any other code keeps T as the identity and the target zero; the status bits of the method
    // and of the finish are OR-ed.
    outcome |= FinishRotation(a, t, methodTarget, pattern, phi, transformation, target);
    if (status) *status = outcome;
    return 0;
}
