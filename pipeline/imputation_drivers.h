// Multiple imputation: the analysis of the five Hot-Deck imputed copies of
// the total data set with the options of the sample's analysis, the
// consensus of the five solutions and the per-set scores.
//
// The records live for one run. Every matrix in them belongs to the run's
// matrix scope; the records themselves are held by the driver of the run
// (ImputationRun), so no pointer into the run's matrices outlives it.
#pragma once

#include <array>

#include "data/group_dataset.h"
#include "data/imputation.h"
#include "indices/person_fit.h"
#include "pipeline/consensus.h"
#include "pipeline/run_results.h"
#include "report/score_sections.h"

class Matriz;
struct CCfaModel;

// One imputed data set and what the analysis made of it.
struct CImputedDataset {
    Matriz* m_data = nullptr;                  // N x p imputed data
    Matriz* m_dispersion = nullptr;            // p x p
    Matriz* m_thresholds = nullptr;            // p x (K-1), polychoric only
    Matriz* m_loadings = nullptr;              // p x m as extracted (unrotated)
    Matriz* m_uniqueVariances = nullptr;       // p x p diagonal
    Matriz* m_residualCorrelations = nullptr;  // p x p fitted MORGANA matrix
    Matriz* m_alignedLoadings = nullptr;       // p x m final, in the sample's orientation
    Matriz* m_factorCorrelations = nullptr;    // m x m
    Matriz* m_doublets = nullptr;              // the set's doublet list (MORGANA)
    // Score estimates: scores, bounds N x m; posterior SDs and reliabilities
    // m x 1 under the linear model, N x m (one per case) under the graded one.
    Matriz* m_scores = nullptr;
    Matriz* m_scorePsd = nullptr;
    Matriz* m_scoreReliabilities = nullptr;
    Matriz* m_scoreLower = nullptr;
    Matriz* m_scoreUpper = nullptr;
    // Person fit under the one-factor model of the set (N x 1 each): the
    // residual z, the personal correlation rp and the WMSI.
    Matriz* m_personFitZ = nullptr;
    Matriz* m_personalCorrelations = nullptr;
    Matriz* m_weightedMeanSquare = nullptr;
    CSmoothingResult m_smoothing;  // filled when the set's matrix was smoothed
    bool m_smoothed = false;
};

using ImputedSets = std::array<CImputedDataset, kImputations>;

// The options the imputation analysis reads.
struct ImputationSettings {
    int matrixType = 2;       // 1 covariances, 2 Pearson, 3 polychoric
    int numFactors = 1;       // m
    int extractionMethod = 9; // 9 MORGANA for the confirmatory driver
    int factorScores = 0;     // score option (0 none)
    int personFit = 0;        // person-fit indices asked for
    bool gradedScores = false;
    int gradedNodes = 20;
    int sampleSize = 0;       // N of the smoothing
    int smoothingMethod = 1;
    int sweetInfo = -1;       // the groups' Sweet Smoothing start
    const Matriz* minima = nullptr;  // p x 1 lowest codes (polychoric)
    const Matriz* maxima = nullptr;  // p x 1 highest codes
    int numCategories = 2;           // K (polychoric)
};

// What the imputation analysis tells the report.
struct ImputationCounts {
    ResampleSmoothingCount smoothing;  // smoothed imputed matrices
    int ulsSubstituted = 0;  // sets extracted by ULS after ML/MRFA failed
    int estimationFailed = 0;  // sets whose confirmatory estimation failed
    int personFitFailed = 0;   // sets without a one-factor solution for the WMSI
};

// The settings of a run from its options and its analysed matrix type.
ImputationSettings ImputationSettingsOf(const KalderOptions& options, int matrixType);

// Takes the five imputed data matrices and makes every record matrix
// (p variables, m factors, N cases) in the caller's (the run's) scope.
void PrepareImputedSets(ImputedSets& sets, const CGroupDataset& total, const ImputationSettings& settings);

// The dispersion matrix (and thresholds) of every set; a polychoric matrix
// that is not positive definite is smoothed silently and counted.
void ComputeImputedDispersions(ImputedSets& sets, const ImputationSettings& settings,
                               ImputationCounts& counts);

