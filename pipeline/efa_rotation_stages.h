// The stages of an exploratory run after extraction and fit: the unrotated
// solution, its rotation for simplicity (or the pure bifactor solution) or
// to the user's target (refined by RETAM when asked), the factor-score
// reliabilities the solution sections print, the alignment of every
// resample solution with the reported one, and the loading, structure,
// inter-factor, target and interval sections.
//
// Each stage is a function of the run (RunContext), called in this order by
// ComputeEfa; the reported solution is left in RunResults (rotatedLoadings,
// factorCorrelations, transformation) for the stages after them.
#pragma once

#include "indices/replicate_intervals.h"
#include "pipeline/run_results.h"

class Matriz;
struct CResample;

// The solutions of the first count resamples that have aligned loadings and
// factor correlations, as the interval and cross-validation sections read
// them.
BootstrapSolutions SolutionsOf(const CResample* set, int count);

// The number of cross-validation samples of the run (0 when the run has
// none).
int CrossValidationCount(const RunContext& run);

// Scores and reliabilities of the solution (A, Phi) into RunResults: graded
// EAP scores (ordinal items, graded scoring), reliabilities only (a user
// matrix) or linear EAP scores. Graded scores are computed once per
// solution: they are reused only for the same loadings and correlations.
void RunScoreBlock(RunContext& run, const Matriz* a, const Matriz* phi);

// The unrotated solution: the intermediate section before a rotation, or
// the full solution (with its scores, reliabilities and loading intervals)
// when nothing rotates it. A pure bifactor model writes its solution here
// when the options ask for no rotation; SimplimaxCancelled when its rotation
// dialog was cancelled.
StageEnd RunUnrotatedSolutionStage(RunContext& run);

// "Rotating solution to maximize factor simplicity...": the analytic
// rotation (with its clever start) or the bifactor solution, its target, the
// rotated solution's sections and its bootstrap intervals.
// SimplimaxCancelled when the user cancelled the Simplimax dialog.
StageEnd RunSimplicityRotationStage(RunContext& run);

// "Rotating solution based on Procrustean rotation ...": the rotation to the
// user's target, refined by RETAM when asked, its sections, the alignment of
// the resamples to the target and the congruence with the target.
void RunTargetRotationStage(RunContext& run);

// The common end of the solution stages: the closeness to unidimensionality
// of a pure bifactor solution and the MORGANA residual pairs.
void RunSolutionEndStage(RunContext& run);

// The stages above in their order. Continue, or SimplimaxCancelled when the
// run ends early.
StageEnd RunEfaRotationStages(RunContext& run);

// The bootstrap samples the run analysed (0 without a bootstrap set).
int BootstrapSampleCount(const RunContext& run);
// Their solutions as the index sections read them (those with a rotated
// solution aligned with the reported one).
BootstrapSolutions BootstrapSolutionsOf(const RunContext& run);
// The m x 1 reliabilities of the reported principal components: of the
// composites W T after an orthogonal or no rotation, the factor-score
// reliabilities of Lr Phi Lr' after an oblique one.
const Matriz* ComponentReliabilitiesOf(const RunResults& res);

// The line written when a rotation stopped at its iteration cap; nothing
// otherwise.
void WriteRotationStatusWarning(NumericalStatus status, ReportStream* report);
