// The resamples of a data set: the bootstrap samples, the extended samples
// that give the acceleration of BCa intervals, and the cross-validation
// subsamples, with the generators that draw them.
//
// Memory. A bootstrap sample is kept as the generator's state from which
// its rows were drawn (the rows are drawn again when a stage reads them)
// and an extended sample as the number of the row it appends a second time,
// both over one source matrix that the whole set shares. Holding each as a
// matrix of its own costs B x N x p doubles for the bootstrap set and
// N x (N + 1) x p for the extended set (about 3 GB at N = 3000, p = 40); as
// a list of row numbers the bootstrap set still took B x N integers (4 GB
// for the sets of a million rows split into two halves and pooled).
// Cross-validation subsamples partition the data, so they keep their own
// rows in m_data.
//
// How a consumer reads a resample's data: inside a scope, materialise it,
// compute, and leave the results in matrices made before the scope opened
// (MakeCandidateMatrices makes m_covariance, m_pearson, m_polychoric,
// m_thresholds and m_stdDevs for that purpose):
//
//     for (int j = 0; j < set[0].m_count; ++j) {
//         CResample& r = set[j];
//         Matriz* result = Matriz::Zeros(...);      // survives the scope
//         {
//             MatrixScope scope;
//             const Matriz* x = ResampleAnalysedData(r);
//             ... compute from x, copy the values into result ...
//         }
//         r.m_loadings = result;
//     }
//
// The materialised matrix holds exactly the rows the record stands for (an
// extended sample is the source followed by a copy of its row, as
// Matriz::AppendCopyOfRow makes it), so every statistic computed from it is
// the one a stored copy would give.
#pragma once

#include <cstdint>
#include <vector>

#include "matrix/random.h"

class Matriz;
struct CSmoothingResult;

// `count` row numbers drawn one after another with DrawRowIndex(range) by
// the program's generator from `state`, each plus `offset`: a run of rows
// of a bootstrap sample.
struct DrawnRows {
    RandomStream state;
    int count = 0;
    int range = 0;
    int offset = 0;
};

struct CResample {
    int m_count = 0;  // records in the array, written into every record

    // ---- the rows of the resample ----
    // Cross-validation subsamples: their own floor(N / k) x p rows. Null for
    // bootstrap and extended samples, whose rows come from m_source.
    Matriz* m_data = nullptr;
    // The N x p data a bootstrap or extended sample is drawn from, shared by
    // every record of the set (never owned by the record).
    const Matriz* m_source = nullptr;
    // Bootstrap sample: its rows are those of m_source that these runs of
    // draws give, in order (one run for a sample of one data set, one per
    // included group for a pooled sample).
    std::vector<DrawnRows> m_draws;
    // Extended sample: all rows of m_source, then row m_duplicatedRow again;
    // -1 for the other kinds.
    int m_duplicatedRow = -1;
    // Per run, the selected variables: m_source restricted to them (shared
    // by the set), or for cross-validation subsamples their own copy.
    const Matriz* m_analysedSource = nullptr;
    Matriz* m_analysedData = nullptr;

    // ---- candidate dispersion matrices, all p variables ----
    Matriz* m_stdDevs = nullptr;  // bootstrap and extended samples only
    Matriz* m_covariance = nullptr;
    Matriz* m_pearson = nullptr;
    Matriz* m_polychoric = nullptr;
    Matriz* m_thresholds = nullptr;  // p x (c - 1)

    // ---- per run, the selected variables ----
    Matriz* m_analysedStdDevs = nullptr;
    Matriz* m_dispersion = nullptr;
    Matriz* m_analysedThresholds = nullptr;

