/*
 * Three public entry points share EstimateCfaByRotation. They differ in whether a reference
 * solution orders the columns and whether the model's residual pair list is rewritten. The shared
 * path builds a compact target from the pattern rows of in-model variables and rotates towards it
 * from random starts. It imposes the fixed cells, rotates obliquely again towards that full matrix
 * for Phi, and imposes the fixed cells once more. Residual and factor correlations are then
 * assembled, and the outputs are written only after every check has passed.
 */
#include "data/cfa_rotation.h"

#include <cmath>
#include <vector>

#include "data/bootstrap_alignment.h"
#include "data/cfa_model.h"
#include "data/imputation.h"
#include "matrix/matriz.h"
#include "rotation/target_rotation.h"

namespace {

// Only kAligned changes the computation; the sample and replicate forms differ through the
// pairListOwner argument.
enum class Variant { kSample, kReplicate, kAligned };

bool EstimateCfaByRotation(Variant variant, const Matriz* reference, const Matriz* loadings,
                           const Matriz* fittedResiduals, const CCfaModel* model, CCfaModel* pairListOwner,
                           Matriz** loadingsOut, Matriz** phiOut, Matriz** residualsOut)
{
    // q is the number of in-model variables; every q-sized shape check and the compact target
    // depend on it.
    const std::vector<int> position = ModelVariablePositions(model);
    int q = 0;
    for (int r : position) q += r >= 0 ? 1 : 0;
    const int m = loadings->m_cols;
    // m may be below the pattern's width; only its first m columns are used.
    if (loadings->m_rows != q || m < 1 || m > model->m_loadingPattern->m_cols || fittedResiduals->m_rows != q ||
        fittedResiduals->m_cols != q || (reference && (reference->m_rows != q || reference->m_cols != m)))
        return false;

    MatrixScope scope;
    Matriz* target = Matriz::Zeros(q, m);
    for (int v = 0; v < model->m_numVariables; ++v)
        if (position[v] >= 0)
            for (int j = 0; j < m; ++j) target->m_elements[position[v]][j] = model->m_loadingPattern->m_elements[v][j];

    const TargetRotationControl control = TargetRotationControlOfRow(kObliqueTargetRow);
    Matriz* t = Matriz::Identity(m);
    Matriz* phi = Matriz::Identity(m);
    double loss = 0.0;
    // The rotation works on a copy, so `loadings` is left intact for the second rotation and for
    // the product below.
    RotateToTargetRandomStarts(loadings->Copy(), target, &t, &phi, 1, control.maxIterations, control.starts,
                               control.tolerance, &loss);
    // A target cell that IsFreeTargetCell rejects is fixed, and its value replaces the rotated
    // loading.
    Matriz* p = loadings->MultiplyBy(t);
    for (int r = 0; r < q; ++r)
        for (int j = 0; j < m; ++j)
            if (!IsFreeTargetCell(target->m_elements[r][j])) p->m_elements[r][j] = target->m_elements[r][j];

    // Every cell of P counts as specified: Phi belongs to the oblique
    // transformation of the loadings that best reproduces P.
    Matriz* t2 = Matriz::Identity(m);
    // t2 starts again from the identity, while phi carries over from the first rotation.
    RotateToPartialTargetOblique(loadings->Copy(), p, &t2, &phi, control.maxIterations, control.tolerance, &loss);
    // Matching may reorder and reflect the columns of p, so the fixed cells are imposed again
    // below in their own columns.
    if (variant == Variant::kAligned) MatchFactorsByCongruence(reference, p, phi, p, phi);

    for (int r = 0; r < q; ++r)
        for (int j = 0; j < m; ++j)
            if (!IsFreeTargetCell(target->m_elements[r][j])) p->m_elements[r][j] = target->m_elements[r][j];

    // Residual correlations, built whole from the inputs before any output
    // is written. A pair with a variable outside the model has no row or
    // column in the q x q matrices: the pattern editor stores 0 for it, and
    // a stray value there must not reach past their edges.
    Matriz* theta = Matriz::Identity(q);
    const Matriz* pairs = model->m_variablePairs;
    for (int k = 0; k < pairs->m_rows; ++k) {
        const int ra = ModelVariablePosition(position, pairs->m_elements[k][0]);
        const int rb = ModelVariablePosition(position, pairs->m_elements[k][1]);
        // A pair naming a variable outside the model is skipped, leaving that cell at the
        // identity's 0.
        if (ra < 0 || rb < 0) continue;
        const double value = pairs->m_elements[k][3];
        double used = theta->m_elements[ra][rb];
        // An exact 9.0 takes the fitted residual whatever the flag. Otherwise an in-model pair
        // takes its value (0.3 gives 0.3), and a pair outside the model keeps 0.
        if (value == kFreeParameter)
            used = fittedResiduals->m_elements[ra][rb];
        else if (pairs->m_elements[k][2] == 1.0)
            used = value;
        theta->m_elements[ra][rb] = theta->m_elements[rb][ra] = used;
    }

    p->CopyTo(loadingsOut);
    const Matriz* factorPairs = model->m_factorPairs;
    // Only factor pairs flagged 1 are written. A magnitude of exactly 9 takes the estimated Phi;
    // any other value is fixed.
    for (int k = 0; factorPairs && k < factorPairs->m_rows; ++k) {
        if (factorPairs->m_elements[k][2] != 1.0) continue;
        const int a = static_cast<int>(factorPairs->m_elements[k][0]);
        const int b = static_cast<int>(factorPairs->m_elements[k][1]);
        // Indices beyond this solution's m are skipped, so a record with more factor columns still
        // fits.
        if (a < 0 || b < 0 || a >= m || b >= m) continue;
        const double v = factorPairs->m_elements[k][3];
        const double value = std::fabs(v) != kFreeParameter ? v : phi->m_elements[a][b];
        (*phiOut)->m_elements[a][b] = (*phiOut)->m_elements[b][a] = value;
    }

    if (pairListOwner) {
        Matriz* list = pairListOwner->m_residualPairs;
        // The flag column of every row is cleared first, so rows past the new count read as
        // unused.
        for (int k = 0; k < list->m_rows; ++k) list->m_elements[k][2] = 0.0;
        int n = 0;
        // Listing stops once the list is full; a pair whose hypothesised value is 0 is left out.
        for (int k = 0; k < pairs->m_rows && n < list->m_rows; ++k) {
            const double value = pairs->m_elements[k][3];
            const int ra = ModelVariablePosition(position, pairs->m_elements[k][0]);
            const int rb = ModelVariablePosition(position, pairs->m_elements[k][1]);
            if (value == 0.0 || ra < 0 || rb < 0) continue;
            const double row[5] = {pairs->m_elements[k][0], pairs->m_elements[k][1], pairs->m_elements[k][2], value,
                                   theta->m_elements[ra][rb]};
            for (int c = 0; c < 5; ++c) list->m_elements[n][c] = row[c];
            ++n;
        }
        pairListOwner->m_numCorrelatedResiduals = n;
    }
    // The residuals are written last, after theta was built whole from the inputs.
    theta->CopyTo(residualsOut);
    return true;
}

}  // namespace

