// Target rotations put to work for the analysis stages: the alignment of a
// resample's solution with the sample solution, the rotation of exploratory
// loadings to a target with its specified values imposed, and the row
// weights of the robust rotations.
#pragma once

class Matriz;

// The three settings of a target rotation (one row of the rotation
// settings table).
struct TargetRotationControl {
    int maxIterations = 0;
    double tolerance = 0.0;
    int starts = 0;
};

// Alignment runs once per resample, hundreds of times a run, so it uses
// light settings of its own instead of the user's.
inline constexpr TargetRotationControl kAlignmentControl{10, 1e-5, 10};

// Rotation codes from 16 upwards are oblique; 0 (no rotation) to 15 are
// orthogonal.
inline constexpr int kFirstObliqueRotationCode = 16;
inline bool IsObliqueRotationCode(int code) { return code >= kFirstObliqueRotationCode; }

// Rotates one resample's unrotated p x m loadings towards the reference
// solution, obliquely for an oblique rotation code and orthogonally
// otherwise, and writes the aligned loadings into the caller's p x m
// *alignedOut and their factor correlations into the caller's m x m *phiOut
// (the identity after an orthogonal alignment). An orthogonal solution is
// aligned orthogonally: an oblique alignment would give every resample
// freedom that the sample solution did not have, making the bootstrap
// intervals too narrow and inventing factor correlations.
//
// With imposeTarget != 0 every aligned cell whose target entry is specified
// (|t| < 9) takes the target value; for an oblique code the factor
// correlations are then those of the oblique rotation (with obliqueTarget's
// iterations and tolerance) of the loadings that best reproduces the imposed
// matrix.
void AlignSolutionWithReference(const Matriz* loadings, const Matriz* reference, int rotationCode, int imposeTarget,
                                const Matriz* target, const TargetRotationControl& obliqueTarget,
                                Matriz** alignedOut, Matriz** phiOut);

// Rotates the loadings to the target (kind 0 orthogonal with kindControl,
// 1 oblique) and imposes the target's specified values on the result, which
// is copied into the caller's p x m *loadingsOut. Kind 1 writes into the
// caller's m x m *phiOut the factor correlations of the oblique rotation
// (obliqueTarget's iterations and tolerance) that best reproduces the
// imposed matrix; kind 0 leaves *phiOut as it is.
void RotateToTargetEfa(const Matriz* loadings, const Matriz* target, Matriz** loadingsOut, Matriz** phiOut, int kind,
                       const TargetRotationControl& kindControl, const TargetRotationControl& obliqueTarget);

// From the h x h asymptotic covariance matrix of the correlations (or its
// diagonal alone, h x 1: only the variances are read) and its
// h x 2 pair index (variables a < b of each correlation): h_i, the mean
// sampling variance of the correlations of variable i, and the robust
// rotation weight w_i = 1 - h_i / (max h + 1e-4), into the caller's p x 1
// matrices. With one variable (no pair) h is 0 and the weight 1.
void ComputeRobustRotationWeights(const Matriz* acv, const Matriz* pairIndex, Matriz** meanVarianceOut,
                                  Matriz** weightsOut);
