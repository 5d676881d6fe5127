/*
 * Moves options between the main dialog and the EFA and CFA configuration frames. For each
 * analysis, Prepare adjusts the options and builds the draft the frame edits. Apply copies the
 * edited fields back into the options and returns whether the data must be regenerated. Finish
 * then sets the fields that mark the analysis configured and the module. Fields an Apply step does
 * not copy keep their previous values. ParallelAnalysisVariant and HullIndexUsed derive codes from
 * the settings already stored.
 */
#include "config/configure_steps.h"

#include "matrix/matriz.h"

namespace {

// Codes of m_dimensionalityMethod (21, 22), m_extractionMethod (9) and m_robustChiSquare (3) that
// the steps test and set.
constexpr int kParallelAnalysis = 21;
constexpr int kHull = 22;
constexpr int kMorgana = 9;
constexpr int kDuramixCorrection = 3;

// A null record stores nothing; the same four fields as MakeConfigurationDraft are copied.
void StoreDuramix(CDuramixRecord* to, const CDuramixRecord& from)
{
    if (!to) return;
    to->m_replicates = from.m_replicates;
    to->m_closeFitTest = from.m_closeFitTest;
    to->m_draws = from.m_draws;
    to->m_alpha = from.m_alpha;
}

// The bootstrap block: offered only with bootstrap samples and raw data.
void PrepareBootstrapBlock(KalderOptions& d, const KalderOptions& o)
{
    // Only the draft changes: the CI method is cleared unless bootstrap is on and the dispersion
    // matrix is not 4, and robust analyses are cleared with dispersion matrix 4.
    if (!(o.m_bootstrap != 0 && o.m_dispersionMatrix != 4)) d.m_bootstrapCiMethod = 0;
    if (o.m_dispersionMatrix == 4) d.m_robustAnalyses = 0;
}

void ApplyBootstrapBlock(KalderOptions& o, const KalderOptions& d)
{
    // The main options' m_bootstrap decides; neither Apply step copies that field. Any value but 1
    // clears the CI method and leaves the other bootstrap fields as they were.
    if (o.m_bootstrap == 1) {
        o.m_bootstrapCiMethod = d.m_bootstrapCiMethod;
        o.m_confidenceLevel = d.m_confidenceLevel;
        o.m_acvBootstrapSamples = d.m_acvBootstrapSamples;
        o.m_printCovarianceIntervals = d.m_printCovarianceIntervals;
        o.m_printLoadingIntervals = d.m_printLoadingIntervals;
        o.m_printFactorCorrelationIntervals = d.m_printFactorCorrelationIntervals;
        o.m_printIrtIntervals = d.m_printIrtIntervals;
        o.m_printReliabilityIntervals = d.m_printReliabilityIntervals;
    } else {
        o.m_bootstrapCiMethod = 0;
    }
}

void ApplyShared(KalderOptions& o, CRotationSettings* rotationSettings, const ConfigurationDraft& draft)
{
    // Writes the edited inclusion columns into the main dialog's matrices; a null table (the CFA
    // step) leaves the rotation settings untouched.
    CopyMatrixElements(draft.groupCodes, o.m_groupCodes);
    CopyMatrixElements(draft.variableSelection, o.m_variableSelection);
    if (rotationSettings)
        for (int row = 0; row < kRotationSettingsRows; ++row) rotationSettings[row] = draft.rotationSettings[row];
}

// Callers copy these only when the dispersion matrix is not 4.
void ApplySeneca(KalderOptions& o, const KalderOptions& d)
{
    o.m_senecaReplications = d.m_senecaReplications;
    o.m_senecaRmsr = d.m_senecaRmsr;
    o.m_senecaFactors = d.m_senecaFactors;
    o.m_senecaConfirmatory = d.m_senecaConfirmatory;
    o.m_senecaModel = d.m_senecaModel;
}

}  // namespace

// Classical gives 2 whatever the rest is. Otherwise extraction 1 picks the lower family: e.g.
// classical 0, dispersion 2, extraction 3, permutation 1 gives 15, and extraction 1 with
// dispersion 4 gives 6, ignoring permutation.
int ParallelAnalysisVariant(int classical, int dispersionMatrix, int extractionMethod, int permutation)
{
    if (classical == 1) return 2;
    const bool pca = extractionMethod == 1;
    if (dispersionMatrix == 4) return pca ? 6 : 16;
    if (dispersionMatrix == 3) return pca ? 8 : 18;
    if (pca) return permutation == 1 ? 5 : 6;
    return permutation == 1 ? 15 : 16;
}

