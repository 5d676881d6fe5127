// Item response theory parameters of a factor solution of polychoric
// correlations (the normal-ogive graded model), on the sample and on every
// bootstrap sample.
#pragma once

#include <vector>

#include "matrix/matriz.h"
#include "matrix/status.h"

// Locations of the one-factor conversion are clamped into [-5, 5].
constexpr double kIrtLocationBound = 5.0;

// One factor: loadings p x 1, thresholds p x K (row i: item i's ascending
// thresholds). The loadings are reflected when the first is negative
// (l_i' = g l_i, g the sign of l_1); a_i = l_i' / sqrt(1 - l_i'^2) into
// column 0 of the caller-made discriminations, b_ik = tau_ik / l_i' clamped
// into [-5, 5] into the caller-made p x K locations. A loading of magnitude
// 1 or more has no discrimination: 1 - l^2 is raised to
// kUniqueVarianceFloor and the status says kStatusHeywood.
NumericalStatus LoadingsToIrt(const Matriz* loadings, const Matriz* thresholds, Matriz** discriminations,
                              Matriz** locations);

// Several factors, sigma_i = sqrt(psi_i) (Psi p x p diagonal or p x 1):
// a_ij = l_ij / sigma_i (p x m); d_ik = tau_ik / sigma_i for graded items,
// -tau_i / sigma_i for dichotomous ones (K = 1) (p x K);
// MDISC_i = sqrt(sum_j a_ij^2) (p x 1); dichotomous items only:
// MDIFF_i = -d_i / MDISC_i (p x 1, left as it is for graded items). No sign
// alignment, no clamping. A unique variance at or below zero is raised to
// kUniqueVarianceFloor (kStatusHeywood).
NumericalStatus LoadingsToIrtMultidimensional(const Matriz* loadings, const Matriz* thresholds, const Matriz* psi,
                                              Matriz** discriminations, Matriz** mdiff, Matriz** intercepts,
                                              Matriz** mdisc);

// One bootstrap sample's solution, as the analysis keeps it.
struct IrtSampleSolution {
    const Matriz* loadings = nullptr;         // unrotated, p x m
    const Matriz* rotatedLoadings = nullptr;  // aligned with the sample solution
    const Matriz* thresholds = nullptr;       // p x K of the analysed variables
    const Matriz* uniqueVariances = nullptr;  // p x p diagonal
};

// The IRT parameters of one bootstrap sample. One factor: discriminations
// p x 1 and locations p x K. Several factors: discriminations p x m,
// locations p x 1 holding MDIFF, intercepts p x K and mdisc p x 1.
struct IrtParameters {
    Matriz* discriminations = nullptr;
    Matriz* locations = nullptr;
    Matriz* intercepts = nullptr;
    Matriz* mdisc = nullptr;
    NumericalStatus status = kStatusOk;
};

// The parameters of every sample, from the sample's own solution: one factor
// through LoadingsToIrt on its unrotated loadings (its own reflection),
// several factors through LoadingsToIrtMultidimensional on its rotated
// loadings when rotationCode is not 0, its unrotated ones otherwise. The
// result matrices belong to the caller's temporary scope.
std::vector<IrtParameters> ComputeBootstrapIrtParameters(const std::vector<IrtSampleSolution>& samples,
                                                         int rotationCode);
