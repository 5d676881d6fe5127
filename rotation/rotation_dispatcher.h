// The rotation methods for factor simplicity, by code (RotationMethod), in
// one table: each code's name as every list and the report show it, whether
// it has a robust form, its family and member, where its parameter comes
// from, and the routine that runs it. The Simplimax code needs the user's
// choice in a dialog: the application's RotateLoadings runs it and
// everything else through here.
#pragma once

#include "matrix/matriz.h"
#include "matrix/status.h"
#include "rotation/rotation_settings.h"

constexpr int kRotationNone = 0;
constexpr int kRotationPromin = 28;
constexpr int kRotationSimplimax = 29;
constexpr int kOrthogonalTargetRotation = 30;
constexpr int kObliqueTargetRotation = 31;
// Codes 0 to 29 rotate for simplicity; 30 and 31 are settings rows only.
constexpr int kSimplicityRotationCodes = 30;
constexpr int kRotationMethodCount = 32;

enum class RotationFamily { None, Orthomax, Orthosim, Oblimin, Promax, Promaj, Promin, Simplimax, Target };

// Codes 1 to 27 come in threes: the raw form, the normalized form (rows
// scaled to unit length before rotating) and the third member, which is the
// weighted form, or the robust form when the robust flag is set. The other
// codes have a single form.
enum class RotationForm { Single, Raw, Normalized, Third };

// Where the family's parameter (kappa, gamma, k) comes from.
enum class RotationParameter { None, Zero, Varimax, Equamax, Setting };

// What a routine of the table receives: the rows it rotates (diag(w) A for
// a robust form), the robust row weights, the resolved parameter and the
// settings row's values.
struct RotationCall {
    const Matriz* a = nullptr;
    const Matriz* w = nullptr;
    double parameter = 0.0;
    double tolerance = 0.0;
    int starts = 0;
    int maxIterations = 0;
    int normalize = 0;
    bool weighted = false;  // third member without the robust flag
    bool robust = false;    // Promin's robust form (weights the varimax only)
};

// Writes T (m x m: A T the rotated pattern before reflection) and the
// method's target (p x m), both made by the caller; returns the status.
using RotationRoutine = NumericalStatus (*)(const RotationCall& call, Matriz** t, Matriz** target);

struct RotationMethodInfo {
    int code;
    const char* name;  // the list text, index = code
    bool robustCapable;
    RotationFamily family;
    RotationForm form;
    RotationParameter parameter;
    RotationRoutine routine;  // null: code 0, Simplimax (the dialog) and the target rotations
};

extern const RotationMethodInfo kRotationMethods[kRotationMethodCount];

// The name of a code; "" outside 0..31.
const char* RotationMethodName(int code);
bool IsRobustCapableRotation(int code);

// The parameter a code's routine receives for a p x m loading matrix, given
// the settings' value.
double ResolveRotationParameter(RotationParameter parameter, double setting, int p, int m);

// Runs the routine of a code other than Simplimax with the row's settings:
// tolerance m_convergence, m_randomStarts starts, m_maxIterations as the cap
// of every iterative routine, m_parameter as kappa (10-12), gamma (19-21) or
// k (22-24). robust != 0 runs the robust forms of the robust-capable codes on
// diag(w) A (w p x 1). Writes T (m x m) and the method's target (p x m; zeros
// for methods without one). Code 0 and codes outside 1..28 give the identity.
// Returns the routine's status: kStatusIterationLimit when it stopped at its
// cap; kStatusInvalidInput when A holds a cell that is not a finite number;
// kStatusFailed when the routine found no transformation (a least-squares
// step without solution) or its T is not finite. After a failure T is the
// identity: no cell that is not a number reaches the caller.
[[nodiscard]] NumericalStatus RunRotationMethod(const Matriz* a, const Matriz* w, const CRotationSettings& row,
                                                int code, int robust, Matriz** t, Matriz** target);

// The same with the settings given as values: `parameter` is what a code
// whose parameter comes from the settings receives (the others resolve
// their own).
[[nodiscard]] NumericalStatus RunRotationMethodWith(const Matriz* a, const Matriz* w, int code, int robust,
                                                    double parameter, double tolerance, int starts,
                                                    int maxIterations, Matriz** t, Matriz** target);

// Turns every factor of A T whose loadings sum below 0, with its column of T
// and of the target, and writes pattern, Phi = (T G)^-1 (T G)^-1', T G and
// target G into the caller's matrices. A T that is singular or not finite
// is replaced by the identity and kStatusFailed returned.
[[nodiscard]] NumericalStatus FinishRotation(const Matriz* a, const Matriz* t, const Matriz* target,
                                             Matriz** pattern, Matriz** phi, Matriz** transformation,
                                             Matriz** targetOut);

// Range of numbers of zero loadings offered by the Simplimax dialog for a
// p x m loading matrix: G - floor(G / 1.5) (= ceil(G / 3)) to G + floor(p / 3),
// G = p (m - 1).
void SimplimaxZeroRange(int p, int m, int* minimum, int* maximum);