    // ---- results of the analysis of the resample ----
    Matriz* m_loadings = nullptr;
    Matriz* m_scoreWeights = nullptr;
    Matriz* m_reproducedMatrix = nullptr;
    Matriz* m_loadingCrossProducts = nullptr;
    Matriz* m_uniqueVariances = nullptr;
    Matriz* m_residualCorrelations = nullptr;
    Matriz* m_rotatedLoadings = nullptr;
    Matriz* m_factorCorrelations = nullptr;
    Matriz* m_irtDiscriminations = nullptr;
    Matriz* m_irtLocations = nullptr;
    Matriz* m_irtIntercepts = nullptr;
    Matriz* m_irtMdisc = nullptr;
    Matriz* m_scores = nullptr;
    Matriz* m_scorePsd = nullptr;
    Matriz* m_scoreReliabilities = nullptr;
    Matriz* m_scoreLower = nullptr;
    Matriz* m_scoreUpper = nullptr;

    CSmoothingResult* m_smoothing = nullptr;  // owned; freed by FreeResampleSet
    Matriz* m_doublets = nullptr;
};

// An array of `count` cleared records, m_count written into each; null for
// a count below 1. Released with FreeResampleSet (group_dataset.h).
CResample* AllocateResampleSet(int count);

// The candidate dispersion matrices of one record (all p variables), for
// the stage that fills them; those already made are kept. The builders make
// none: a set of B + N records would otherwise hold 3 (B + N) p^2 doubles
// before any analysis asked for them.
void MakeCandidateMatrices(CResample& resample, int p, int categories, bool withStdDevs);

// Rows of the resample's data (N for a bootstrap sample, N + 1 for an
// extended one).
int ResampleRowCount(const CResample& resample);
// A bootstrap sample's rows of m_source, drawn again from its runs.
void BootstrapSampleRows(const CResample& resample, std::vector<int>& rows);
// The resample's data, all p variables, as a new registered matrix.
Matriz* ResampleData(const CResample& resample);
// The resample's data on the selected variables, as a new registered
// matrix; needs the run's restriction to the selected variables.
Matriz* ResampleAnalysedData(const CResample& resample);

// Record r of the k records receives rows r s .. r s + s - 1 of a random
// permutation of the N rows, s = floor(N / k); the last N - k s permuted
// rows belong to no subsample.
void SplitIntoSubsamples(const Matriz* data, int k, CResample* records);

// B bootstrap samples of the rows of `data`. A draw in which some column's
// variance falls below 0.01 (in the data's own units) is drawn again, at
// most nine draws for one sample; returns 0 (the remaining records not
// drawn) when the ninth fails too, and then *below (when given) holds the
// columns (0-based) below 0.01 in that ninth draw, of the first sample that
// failed; else 1.
int DrawBootstrapSamples(const Matriz* data, int b, CResample* records, std::vector<int>* below = nullptr);
// The bootstrap samples as above, then the N extended samples: record j is
// the data with row j appended a second time. Ticks the progress after each
// record. Returns 0 (no extended sample made) when a bootstrap sample fails.
int DrawBootstrapAndJackknifeSamples(const Matriz* data, int b, CResample* bootstrap, CResample* extended,
                                     std::vector<int>* below = nullptr);

// The opening of the text shown when a data set gives no acceptable
// bootstrap sample; BuildBootstrapSamples adds the variables below the
// floor and that it is in the data's own units.
inline constexpr const char* kTooHomogeneousForBootstrap =
    "Sorry, the dataset is too homogeneous in order to compute bootstrap analyses.\n\n"
    "Variables with variance close to zero should be eliminated from the sample";

// Data sets of this many complete rows or more get no extended samples of
// their own, and the intervals become percentile intervals.
constexpr int kExtendedSamplesRowLimit = 8000;

struct CGroupDataset;
struct KalderOptions;

// ---- builders: the sets of a data set, on the run's options ----
// 1 done, -1 failed (BuildBootstrapSamples: the data set is too homogeneous;
// the pools: an included group has no set to pool).
int BuildBootstrapSamples(KalderOptions& options, CGroupDataset* dataset);
int PoolBootstrapSamples(KalderOptions& options);
int BuildJackknifeSamples(KalderOptions& options, CGroupDataset* dataset);
int BuildCrossValidationSamples(KalderOptions& options, CGroupDataset* dataset);
int PoolCrossValidationSamples(KalderOptions& options);
