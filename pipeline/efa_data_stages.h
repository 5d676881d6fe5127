// The first stages of an exploratory run: selection of the analysed
// variables, the sample's dispersion matrix and its smoothing, the dispersion
// matrices of the bootstrap, extended (BCa) and cross-validation samples, the
// dispersion sections, the asymptotic covariances of the correlations with
// the robust rotation weights, and the adequacy of the matrix. The
// confirmatory driver repeats the dispersion, resample and ACV stages.
//
// Each stage is a function of the run (RunContext: options, total data set,
// report stream, host, results record), called in this order by ComputeEfa.
#pragma once

#include <string>

#include "pipeline/run_frame.h"
#include "pipeline/run_results.h"
#include "report/report_layout.h"

class ExtendedSampleDispersion;
class Matriz;
struct CResample;

// Whether a run has data to analyse: a total data set with its variable
// selection (always so after Read Data).
bool HasDataToAnalyse(const KalderOptions& options);

// Why the run cannot analyse what it was given, as the text that tells the
// user; empty when it can. Judged before the run makes any matrix: the codes
// of a polychoric run's included items span more categories than the
// tables hold, or (exploratory runs) a rotation target's rows and columns
// are not the data's variables and the factors asked for.
std::string RunRefusal(const KalderOptions& options, bool exploratory);

// "Selecting items to be analysed...": the total data set and its resamples
// on the included variables. A user matrix gives the standard deviations
// (square roots of its variances) and, when its variances are not all 1, is
// replaced by its correlations before any stage reads it.
void RunSelectionStage(RunContext& run);
// After the details of the analysis, when Read Data split the sample into
// two Solomon halves: the SOLOMON section with the ratio of the halves' KMO
// indices (Pearson correlations of each half's complete cases).
void RunSolomonStage(RunContext& run);
// After the details of the analysis: p and P, the zeroed robust weights and
// DURAMIX vectors, covariances analysed as Pearson correlations.
void RunAnalysisSetupStage(RunContext& run);
// "Computing dispersion matrix...": descriptives, standard deviations, the
// dispersion matrix, and its smoothing and report when it is not positive
// definite. SmoothingStop when the smoothing report asks to stop;
// DispersionNotFinite, before any smoothing, when the matrix holds a value
// that is not a number, from which no later stage could compute anything
// (the run then ends with the results' stopCause: the analysed variables
// with zero variance or with values that are not numbers, by their numbers
// in the data file, or that it holds values that are not numbers where
// none is).
StageEnd RunSampleDispersionStage(RunContext& run);
// Dispersion matrices of the bootstrap and extended samples (robust
// bootstrap runs), reused when an earlier run left them.
void RunBootstrapDispersionStage(RunContext& run);
// Dispersion matrices of the cross-validation samples, when a study needs
// them.
void RunCrossValidationDispersionStage(RunContext& run);
// The dispersion matrix section (detailed output; always in a confirmatory
// run) and, in a robust bootstrap run that asks for them, the bootstrap
// intervals of the correlations between variables.
void RunDispersionSectionsStage(RunContext& run, bool confirmatory = false);
// Asymptotic covariances of the correlations and robust rotation weights:
// the variances, and the whole matrix when the report lists it.
void RunAcvStage(RunContext& run);
// The whole ACV of the run (null when it has none), built on the first call
// for the stages that read more than its diagonal: the robust chi-squares
// and the robust Hull and BIC methods. It belongs to the run's scope: call it
// at the level of a stage, outside the scopes the stage opens.
const Matriz* WholeAcv(RunContext& run);
// "Computing fit indices...": the adequacy section and the eigenvalues; the
// confirmatory forms of the section (no eigenvalues) when confirmatory.
void RunAdequacyStage(RunContext& run, bool confirmatory = false);

// The stages above after the details, in their order; a stage's early end
// (SmoothingStop, DispersionNotFinite) ends them.
StageEnd RunEfaDataStages(RunContext& run);

