// The distribution of the fitted residuals S - Sigma above the diagonal:
// summary statistics, the root mean square residual (RMSR) against Kelley's
// criterion, the weighted root mean square residual (WRMR), a histogram,
// the residuals standardised by Kelley's criterion with a stem-and-leaf plot
// and the largest of them; optionally bootstrap intervals of RMSR and WRMR.
//
// Inputs (left unchanged): S the analysed p x p matrix; Sigma the
// model-implied matrix; labels the p x 1 numbers (1-based) of the analysed
// variables in the data file; N the number of complete cases; Gamma and
// pairs the ACV of the correlations and its pair index (extraction/acv.h);
// method the extraction method code (9 MORGANA, which gets no advice to use
// itself).
#pragma once

#include <vector>

#include "fit/robust_fit.h"
#include "report/report_stream.h"

class Matriz;

// The MORGANA extraction code.
inline constexpr int kMorganaMethod = 9;
// |z| beyond which the residuals are listed, and beyond which MORGANA is
// advised.
inline constexpr double kListedStandardizedResidual = 2.5;
inline constexpr double kLargeStandardizedResidual = 4.5;

// WRMR = sqrt((1/q') sum over the pairs t of (A_ij - F_ij)^2 / (Gamma_tt / N)),
// (i, j) pair t, over the q' pairs whose ACV variance Gamma_tt is positive
// (a pair without variance carries no weight); NaN when there is none.
// Gamma is the ACV of sqrt(N) r (acv.h), so Gamma_tt / N is the sampling
// variance of r_ij itself: under a correct model each term is about a
// squared standard normal deviate reduced by the fitting, WRMR^2 comes near
// df / q, below 1, and the advice "values under 1.0" applies. Only the
// listed cells of F are read, and of Gamma only the diagonal: it may be
// given as the q x 1 diagonal alone.
double ComputeWrmr(const Matriz* a, const Matriz* f, const Matriz* gamma, const Matriz* pairs, double n);

struct ResidualSummary {
    int count = 0;  // q = p (p - 1) / 2
    double smallest = 0.0, median = 0.0, largest = 0.0, mean = 0.0, variance = 0.0;
    double rmsr = 0.0;
    double kelley = 0.0;  // sqrt(mean diagonal of S / (N' - 1)), N' = N held in 100..10000
    double zSmallest = 0.0, zMedian = 0.0, zLargest = 0.0, zMean = 0.0;
};

// The q residuals S_ki - Sigma_ki, i < k, by i and then k ascending
// (a new q x 1 matrix).
Matriz* FittedResiduals(const Matriz* s, const Matriz* sigma);
// The median of the rule of the section: the sorted value at (q - 1) / 2 in
// integer division (the lower middle value when q is even).
double LowerMedian(const Matriz* column);
// RMSR = sqrt(mean^2 + variance), the root of the mean squared residual.
double RootMeanSquareResidual(const Matriz* residuals);
double KelleyCriterion(const Matriz* s, int n);
ResidualSummary SummarizeResiduals(const Matriz* s, const Matriz* sigma, int n);

void WriteResidualDistribution(const Matriz* s, const Matriz* sigma, const Matriz* labels, int n, const Matriz* gamma,
                               const Matriz* pairs, int method, ReportStream* report);
void WriteResidualDistributionNoWrmr(const Matriz* s, const Matriz* sigma, const Matriz* labels, int n, int method,
                                     ReportStream* report);
// The interval forms read, per bootstrap solution, its dispersion (S_b),
// fitted (Sigma_b) and reproduced matrices; RMSR_b from S_b - Sigma_b,
// WRMR_b = ComputeWrmr(S_b, reproduced_b, Gamma, pairs, N) with the sample's
// Gamma.
void WriteResidualDistributionPercentile(const Matriz* s, const Matriz* sigma, const Matriz* labels, int n,
                                         const Matriz* gamma, const Matriz* pairs, int level,
                                         const std::vector<BootstrapSolution>& records, int method,
                                         ReportStream* report);
void WriteResidualDistributionBc(const Matriz* s, const Matriz* sigma, const Matriz* labels, int n,
                                 const Matriz* gamma, const Matriz* pairs, int level,
                                 const std::vector<BootstrapSolution>& records, int method, ReportStream* report);
