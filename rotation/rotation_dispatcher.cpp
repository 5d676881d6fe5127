/*
 * Maps rotation codes to their methods and runs them. kRotationMethods gives each code a family, a
 * form (raw, normalized, weighted or robust, single), a parameter rule and a routine.
 * RunRotationMethodWith looks up the code, resolves the parameter, turns the form into call
 * settings and runs the routine, which writes T and, for the target-building families, the target.
 * A non-finite or failed result is replaced by the identity and a zero target. FinishRotation then
 * checks T, forms the pattern A T, reflects each column that sums negative, and derives the factor
 * correlations from the reflected T.
 */
#include "rotation/rotation_dispatcher.h"

#include <cassert>

#include "rotation/oblimin.h"
#include "rotation/orthogonal_rotation.h"
#include "rotation/promax.h"
#include "rotation/rotation_support.h"

namespace {

// The routines of the families. The third member arrives either as a robust
// call (the rows already weighted, a raw rotation) or with `weighted` set.

NumericalStatus RunOrthomax(const RotationCall& c, Matriz** t, Matriz**)
{
    // Each routine starts from kStatusOk, and the called rotation fills in the final status. The
    // target argument is unnamed, so the caller's zero target stays as it is for Orthomax.
    NumericalStatus status = kStatusOk;
    double criterion = 0.0;
    (c.weighted ? RotateWeightedOrthomax(c.a, c.parameter, c.tolerance, &criterion, c.starts, c.maxIterations, &status)
                : RotateOrthomax(c.a, c.parameter, c.tolerance, &criterion, c.starts, c.normalize, c.maxIterations,
                                 &status))
        ->CopyTo(t);
    return status;
}

// Orthogonal like Orthomax: the returned T is copied into *t and the target is left at zero. Only
// the unweighted call takes the normalize flag.
NumericalStatus RunOrthosim(const RotationCall& c, Matriz** t, Matriz**)
{
    NumericalStatus status = kStatusOk;
    (c.weighted ? RotateWeightedOrthosim(c.a, c.tolerance, c.starts, c.maxIterations, &status)
                : RotateOrthosim(c.a, c.tolerance, c.starts, c.normalize, c.maxIterations, &status))
        ->CopyTo(t);
    return status;
}

NumericalStatus RunOblimin(const RotationCall& c, Matriz** t, Matriz**)
{
    NumericalStatus status = kStatusOk;
    double criterion = 0.0;
    // The correlations are needed only for the call and are then discarded. FinishRotation derives
    // them again from T.
    Matriz* phi = Matriz::Identity(c.a->m_cols);
    if (c.weighted)
        RotateWeightedOblimin(c.a, t, &phi, c.parameter, c.tolerance, &criterion, c.starts, c.maxIterations, &status);
    else
        RotateDirectOblimin(c.a, t, &phi, c.parameter, c.tolerance, &criterion, c.starts, c.normalize,
                            c.maxIterations, &status);
    return status;
}

NumericalStatus RunPromax(const RotationCall& c, Matriz** t, Matriz** target)
{
    NumericalStatus status = kStatusOk;
    Matriz* phi = Matriz::Identity(c.a->m_cols);
    // A matrix without rows tells RotatePromax that V is not wanted. The Promax target goes
    // straight into the caller's target.
    Matriz* unused = Matriz::Zeros(0, 0);
    // The weighted Promax has no target of its own: it stays zero.
    if (c.weighted)
        RotateWeightedPromax(c.a, c.parameter, t, &phi, c.tolerance, c.starts, c.maxIterations, &status);
    else
        RotatePromax(c.a, c.parameter, t, &phi, &unused, target, c.tolerance, c.starts, c.normalize, c.maxIterations,
                     &status);
    return status;
}

// The unweighted Promaj takes neither starts nor maxIterations, so those settings have no effect
// for codes 25 and 26.
NumericalStatus RunPromaj(const RotationCall& c, Matriz** t, Matriz** target)
{
    NumericalStatus status = kStatusOk;
    Matriz* phi = Matriz::Identity(c.a->m_cols);
    if (c.weighted)
        RotateWeightedPromaj(c.a, t, &phi, target, c.tolerance, c.starts, c.maxIterations, &status);
    else
        RotatePromaj(c.a, t, &phi, target, c.tolerance, c.normalize, &status);
    return status;
}

// For Promin the caller's target receives the 0/1 salient indicator. Being a single-form method,
// it reaches its robust variant through call.robust, using the caller's weights.
NumericalStatus RunPromin(const RotationCall& c, Matriz** t, Matriz** target)
{
    NumericalStatus status = kStatusOk;
    Matriz* phi = Matriz::Identity(c.a->m_cols);
    Matriz* unused = Matriz::Zeros(0, 0);
    if (c.robust)
        RotateProminWithWeights(c.a, c.w, t, &phi, &unused, target, c.maxIterations, c.tolerance, c.starts, &status);
    else
        RotatePromin(c.a, t, &phi, &unused, target, c.maxIterations, c.tolerance, c.starts, &status);
    return status;
}

using F = RotationFamily;
using R = RotationForm;
using P = RotationParameter;

}  // namespace

