// The resample sets of the data sets: the generators, and the builders that
// attach the sets to a data set or pool the groups' sets into the total.
#include "data/resampling_sets.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"
#include "platform/services.h"

namespace {

// A bootstrap sample is accepted only when every column keeps at least this
// variance (divisor N); a column that is nearly constant in a sample would
// make its correlations undefined.
constexpr double kMinimumBootstrapVariance = 0.01;
// Draws made for one bootstrap sample before the data set is declared too
// homogeneous: the first and up to eight redraws.
constexpr int kBootstrapDrawsPerSample = 9;


void CopyRow(const Matriz* from, int fromRow, Matriz* to, int toRow)
{
    std::copy(from->m_elements[fromRow], from->m_elements[fromRow] + from->m_cols, to->m_elements[toRow]);
}

// Each record's smoothing record. The candidate dispersion matrices are made
// by the stage that fills them (MakeCandidateMatrices): three p x p matrices
// for each of B + N records made here, whether or not a bootstrap analysis
// ever ran, took gigabytes (N = 1000, p = 200: 3.4 GB).
void CreateSmoothingRecords(CResample* set)
{
    if (!set) return;
    for (int i = 0; i < set[0].m_count; ++i) {
        delete set[i].m_smoothing;
        set[i].m_smoothing = new CSmoothingResult;
    }
}

// The included groups in ascending group order (the pools' order, whatever
// the order of m_groupSelection).
std::vector<int> IncludedGroupsAscending(const Matriz* groupSelection, int numGroups)
{
    std::vector<int> groups;
    if (!groupSelection) return groups;
    for (int g = 0; g < numGroups; ++g)
        for (int i = 0; i < groupSelection->m_rows; ++i)
            if (static_cast<int>(groupSelection->m_elements[i][0]) == g) {
                groups.push_back(g);
                break;
            }
    return groups;
}

}  // namespace

// ---- records ----

void MakeCandidateMatrices(CResample& r, int p, int categories, bool withStdDevs)
{
    if (!r.m_covariance) r.m_covariance = Matriz::Zeros(p, p);
    if (!r.m_pearson) r.m_pearson = Matriz::Zeros(p, p);
    if (!r.m_polychoric) r.m_polychoric = Matriz::Zeros(p, p);
    if (!r.m_thresholds) r.m_thresholds = Matriz::Zeros(p, std::max(categories - 1, 0));
    if (withStdDevs && !r.m_stdDevs) r.m_stdDevs = Matriz::Zeros(1, p);
}

CResample* AllocateResampleSet(int count)
{
    if (count < 1) return nullptr;
    auto* set = new CResample[count];
    for (int i = 0; i < count; ++i) set[i].m_count = count;
    return set;
}

void FreeResampleSet(CResample*& set)
{
    if (!set) return;
    for (int i = 0; i < set[0].m_count; ++i) delete set[i].m_smoothing;
    delete[] set;
    set = nullptr;
}

int ResampleRowCount(const CResample& r)
{
    if (r.m_data) return r.m_data->m_rows;
    if (r.m_duplicatedRow >= 0) return r.m_source->m_rows + 1;
    return static_cast<int>(r.m_rowIndex.size());
}

namespace {

Matriz* MaterializeRows(const CResample& r, const Matriz* source, const Matriz* own)
{
    if (own) return own->Copy();
    assert(source && "the resample has no data to materialise");
    if (r.m_duplicatedRow >= 0) return source->AppendCopyOfRow(r.m_duplicatedRow);
    Matriz* x = Matriz::Zeros(static_cast<int>(r.m_rowIndex.size()), source->m_cols);
    for (size_t i = 0; i < r.m_rowIndex.size(); ++i) CopyRow(source, r.m_rowIndex[i], x, static_cast<int>(i));
    return x;
}

}  // namespace

Matriz* ResampleData(const CResample& r) { return MaterializeRows(r, r.m_source, r.m_data); }

Matriz* ResampleAnalysedData(const CResample& r) { return MaterializeRows(r, r.m_analysedSource, r.m_analysedData); }

// ---- generators ----

void SplitIntoSubsamples(const Matriz* data, int k, CResample* records)
{
    const int s = static_cast<int>(static_cast<double>(data->m_rows) / k);
    for (int r = 0; r < k; ++r) records[r].m_data = Matriz::Zeros(s, data->m_cols);
    {
        MatrixScope scope;
        const Matriz* permuted = data->PermuteRows();
        for (int r = 0; r < k; ++r)
            for (int i = 0; i < s; ++i) CopyRow(permuted, r * s + i, records[r].m_data, i);
    }
    for (int r = 0; r < k; ++r) records[r].m_count = k;
}

