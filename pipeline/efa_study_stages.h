// The optional studies of an exploratory run on its final solution: the
// added value of the factor-score estimates against a general factor, the
// item response theory parameters, the greatest lower bound, the
// conditional reliabilities, the Schmid-Leiman solution, the distribution
// of the residuals, the detection of correlated residuals and the RETAM
// cross-validation; later, after the imputation and DIANA, the external
// validity and UNIVAL studies.
//
// Each study writes its section only when its options ask for it; none ends
// the run. The general factor of the added-value study (or of UNIVAL) is
// left in RunResults for the stages after it.
#pragma once

#include "pipeline/imputation_drivers.h"
#include "pipeline/run_results.h"
#include "report/interval_listings.h"

class Matriz;

// The reported pair (A, F): the rotated solution when there are two or more
// factors and a rotation code, otherwise the unrotated loadings with
// uncorrelated factors.
struct ReportedPair {
    const Matriz* a = nullptr;
    const Matriz* phi = nullptr;
    bool rotated = false;  // (Lr, Phi) rather than (L, I)
};
ReportedPair ReportedPairOf(const RunContext& run);

// The factor scores a study reads: the sample's ORION scores, or for
// principal components (which have none) the exact component scores with
// the components' reliabilities, and posterior SDs sqrt(1 - rel) as a
// linear EAP estimate would have them. Null scores when the run has none.
struct StudyScores {
    const Matriz* scores = nullptr;
    const Matriz* psd = nullptr;
    const Matriz* reliabilities = nullptr;
};
StudyScores MainScoresOf(RunContext& run);

// The studies before the imputation, in their order (the run has a solution
// with at least one factor).
void RunEfaStudyStages(RunContext& run);

// "Computing external validity analyses": the external-validity and UNIVAL
// sections. imputed holds the five imputed sets when the run imputed its
// missing values (their scores, averaged, are the study's scores), null
// otherwise.
void RunEfaValidityStage(RunContext& run, const ImputedSets* imputed);

// The item response theory parameters of a solution with the run's
// polychoric thresholds, and their section: one factor, discriminations and
// locations (p x 1, p x t); several, discriminations p x m, MDIFF p x 1 in
// `locations`, intercepts p x t and MDISC p x 1. False, with nothing
// written, when the run has no thresholds (a matrix that is not polychoric).
struct IrtSolutionParameters {
    Matriz* discriminations = nullptr;
    Matriz* locations = nullptr;
    Matriz* intercepts = nullptr;
    Matriz* mdisc = nullptr;
};
bool WriteIrtParameterSection(RunContext& run, const Matriz* loadings, const Matriz* psi,
                              IrtSolutionParameters* out = nullptr);

// The IRT parameters of every bootstrap sample, computed from the sample's
// own solution (its loadings rotated as the run's rotation code says) and
// kept in its record; samples without a solution or thresholds are left
// out. Empty when none has them.
IrtReplicates BootstrapIrtParameters(RunContext& run);

// The bootstrap intervals of the parameters of WriteIrtParameterSection
// (percentile, or bias-corrected for the BCa method), in the one-factor or
// the multidimensional form.
void WriteIrtIntervalSection(RunContext& run, const IrtSolutionParameters& irt, const IrtReplicates& replicates);

// The report lines of the studies that the options ask for but the run
// cannot compute.
inline constexpr const char* kAddedValueNeedsObliqueRotation =
    "WARNING: The added value against a second-order general factor needs an oblique rotation (the factors\n"
    "         of this solution are uncorrelated); it was not computed.\n\n";
inline constexpr const char* kAddedValueNeedsScores =
    "WARNING: The added value of the factor score estimates needs the scores of raw data; it was not computed.\n\n";
inline constexpr const char* kIrtNeedsThresholds =
    "WARNING: The item response theory parameterization needs the thresholds of polychoric correlations;\n"
    "         it was not computed for this analysis.\n\n";
inline constexpr const char* kConditionalNeedsGradedScores =
    "WARNING: Conditional reliabilities need the graded-model (ORION) scores of ordinal items analysed by\n"
    "         polychoric correlations; they were not computed for this analysis.\n\n";
inline constexpr const char* kSchmidLeimanNeedsObliqueSolution =
    "WARNING: The Schmid-Leiman solution needs an oblique rotation of two or more factors; it was not\n"
    "         computed for this analysis.\n\n";
inline constexpr const char* kRetamCrossValidationMissing =
    "WARNING: The RETAM cross-validation study needs the rotated solutions of two cross-validation samples;\n"
    "         it was not computed.\n\n";
inline constexpr const char* kValidityNeedsScores =
    "WARNING: External validity needs the factor score estimates of raw data; it was not computed.\n\n";
inline constexpr const char* kUnivalNeedsGeneralScores =
    "WARNING: UNIVAL needs the scores of a general factor, which could not be computed; it was not computed.\n\n";