int HullIndexUsed(int hullIndex, int extractionMethod)
{
    // Indices 0 to 2 are kept; any other value falls back by extraction method: 1 or 4 gives 0,
    // e.g. index -1 with extraction 9 gives 1.
    if (hullIndex >= 0 && hullIndex <= 2) return hullIndex;
    return (extractionMethod == 1 || extractionMethod == 4) ? 0 : 1;
}

ConfigurationDraft PrepareEfaConfiguration(KalderOptions& o, const CRotationSettings* rotationSettings,
                                           const CDuramixRecord* duramix)
{
    // Runs before the draft is built, so the frame opens with Hull instead of parallel analysis
    // for dispersion 4 with analysed sample size 0.
    if (o.m_dispersionMatrix == 4 && o.m_dimensionalityMethod == kParallelAnalysis && o.m_analysedSampleSize == 0)
        o.m_dimensionalityMethod = kHull;
    // The DURAMIX flag is cleared unless robust chi-square is the DURAMIX code.
    if (o.m_robustChiSquare != kDuramixCorrection) o.m_duramixCorrection = 0;
    // Becomes 0 only with more than one group and a stored -1; e.g. two groups and 1 give 1, and
    // one group always gives 1.
    o.m_efaFrameTab = (o.m_numGroups > 1 && o.m_efaFrameTab == -1) ? 0 : 1;
    ConfigurationDraft draft = MakeConfigurationDraft(o, rotationSettings, duramix);
    // Adjusts the draft's bootstrap block from the main options' settings.
    PrepareBootstrapBlock(draft.options, o);
    draft.lastTab = o.m_efaFrameTab;
    return draft;
}

