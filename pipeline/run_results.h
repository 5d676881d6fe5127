// What the stages of one run hand on to the stages after them. The driver
// makes one record per run; every stage reads the options, the data set and
// the record, writes its sections into the report and leaves its results
// here. The matrices belong to the run's temporary-matrix scope and die with
// it; nothing here outlives the run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/data_readers.h"
#include "matrix/status.h"
#include "pipeline/run_host.h"
#include "report/report_stream.h"

class AcvEstimate;
class Matriz;
struct CGroupDataset;
struct KalderOptions;
struct RunScoreFiles;

// Resample matrices that the smoothing could not make positive definite, or
// whose polychoric correlations could not be computed, in one set of
// resamples. Such matrices are still analysed (a resample never stops the
// run), so the report says how many there were.
struct ResampleSmoothingCount {
    int smoothed = 0;             // matrices smoothed
    int failed = 0;               // still not positive definite afterwards
    int polychoricFailed = 0;     // polychoric correlations not computable
    ResampleSmoothingCount& operator+=(const ResampleSmoothingCount& other)
    {
        smoothed += other.smoothed;
        failed += other.failed;
        polychoricFailed += other.polychoricFailed;
        return *this;
    }
};

// The solutions of one set of resamples: how many were extracted, how many
// got the ULS solution because ML or MRFA failed, and how many have no
// usable solution (their loadings are not numbers).
struct ResampleExtractionCount {
    int extracted = 0;
    int substituted = 0;
    int failed = 0;
};

// The goodness-of-fit sections of an exploratory solution.
enum class EfaFitSection {
    None,  // principal components, or no section asked for
    Duramix,
    DuramixBootstrap,
    Uls,
    RobustUls,
    RobustUlsPercentile,
    RobustUlsBc,
    NormalTheory,
    RobustMl,
    RobustMlPercentile,
    RobustMlBc,
    OverallFactorStatistics,
    RobustDwls,
    RobustDwlsPercentile,
    RobustDwlsBc,
    ReproducedVariance,
};

struct RunResults {
    // Analysed variables (p) and variables of the data file (P).
    int numAnalysed = 0;
    int numFileVariables = 0;
    // A run with bootstrap and robust analyses on a matrix computed from the
    // data (not a user matrix): only it computes resample solutions.
    bool robustBootstrapRun = false;
    // The options named no kind of dispersion matrix; Pearson correlations
    // were analysed.
    bool dispersionTypeReplaced = false;
    // The kind of matrix the sections name (1 to 4): the one asked for, which
    // may differ from the one analysed (covariances are analysed as Pearson
    // correlations).
    int reportedType = 2;

    // The sample's analysed matrix (the total data set's m_dispersion),
    // smoothed when it was not positive definite.
    Matriz* dispersion = nullptr;
    bool notPositiveDefinite = false;
    // 1 x p standard deviations of the analysed variables (raw data only:
    // null for a user matrix, which is analysed as correlations).
    Matriz* standardDeviations = nullptr;
    // The user matrix before smoothing (type 4, smoothed only).
    Matriz* unsmoothedUserMatrix = nullptr;
    // The user matrix held variances other than 1 and is analysed as its
    // correlations.
    bool userMatrixRescaled = false;
    // Its correlation that prints beyond 1 (a matrix printed with too few
    // decimals), in the rows and columns of the analysed variables.
    CorrelationExcess userMatrixExcess;
    // Pearson correlations of the analysed data, for the adequacy of a
    // smoothed matrix.
    Matriz* pearson = nullptr;

    // Asymptotic covariances of the correlations and their pair index
    // (robust analyses of data only). acvVariances, the q x 1 diagonal, is
    // there whenever the ACV could be estimated, and all that most runs
    // read; acv, the whole q x q matrix (q^2 doubles: 3.2 GB at 200
    // variables), only once a stage that reads more has asked for it
    // (WholeAcv), built from acvEstimate.
    Matriz* acvVariances = nullptr;
    Matriz* acv = nullptr;
    std::shared_ptr<const AcvEstimate> acvEstimate;
    Matriz* pairIndex = nullptr;
    // p x 1: mean ACV variance per variable (h) and robust rotation weight (w).
    Matriz* robustMeanVariance = nullptr;
    Matriz* robustWeights = nullptr;

    // Whether this run found the resample matrices of its type ready.
    bool bootstrapDispersionReused = false;
    bool crossValidationDispersionReused = false;
    ResampleSmoothingCount bootstrapSmoothing;
    ResampleSmoothingCount jackknifeSmoothing;
    ResampleSmoothingCount crossValidationSmoothing;

