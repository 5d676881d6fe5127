// The pure exploratory bifactor solution: g group factors and one general
// factor, the general factor in the last column of every result. Two
// routines, one rotating the group factors for simplicity, one towards the
// user's target for the group factors. Neither writes report text; what the
// report must say about a run is returned in BifactorNotes.
#pragma once

#include <functional>

#include "matrix/status.h"
#include "report/report_stream.h"

class Matriz;

// Number of passes of the search for simplicity (a single pass without a
// rotation) and of the oblique search towards a target.
constexpr int kBifactorSimplicityPasses = 100;
constexpr int kBifactorTargetPasses = 10;

// Rotates A (p x k) by a rotation code with the row weights w and the robust
// flag: fills the caller's pattern (p x k), Phi (k x k), T (k x k) and target
// (p x k) as the analysis's rotation routine does, and the rotation's
// status into *status. Returns 1 when the user cancelled the rotation (the
// Simplimax dialog), otherwise 0.
using LoadingRotator = std::function<int(const Matriz* a, const Matriz* w, int code, int robust, Matriz** pattern,
                                         Matriz** phi, Matriz** t, Matriz** target, NumericalStatus* status)>;

// A rotator for the codes that need no dialog (1 to 28), each with the
// settings row of its code from the table (kRotationMethodCount rows); any
// other code gives the identity.
struct CRotationSettings;
LoadingRotator SettingsRotator(const CRotationSettings* settingsTable);

struct BifactorNotes {
    // One group factor whose free cells would be empty: every second
    // unrotated loading has the same sign, so the group factor is fixed at
    // zero for every item.
    bool groupFactorFixedAtZero = false;
    // Passes run by the multi-pass search and the pass that was kept.
    int passes = 0;
    int keptPass = 0;
    // Every flag a rotation of the search reported (iteration limit, failure).
    NumericalStatus rotationStatus = kStatusOk;
};

// The bifactor rotation for simplicity. R: the analysed p x p matrix; A:
// the unrotated p x m loadings (m = g + 1); w: p x 1 robust weights. Fills
// the caller's P (p x m), Phi (m x m), T (m x m, P = A T) and the target
// used (p x m; 9 marks a free cell). cleverStart: the starting rotation code
// of the chosen code (0 = none). Returns 1 when a rotation was cancelled
// (the last kept pass stays in the outputs), otherwise 0.
int ComputeExploratoryBifactor(const Matriz* r, const Matriz* a, const Matriz* w, Matriz** pattern, Matriz** phi,
                               Matriz** t, Matriz** target, int code, int robust, int cleverStart,
                               const LoadingRotator& rotate, BifactorNotes* notes = nullptr);

// The bifactor rotation towards the user's target U (p x g or wider; only
// its first g columns are targets). Fills T (m x m), Phi (m x m), the target
// used (p x m) and the loss; the caller forms P = A T.
void ComputeExploratoryBifactorToTarget(const Matriz* a, const Matriz* u, Matriz** t, Matriz** phi,
                                        Matriz** target, int oblique, int maxIterations, int starts,
                                        double tolerance, double* loss, BifactorNotes* notes = nullptr);

// The warning lines a bifactor rotation calls for (nothing when none): a
// group factor fixed at zero, a rotation that stopped at its iteration limit
// or found no transformation.
void WriteBifactorNotes(const BifactorNotes& notes, ReportStream* report);
