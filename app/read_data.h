// The Read Data command: what the Read Data dialog hands back, and the steps
// of the command that other parts of the program provide.
#pragma once

#include <string>
#include <vector>

#include "matrix/matriz.h"

class CxKalderDlg;
struct CGroupDataset;

// The Read Data dialog's transfer fields: filled from the main dialog before
// it runs, copied back after OK. Numbers travel as the texts typed.
struct ReadDataTransfer {
    int m_multiGroup = 0;
    int m_dataKind = 0;  // 0 participants' scores, 4 variance/covariance matrix
    std::string m_sampleSizeText = "0";
    std::string m_numVariablesText = "0";
    std::string m_numGroupsText = "0";
    std::string m_dataFile;
    std::string m_covarianceFile;
    std::string m_multiGroupDataFile;
    int m_hasVariableLabels = 0;
    std::string m_variableLabelsFile;
    int m_hasGroupLabels = 0;
    std::string m_groupLabelsFile;
    int m_hasTarget = 0;
    std::string m_targetFile;
    int m_bootstrap = 0;
    std::string m_bootstrapSamplesText = "500";
    int m_handleMissingValues = 0;
    std::string m_missingCodeText;
    int m_textEncoding = 0;
};

// Steps of Read Data that other parts of the program build. Each is installed
// by its code; a step left empty is skipped as described.
struct ReadDataSteps {
    // The Read Data dialog, run modally on the transfer fields; IDOK or
    // IDCANCEL. Empty: Read Data does nothing (as after Cancel).
    int (*runDialog)(ReadDataTransfer& transfer) = nullptr;
    // A split to use in place of the Solomon algorithm (a test's or a
    // benchmark's): each row's half, 0 or 1. Empty: SolomonSplit (data/resample_split.h).
    void (*solomonSplit)(const Matriz* data, int handleMissing, int missingCode, std::vector<int>& half) = nullptr;
    // The Solomon dialog with the two halves' KMO and their ratio.
    void (*showSolomon)(float kmoFirst, float kmoSecond, float ratio) = nullptr;
    // The target dialog with the counts of the target read.
    void (*showTarget)(int numColumns, int numSpecified, int numNegative, int numPositive) = nullptr;
    // Replacements for the resample builders (a test's); each returns 1 or
    // -1. Empty: the main dialog's own builders (data/resampling_sets.h).
    int (*buildBootstrapSamples)(CxKalderDlg& dialog, CGroupDataset* dataset) = nullptr;
    int (*poolBootstrapSamples)(CxKalderDlg& dialog) = nullptr;
    int (*buildJackknifeSamples)(CxKalderDlg& dialog, CGroupDataset* dataset) = nullptr;
    int (*buildCrossValidationSamples)(CxKalderDlg& dialog, CGroupDataset* dataset) = nullptr;
    int (*poolCrossValidationSamples)(CxKalderDlg& dialog) = nullptr;
    void (*freeExtraResampleSet)(CxKalderDlg& dialog) = nullptr;
};

extern ReadDataSteps g_readDataSteps;

// The steps with every empty resampling step filled by the main dialog's
// builder (a test installs its own in their place).
ReadDataSteps WithResamplingBuilders(const ReadDataSteps& steps);

// A value rounded to 4 decimals for the Solomon dialog: the nearer of
// floor(10000 x) and ceil(10000 x), the floor on a tie, over 10000.
float RoundToFourDecimals(double value);

// The Solomon indices of two halves from the Pearson correlations of their
// complete rows: each half's KMO and the smaller over the larger (1 when
// equal), each rounded to 4 decimals (the ratio taken before rounding). A
// KMO that cannot be computed (a constant column in the half) is NaN, and so
// is the ratio then.
struct SolomonIndices {
    float kmoFirst = 0;
    float kmoSecond = 0;
    float ratio = 0;
};
SolomonIndices ComputeSolomonIndices(const CGroupDataset& first, const CGroupDataset& second);