// Rows are in code order, so kRotationMethods[code] is that code's entry. The rows with a null
// routine (None, Simplimax, the Procrustean rotations) leave T as the identity when dispatched.
// Only the weighted (Third) rows and Promin are marked robust-capable.
const RotationMethodInfo kRotationMethods[kRotationMethodCount] = {
    {0, "None", false, F::None, R::Single, P::None, nullptr},
    {1, "Raw Quartimax", false, F::Orthomax, R::Raw, P::Zero, RunOrthomax},
    {2, "Normalized Quartimax", false, F::Orthomax, R::Normalized, P::Zero, RunOrthomax},
    {3, "Weighted Quartimax", true, F::Orthomax, R::Third, P::Zero, RunOrthomax},
    {4, "Raw Varimax", false, F::Orthomax, R::Raw, P::Varimax, RunOrthomax},
    {5, "Normalized Varimax", false, F::Orthomax, R::Normalized, P::Varimax, RunOrthomax},
    {6, "Weighted Varimax", true, F::Orthomax, R::Third, P::Varimax, RunOrthomax},
    {7, "Raw Equamax", false, F::Orthomax, R::Raw, P::Equamax, RunOrthomax},
    {8, "Normalized Equamax", false, F::Orthomax, R::Normalized, P::Equamax, RunOrthomax},
    {9, "Weighted Equamax", true, F::Orthomax, R::Third, P::Equamax, RunOrthomax},
    {10, "Raw Orthomax", false, F::Orthomax, R::Raw, P::Setting, RunOrthomax},
    {11, "Normalized Orthomax", false, F::Orthomax, R::Normalized, P::Setting, RunOrthomax},
    {12, "Weighted Orthomax", true, F::Orthomax, R::Third, P::Setting, RunOrthomax},
    {13, "Raw Orthosim", false, F::Orthosim, R::Raw, P::None, RunOrthosim},
    {14, "Normalized Orthosim", false, F::Orthosim, R::Normalized, P::None, RunOrthosim},
    {15, "Weighted Orthosim", true, F::Orthosim, R::Third, P::None, RunOrthosim},
    {16, "Direct Quartimin", false, F::Oblimin, R::Raw, P::Zero, RunOblimin},
    {17, "Normalized Direct Quartimin", false, F::Oblimin, R::Normalized, P::Zero, RunOblimin},
    {18, "Weighted Quartimin", true, F::Oblimin, R::Third, P::Zero, RunOblimin},
    {19, "Direct Oblimin", false, F::Oblimin, R::Raw, P::Setting, RunOblimin},
    {20, "Normalized Direct Oblimin", false, F::Oblimin, R::Normalized, P::Setting, RunOblimin},
    {21, "Weighted Oblimin", true, F::Oblimin, R::Third, P::Setting, RunOblimin},
    {22, "Promax", false, F::Promax, R::Raw, P::Setting, RunPromax},
    {23, "Normalized Promax", false, F::Promax, R::Normalized, P::Setting, RunPromax},
    {24, "Weighted Promax", true, F::Promax, R::Third, P::Setting, RunPromax},
    {25, "Promaj", false, F::Promaj, R::Raw, P::None, RunPromaj},
    {26, "Normalized Promaj", false, F::Promaj, R::Normalized, P::None, RunPromaj},
    {27, "Weighted Promaj", true, F::Promaj, R::Third, P::None, RunPromaj},
    {28, "Promin", true, F::Promin, R::Single, P::None, RunPromin},
    {29, "Simplimax", false, F::Simplimax, R::Single, P::None, nullptr},
    {30, "Orthogonal Procrustean rotation", false, F::Target, R::Single, P::None, nullptr},
    {31, "Oblique Procrustean rotation", false, F::Target, R::Single, P::None, nullptr},
};

const char* RotationMethodName(int code)
{
    // An out-of-range code gives an empty name rather than reading past the table.
    return code >= 0 && code < kRotationMethodCount ? kRotationMethods[code].name : "";
}

bool IsRobustCapableRotation(int code)
{
    return code >= 0 && code < kRotationMethodCount && kRotationMethods[code].robustCapable;
}

double ResolveRotationParameter(RotationParameter parameter, double setting, int p, int m)
{
    // For example, with p = 10 and m = 3, Varimax gives 1/10 = 0.1 and Equamax gives 3/20 = 0.15.
    // The Zero rule (the Quartimax and Quartimin rows) and methods without a parameter get 0.
    switch (parameter) {
        case P::Varimax: return 1.0 / p;
        case P::Equamax: return static_cast<double>(m) / (2.0 * p);
        case P::Setting: return setting;
        case P::None: case P::Zero: break;
    }
    return 0.0;
}

NumericalStatus RunRotationMethod(const Matriz* a, const Matriz* w, const CRotationSettings& row, int code, int robust,
                                  Matriz** t, Matriz** target)
{
    return RunRotationMethodWith(a, w, code, robust, row.m_parameter, row.m_convergence, row.m_randomStarts,
                                 row.m_maxIterations, t, target);
}

