// What the stages of one run hand on to the stages after them. The driver
// makes one record per run; every stage reads the options, the data set and
// the record, writes its sections into the report and leaves its results
// here. The matrices belong to the run's temporary-matrix scope and die with
// it; nothing here outlives the run.
#pragma once

#include <string>

#include "pipeline/run_host.h"
#include "report/report_stream.h"

class Matriz;
struct CGroupDataset;
struct KalderOptions;

// Resample matrices that the smoothing could not make positive definite, or
// whose polychoric correlations could not be computed, in one set of
// resamples. Such matrices are still analysed (a resample never stops the
// run), so the report says how many there were.
struct ResampleSmoothingCount {
    int smoothed = 0;             // matrices smoothed
    int failed = 0;               // still not positive definite afterwards
    int polychoricFailed = 0;     // polychoric correlations not computable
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
    // 1 x p standard deviations of the analysed variables.
    Matriz* standardDeviations = nullptr;
    // The user matrix before smoothing (type 4, smoothed only).
    Matriz* unsmoothedUserMatrix = nullptr;
    // Pearson correlations of the analysed data, for the adequacy of a
    // smoothed matrix.
    Matriz* pearson = nullptr;

    // Asymptotic covariances of the correlations and their pair index
    // (robust analyses of data only).
    Matriz* acv = nullptr;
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
};

// One run as the stages see it.
struct RunContext {
    KalderOptions& options;
    CGroupDataset* dataset;  // the total data set
    ReportStream* report;
    RunHost& host;
    RunResults& results;
};

// What a stage tells its driver.
enum class StageEnd {
    Continue,
    SmoothingStop,  // the smoothing report asked to stop the run
};
