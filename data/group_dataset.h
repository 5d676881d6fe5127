// The records in which the data of an analysis live: one data set (the total
// sample, one group or one Solomon half) with its smoothing record, and the
// operations that create, fill and free data sets.
//
// The records own none of the matrices they point to: every matrix belongs to
// the matrix arena and lives until Exit deletes the registered matrices.
#pragma once

#include <string>
#include <vector>

#include "matrix/matriz.h"

struct CResample;

// What the smoothing of one non positive definite dispersion matrix did.
struct CSmoothingResult {
    int m_smoothingDone = 0;
    int m_smoothingFlag = 1;
    int m_method = 0;  // 1 Sweet, 2 Ridge, 3 Straight, 4 Non-linear
    int m_status = 0;  // 1: still not positive definite after smoothing
    double m_rmsOriginal = 0.0;
    double m_rmsSmoothed = 0.0;
    double m_covarianceDestroyed = 0.0;
    int m_numNegativeEigenvalues = 0;
    double m_smallestEigenvalue = 0.0;
    double m_largestCorrelation = 0.0;
    double m_sumSquaresOriginal = 0.0;
    double m_sumSquaresSmoothed = 0.0;
    int m_largestPairFirst = 0;
    int m_largestPairSecond = 0;
    int m_numChanged = 0;
    int m_numPairs = 0;
    int m_sweetInfo = -1;  // -1: not smoothed
    Matriz* m_beforeAfter = nullptr;
    Matriz* m_smoothedVariables = nullptr;
    Matriz* m_pcdi = nullptr;
};

// The longest data-set name, in bytes of UTF-8 (the record's 250-character
// field with its terminator).
constexpr size_t kMaxDatasetNameBytes = 249;

// One completed data set of the multiple imputation.
struct CImputedSet {
    Matriz* m_data = nullptr;  // N x p, every missing cell imputed
};

// One data set. The analysis stages add their own slots to this record as
// they are built.
struct CGroupDataset {
    std::string m_name;
    int m_numRows = 0;          // rows kept, N
    int m_numCompleteRows = 0;  // rows without a missing value
    Matriz* m_data = nullptr;   // N x p as read
    Matriz* m_analysedRawData = nullptr;
    Matriz* m_completeData = nullptr;
    Matriz* m_analysedData = nullptr;
    Matriz* m_analysedDataWithMissing = nullptr;
    Matriz* m_userMatrix = nullptr;  // variance/covariance matrix read from file
    Matriz* m_dispersion = nullptr;
    Matriz* m_residualMatrix = nullptr;
    Matriz* m_residualCorrelations = nullptr;
    Matriz* m_doublets = nullptr;
    Matriz* m_userTargetMatrix = nullptr;  // each group holds its own copy
    Matriz* m_target = nullptr;
    int m_categories = 0;  // maximum - minimum + 1
    Matriz* m_minima = nullptr;  // p x 1, every element the data set's minimum
    Matriz* m_maxima = nullptr;  // p x 1, every element the data set's maximum
    Matriz* m_missingIndicator = nullptr;  // N x p, 1 where the cell is missing
    Matriz* m_analysedMissingIndicator = nullptr;
    CSmoothingResult* m_smoothing = nullptr;
    CImputedSet m_imputations[5];  // filled by ImputeHotDeckMultiple
    CResample* m_bootstrapSet = nullptr;
    CResample* m_jackknifeSet = nullptr;
    CResample* m_crossValidationSet = nullptr;
    // N x 2: 1-based line number in the data file (for a Solomon half, the
    // row's 1-based position in the total data set) and the group.
    Matriz* m_rowMap = nullptr;
    Matriz* m_completeRowMap = nullptr;
};

// A data set named `name`, every field cleared, with its own smoothing
// record.
CGroupDataset* AllocateDataset(const std::string& name);
// `count` group data sets named "Group 1" ... "Group count".
CGroupDataset* AllocateGroupDatasets(int count);
// Frees the resample arrays, the smoothing record and the record (or the
// array of `count` records) and clears the pointer. Matrices are not freed.
void FreeDataset(CGroupDataset*& dataset);
void FreeGroupDatasets(CGroupDataset*& groups, int count);
// Frees one array of resamples; nothing for null.
void FreeResampleSet(CResample*& set);

void SetDatasetName(CGroupDataset* dataset, const std::string& name);

// Row selections from a data matrix and its missing-value indicator.
// The rows of `data` whose row of `missing` holds no 1.
Matriz* CompleteRows(const Matriz* data, const Matriz* missing);
// Indices (0-based) of those rows.
std::vector<int> CompleteRowIndices(const Matriz* missing);
// The N x p indicator: 1 where handleMissing and the cell equals code.
Matriz* MissingIndicatorOf(const Matriz* data, bool handleMissing, int missingCode);

// The range of the complete data of one data set.
struct CompleteCaseRange {
    double maximum = 0.0;
    double minimum = 0.0;
    int categories = 0;  // int(maximum) - int(minimum) + 1
};

// Fills m_numCompleteRows, m_completeData, m_completeRowMap, m_categories,
// m_maxima and m_minima of the data set and returns the range it found. With
// no complete row the range is 0 to 0 (one category). When every row is
// complete, m_completeData is m_data itself.
CompleteCaseRange PrepareDatasetCompleteCases(CGroupDataset* dataset);

// Rebuilds `total` from the groups listed (0-based, column 0) in
// `groupSelection`, in that order; a group listed twice is appended twice.
// `caseNumbers` receives the row map's column 0. Returns the number of rows.
int RebuildTotalDataset(CGroupDataset* total, const CGroupDataset* groups, int numGroups,
                        const Matriz* groupSelection, bool handleMissing, int missingCode,
                        std::vector<int>& caseNumbers);

// Fills the two Solomon halves from the split of the total data set: row r
// of the total goes to half split[r] (0 or 1). The total's row map becomes
// (line number from caseNumbers, split + 1); each half's rows keep file order
// with row map (1-based position in the total, half).
void FillSolomonHalves(CGroupDataset* total, CGroupDataset* halves, const std::vector<int>& split,
                       const std::vector<int>& caseNumbers, bool handleMissing, int missingCode);