NumericalStatus RunRotationMethodWith(const Matriz* a, const Matriz* w, int code, int robust, double parameter,
                                      double tolerance, int starts, int maxIterations, Matriz** t, Matriz** target)
{
    const int p = a->m_rows, m = a->m_cols;
    // A code out of range, or one whose row has no routine, gets no info. It then returns the
    // identity, a zero target and kStatusOk, unless the input is non-finite.
    const RotationMethodInfo* info =
        code >= 0 && code < kSimplicityRotationCodes && kRotationMethods[code].routine ? &kRotationMethods[code] : nullptr;
    // The robust request is honoured only for robust-capable codes and otherwise ignored.
    const bool robustForm = info && robust && info->robustCapable;
    // The robust forms need the caller's row weights.
    assert(!robustForm || w != nullptr);
    MatrixScope scope;
    Matriz* result = Matriz::Identity(m);
    Matriz* methodTarget = Matriz::Zeros(p, m);
    NumericalStatus status = kStatusOk;
    // Non-finite input skips the routine entirely and returns the identity and a zero target with
    // kStatusInvalidInput.
    if (!AllFinite(a) || (robustForm && !AllFinite(w))) {
        status = kStatusInvalidInput;
    } else if (info) {
        RotationCall call;
        call.a = a;
        call.w = w;
        call.parameter = ResolveRotationParameter(info->parameter, parameter, p, m);
        call.tolerance = tolerance;
        call.starts = starts;
        call.maxIterations = maxIterations;
        call.normalize = info->form == R::Normalized ? 1 : 0;
        // The robust forms find T on the weighted rows; the caller applies it
        // to the unweighted A.
        if (info->form == R::Third) {
            // A robust request hands the routine pre-weighted rows and leaves weighted false, so
            // its raw branch runs. Otherwise the weighted flag selects the routine's own weighted
            // variant.
            if (robustForm)
                call.a = WeightRows(a, w);
            else
                call.weighted = true;
        } else {
            call.robust = robustForm;
        }
        status = info->routine(call, &result, &methodTarget);
        // Non-finite output counts as a failure even when the routine reported success.
        if (!AllFinite(result) || !AllFinite(methodTarget)) status |= kStatusFailed;
        if (status & kStatusFailed) {
            // On failure the identity and a zero target replace the results, and the other status
            // bits are kept.
            Matriz::Identity(m)->CopyTo(&result);
            Matriz::Zeros(p, m)->CopyTo(&methodTarget);
        }
    }
    result->CopyTo(t);
    methodTarget->CopyTo(target);
    return status;
}

NumericalStatus FinishRotation(const Matriz* a, const Matriz* t, const Matriz* target, Matriz** pattern, Matriz** phi,
                               Matriz** transformation, Matriz** targetOut)
{
    MatrixScope scope;
    NumericalStatus status = kStatusOk;
    const Matriz* tt = t;
    // A singular T has no factor correlations (T^-1 does not exist).
    if (!AllFinite(t) || !t->Transpose()->MultiplyBy(t)->CholeskyUpper()) {
        status = kStatusFailed;
        tt = Matriz::Identity(t->m_cols);
    }
    Matriz* p0 = a->MultiplyBy(tt);
    Matriz* reflected = tt->Copy();
    Matriz* turnedTarget = target->Copy();
    // A column whose sum is negative is negated in the pattern, in T and in the target together. A
    // zero or NaN sum is left alone. For example, (0.6, -0.8, -0.1) sums to -0.3 and becomes
    // (-0.6, 0.8, 0.1).
    for (int j = 0; j < p0->m_cols; ++j) {
        double sum = 0.0;
        for (int i = 0; i < p0->m_rows; ++i) sum += p0->m_elements[i][j];
        if (!(sum < 0.0)) continue;
        for (int i = 0; i < p0->m_rows; ++i) p0->m_elements[i][j] = -p0->m_elements[i][j];
        for (int k = 0; k < reflected->m_rows; ++k) reflected->m_elements[k][j] = -reflected->m_elements[k][j];
        for (int i = 0; i < turnedTarget->m_rows; ++i) turnedTarget->m_elements[i][j] = -turnedTarget->m_elements[i][j];
    }
    p0->CopyTo(pattern);
    // The correlations come from the reflected T, so their signs match the reflected pattern.
    FactorCorrelationsOf(reflected)->CopyTo(phi);
    reflected->CopyTo(transformation);
    turnedTarget->CopyTo(targetOut);
    return status;
}

void SimplimaxZeroRange(int p, int m, int* minimum, int* maximum)
{
    // For p = 12 and m = 3, g = 24, the minimum is 24 - 16 = 8 and the maximum is 24 + 4 = 28.
    // Both divisions truncate.
    const int g = p * (m - 1);
    *minimum = g - static_cast<int>(g / 1.5);
    *maximum = g + p / 3;
}
