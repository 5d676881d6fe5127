// Parallel analysis: the number of dimensions whose sample values exceed the
// mean (and the 95th percentile) of the same values in random data sets of
// the same size. The components family compares eigenvalues of correlation
// matrices; the minimum-rank family compares the percentage of common
// variance of each minimum-rank factor. Random data come from permuting each
// column of the sample or from standard normal samples; the polychoric
// writers permute and fall back to Pearson correlations when the polychoric
// estimates keep failing.
#pragma once

#include <string>
#include <vector>

#include "report/report_stream.h"

class Matriz;

// Codes of the number-of-factors procedure held by the analysis state.
enum DimensionalityMethod : int {
    kDimensionalityNone = 0,
    kDimensionalityMap = 1,
    kDimensionalityParallelAnalysis = 21,
    kDimensionalityHull = 22,
    kDimensionalityBic = 23,
};

// The progress-dialog status shown before the procedure runs; null for codes
// that run none.
const char* DimensionalityStatusText(int method);

// Codes of the parallel-analysis variant held by the analysis state.
enum ParallelAnalysisVariant : int {
    kPaClassical = 2,
    kPaComponentsPermutation = 5,
    kPaComponentsNormal = 6,
    kPaComponentsPolychoric = 8,
    kPaMinimumRankPermutation = 15,
    kPaMinimumRankNormal = 16,
    kPaMinimumRankPolychoric = 18,
};

// The section writers. data: the N x p raw scores (permutation variants);
// r: the p x p analysed matrix; randomCode 5 or 15 permutes, any other code
// draws N x p normal samples; B random data sets (at least 1); limit: the
// number of minimum-rank factors fitted and of rows printed (kept within
// 1 .. p - 1). minima, maxima: p x 1 lowest and highest category per
// variable. Each replicate reports its percentage to the progress service,
// every eleventh one the time left (from the clock service).
void WriteParallelAnalysisPca(const Matriz* data, const Matriz* r, int randomCode, int N, int B,
                              ReportStream* report);
void WriteParallelAnalysisPcaPolychoric(const Matriz* data, const Matriz* r, const Matriz* minima,
                                        const Matriz* maxima, int N, int B, ReportStream* report);
void WriteParallelAnalysisMrfa(const Matriz* data, const Matriz* r, int randomCode, int N, int B, int limit,
                               ReportStream* report);
void WriteParallelAnalysisMrfaPolychoric(const Matriz* data, const Matriz* r, const Matriz* minima,
                                         const Matriz* maxima, int N, int B, int limit, ReportStream* report);

// The variant dispatch of the exploratory driver: the writer and random-data
// code of a ParallelAnalysisVariant; an unknown code writes nothing.
void WriteParallelAnalysis(int variant, const Matriz* data, const Matriz* r, const Matriz* minima,
                           const Matriz* maxima, int N, int B, int limit, ReportStream* report);

// The rows and advice lines of a finished run, from the sample values, the
// random means and the random 95th percentiles (p values each, in the order
// of the eigenvalues). minimumRank selects the leading-run counts and the
// limit rows of that family; polychoricLayout the wider rows of the
// minimum-rank polychoric writer when nothing is advised by the mean.
void WriteParallelAnalysisTable(ReportStream* report, bool minimumRank, bool polychoricLayout,
                                std::vector<double> sample, std::vector<double> mean,
                                std::vector<double> percentile, int limit);
