/*
 * Aligns resample solutions with a reference solution, rotates exploratory loadings to a target
 * with its specified values imposed, and computes the row weights of the robust rotations. Both
 * rotation entry points follow the same path: RotateToTargetRandomStarts gives T, the loadings
 * times T are formed, ImposeSpecifiedValues overwrites the target's specified cells, and, for an
 * oblique rotation, FactorCorrelationsReproducing reruns an oblique rotation towards the imposed
 * matrix to get Phi. Each result is copied into a matrix the caller supplies.
 */
#include "rotation/resample_alignment.h"

#include <algorithm>

#include "matrix/matriz.h"
#include "rotation/target_rotation.h"

namespace {

// Every cell of B whose target entry is specified takes the target value.
void ImposeSpecifiedValues(const Matriz* target, Matriz* b)
{
    // The loops run over B's size and read the target at the same indices, so the target must be
    // at least as large as B.
    for (int i = 0; i < b->m_rows; ++i)
        for (int j = 0; j < b->m_cols; ++j)
            if (!IsFreeTargetCell(target->m_elements[i][j])) b->m_elements[i][j] = target->m_elements[i][j];
}

// Factor correlations of the oblique transformation of A that best
// reproduces B in every cell.
void FactorCorrelationsReproducing(const Matriz* a, const Matriz* b, const TargetRotationControl& control,
                                   Matriz** phiOut)
{
    const int m = a->m_cols;
    Matriz* t = Matriz::Identity(m);
    // Both start at the identity as the starting point of the rotation. Only Phi is kept: this T
    // and the loss are discarded.
    Matriz* phi = Matriz::Identity(m);
    double loss = 0.0;
    RotateToPartialTargetOblique(a, b, &t, &phi, control.maxIterations, control.tolerance, &loss);
    phi->CopyTo(phiOut);
}

}  // namespace

void AlignSolutionWithReference(const Matriz* loadings, const Matriz* reference, int rotationCode, int imposeTarget,
                                const Matriz* target, const TargetRotationControl& obliqueTarget,
                                Matriz** alignedOut, Matriz** phiOut)
{
    const int m = loadings->m_cols;
    MatrixScope scope;
    const int oblique = IsObliqueRotationCode(rotationCode) ? 1 : 0;
    Matriz* t = Matriz::Identity(m);
    Matriz* phi = Matriz::Identity(m);
    double loss = 0.0;
    // The alignment uses kAlignmentControl, not obliqueTarget. The oblique flag 1 or 0 is passed
    // as the rotation kind.
    RotateToTargetRandomStarts(loadings, reference, &t, &phi, oblique, kAlignmentControl.maxIterations,
                               kAlignmentControl.starts, kAlignmentControl.tolerance, &loss);
    Matriz* aligned = loadings->MultiplyBy(t);
    // Without imposition, or with no target, phi stays the one from the alignment rotation.
    if (imposeTarget && target) {
        ImposeSpecifiedValues(target, aligned);
        // The rotation starts again from the unrotated loadings and uses the imposed matrix as its
        // target. Its result overwrites the local phi before the copy below.
        if (oblique) FactorCorrelationsReproducing(loadings, aligned, obliqueTarget, &phi);
    }
    aligned->CopyTo(alignedOut);
    phi->CopyTo(phiOut);
}

void RotateToTargetEfa(const Matriz* loadings, const Matriz* target, Matriz** loadingsOut, Matriz** phiOut, int kind,
                       const TargetRotationControl& kindControl, const TargetRotationControl& obliqueTarget)
{
    const int m = loadings->m_cols;
    MatrixScope scope;
    Matriz* t = Matriz::Identity(m);
    Matriz* phi = Matriz::Identity(m);
    double loss = 0.0;
    RotateToTargetRandomStarts(loadings, target, &t, &phi, kind, kindControl.maxIterations, kindControl.starts,
                               kindControl.tolerance, &loss);
    Matriz* e = loadings->MultiplyBy(t);
    ImposeSpecifiedValues(target, e);
    // Only kind 1 writes *phiOut, and it does so directly.
    if (kind == 1) FactorCorrelationsReproducing(loadings, e, obliqueTarget, phiOut);
    e->CopyTo(loadingsOut);
}

void ComputeRobustRotationWeights(const Matriz* acv, const Matriz* pairIndex, Matriz** meanVarianceOut,
                                  Matriz** weightsOut)
{
    // Max covers both index columns. An empty pair index gives 0, so h stays 0 and every weight is
    // 1 - 0 / 1e-4 = 1.
    const int last = pairIndex->m_rows > 0 ? static_cast<int>(pairIndex->Max()) : 0;
    Matriz* h = *meanVarianceOut;
    Matriz* w = *weightsOut;
    // The caller's matrix is zeroed first because the loop below only adds to it.
    for (int i = 0; i < h->m_rows; ++i) h->m_elements[i][0] = 0.0;
    // Each variable takes part in `last` = p - 1 correlations.
    if (last > 0)
        for (int k = 0; k < pairIndex->m_rows; ++k) {
            // The ACV given whole or as its diagonal (q x 1).
            const double d = (acv->m_cols == 1 ? acv->m_elements[k][0] : acv->m_elements[k][k]) / last;
            // Each correlation's share is credited to both of its variables. For example, with
            // variance 0.03 and last = 2, each of the two variables gets 0.015. Indices outside h
            // are skipped.
            for (int c = 0; c < 2; ++c) {
                const int v = static_cast<int>(pairIndex->m_elements[k][c]);
                if (v >= 0 && v < h->m_rows) h->m_elements[v][0] += d;
            }
        }
    double largest = 0.0;
    for (int i = 0; i < h->m_rows; ++i) largest = std::max(largest, h->m_elements[i][0]);
    // For h = (0.02, 0.01) the largest value is 0.02, so w = (1 - 0.02/0.0201, 1 - 0.01/0.0201) ≈
    // (0.005, 0.502). The 1e-4 keeps the least precise variable's weight just above 0 and avoids
    // dividing by zero when all h are 0.
    for (int i = 0; i < w->m_rows && i < h->m_rows; ++i) w->m_elements[i][0] = 1.0 - h->m_elements[i][0] / (largest + 1e-4);
}
