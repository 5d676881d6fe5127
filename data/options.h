// The analysis state of the main dialog as a plain struct: every option with
// its start value, the file names, the counts of the data read, the data sets
// and the flags that gate the commands. CxKalderDlg derives from it; tests
// and the analysis pipeline can use it without a window.
//
// Pointers to Matriz belong to the matrix arena and are never deleted through
// these fields. Fields without a start value of their own ("set before any
// reader runs") start at 0 here so that nothing reads an undefined value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fit/duramix_record.h"


class Matriz;
class CDialogComputing;
struct CGroupDataset;
struct CResample;
struct CCfaModel;
struct CSmoothingResult;

struct KalderOptions {
    float m_salientThreshold = 0.3f;
    Matriz* m_variableSelection = nullptr;
    Matriz* m_selectedVariables = nullptr;
    Matriz* m_groupCodes = nullptr;
    Matriz* m_groupSelection = nullptr;
    Matriz* m_rawData = nullptr;
    Matriz* m_scoresWorkMatrix = nullptr;      // working slot of the scores and validity stages
    Matriz* m_completeCaseData = nullptr;
    Matriz* m_analysisWorkMatrix = nullptr;    // working slot of the analysis stages
    Matriz* m_userCovariance = nullptr;
    Matriz* m_stageWorkMatrices[3] = {nullptr, nullptr, nullptr};  // working slots of the analysis stages
    Matriz* m_userTarget = nullptr;
    Matriz* m_targetWorkMatrix = nullptr;      // working slot of the analysis stages
    Matriz* m_missingIndicator = nullptr;
    Matriz* m_readWorkMatrix = nullptr;        // cleared again at Read Data
    std::string m_efaOutputFile = "output_EFA.txt";
    std::string m_cfaOutputFile = "output_CFA.txt";
    std::string m_dataFile;
    std::string m_multiGroupDataFile;
    std::string m_covarianceFile;
    std::string m_groupLabelsFile;
    std::string m_variableLabelsFile;
    std::string m_targetFile;
    std::string m_scoresFile = "ORION_scores.dat";
    int m_hasVariableLabels = 0;
    int m_hasGroupLabels = 0;
    std::vector<std::string> m_variableLabels;
    std::vector<int> m_caseNumbers;
    std::vector<int> m_completeCaseNumbers;
    int m_sampleSize = 0;
    int m_analysedSampleSize = 0;
    int m_numVariables = 0;
    int m_numFactors = 0;
    unsigned int m_scratchIndex = 1000;
    int m_numSecondOrderFactors = 0;
    int m_dispersionMatrix = 2;
    int m_requestedDispersionMatrix = 0;
    int m_extractionMethod = 2;
    int m_dataRead = 0;
    int m_analysisConfigured = 0;
    int m_module = 1;
    int m_detailedOutput = 1;
    int m_factorScores = 0;
    int m_efaFrameValue = 0;                   // handed through the exploratory frame; no analysis reads it
    int m_dimensionalityMethod = 21;
    int m_schmidLeiman = 0;
    int m_personFit = 0;
    int m_glb = 0;
    int m_notPositiveDefinite = 0;
    int m_rotationMethod = 28;
    int m_targetRotationOblique = 1;
    int m_hasTarget = 0;
    int m_rotateToTarget = 0;
    int m_handleMissingValues = 1;
    int m_missingValueCode = 999;
    int m_robustAnalyses = 1;
    int m_bootstrapCiMethod = 2;
    int m_bootstrapSamples = 500;
    int m_confidenceLevel = 95;
    // Reuse of the bootstrap samples' dispersion matrices; zeroed at Read Data.
    int m_bootstrapDispersionReused = 0;
    int m_bootstrapCovariancesReady = 0;
    int m_bootstrapPearsonReady = 0;
    int m_bootstrapPolychoricReady = 0;
    int m_runFlag = 0;                         // tested and reset by the drivers during a run
    int m_printCovarianceIntervals = 0;
    int m_printLoadingIntervals = 1;
    int m_printFactorCorrelationIntervals = 1;
    int m_framesValue = 0;                     // handed through both frames; no analysis reads it
    int m_printIrtIntervals = 0;
    int m_resampleSetsBuilt = 0;
    int m_acvBootstrapSamples = 50;
    int m_printAcvMatrix = 0;
    int m_robustChiSquare = 3;
    int m_printReliabilityIntervals = 0;
    int m_unidimensionality = 0;
    int m_pureBifactor = 0;
    int m_constructReplicability = 0;
    int m_factorScoreQuality = 0;
    int m_schmidLeimanSetting = 0;
    int m_retamRefinement = 1;
    float m_retamThreshold = 28.0f;
    int m_retamCrossValidation = 0;
    int m_crossValidationPossible = 0;
    int m_numCrossValidationSamples = 0;
    int m_extraResampleSetBuilt = 0;
    int m_retamChanges = 0;
    // Reuse of the cross-validation samples' dispersion matrices; zeroed at
    // Read Data and when the resamples are rebuilt.
    int m_crossValidationDispersionReused = 0;
    int m_crossValidationCovariancesReady = 0;
    int m_crossValidationPearsonReady = 0;
    int m_crossValidationPolychoricReady = 0;
    CResample* m_extraResampleSet = nullptr;
    int m_paLedermannLimit = 0;
    int m_factorLimit = 0;                     // LedermannBound(m_numVariables), set when the dialog opens
    int m_numCategories = 0;
    int m_lowestScore = 0;
    int m_highestScore = 0;
    Matriz* m_variableMinima = nullptr;
    Matriz* m_variableMaxima = nullptr;
    Matriz* m_polychoricThresholds = nullptr;
    Matriz* m_polychoricTables = nullptr;
    int m_observedMaximum = 0;
    int m_observedMinimum = 0;
    int m_paClassical = 0;
    int m_paRandomDatasets = 500;
    int m_paPermutation = 1;
    int m_paVariant = 15;
    int m_hullIndex = 3;
    int m_hullIndexUsed = 0;
    CDialogComputing* m_progressDialog = nullptr;
    // 1 while the progress dialog exists: only then does the work that the
    // numerical code reports move the progress bar.
    int m_computing = 0;
    uint8_t m_imputationDone = 0;
    CResample* m_unusedResampleSets[2] = {nullptr, nullptr};  // nothing fills them
    int m_bcaJackknife = 1;
    int m_bootstrap = 1;
    CGroupDataset* m_groupDatasets = nullptr;
    CGroupDataset* m_totalDataset = nullptr;
    int m_groupsInUse = 0;
    int m_equivalenceTesting = 1;
    int m_conditionalReliability = 0;
    int m_rawDataLoaded = 0;
    int m_addedValueFirstOrder = 0;
    int m_addedValueSecondOrder = 0;
    int m_prattMeasures = 0;
    int m_gradedScores = 0;
    int m_gradedNodes = 20;
    int m_textEncodingChoice = 0;
    int m_irtParameterization = 0;
    int m_robustRotation = 1;
    int m_robustRotationCheck = 1;
    int m_robustRotationCapable = 1;
    CSmoothingResult* m_groupSmoothing = nullptr;
    int m_smoothingMethod = 1;
    int m_numGroups = 0;
    int m_multiGroup = 0;
    int m_diana = 0;
    int m_saveDianaScores = 0;
    std::string m_dianaScoresFile = "DIANA_scores.dat";
    int m_eapScoresReady = 0;
    int m_detectDoublets = 0;
    int m_doubletIndex = 4;
    int m_doubletReplicates = 500;
    int m_doubletPercentile = 0;
    int m_solomonSplit = 0;
    Matriz* m_externalData = nullptr;
    Matriz* m_externalMissing = nullptr;
    Matriz* m_externalReliabilities = nullptr;
    int m_unival = 0;
    int m_univalAvailable = 1;
    int m_imputeExternalMissing = 0;
    int m_externalValidity = 0;
    std::string m_externalDataFile = " ";
    std::string m_externalLabelsFile = " ";
    int m_externalLabelsLoaded = 0;
    std::string m_externalReliabilitiesFile = " ";
    int m_externalReliabilitiesLoaded = 0;
    int m_externalVariablesAllowed = 0;
    int m_externalDataLoaded = 0;
    int m_numExternalVariables = 0;
    int m_advancedTab = 0;
    int m_efaFrameTab = -1;
    int m_cfaFrameTab = -1;
    CCfaModel* m_cfaModel = nullptr;
    int m_restrictedCfaAvailable = 0;
    int m_restrictedCfa = 0;
    int m_driverRunFlag = 0;                   // set by the drivers during a run
    CDuramixRecord* m_duramix = nullptr;       // allocated when the main dialog opens
    int m_duramixRequested = 1;
    int m_duramixCorrection = 1;
    int m_senecaReplications = 100;
    double m_senecaRmsr = 0.05;
    int m_senecaFactors = 1;
    int m_senecaConfirmatory = 0;
    int m_senecaModel = 2;
    int m_nestedComparisons = 0;
    int m_nestedFactors = 0;
    std::string m_statusLine1;
    std::string m_statusLine2;
    std::string m_statusLine3;
    int m_hIcon = 128;                         // the window icon's resource number
};
