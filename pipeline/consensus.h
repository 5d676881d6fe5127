// The consensus of the factor solutions of the five imputed data sets: an
// orthogonal rotation of each set's loadings that brings the five into line
// with one another (generalised Procrustes analysis).
#pragma once

#include <string>

#include "data/imputation.h"
#include "report/report_stream.h"

class Matriz;

// Passes over the five sets before the consensus gives up; each pass lowers
// the spread, and well-posed cases settle within a few dozen passes.
constexpr int kConsensusMaxPasses = 200;
// Relative change of the spread at which the exploratory drivers stop.
constexpr double kConsensusTolerance = 1e-8;

struct ConsensusOutcome {
    int passes = 0;
    bool converged = false;
    // Sum over the sets of the squared distance of their rotated loadings to
    // the mean of the five, before the first pass and after the last.
    double initialSpread = 0.0;
    double finalSpread = 0.0;
};

// loadings[k]: the p x m loadings A_k of set k. Returns a new m x 5m matrix
// (made in the caller's scope) whose column block k holds the orthogonal
// T_k with A_k T_k the set's consensus orientation. Each pass rotates, in
// turn, every set to the sum of the other four as they stand; passes repeat
// while the spread falls by more than tol times its new value, at most
// maxPasses times. T_k is the product of the set's rotations of
// every pass, so it always maps the original A_k.
Matriz* ComputeConsensusLoadings(const Matriz* const loadings[kImputations], int m, double tol,
                                 ConsensusOutcome* outcome = nullptr,
                                 int maxPasses = kConsensusMaxPasses);

// The report warning of a consensus that reached the pass cap; nothing when
// it converged.
void WriteConsensusWarning(const ConsensusOutcome& outcome, ReportStream* report);