// The confirmatory analysis of every set: MORGANA with the sample's doublet
// list, the rotation to the model aligned with the sample's loadings, and
// the consensus (means over the five sets of the aligned loadings, the
// factor correlations and the residual correlations) into the caller's
// matrices (p x m, m x m, p x p).
void RunMultipleImputationCfa(ImputedSets& sets, const ImputationSettings& settings, const CCfaModel* model,
                              const Matriz* sampleLoadings, const Matriz* sampleDoublets, Matriz* consensusLoadings,
                              Matriz* consensusPhi, Matriz* consensusResiduals,
                              ImputationCounts& counts);

// What the exploratory imputation analysis reads of the sample's analysis.
struct EfaImputationInputs {
    const Matriz* sampleLoadings = nullptr;  // p x m final loadings: the reference of the factor order
    const Matriz* sampleDoublets = nullptr;  // MORGANA's doublet list (code 9)
    const Matriz* acv = nullptr;             // ACV and pair index (DWLS, code 5)
    const Matriz* pairIndex = nullptr;
    const Matriz* robustWeights = nullptr;   // p x 1 robust rotation weights (null: zeros)
    const Matriz* target = nullptr;          // p x m target (target rotation)
    int rotateToTarget = 0;
    int rotationMethod = 0;
    int robustRotation = 0;
    int restrictedCfa = 0;
    int targetRotationOblique = 1;
    // A pure bifactor model (general factor last): its own rotations to the
    // target and for simplicity. RunEfaImputationStage takes it from the
    // options.
    int pureBifactor = 0;
};

// The exploratory analysis of every set with the sample's extraction method
// (a maximum-likelihood or MRFA extraction that fails falls back to ULS for
// this set and every later one, counted), then the consensus of the five by
// the sample's route: one factor, the mean of the sign-corrected columns;
// target rotation, the mean of the five rotated solutions; otherwise the
// consensus orientation of the five (ComputeConsensusLoadings), unrotated
// or rotated for simplicity (Simplimax replaced by Promin), with its
// factors matched to the sample's. With MORGANA the consensus residual
// correlations are the mean of the sets' (unit diagonal). *consensus, when
// given, receives how the consensus rotation ended.
void RunMultipleImputationEfa(ImputedSets& sets, const ImputationSettings& settings, const EfaImputationInputs& inputs,
                              Matriz* consensusLoadings, Matriz* consensusPhi, Matriz* consensusResiduals,
                              ImputationCounts& counts, ConsensusOutcome* consensus = nullptr);

// The missing-data section of the analysed variables and, when cells are
// missing, the five Hot-Deck imputed copies of the total data set. True
// when they were made; a failed imputation writes its reason as a warning.
bool ImputeMissingData(RunContext& run);

// "Hot-Deck multiple imputation of missing data": the five imputed copies of
// the total data set, once per run (m_imputationDone). True when they are
// there; a failed imputation writes its reason as a warning.
bool ImputeHotDeckSets(RunContext& run);

// The imputation stage of an exploratory run, after the sample's solution:
// the missing-data section and, when cells are missing, the five imputed
// sets, their analysis, the consensus solution section and the per-set
// scores. True when the imputation ran (the score sections then combine
// the sets).
bool RunEfaImputationStage(RunContext& run, const EfaImputationInputs& inputs, ImputedSets& sets);

// EAP score estimates of every set from its aligned solution (linear
// model with the MORGANA residual correlations, or the graded model for
// polychoric correlations when asked).
void ComputeImputedScores(ImputedSets& sets, const ImputationSettings& settings);

// The per-set score estimates as the combined score sections read them.
std::vector<ImputedScoreSet> ImputedScoreSets(const ImputedSets& sets);

// The person-fit indices of every set under its own one-factor solution,
// independent of the m-factor solution: the ULS loadings l of the set's
// covariance matrix, the unique variances psi = diag(S - ll'), the
// correlation-preserving scores f; then z (with psi), rp and WMSI into the
// records made by PrepareImputedSets. A set whose one-factor solution fails
// keeps NaN z and WMSI and is counted.
// The N x 1 person-fit matrices of a set whose data are in place.
void PreparePersonFitMatrices(CImputedDataset& set);

void ComputeImputedPersonFit(ImputedSets& sets, ImputationCounts& counts);

// The per-set data and WMSI as the imputed person-fit section reads them.
std::vector<ImputedPersonFitSet> ImputedPersonFitSets(const ImputedSets& sets);

// The report warning on imputed sets whose matrices were smoothed or whose
// estimation failed, and on ULS substituted for a failed extraction.
void WriteImputationWarnings(const ImputationCounts& counts, ReportStream* report);
