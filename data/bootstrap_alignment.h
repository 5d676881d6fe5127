// The alignment of every resample's solution with the sample solution, over
// the resample records, and the target rotations of the analysis with the
// settings of the rotation settings table.
#pragma once

#include "rotation/resample_alignment.h"

class Matriz;
struct CResample;

// Settings row 30 (orthogonal) or 31 (oblique target rotation) of the
// application's table.
inline constexpr int kOrthogonalTargetRow = 30;
inline constexpr int kObliqueTargetRow = 31;
TargetRotationControl TargetRotationControlOfRow(int row);

// Aligns the loadings of the first count records with the reference. Each
// record receives new p x m aligned loadings in m_rotatedLoadings and new
// m x m factor correlations in m_factorCorrelations, made before the work
// scope opens so that they outlive the call. The orientation follows the
// rotation code (AlignSolutionWithReference); with imposeTarget != 0 the
// target's specified values are imposed, and an oblique code re-estimates
// the factor correlations with settings row 31. The progress line shows the
// share of records done after each one.
void AlignBootstrapSolutions(const Matriz* reference, int count, int rotationCode, CResample* resamples);
void AlignBootstrapSolutionsToTarget(const Matriz* reference, int count, int rotationCode, CResample* resamples,
                                     int imposeTarget, const Matriz* target);

// RotateToTargetEfa with settings row 30 + kind for the rotation and row 31
// for the factor correlations.
void RotateToTargetEfa(const Matriz* loadings, const Matriz* target, Matriz** loadingsOut, Matriz** phiOut, int kind);
