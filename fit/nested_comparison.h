// Two nested exploratory solutions of one matrix compared by effect sizes
// that need no inferential test: EM-D, the increase in the average explained
// common variance per variable when going from m1 to m2 factors, and GOLDEN,
// that increase relative to the total communality. Each index gets an
// empirical threshold, its largest value over 50 samples of 100 cases
// simulated from the less parameterised model, and optionally a percentile
// bootstrap interval.
//
// The less parameterised model is the first m1 factors of the m2-factor
// minimum-rank solution (not a separate fit). The total communality V is the
// trace of the reproduced matrix of a minimum-rank solution with h - h/3
// factors, h the Ledermann bound of the matrix order.
#pragma once

#include <vector>

#include "report/report_stream.h"

class Matriz;

// Correlation of a graded item's score with a factor from the item's loading,
// its thresholds (c x 1) and its score SD. The index folder's item
// conversion is passed in by the caller (the fit folder lies below it).
using ItemFactorCorrelation = double (*)(double loading, const Matriz* thresholds, double sd);

// What the non-linear form needs of the items.
struct NestedOrdinalItems {
    const Matriz* thresholds = nullptr;  // p x (K - 1), a row per item
    const Matriz* minima = nullptr;      // p x 1 lowest codes
    const Matriz* maxima = nullptr;      // p x 1 highest codes
    const Matriz* itemSds = nullptr;     // 1 x p item score SDs
    ItemFactorCorrelation convert = nullptr;
};

// One bootstrap sample: its analysed matrix and, for the non-linear form,
// the thresholds of the analysed items and its item scores (for their SDs).
struct NestedResample {
    const Matriz* dispersion = nullptr;
    const Matriz* thresholds = nullptr;
    const Matriz* analysedData = nullptr;
};

// Number of simulated samples of the thresholds and their size.
inline constexpr int kNestedSimulatedSamples = 50;
inline constexpr int kNestedSimulatedCases = 100;
// Random starts of every minimum-rank fit.
inline constexpr int kNestedMrfaStarts = 10;

struct NestedComparison {
    int m1 = 0;
    int m2 = 0;
    bool nonLinear = false;
    // False when the communality or the point-estimate fit returned no
    // loadings: the section then says so and prints no index.
    bool estimated = false;
    double totalCommunality = 0.0;
    double emd = 0.0;
    double golden = 0.0;
    // Thresholds: false when the population of the less parameterised model
    // has no Cholesky factor even after a ridge, or no simulated sample had a
    // polychoric matrix (a warning, no threshold).
    bool thresholdsComputed = false;
    bool populationSmoothed = false;
    double emdThreshold = 0.0;
    double goldenThreshold = 0.0;
    int failedSimulatedFits = 0;        // kept at 0, as their index values
    int failedSimulatedPolychoric = 0;  // left out of the thresholds
    // Bootstrap interval: only from the samples whose fit returned loadings.
    bool bootstrap = false;
    bool intervalComputed = false;
    int failedBootstrapFits = 0;
    double emdLower = 0.0, emdUpper = 0.0;
    double goldenLower = 0.0, goldenUpper = 0.0;
};

// S: the analysed p x p matrix; m_a, m_b the two numbers of factors (either
// order); ordinal null for the linear form; bootstrap null for no interval.
NestedComparison ComputeNestedComparison(const Matriz* s, int ma, int mb, const NestedOrdinalItems* ordinal,
                                         const std::vector<NestedResample>* bootstrap, int confidenceLevel);

// The section of a computed comparison.
void WriteNestedComparisonSection(const NestedComparison& c, int confidenceLevel, ReportStream* report);

// The four forms of the section: linear or non-linear (polychoric), with or
// without bootstrap intervals.
void WriteNestedComparisonLinear(const Matriz* s, int ma, int mb, ReportStream* report);
void WriteNestedComparisonLinearBootstrap(const Matriz* s, int ma, int mb, int confidenceLevel,
                                          const std::vector<NestedResample>& bootstrap, ReportStream* report);
void WriteNestedComparisonNonLinear(const Matriz* s, const NestedOrdinalItems& items, int ma, int mb,
                                    ReportStream* report);
void WriteNestedComparisonNonLinearBootstrap(const Matriz* s, const NestedOrdinalItems& items, int ma, int mb,
                                             int confidenceLevel, const std::vector<NestedResample>& bootstrap,
                                             ReportStream* report);