bool ApplyEfaConfiguration(KalderOptions& o, CRotationSettings* rotationSettings, CDuramixRecord* duramix,
                           const ConfigurationDraft& draft)
{
    const KalderOptions& d = draft.options;
    // The inclusion matrices and rotation table are written back before any option field.
    ApplyShared(o, rotationSettings, draft);
    // Step 6: the fields the frame edits.
    o.m_dispersionMatrix = d.m_dispersionMatrix;
    o.m_extractionMethod = d.m_extractionMethod;
    o.m_numFactors = d.m_numFactors;
    o.m_numSecondOrderFactors = d.m_numSecondOrderFactors;
    o.m_rotationMethod = d.m_rotationMethod;
    o.m_rotateToTarget = d.m_rotateToTarget;
    o.m_targetRotationOblique = d.m_targetRotationOblique;
    o.m_salientThreshold = d.m_salientThreshold;
    o.m_retamRefinement = d.m_retamRefinement;
    o.m_retamThreshold = d.m_retamThreshold;
    o.m_retamCrossValidation = d.m_retamCrossValidation;
    o.m_robustRotationCheck = d.m_robustRotationCheck;
    o.m_robustRotationCapable = d.m_robustRotationCapable;
    o.m_detailedOutput = d.m_detailedOutput;
    o.m_personFit = d.m_personFit;
    o.m_glb = d.m_glb;
    o.m_unidimensionality = d.m_unidimensionality;
    o.m_pureBifactor = d.m_pureBifactor;
    o.m_constructReplicability = d.m_constructReplicability;
    o.m_factorScoreQuality = d.m_factorScoreQuality;
    o.m_conditionalReliability = d.m_conditionalReliability;
    o.m_rawDataLoaded = d.m_rawDataLoaded;
    o.m_addedValueFirstOrder = d.m_addedValueFirstOrder;
    o.m_addedValueSecondOrder = d.m_addedValueSecondOrder;
    o.m_prattMeasures = d.m_prattMeasures;
    o.m_diana = d.m_diana;
    o.m_saveDianaScores = d.m_saveDianaScores;
    o.m_dianaScoresFile = d.m_dianaScoresFile;
    o.m_factorScores = d.m_factorScores;
    o.m_gradedScores = d.m_gradedScores;
    o.m_gradedNodes = d.m_gradedNodes;
    o.m_smoothingMethod = d.m_smoothingMethod;
    o.m_highestScore = d.m_highestScore;
    o.m_lowestScore = d.m_lowestScore;
    o.m_scoresFile = d.m_scoresFile;
    o.m_efaOutputFile = d.m_efaOutputFile;
    o.m_printAcvMatrix = d.m_printAcvMatrix;
    // Step 7 to 10.
    o.m_irtParameterization = o.m_dispersionMatrix == 3 ? d.m_irtParameterization : 0;
    ApplyBootstrapBlock(o, d);
    o.m_robustAnalyses = d.m_robustAnalyses;
    o.m_robustChiSquare = d.m_robustChiSquare;
    // The DURAMIX record is written only when the correction is chosen; otherwise the record keeps
    // its old values.
    if (o.m_robustChiSquare == kDuramixCorrection) {
        o.m_duramixCorrection = 1;
        StoreDuramix(duramix, draft.duramix);
    } else {
        o.m_duramixCorrection = 0;
    }
    // Both fields take the same draft value.
    o.m_schmidLeimanSetting = d.m_schmidLeimanSetting;
    o.m_schmidLeiman = d.m_schmidLeimanSetting;
    // Step 11 to 13.
    o.m_robustRotation = (o.m_robustRotationCapable && o.m_robustRotationCheck) ? 1 : 0;
    o.m_dimensionalityMethod = d.m_dimensionalityMethod;
    // Parallel analysis settings are copied only when it is the chosen method. The variant is
    // derived from the stored values, e.g. classical 0, dispersion 3, extraction 1 gives 8.
    if (o.m_dimensionalityMethod == kParallelAnalysis) {
        o.m_paClassical = d.m_paClassical;
        o.m_paRandomDatasets = d.m_paRandomDatasets;
        o.m_paPermutation = d.m_paPermutation;
        o.m_paVariant =
            ParallelAnalysisVariant(o.m_paClassical, o.m_dispersionMatrix, o.m_extractionMethod, o.m_paPermutation);
        // The maximum the user set is kept for every optimal variant, a
        // matrix read from a file included.
        if (o.m_paClassical == 0) {
            o.m_paLedermannLimit = d.m_paLedermannLimit;
            o.m_factorLimit = d.m_factorLimit;
        }
    } else if (o.m_dimensionalityMethod == kHull) {
        o.m_hullIndex = d.m_hullIndex;
        o.m_hullIndexUsed = HullIndexUsed(o.m_hullIndex, o.m_extractionMethod);
    }
    // Step 14 to 16.
    o.m_detectDoublets = d.m_detectDoublets;
    o.m_doubletPercentile = d.m_doubletPercentile;
    o.m_doubletIndex = d.m_doubletIndex;
    o.m_doubletReplicates = d.m_doubletReplicates;
    // Uses the number of factors just copied; with fewer than two, both univalent fields are
    // cleared whatever the draft holds.
    if (o.m_numFactors >= 2) {
        o.m_univalAvailable = d.m_univalAvailable;
        o.m_unival = d.m_unival;
    } else {
        o.m_univalAvailable = 0;
        o.m_unival = 0;
    }
    // External variables read during the frame are new matrices of the
    // draft; the ones the main dialog held stay untouched until here.
    o.m_externalData = d.m_externalData;
    o.m_externalMissing = d.m_externalMissing;
    o.m_externalReliabilities = d.m_externalReliabilities;
    o.m_externalValidity = d.m_externalValidity;
    o.m_imputeExternalMissing = d.m_imputeExternalMissing;
    o.m_numExternalVariables = d.m_numExternalVariables;
    o.m_externalDataFile = d.m_externalDataFile;
    o.m_externalLabelsFile = d.m_externalLabelsFile;
    o.m_externalReliabilitiesFile = d.m_externalReliabilitiesFile;
    o.m_externalDataLoaded = d.m_externalDataLoaded;
    o.m_externalLabelsLoaded = d.m_externalLabelsLoaded;
    o.m_externalReliabilitiesLoaded = d.m_externalReliabilitiesLoaded;
    o.m_restrictedCfaAvailable = d.m_restrictedCfaAvailable;
    // The restricted option is kept only when it is available.
    o.m_restrictedCfa = o.m_restrictedCfaAvailable ? d.m_restrictedCfa : 0;
    o.m_efaFrameTab = draft.lastTab;
    o.m_advancedTab = d.m_advancedTab;
    // Step 17 (the caller regenerates): the bootstrap dispersion matrices
    // are computed again for the new total data set.
    if (draft.regenerate && o.m_bootstrap == 1)
        o.m_bootstrapDispersionReused = o.m_bootstrapCovariancesReady = o.m_bootstrapPearsonReady =
            o.m_bootstrapPolychoricReady = 0;
    // True only when the draft asked for regeneration; the caller then rebuilds the data.
    return draft.regenerate != 0;
}