// The resamples' matrices of the kind the exploratory run will analyse,
// made before the run's matrix scope opens, so that they outlive the run and
// the next run can reuse what this one computes. Only the kind analysed is
// made (with its thresholds and the standard deviations), sized for the P
// variables of the data; matrices already made are kept.
void MakeResampleMatricesForRun(KalderOptions& options);

// ---- pieces the stages share with the confirmatory driver ----

// The file numbers and labels of the analysed variables, for the sections.
VariableNaming NamingOf(const KalderOptions& options);
// Whether a study of this run needs the cross-validation samples analysed.
bool CrossValidationSamplesWanted(const KalderOptions& options, const CGroupDataset* total);

// The kind of matrix (1 to 4) an exploratory run analyses: covariances and
// an unset kind are analysed as Pearson correlations.
int AnalysedTypeOfEfa(const KalderOptions& options);
// Makes the candidate matrix of `type` of every record of a set (and the
// thresholds of type 3, the standard deviations when asked) where missing;
// call with no matrix scope open.
void MakeResampleCandidates(CResample* set, int type, int numVariables, int thresholdColumns, bool withStdDevs);
// Whether every record of a set has the candidate matrix of `type`.
bool ResampleCandidatesMade(const CResample* set, int type);

// Whether the run is a robust bootstrap run.
bool IsRobustBootstrapRun(const KalderOptions& options);

// Ordinal items scored by the graded model (polychoric correlations with
// graded scores asked for).
bool UsesGradedScores(const KalderOptions& options);

// The analysed data of the run's total data set (null without one).
const Matriz* AnalysedDataOf(const RunContext& run);
// Whether the extended samples of a set hold matrices of `type` (1, 2, 3):
// a correlation matrix that was computed has a unit diagonal, a covariance
// matrix a positive one.
bool ResampleMatricesComputed(const CResample* set, int type);
// Decides whether the bootstrap (and extended) samples' matrices of the run's
// type can be reused, and marks the type as ready for the next run.
bool DecideBootstrapReuse(KalderOptions& options, const CGroupDataset* dataset);
// Fills the candidate matrix of `type` (and the standard deviations when
// asked) of one resample from its P variables, in a matrix scope of its own;
// a polychoric matrix that is not positive definite is smoothed silently.
// Returns the resample's own counts (each 0 or 1). A replicate of the
// resample loops: it touches nothing but the resample.
ResampleSmoothingCount ComputeResampleDispersion(CResample& resample, int type, bool withStdDevs,
                                                 const KalderOptions& options);
// Adds one resample's counts to its set's and, when its matrix was smoothed,
// shows the smoothing's status text; `set` names the set for it
// ("bootstrap", "jackknife", "crossvalidation").
void CountResampleSmoothing(const ResampleSmoothingCount& sample, RunContext& run, const char* set,
                            ResampleSmoothingCount& count);
// The data matrix under a complete set of extended samples (record j is
// the data with its row j appended again); null for any other set.
const Matriz* ExtendedSetSource(const CResample* set);
// The covariance (type 1) or correlation (type 2) matrix and the standard
// deviations of one extended sample, updated from the data's own.
void ComputeExtendedSampleDispersion(const ExtendedSampleDispersion& base, CResample& resample, int type);
// The covariance or correlation matrices and standard deviations of a
// complete set of extended samples, each from the data's cross-products by
// a one-row update (O(p^2) a sample). False, with nothing done, for another
// set or type; the caller then computes sample by sample.
bool ComputeExtendedDispersion(CResample* set, int type, ResampleLoopProgress* progress);
// The polychoric matrices (with thresholds, standard deviations and the
// silent smoothing) of a complete set of extended samples over one data
// matrix, each pair's estimate computed once per cell of its table instead
// of once per sample. False, with nothing done, when the set is not such a
// set or its codes are not integers; the caller then computes sample by
// sample.
bool ComputeExtendedPolychoric(CResample* set, RunContext& run, ResampleSmoothingCount& count,
                               ResampleLoopProgress* progress);
// The warning line on the resamples whose matrices could not be used as
// asked; nothing when every matrix was fine.
void WriteResampleSmoothingWarning(const char* setName, int numSamples, const ResampleSmoothingCount& count,
                                   ReportStream* report);
