// The details of the analysis: the second section of every report, an echo
// of the analysis as it was configured (files, sample, variables, factors,
// dimensionality procedure, dispersion matrix, bootstrap, extraction,
// chi-square correction, rotation with its settings, doublet index and the
// model of the factor scores).
//
// The writers print the values of an AnalysisDetails record and compute
// nothing; the pipeline fills the record from the run's options.
#pragma once

#include <string>
#include <vector>

#include "report/report_stream.h"

// The settings of the rotation that the run uses, as the section prints
// them: under a rotation for simplicity the row of the rotation code, under
// a rotation to the user's target the row of the target rotation.
struct RotationSettingsEcho {
    int maxIterations = 0;
    double convergence = 0.0;  // the float setting widened to double
    double parameter = 0.0;    // kappa (codes 10-12), gamma (19-21) or k (22-24)
    int randomStarts = 0;
    int cleverStart = 0;       // rotation code of the clever start, 0 = none
};

// One variable of the data file and whether the analysis includes it.
struct VariableInclusion {
    int number = 0;  // 1-based number in the data file
    bool included = false;
};

// Every value that the details sections print. Codes are those of the
// options: dispersion matrix 1 covariances, 2 Pearson, 3 polychoric, 4 user
// matrix; extraction 1 PCA, 2 ULS, 3 ML, 4 MRFA, 5 DWLS, 9 MORGANA;
// dimensionality 0 none, 1 MAP, 21 parallel analysis, 22 Hull, 23 BIC.
struct AnalysisDetails {
    // Input files.
    int dispersionMatrix = 2;
    // A user matrix whose variances were not all 1, analysed as its
    // correlations.
    bool userMatrixRescaled = false;
    int numGroups = 1;
    int solomonSplit = 0;
    std::string dataFile;
    std::string multiGroupDataFile;
    std::string covarianceFile;
    std::string groupLabelsFile;
    int hasVariableLabels = 0;
    std::string variableLabelsFile;
    int externalDataLoaded = 0;
    std::string externalDataFile;

    // Sample and variables.
    int handleMissingValues = 0;
    int missingValueCode = 0;
    int sampleSize = 0;
    int analysedSampleSize = 0;
    int numVariables = 0;
    std::vector<VariableInclusion> variables;  // in file order

    // Model.
    int extractionMethod = 2;
    int numFactors = 0;  // as the user set it
    int numSecondOrderFactors = 0;
    int pureBifactor = 0;
    int dimensionalityMethod = 0;
    int paVariant = 0;
    int gradedScores = 0;
    int gradedNodes = 0;

    // Bootstrap and robust analyses.
    int bootstrap = 0;
    int robustAnalyses = 0;
    int bootstrapCiMethod = 0;  // 1 percentile, 2 BCa
    int bootstrapSamples = 0;
    int acvBootstrapSamples = 0;
    int confidenceLevel = 95;

    // Chi-square correction.
    int duramixCorrection = 0;
    int robustChiSquare = 3;  // 0 mean-scaled, 1 and 2 mean and variance, 3 none

    // Rotation.
    int rotateToTarget = 0;
    int rotationMethod = 0;
    int robustRotation = 0;
    int targetRotationOblique = 0;
    bool targetHasFreeEntries = false;  // some target entry is 9 or more
    int retamRefinement = 0;
    RotationSettingsEcho rotationSettings;

    // Doublets.
    int detectDoublets = 0;
    int doubletIndex = 0;  // 1 residuals, 2 image, 4 EREC, 5 ENIDE
};

// The exploratory details section ("DETAILS OF EXPLORATORY FACTOR ANALYSIS").
void WriteAnalysisDetailsEfa(const AnalysisDetails& details, ReportStream* report);
// The confirmatory details section ("DETAILS OF CONFIRMATORY FACTOR
// ANALYSIS"): no extraction, rotation, dimensionality or doublet lines.
void WriteAnalysisDetailsCfa(const AnalysisDetails& details, ReportStream* report);

// The name of a rotation for simplicity as the details section prints it
// (robust form when `robust`), and as a clever start; empty outside 0..29.
std::string RotationDetailsText(int code, int robust);
std::string CleverStartDetailsText(int code);