    // ---- dimensionality, extraction and fit ----
    // The number of factors extracted (m; with the general factor of a pure
    // bifactor model) and the method that extracted them (ULS when DWLS had
    // no ACV).
    int numFactors = 0;
    int extractionMethod = 2;
    // Missing values found by the missing-data section of a run without
    // factors.
    int missingValueCount = 0;
    // The sample solution: p x m loadings L (a single factor reflected),
    // component weights (principal components), the common part M, the
    // reproduced matrix (M with the diagonal of S) and the p x p diagonal of
    // unique variances.
    Matriz* loadings = nullptr;
    Matriz* componentWeights = nullptr;
    Matriz* commonPart = nullptr;
    Matriz* reproduced = nullptr;
    Matriz* uniqueVariances = nullptr;
    // MORGANA: the residual correlations of the doublets (p x p) and the
    // doublet list (also kept in the total data set).
    Matriz* residualCorrelations = nullptr;
    Matriz* doublets = nullptr;
    NumericalStatus extractionStatus = kStatusOk;
    // Resample solutions computed per set.
    ResampleExtractionCount bootstrapExtraction;
    ResampleExtractionCount jackknifeExtraction;
    ResampleExtractionCount crossValidationExtraction;
    // The fit section written and whether a DURAMIX run succeeded.
    EfaFitSection fitSection = EfaFitSection::None;
    bool duramixSucceeded = false;

    // ---- rotation and solution ----
    // The reported solution: p x m rotated, target-rotated or bifactor
    // pattern Lr, m x m factor correlations Phi and transformation T
    // (Lr = L T). Without a rotation (m = 1, code 0) Lr is L itself, never a
    // zero matrix, so later stages can always read it.
    Matriz* rotatedLoadings = nullptr;
    Matriz* factorCorrelations = nullptr;
    Matriz* transformation = nullptr;
    // The p x m target the rotation used (prerotation target of Promax,
    // Promaj, Promin, Simplimax and the bifactor model; the user's or the
    // RETAM-refined target of a target rotation).
    Matriz* rotationTarget = nullptr;
    NumericalStatus rotationStatus = kStatusOk;
    // Factor-score estimates of the sample and their reliabilities (m x 1,
    // or N x m for the graded EAP scores), with the loadings and factor
    // correlations they were computed for: a later solution reuses them
    // only when both are the same.
    Matriz* scores = nullptr;
    Matriz* scorePsd = nullptr;
    Matriz* scoreReliabilities = nullptr;
    Matriz* scoreLower = nullptr;
    Matriz* scoreUpper = nullptr;
    Matriz* scoredLoadings = nullptr;
    Matriz* scoredPhi = nullptr;
    // Target cells that RETAM changed (0 without RETAM).
    int retamChanges = 0;
    // The bifactor solution's section and the Pratt measures have been
    // written in this run (each once).
    bool bifactorSectionWritten = false;
    bool prattWritten = false;

    // ---- studies ----
    // The general factor of the added-value study, or of UNIVAL when that
    // study did not run: p x 1 loadings g, p x p diagonal unique variances
    // Ug, and its N x 1 score estimates with their posterior standard
    // deviations, reliabilities and bounds. Null until computed.
    Matriz* generalLoadings = nullptr;
    Matriz* generalUniqueVariances = nullptr;
    Matriz* generalScores = nullptr;
    Matriz* generalPsd = nullptr;
    Matriz* generalReliability = nullptr;
    Matriz* generalLower = nullptr;
    Matriz* generalUpper = nullptr;

    // Why a stage ended the run as one that could not go on (whole
    // sentences, as RunFrame::EndWithError takes them).
    std::string stopCause;

    // ---- closing ----
    // The DIANA score file was written (or refused) before the DIANA section
    // that names it; the score-file stage does not write it again.
    bool dianaFileDone = false;
    // What the user is told, each in a message box when the run ends, of
    // the score files that were asked for and not written (the report says
    // it too, in a WARNING line).
    std::vector<std::string> filesNotWritten;
};

// One run as the stages see it.
struct RunContext {
    KalderOptions& options;
    CGroupDataset* dataset;  // the total data set
    ReportStream* report;
    RunHost& host;
    RunResults& results;
    // The score files, opened with the report (RunFrame); null: the run
    // writes none.
    RunScoreFiles* scoreFiles = nullptr;
};

// What a stage tells its driver.
enum class StageEnd {
    Continue,
    SmoothingStop,     // the smoothing report asked to stop the run
    MlNotConverged,    // ML left no solution of the sample
    MrfaNotConverged,  // MRFA left no solution of the sample
    NoSolution,        // no factors (m = 0) or none extracted: the closing stages follow
    SimplimaxCancelled,  // the user cancelled the Simplimax dialog of the rotation
    DispersionNotFinite,  // the sample's dispersion matrix holds values that are not numbers
};
