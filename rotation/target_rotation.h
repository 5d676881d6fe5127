// Rotation of a loading matrix towards a partially specified target: the
// orthogonal Procrustes fit, the orthogonal and the oblique least-squares
// rotations to a target with free cells, and a driver that runs either from
// several starting orientations.
//
// A target cell whose absolute value is 9 or more is free (not specified);
// every other cell, 2.5 included, is a value the rotated loading is asked to
// reach, for the orthogonal and the oblique rotation alike.
// *status, when given, receives kStatusOk when the rotation stopped on its
// tolerance and kStatusIterationLimit when it stopped at its cap. The loss of a solution B is the sum over the specified cells of
// (B_ij - t_ij)^2; the orthogonal rotation reports it as it is, the oblique
// rotation and the oblique driver as the root mean square over the specified
// cells (0 when no cell is specified).
#pragma once

#include <cmath>

#include "matrix/matriz.h"
#include "matrix/status.h"

// The free mark of a target (FREE cells are written as 9), and the one rule
// by which every rotation and index decides whether a cell is free: its
// absolute value reaches the mark. A caller may pass its own mark.
constexpr double kFreeTargetCell = 9.0;
inline bool IsFreeTargetCell(double t, double freeMark = kFreeTargetCell) { return std::fabs(t) >= std::fabs(freeMark); }

// Sum over the specified cells of (B_ij - t_ij)^2.
double ComputeTargetLoss(const Matriz* b, const Matriz* target);

// The orthogonal T minimising ||A T - B|| (U V' of the SVD of A'B).
Matriz* FitOrthogonalProcrustes(const Matriz* a, const Matriz* b);

// Orthogonal rotation: matches the loading columns to the target columns,
// reflects them, then sweeps planar rotations over every pair of columns,
// each turning the pair to the angle of least loss, until no pair turns by
// more than the tolerance (radians) or maxIterations sweeps were made.
// Returns the m x m orthogonal T with A T the solution; *loss is its loss.
Matriz* RotateToPartialTargetOrthogonal(const Matriz* a, const Matriz* target, double* loss, int maxIterations,
                                        double tolerance, NumericalStatus* status = nullptr);

// Oblique rotation: moves one factor at a time in the plane of another,
// keeping unit factor variances, in passes until no move turns an axis by
// more than arccos(1 - tolerance), the loss stops falling, or maxIterations
// passes were made. Fills the caller's m x m T (least-squares transformation
// of A to the solution) and Phi; *loss is the root mean square loss.
void RotateToPartialTargetOblique(const Matriz* a, const Matriz* target, Matriz** t, Matriz** phi, int maxIterations,
                                  double tolerance, double* loss, NumericalStatus* status = nullptr);

// Runs the orthogonal (oblique = 0) or oblique rotation from starts + 2
// orientations (the identity, then random ones) and keeps the least loss,
// the earlier start on ties. Fills T; fills Phi only for the oblique kind.
void RotateToTargetRandomStarts(const Matriz* a, const Matriz* target, Matriz** t, Matriz** phi, int oblique,
                                int maxIterations, int starts, double tolerance, double* loss,
                                NumericalStatus* status = nullptr);