namespace {

// One accepted bootstrap sample of `data` into `record`; false when nine
// draws in a row each leave a column with too small a variance.
bool DrawOneBootstrapSample(const Matriz* data, CResample& record)
{
    MatrixScope scope;
    Matriz* index = Matriz::Zeros(data->m_rows, 1);
    for (int draw = 0; draw < kBootstrapDrawsPerSample; ++draw) {
        const Matriz* sample = data->BootstrapRowsWithIndex(&index);
        if (sample->ColumnVariances()->Min() < kMinimumBootstrapVariance) continue;
        record.m_source = data;
        record.m_rowIndex.resize(data->m_rows);
        for (int i = 0; i < data->m_rows; ++i) record.m_rowIndex[i] = static_cast<int>(index->m_elements[i][0]);
        return true;
    }
    return false;
}

// Each record is a replicate with a stream of its own; the set fails when
// one of them does.
int DrawBootstrapSamples(const Matriz* data, int b, CResample* records, bool tick)
{
    std::vector<char> drawn(std::max(b, 0), 0);
    RunReplicates(
        "bootstrap samples", b, [&](int i) { drawn[i] = DrawOneBootstrapSample(data, records[i]) ? 1 : 0; },
        [&](int) {
            if (tick) ProgressSteps();
        });
    if (std::find(drawn.begin(), drawn.end(), 0) != drawn.end()) return 0;
    for (int i = 0; i < b; ++i) records[i].m_count = b;
    return 1;
}

void MakeExtendedSamples(const Matriz* data, CResample* records)
{
    for (int j = 0; j < data->m_rows; ++j) {
        records[j].m_source = data;
        records[j].m_duplicatedRow = j;
        records[j].m_count = data->m_rows;
        ProgressSteps();
    }
}

}  // namespace

int DrawBootstrapSamples(const Matriz* data, int b, CResample* records)
{
    return DrawBootstrapSamples(data, b, records, false);
}

int DrawBootstrapAndJackknifeSamples(const Matriz* data, int b, CResample* bootstrap, CResample* extended)
{
    if (!DrawBootstrapSamples(data, b, bootstrap, true)) return 0;
    MakeExtendedSamples(data, extended);
    return 1;
}

// ---- builders ----

int BuildBootstrapSamples(KalderOptions& options, CGroupDataset* dataset)
{
    const int n = dataset->m_numCompleteRows;
    const Matriz* data = dataset->m_completeData;
    FreeResampleSet(dataset->m_bootstrapSet);
    FreeResampleSet(dataset->m_jackknifeSet);
    // A data set without complete rows (or no bootstrap sample asked for)
    // has nothing to draw; like a constant one, it cannot be bootstrapped.
    int done = 0;
    if (data && n >= 1 && data->m_rows == n && options.m_bootstrapSamples >= 1) {
        dataset->m_bootstrapSet = AllocateResampleSet(options.m_bootstrapSamples);
        if (n >= kExtendedSamplesRowLimit) {
            done = ::DrawBootstrapSamples(data, options.m_bootstrapSamples, dataset->m_bootstrapSet);
            options.m_bcaJackknife = 0;
            options.m_bootstrapCiMethod = 1;
        } else if (options.m_bootstrapCiMethod == 2 && dataset == options.m_totalDataset) {
            // Only the total data set's extended samples are analysed; a
            // group's bootstrap samples are pooled into the total's, whose
            // extended samples BuildJackknifeSamples makes.
            dataset->m_jackknifeSet = AllocateResampleSet(n);
            done = DrawBootstrapAndJackknifeSamples(data, options.m_bootstrapSamples, dataset->m_bootstrapSet,
                                                    dataset->m_jackknifeSet);
        } else {
            done = ::DrawBootstrapSamples(data, options.m_bootstrapSamples, dataset->m_bootstrapSet);
        }
    }
    if (!done) {
        options.m_bcaJackknife = options.m_bootstrap = options.m_robustAnalyses = options.m_bootstrapCiMethod = 0;
        options.m_robustRotation = options.m_robustRotationCheck = options.m_robustRotationCapable = 0;
        FreeResampleSet(dataset->m_bootstrapSet);
        FreeResampleSet(dataset->m_jackknifeSet);
        ShowMessageBox(kTooHomogeneousForBootstrap, MessageIcon::Hand);
        return -1;
    }
    CreateSmoothingRecords(dataset->m_bootstrapSet);
    CreateSmoothingRecords(dataset->m_jackknifeSet);
    return 1;
}