bool RotateToCfaPattern(const Matriz* loadings, const Matriz* fittedResiduals, CCfaModel* model, Matriz** loadingsOut,
                        Matriz** phiOut, Matriz** residualsOut)
{
    // The sample form passes the model twice: once to read and once as owner of the pair list.
    return EstimateCfaByRotation(Variant::kSample, nullptr, loadings, fittedResiduals, model, model, loadingsOut,
                                 phiOut, residualsOut);
}

bool RotateToCfaPatternReplicate(const Matriz* loadings, const Matriz* fittedResiduals, const CCfaModel* model,
                                 Matriz** loadingsOut, Matriz** phiOut, Matriz** residualsOut)
{
    return EstimateCfaByRotation(Variant::kReplicate, nullptr, loadings, fittedResiduals, model, nullptr,
                                 loadingsOut, phiOut, residualsOut);
}

bool RotateToCfaPatternAligned(const Matriz* reference, const Matriz* loadings, const Matriz* fittedResiduals,
                               const CCfaModel* model, Matriz** loadingsOut, Matriz** phiOut, Matriz** residualsOut)
{
    // A null reference is refused before any shape check.
    if (!reference) return false;
    return EstimateCfaByRotation(Variant::kAligned, reference, loadings, fittedResiduals, model, nullptr,
                                 loadingsOut, phiOut, residualsOut);
}
