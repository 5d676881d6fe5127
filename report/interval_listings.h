// The bootstrap interval listings: every value of a sample statistic with
// its bootstrap confidence interval, one line per value. The correlations
// between variables and the inter-factor correlations are listed pair by
// pair and marked when their interval excludes zero; the loadings are listed
// in one block per factor.
//
// The replicates of a listing are the B bootstrap samples' matrices of the
// statistic (the same row and column as the sample value); the BCa listings
// also take the statistic's matrices in the jackknife samples. One entry's B
// values are gathered at a time, so a listing never holds more than one
// entry's replicates.
#pragma once

#include <vector>

#include "report/report_layout.h"
#include "report/report_stream.h"

class Matriz;

// One matrix per resample, in the order of the resamples.
using ResampleMatrices = std::vector<const Matriz*>;

enum class IntervalKind {
    kPercentile,  // the percentile rule of the report
    kBc,          // bias-corrected
    kBca,         // bias-corrected and accelerated (needs the jackknife matrices)
};

// The interval of entry (row, col) over the resamples: the percentile rule,
// or the BC / BCa interval around the estimate. With no replicate both
// bounds are the estimate.
void ResampleEntryInterval(IntervalKind kind, double estimate, const ResampleMatrices& bootstrap,
                           const ResampleMatrices* jackknife, int row, int col, int confidenceLevel, double* lower,
                           double* upper);

// The settings every listing reads.
struct IntervalListingSettings {
    IntervalKind kind = IntervalKind::kPercentile;
    int confidenceLevel = 95;
};

// Correlations between variables (kind percentile or BC): every pair i < j
// of the p x p analysed matrix, labelled by the variables' numbers in the
// data file.
void WriteCorrelationIntervals(const Matriz* dispersion, const ResampleMatrices& bootstrap,
                               const IntervalListingSettings& settings, const VariableNaming& naming,
                               ReportStream* report);

// The rule by which a cell of a target or of a confirmatory pattern is free
// (rotation's IsFreeTargetCell); the report layer only receives it.
using FreeCellTest = bool (*)(double cell);

// Which loadings a block listing shows.
enum class LoadingListing {
    kUnrotated,      // unrotated loadings; one column with a negative maximum is reflected
    kGeneralFactor,  // rotated loadings, general factor last when bifactor
    kEstimated,      // loadings estimated by the confirmatory model; fixed cells are named
};

struct LoadingListingOptions {
    LoadingListing listing = LoadingListing::kUnrotated;
    // ExtractionMethod code: 1 components, 2-5 and 9 factors.
    int extractionMethod = 2;
    bool bifactor = false;
    // Covariances requested: value and bounds of variable i multiplied by
    // its scale factor (element (0, i) of the 1 x p scale vector).
    bool rescale = false;
    const Matriz* scale = nullptr;
    // kEstimated: the analysed pattern of the model (a cell below 9 in
    // absolute value is fixed).
    const Matriz* analysedPattern = nullptr;
    FreeCellTest isFreeCell = nullptr;
};

// Loadings (p x m) in blocks of one factor (kind percentile or BCa; BCa
// needs the jackknife matrices).
void WriteLoadingIntervals(const Matriz* loadings, const ResampleMatrices& bootstrap,
                           const ResampleMatrices* jackknife, const LoadingListingOptions& options,
                           const IntervalListingSettings& settings, const VariableNaming& naming,
                           ReportStream* report);

// Inter-factor correlations (m x m; kind percentile or BC). An orthogonal
// solution has no correlations to estimate: nothing is written. With a
// general factor it takes no part, and two columns write nothing.
void WriteInterFactorCorrelationIntervals(const Matriz* phi, const ResampleMatrices& bootstrap, int extractionMethod,
                                          bool bifactor, bool orthogonal, const IntervalListingSettings& settings,
                                          ReportStream* report);

// The item response theory parameters of every bootstrap sample, one
// matrix per sample for each. One factor: discriminations p x 1, locations
// p x t. Several factors: discriminations p x m, locations p x 1 holding the
// MDIFF, intercepts p x t, mdisc p x 1.
struct IrtReplicates {
    ResampleMatrices discriminations;
    ResampleMatrices locations;
    ResampleMatrices intercepts;
    ResampleMatrices mdisc;
};

// One factor (kind percentile or BC): discriminations (column 0) and the
// locations of the t thresholds, one table for binary items (t = 1), one per
// item for graded items.
void WriteIrtParameterIntervals(const Matriz* discriminations, const Matriz* locations,
                                const IrtReplicates& replicates, const IntervalListingSettings& settings,
                                const VariableNaming& naming, ReportStream* report);

// Several factors: discriminations (p x m) per dimension, MDISC, then the
// intercepts and MDIFF of binary items or the category intercepts of graded
// items. With a general factor the last dimension is headed "a GF".
void WriteMultidimensionalIrtIntervals(const Matriz* discriminations, const Matriz* mdiff, const Matriz* intercepts,
                                       const Matriz* mdisc, const IrtReplicates& replicates, bool bifactor,
                                       const IntervalListingSettings& settings, const VariableNaming& naming,
                                       ReportStream* report);
