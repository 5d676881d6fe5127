/*
 * Aligns resample solutions with a reference using the rotation settings table held by
 * RotationHost. TargetRotationControlOfRow turns a table row into iteration, convergence and
 * random-start controls, and both the alignment and the EFA target rotation read their rows
 * through it. AlignBootstrapSolutions is the variant that imposes no target.
 */
#include "data/bootstrap_alignment.h"

#include "data/resampling_sets.h"
#include "data/rotation_settings.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"

TargetRotationControl TargetRotationControlOfRow(int row)
{
    const CRotationSettings& s = Service<RotationHost>().RotationSettingsRow(row);
    return TargetRotationControl{s.m_maxIterations, static_cast<double>(s.m_convergence), s.m_randomStarts};
}

void AlignBootstrapSolutions(const Matriz* reference, int count, int rotationCode, CResample* resamples)
{
    AlignBootstrapSolutionsToTarget(reference, count, rotationCode, resamples, 0, nullptr);
}

void AlignBootstrapSolutionsToTarget(const Matriz* reference, int count, int rotationCode, CResample* resamples,
                                     int imposeTarget, const Matriz* target)
{
    // With no records or a null array, the function returns before reading the reference.
    if (count <= 0 || !resamples) return;
    const int p = reference->m_rows;
    const int m = reference->m_cols;
    for (int i = 0; i < count; ++i) {
        // The outputs are allocated before MatrixScope opens, so the scope's cleanup does not
        // reclaim them.
        resamples[i].m_rotatedLoadings = Matriz::Zeros(p, m);
        resamples[i].m_factorCorrelations = Matriz::Identity(m);
    }
    const TargetRotationControl oblique = TargetRotationControlOfRow(kObliqueTargetRow);
    MatrixScope scope;
    RunReplicates(
        "resample alignment", count,
        [&](int i) {
            CResample& r = resamples[i];
            // A resample whose extraction gave no solution keeps zeros and
            // the identity; the interval code skips it by its missing
            // loadings.
            if (r.m_loadings)
                AlignSolutionWithReference(r.m_loadings, reference, rotationCode, imposeTarget && target ? 1 : 0,
                                           target, oblique, &r.m_rotatedLoadings, &r.m_factorCorrelations);
        },
        [&](int i) {
            // The percentage is truncated: i = 3 with count = 8 gives 37.
            ProgressPercent(ProgressStage::BootstrapRotation, static_cast<int>(static_cast<double>(i) / count * 100.0));
        });
}

void RotateToTargetEfa(const Matriz* loadings, const Matriz* target, Matriz** loadingsOut, Matriz** phiOut, int kind)
{
    // Kind 0 takes row 30 for the rotation, and any nonzero kind takes row 31. The factor
    // correlations always use row 31.
    RotateToTargetEfa(loadings, target, loadingsOut, phiOut, kind,
                      TargetRotationControlOfRow(kOrthogonalTargetRow + (kind ? 1 : 0)),
                      TargetRotationControlOfRow(kObliqueTargetRow));
}
