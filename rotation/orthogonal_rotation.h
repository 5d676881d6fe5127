// Orthogonal rotations for factor simplicity: the orthomax family (quartimax,
// varimax, equamax, orthomax) by planar sweeps, Orthosim (Bentler's
// invariant pattern simplicity), their row-weighted forms, and Bentler's
// simplicity of a loading matrix.
//
// Every rotation returns a new m x m orthogonal T; the rotated loadings are
// A T, each column turned to a non-negative sum. A call makes starts + 1 runs
// (the identity, then random orientations) and keeps the best, the earlier
// one on ties. Each run stops on the tolerance or after maxIterations sweeps
// (iterations); *status, when given, receives kStatusOk when the returned
// run stopped on the tolerance, kStatusIterationLimit when it stopped at the
// cap, and kStatusFailed for a weighted form whose least-squares step had no
// solution (T the identity). normalize != 0 rotates the rows of A scaled to
// unit length and applies the transformation found to A itself.
#pragma once

#include "matrix/matriz.h"
#include "matrix/status.h"
#include "rotation/criteria.h"

// *criterion receives V of the best run (of the rows rotated, normalized when
// asked).
Matriz* RotateVarimax(const Matriz* a, double tolerance, double* criterion, int starts, int normalize,
                      int maxIterations, NumericalStatus* status = nullptr);
// The planar steps maximise Q_kappa; the sweeps stop, and the runs are
// compared, on Q_kappa. *criterion receives V of the best run.
Matriz* RotateOrthomax(const Matriz* a, double kappa, double tolerance, double* criterion, int starts, int normalize,
                       int maxIterations, NumericalStatus* status = nullptr);

// Weighted forms: the rotation of the row-weighted principal-component
// loadings, returned as the least-squares transformation of A. *criterion
// receives V of the rotated principal-component loadings.
Matriz* RotateWeightedVarimax(const Matriz* a, double tolerance, double* criterion, int starts, int maxIterations,
                              NumericalStatus* status = nullptr);
Matriz* RotateWeightedOrthomax(const Matriz* a, double kappa, double tolerance, double* criterion, int starts,
                               int maxIterations, NumericalStatus* status = nullptr);

// Orthosim: the orthogonal rotation that maximises Bentler's simplicity S;
// each run is a gradient-projection ascent stopped when the projected
// gradient of log S / 4 is below the tolerance.
Matriz* RotateOrthosim(const Matriz* a, double tolerance, int starts, int normalize, int maxIterations,
                       NumericalStatus* status = nullptr);
Matriz* RotateWeightedOrthosim(const Matriz* a, double tolerance, int starts, int maxIterations,
                               NumericalStatus* status = nullptr);

