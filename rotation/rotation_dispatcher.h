// The rotation methods for factor simplicity, by code (RotationMethod): their
// names as every list and the report show them, which ones have a robust
// form, and the run of a code's routine with its row of the settings table.
// The Simplimax code needs the user's choice in a dialog: the application's
// RotateLoadings runs it and everything else through here.
#pragma once

#include "matrix/matriz.h"
#include "rotation/rotation_settings.h"

constexpr int kRotationNone = 0;
constexpr int kRotationPromin = 28;
constexpr int kRotationSimplimax = 29;
constexpr int kOrthogonalTargetRotation = 30;
constexpr int kObliqueTargetRotation = 31;
// Codes 0 to 29 rotate for simplicity; 30 and 31 are settings rows only.
constexpr int kSimplicityRotationCodes = 30;
constexpr int kRotationMethodCount = 32;

struct RotationMethodInfo {
    int code;
    const char* name;    // the list text, index = code
    bool robustCapable;  // has a robust form (third members and Promin)
};

extern const RotationMethodInfo kRotationMethods[kRotationMethodCount];

// The name of a code; "" outside 0..31.
const char* RotationMethodName(int code);
bool IsRobustCapableRotation(int code);

// Runs the routine of a code other than Simplimax with the row's settings:
// tolerance m_convergence, m_randomStarts starts, m_maxIterations as the cap
// of every iterative routine, m_parameter as kappa (10-12), gamma (19-21) or
// k (22-24). robust != 0 runs the robust forms of the robust-capable codes on
// diag(w) A (w p x 1). Writes T (m x m, A T the rotated pattern before
// reflection) and the method's target (p x m; zeros for methods without
// one). Code 0 and codes outside 1..28 give the identity.
void RunRotationMethod(const Matriz* a, const Matriz* w, const CRotationSettings& row, int code, int robust,
                       Matriz** t, Matriz** target);

// Turns every factor of A T whose loadings sum below 0, with its column of T
// and of the target, and writes pattern, Phi = (T G)^-1 (T G)^-1', T G and
// target G into the caller's matrices.
void FinishRotation(const Matriz* a, const Matriz* t, const Matriz* target, Matriz** pattern, Matriz** phi,
                    Matriz** transformation, Matriz** targetOut);

// Range of numbers of zero loadings offered by the Simplimax dialog for a
// p x m loading matrix: G - floor(G / 1.5) (= ceil(G / 3)) to G + floor(p / 3),
// G = p (m - 1).
void SimplimaxZeroRange(int p, int m, int* minimum, int* maximum);