int PoolBootstrapSamples(KalderOptions& options)
{
    CGroupDataset* total = options.m_totalDataset;
    FreeResampleSet(total->m_bootstrapSet);
    const std::vector<int> groups = IncludedGroupsAscending(options.m_groupSelection, options.m_numGroups);
    const int b = options.m_bootstrapSamples;
    int rows = 0;
    for (const int g : groups) {
        const CResample* set = options.m_groupDatasets[g].m_bootstrapSet;
        if (!set || set[0].m_count < b) return -1;
        rows += options.m_groupDatasets[g].m_numCompleteRows;
    }
    if (groups.empty() || rows == 0 || b < 1) return -1;

    // Pooled sample c is the concatenation of the included groups' samples
    // c in group order (a bootstrap stratified by group): its rows are those
    // of the groups' complete data stacked in the same order.
    const int p = options.m_groupDatasets[groups[0]].m_completeData->m_cols;
    Matriz* stacked = Matriz::Zeros(rows, p);
    std::vector<int> offset;
    int r = 0;
    for (const int g : groups) {
        offset.push_back(r);
        const Matriz* data = options.m_groupDatasets[g].m_completeData;
        for (int i = 0; i < data->m_rows; ++i) CopyRow(data, i, stacked, r++);
    }
    total->m_bootstrapSet = AllocateResampleSet(b);
    for (int c = 0; c < b; ++c) {
        CResample& pooled = total->m_bootstrapSet[c];
        pooled.m_source = stacked;
        pooled.m_rowIndex.reserve(rows);
        for (size_t k = 0; k < groups.size(); ++k)
            for (const int row : options.m_groupDatasets[groups[k]].m_bootstrapSet[c].m_rowIndex)
                pooled.m_rowIndex.push_back(row + offset[k]);
    }
    CreateSmoothingRecords(total->m_bootstrapSet);
    return 1;
}

int BuildJackknifeSamples(KalderOptions& /*options*/, CGroupDataset* dataset)
{
    FreeResampleSet(dataset->m_jackknifeSet);
    const Matriz* data = dataset->m_completeData;
    if (!data || data->m_rows < 1) return 1;
    dataset->m_jackknifeSet = AllocateResampleSet(data->m_rows);
    MakeExtendedSamples(data, dataset->m_jackknifeSet);
    CreateSmoothingRecords(dataset->m_jackknifeSet);
    return 1;
}

int BuildCrossValidationSamples(KalderOptions& options, CGroupDataset* dataset)
{
    FreeResampleSet(dataset->m_crossValidationSet);
    const Matriz* data = dataset->m_completeData;
    const int k = options.m_numCrossValidationSamples;
    // Subsamples without a row would give the studies nothing to compare.
    if (!data || k < 1 || data->m_rows / k < 1) return -1;
    dataset->m_crossValidationSet = AllocateResampleSet(k);
    SplitIntoSubsamples(data, k, dataset->m_crossValidationSet);
    CreateSmoothingRecords(dataset->m_crossValidationSet);
    return 1;
}

int PoolCrossValidationSamples(KalderOptions& options)
{
    CGroupDataset* total = options.m_totalDataset;
    FreeResampleSet(total->m_crossValidationSet);
    const std::vector<int> groups = IncludedGroupsAscending(options.m_groupSelection, options.m_numGroups);
    const int k = options.m_numCrossValidationSamples;
    int rows = 0;
    for (const int g : groups) {
        const CResample* set = options.m_groupDatasets[g].m_crossValidationSet;
        if (!set || set[0].m_count < k) return -1;
        rows += set[0].m_data->m_rows;
    }
    if (groups.empty() || k < 1) return -1;

    const int p = options.m_groupDatasets[groups[0]].m_crossValidationSet[0].m_data->m_cols;
    total->m_crossValidationSet = AllocateResampleSet(k);
    for (int s = 0; s < k; ++s) {
        Matriz* pooled = Matriz::Zeros(rows, p);
        int r = 0;
        for (const int g : groups) {
            const Matriz* part = options.m_groupDatasets[g].m_crossValidationSet[s].m_data;
            for (int i = 0; i < part->m_rows; ++i) CopyRow(part, i, pooled, r++);
        }
        total->m_crossValidationSet[s].m_data = pooled;
    }
    CreateSmoothingRecords(total->m_crossValidationSet);
    return 1;
}

