// The stages of an exploratory run after its data stages: the number of
// dimensions by the procedure chosen, the sections of a run without factors
// (m = 0), the extraction of the sample solution, its re-extraction in the
// bootstrap, extended (BCa) and cross-validation samples, and the
// goodness-of-fit section that the method, the robust options and the
// DURAMIX correction call for.
//
// Each stage is a function of the run (RunContext), called in this order by
// ComputeEfa; the solution and the resample solutions are left in
// RunResults and in the resample records for the rotation stages.
#pragma once

#include "pipeline/run_results.h"
#include "report/solution_sections.h"

class Matriz;
struct CResample;

// "Computing MAP...", "Computing HULL...", "Computing BIC dimesionality
// test..." or "Computing PA...": the section of the dimensionality procedure
// chosen. The robust Hull and BIC forms need the ACV; without it the
// normal-theory form is written after a note.
void RunDimensionalityStage(RunContext& run);

// The studies that need no solution: the greatest lower bound (only for
// m = 0; with factors it is written with the solution), the closeness to
// unidimensionality and the nested comparisons.
void RunStudiesWithoutSolutionStage(RunContext& run);

// A run without factors: the missing-data section (its count left in
// RunResults::missingValueCount) and the robust rotation weights.
void RunNoFactorsStage(RunContext& run);

// "Computing loadings...": the sample solution by the chosen method, with its
// common part, reproduced matrix and unique variances. MlNotConverged or
// MrfaNotConverged when ML or MRFA leave no solution, NoSolution (after a
// warning) when no method could extract the factors.
StageEnd RunExtractionStage(RunContext& run);

// Re-extraction in the bootstrap and extended samples (robust bootstrap runs)
// and in the cross-validation samples (when a study asked for them). A
// resample where ML or MRFA fail gets the ULS solution; the report says how
// many did.
void RunResampleExtractionStage(RunContext& run);

// "Computing goodness-of-fit indices ...": the DURAMIX sections or the fit
// section of the method.
void RunFitStage(RunContext& run);

// The stages above in their order, after the data stages. Continue when the
// rotation stages follow; NoSolution when the run goes straight to its
// closing sections (no factors, or none extracted); MlNotConverged or
// MrfaNotConverged when the run ends early.
StageEnd RunEfaExtractionStages(RunContext& run);

// ---- pieces the stages are built from ----

// The fit section of an exploratory solution, by what the options ask for.
struct EfaFitChoice {
    int method = 2;                  // ExtractionMethod
    int robustAnalyses = 0;          // m_robustAnalyses
    bool robustBootstrapRun = false;
    int bootstrap = 0;               // m_bootstrap
    int ciMethod = 0;                // m_bootstrapCiMethod: 0 none, 1 percentile, 2 BC
    bool acvAvailable = false;       // the run has the ACV of the correlations
    bool duramix = false;            // requested, correction on, robust analyses 1
};

struct EfaFitDecision {
    EfaFitSection section = EfaFitSection::None;
    // What a failed DURAMIX run writes instead.
    EfaFitSection fallback = EfaFitSection::None;
    // A robust form was asked for but the run has no ACV: the
    // normal-theory form is written after a note.
    bool noAcv = false;
    // A robust bootstrap run without an interval method: the robust form
    // without intervals is written.
    bool noIntervalMethod = false;
};

EfaFitDecision ChooseEfaFitSection(const EfaFitChoice& choice);
EfaFitChoice FitChoiceOf(const RunContext& run);
// The section's name for notes and tests.
const char* FitSectionName(EfaFitSection section);

// The common part M, reproduced matrix (M with the diagonal of S) and unique
// variances (diagonal S_ii - M_ii) of a solution; `common` is M when the
// method gives it (MRFA, MORGANA), null for LL'.
struct SolutionMatrices {
    Matriz* common = nullptr;
    Matriz* reproduced = nullptr;
    Matriz* unique = nullptr;
};
SolutionMatrices SolutionMatricesOf(const Matriz* s, const Matriz* loadings, Matriz* common);
// The p x p diagonal matrix of the unique variances S_ii - M_ii.
Matriz* UniqueVariancesOf(const Matriz* s, const Matriz* common);
// The unique variances of the first `count` records' solutions. The
// extraction stages make them once the fit stage is done with the records:
// the stages after it are the first to read them, and the fit stage's own
// simulations hold the most memory of the run.
void StoreResampleUniqueVariances(CResample* set, int count);
// LL' + D (Q - I) D with D = diag(sqrt(1 - diag(LL'))): the MORGANA common
// part with the residual correlations Q of its doublets.
Matriz* MorganaCommonPart(const Matriz* loadings, const Matriz* q);

// The cases the sample's statistics rest on: the complete rows of the total
// data set, or the analysed sample size when it has none (a user matrix).
int SampleSizeOf(const RunContext& run);

// One factor of a dispersion matrix (S, or the factor correlations of a
// second-order model) by an extraction method, as the sample solution is
// extracted: principal components, ULS, ML, MRFA (10 random starts), DWLS
// with the run's ACV, MORGANA with its own doublets. ML or MRFA that leave no
// loadings are replaced by ULS (ulsSubstituted). `type` is the matrix kind
// (1 covariances; MORGANA reads it too).
struct OneFactorSolution {
    Matriz* loadings = nullptr;              // p x 1
    Matriz* common = nullptr;                // M when the method gives it (MRFA, MORGANA); null for gg'
    Matriz* residualCorrelations = nullptr;  // MORGANA's fitted doublet correlations
    NumericalStatus status = kStatusOk;
    bool ulsSubstituted = false;
};
OneFactorSolution ExtractOneFactor(const RunContext& run, const Matriz* s, int method, int type);

// The values of the greatest-lower-bound section of S: the one-factor ULS
// and minimum-rank loadings, omega and the GLB communalities.
GlbValues GlbValuesOf(const Matriz* s, int type, int n);

// The warning lines of one set of resamples: those where ML or MRFA failed
// and the ULS solution was used (one line with their count, for the imputed
// sets as for the resamples), and those left without a solution. Nothing
// when there were none.
void WriteResampleExtractionWarning(int method, const char* setName, int numSamples,
                                    const ResampleExtractionCount& count, ReportStream* report);
