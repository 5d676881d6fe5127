// UNIVAL: essential unidimensionality judged from external validity. For a
// solution with m >= 2 correlated primary factors and every external
// criterion:
// - differential validity d_k: the disattenuated validity v_k of primary
//   factor k over its relation with the general factor (its disattenuated
//   correlation g_k with the general scores for m = 2, its second-order
//   loading lambda_k for m >= 3);
// - incremental validity I: the correlation of the criterion with its best
//   prediction from the primary factors minus its correlation with the
//   general factor.
//
// m >= 3 works in correlations throughout: I = sqrt(v' B^-1 r) -
// |r_gc / sqrt(rel_g)| W, with B the correlations of the primary scores, r
// the criterion's correlations with them and W the correlation of the
// weighted composite of the primary factors with the general factor, so
// that I does not change with the criterion's unit.
//
// Bootstrap: each replicate resamples the participants once, and v, g,
// r_gc of that replicate all come from the same rows; the intervals are
// percentile intervals of the replicates' d_k and I (always ordered).
// A value with a vanishing denominator (a reliability of 0 or below,
// phi = +-1, lambda_k = 1, g_k or lambda_k = 0) is printed "--".
#pragma once

#include <vector>

#include "indices/external_validity.h"
#include "report/report_stream.h"

class Matriz;

struct UnivalInput {
    const Matriz* rowMap = nullptr;            // N x 1, 1-based data-file rows
    const Matriz* missingIndicator = nullptr;  // N x p, 1 = missing item (for aligning the general scores)
    const Matriz* scores = nullptr;            // F, N x m primary factor scores
    const Matriz* reliabilities = nullptr;     // m x 1
    const Matriz* phi = nullptr;               // m x m inter-factor correlations (identity when none)
    const Matriz* generalScores = nullptr;     // u0: N rows, or one row per participant without missing items
    double generalReliability = 1.0;           // rel_g
    ExternalCriteria criteria;
    MissingValueImputer imputer;
    int generalFactorLast = 0;                 // heads only: the last primary column is headed GF
};

struct UnivalRow {
    int n = 0;
    std::vector<double> differential;  // d_k
    double incremental = 0.0;          // I
    std::vector<double> differentialLower, differentialUpper;
    double incrementalLower = 0.0, incrementalUpper = 0.0;
    bool intervals = false;  // false when no replicate gave a value
};

struct UnivalResult {
    bool computed = false;  // false: the general scores could not be aligned
    bool imputationFailed = false;
    bool bootstrap = false;
    int m = 0;
    std::vector<UnivalRow> rows;  // one per criterion
};

// Second-order loadings of the primary factors on a general factor from
// Phi: closed form for m = 3, a one-factor ULS fit of Phi for m >= 4.
std::vector<double> SecondOrderLoadings(const Matriz* phi);
// W: the correlation with the general factor of the composite weighted by
// w_k = (lambda_k / psi_k) / sum(lambda^2 / psi); NaN when a psi_k <= 0.
double CompositeGeneralCorrelation(const std::vector<double>& lambda);
// The two-factor indices from v, g and phi = Phi(0, 1); NaN where a
// denominator vanishes.
void TwoFactorUnival(const double v[2], const double g[2], double phi, double d[2], double* incremental);

// B = 0: no intervals.
UnivalResult ComputeUnival(const UnivalInput& in, int replicates, int confidenceLevel);

void WriteUnivalSection(const UnivalResult& result, const UnivalInput& in, int confidenceLevel, ReportStream* report);

// The driver's entry points (m = 2 and m >= 3, without and with intervals).
void WriteUnivalTwoFactors(const UnivalInput& in, ReportStream* report);
void WriteUnivalTwoFactorsBootstrap(const UnivalInput& in, int replicates, int confidenceLevel, ReportStream* report);
void WriteUnivalMultiFactor(const UnivalInput& in, ReportStream* report);
void WriteUnivalMultiFactorBootstrap(const UnivalInput& in, int replicates, int confidenceLevel,
                                     ReportStream* report);
