// How good the factor-score estimates are: determinacy, marginal
// reliability, sensitivity ratio and expected percentage of true differences
// per factor, bootstrap intervals of the reliabilities, conditional
// reliabilities of graded scores, and the added value of the primary factors
// over a general factor (proportional reduction in mean squared error).
//
// Scores come in two shapes: linear scores carry one posterior SD and one
// reliability per factor (m x 1), graded scores one per participant and
// factor (N x m); the routines tell them apart by the row count. A value
// whose formula has an empty or zero denominator is printed as "--".
#pragma once

#include <string>
#include <vector>

#include "matrix/matriz.h"
#include "indices/replicate_intervals.h"
#include "report/report_stream.h"

// Reliabilities at or below this are left out of the quality table's
// harmonic mean of graded reliabilities (nearly uninformative patterns).
constexpr double kQualityReliabilityFloor = 0.1;

// How the interval sections are asked for.
struct ReliabilityIntervalOptions {
    int method = 1;             // 1 percentile, otherwise bias-corrected
    int confidenceLevel = 95;   // percent
    int bootstrapSamples = 0;   // B
    int extractionMethod = 2;   // 9: residual correlations enter the reliabilities
};

// Harmonic mean of the positive values of each column above `floor`
// (NaN, zero and negative values are left out); NaN for a column without any.
// Returns 1 x cols.
Matriz* PositiveHarmonicMeans(const Matriz* values, double floor = 0.0);

// m x 1 reliability column: the values themselves (m x 1 input) or the
// harmonic mean of each column's values above `floor` (N x m input).
Matriz* SummarizeReliabilities(const Matriz* reliabilities, int m, double floor);

// Expected proportion of true differences (0..1), m x 1. Posterior SDs m x 1
// (one per factor) or N x m (kernel-smoothed over the participants around
// each node of the -4..4 grid). With tScores the scores and SDs are taken
// back to the factor metric ((T - 50) / 10, SD / 10) before smoothing.
// Participants whose score is not a number are left out.
Matriz* ComputeEptd(const Matriz* scores, const Matriz* psd, bool tScores = false);

void WriteFactorScoreQuality(int m, const Matriz* reliabilities, const Matriz* scores, const Matriz* psd,
                             bool bifactor, ReportStream* report, bool tScores = false);

// m x 3: estimate, lower and upper limit. Linear scores: the ORION
// reliabilities of every bootstrap solution (its rotated loadings, factor
// correlations, unique variances and, for extraction 9, residual
// correlations). Graded scores: a bootstrap of
// the harmonic mean of the per-participant reliabilities, B resamples of the
// N participants drawn with the program's generator (the scores themselves
// are not recomputed). NaN limits when there is nothing to resample.
Matriz* ComputeReliabilityIntervals(int m, const Matriz* reliabilities, const ReliabilityIntervalOptions& options,
                                    const BootstrapSolutions& samples);

void WriteReliabilityIntervals(int m, const Matriz* reliabilities, const ReliabilityIntervalOptions& options,
                               const BootstrapSolutions& samples, bool bifactor,
                               ReportStream* report);

void WriteConditionalReliabilities(const Matriz* scores, const Matriz* reliabilities, int extractionMethod,
                                   bool bifactor, ReportStream* report);

// The three PRMSE columns per primary factor (m x 3: from the primary
// factor, from the general factor, from both), each capped at 1; NaN where a
// denominator vanishes.
//   Model-based: rho_k, gamma_k^2 rho_G and, with x = gamma_k^2 rho_k rho_G,
//   rho_k + (1/rho_k + rho_k - 2) x / (1 - x).
//   Empirical: rho_k, o_k^2 / rho_k and the same "both" form with x = o_k^2,
//   o_k = r_k s_k s_G / sqrt((1 + e_k)(1 + e_G)).
Matriz* ComputeModelBasedPrmse(const Matriz* primaryReliabilities, const Matriz* generalReliability,
                               const Matriz* gamma);
Matriz* ComputeEmpiricalPrmse(const Matriz* primaryScores, const Matriz* generalScores,
                              const Matriz* primaryReliabilities, const Matriz* primaryPsd,
                              const Matriz* generalPsd);

void WriteModelBasedPrmse(const Matriz* primaryReliabilities, const Matriz* generalReliability,
                          const Matriz* gamma, ReportStream* report);
void WriteModelBasedPrmseIntervals(const Matriz* primaryReliabilities, const Matriz* generalReliability,
                                   const Matriz* gamma, const ReliabilityIntervalOptions& options,
                                   const BootstrapSolutions& samples, ReportStream* report);
void WriteEmpiricalPrmse(const Matriz* primaryScores, const Matriz* generalScores,
                         const Matriz* primaryReliabilities, const Matriz* primaryPsd, const Matriz* generalPsd,
                         ReportStream* report);
void WriteEmpiricalPrmseIntervals(const Matriz* primaryScores, const Matriz* generalScores,
                                  const Matriz* primaryReliabilities, const Matriz* primaryPsd,
                                  const Matriz* generalPsd, const ReliabilityIntervalOptions& options,
                                  const BootstrapSolutions& samples, ReportStream* report);

// Divisor-N standard deviations of column ka of a and column kb of b and
// their Pearson correlation, over the rows where both are numbers; NaN
// correlation when either has no variance.
void PairedMoments(const Matriz* a, int ka, const Matriz* b, int kb, double* sdA, double* sdB, double* r);

// printf of one number, or "--" right-aligned to the same width when the
// value is not finite.
std::string FormatNumberOrDash(const char* format, double value);