void FinishEfaConfiguration(KalderOptions& o, CDuramixRecord* duramix, const ConfigurationDraft& draft)
{
    const KalderOptions& d = draft.options;
    // Extraction code 9 with robust analyses forces the DURAMIX correction and stores the record,
    // even when Apply had cleared it.
    if (o.m_extractionMethod == kMorgana && o.m_robustAnalyses == 1) {
        o.m_robustChiSquare = kDuramixCorrection;
        o.m_duramixCorrection = 1;
        StoreDuramix(duramix, draft.duramix);
    }
    // Seneca settings are copied only when the dispersion matrix is not 4; otherwise the old ones
    // stay.
    if (o.m_dispersionMatrix != 4) ApplySeneca(o, d);
    o.m_nestedComparisons = d.m_nestedComparisons;
    o.m_nestedFactors = d.m_nestedFactors;
    // Keeps the nested count above the number of factors: e.g. 3 factors with nested 2 becomes 4.
    if (o.m_nestedFactors <= o.m_numFactors) o.m_nestedFactors = o.m_numFactors + 1;
    // (The model's variable list follows the selection; the model record
    // belongs to the confirmatory pattern page.)
    o.m_analysisConfigured = 1;
    // Module 1 and restricted CFA cleared, overriding what Apply stored.
    o.m_module = 1;
    o.m_restrictedCfa = 0;
}

ConfigurationDraft PrepareCfaConfiguration(KalderOptions& o, const CRotationSettings* rotationSettings,
                                           const CDuramixRecord* duramix)
{
    // Dispersion 1 becomes 2 before the draft is built, so the frame never shows 1.
    if (o.m_dispersionMatrix == 1) o.m_dispersionMatrix = 2;
    if (o.m_robustChiSquare != kDuramixCorrection) o.m_duramixCorrection = 0;
    o.m_cfaFrameTab = (o.m_numGroups > 1 && o.m_cfaFrameTab == -1) ? 0 : 1;
    ConfigurationDraft draft = MakeConfigurationDraft(o, rotationSettings, duramix);
    // Only the draft gets extraction code 9 here; the main options take it in Apply.
    draft.options.m_extractionMethod = kMorgana;
    PrepareBootstrapBlock(draft.options, o);
    draft.lastTab = o.m_cfaFrameTab;
    return draft;
}

bool ApplyCfaConfiguration(KalderOptions& o, CDuramixRecord* duramix, const ConfigurationDraft& draft)
{
    const KalderOptions& d = draft.options;
    // A null table leaves the rotation settings untouched by the CFA frame.
    ApplyShared(o, nullptr, draft);
    o.m_dispersionMatrix = d.m_dispersionMatrix;
    // Extraction code and robust chi-square are forced, whatever the draft holds.
    o.m_extractionMethod = kMorgana;
    o.m_robustChiSquare = kDuramixCorrection;
    o.m_numFactors = d.m_numFactors;
    o.m_cfaOutputFile = d.m_cfaOutputFile;
    o.m_scoresFile = d.m_scoresFile;
    o.m_highestScore = d.m_highestScore;
    o.m_lowestScore = d.m_lowestScore;
    o.m_factorScores = d.m_factorScores;
    o.m_irtParameterization = o.m_dispersionMatrix == 3 ? d.m_irtParameterization : 0;
    o.m_smoothingMethod = d.m_smoothingMethod;
    ApplyBootstrapBlock(o, d);
    o.m_robustAnalyses = d.m_robustAnalyses;
    // The DURAMIX flag is set and the record stored every time, unlike the EFA step.
    o.m_duramixCorrection = 1;
    StoreDuramix(duramix, draft.duramix);
    o.m_printAcvMatrix = d.m_printAcvMatrix;
    o.m_gradedScores = d.m_gradedScores;
    o.m_gradedNodes = d.m_gradedNodes;
    // With regeneration and bootstrap on, all four bootstrap readiness flags are cleared so the
    // dispersion matrices are recomputed.
    if (draft.regenerate && o.m_bootstrap == 1)
        o.m_bootstrapDispersionReused = o.m_bootstrapCovariancesReady = o.m_bootstrapPearsonReady =
            o.m_bootstrapPolychoricReady = 0;
    return draft.regenerate != 0;
}

void FinishCfaConfiguration(KalderOptions& o, CDuramixRecord* duramix, const ConfigurationDraft& draft)
{
    // Repeats the DURAMIX forcing from Apply and stores the record again.
    o.m_robustChiSquare = kDuramixCorrection;
    o.m_duramixCorrection = 1;
    StoreDuramix(duramix, draft.duramix);
    // The CFA frame's tab is stored here, whereas the EFA step stores it in Apply.
    o.m_cfaFrameTab = draft.lastTab;
    if (o.m_dispersionMatrix != 4) ApplySeneca(o, draft.options);
    // Marks the analysis configured as restricted CFA in module 2.
    o.m_restrictedCfa = 1;
    o.m_analysisConfigured = 1;
    o.m_module = 2;
}
