// The resample sets of the data sets: the generators, and the builders that
// attach the sets to a data set or pool the groups' sets into the total.
#include "data/resampling_sets.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data/group_dataset.h"
#include "data/options.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/random.h"
#include "matrix/resampling.h"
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
    int rows = 0;
    for (const DrawnRows& run : r.m_draws) rows += run.count;
    return rows;
}

void BootstrapSampleRows(const CResample& r, std::vector<int>& rows)
{
    rows.clear();
    rows.reserve(ResampleRowCount(r));
    for (const DrawnRows& run : r.m_draws) {
        RandomStream state = run.state;
        const RowIndexDraws draws(run.range);
        for (int i = 0; i < run.count; ++i) rows.push_back(run.offset + draws.Next(state));
    }
}

namespace {

Matriz* MaterializeRows(const CResample& r, const Matriz* source, const Matriz* own)
{
    if (own) return own->Copy();
    assert(source && "the resample has no data to materialise");
    if (r.m_duplicatedRow >= 0) return source->AppendCopyOfRow(r.m_duplicatedRow);
    std::vector<int> rows;
    BootstrapSampleRows(r, rows);
    Matriz* x = Matriz::ForOverwrite(static_cast<int>(rows.size()), source->m_cols);
    for (size_t i = 0; i < rows.size(); ++i) CopyRow(source, rows[i], x, static_cast<int>(i));
    return x;
}

}  // namespace

Matriz* ResampleData(const CResample& r) { return MaterializeRows(r, r.m_source, r.m_data); }

Matriz* ResampleAnalysedData(const CResample& r) { return MaterializeRows(r, r.m_analysedSource, r.m_analysedData); }

// ---- generators ----

void SplitIntoSubsamples(const Matriz* data, int k, CResample* records)
{
    const int s = static_cast<int>(static_cast<double>(data->m_rows) / k);
    for (int r = 0; r < k; ++r) records[r].m_data = Matriz::ForOverwrite(s, data->m_cols);
    // The rows in the order Matriz::PermuteRows puts them, copied straight
    // into the subsamples.
    const std::vector<int> order = RandomRowOrder(data->m_rows);
    for (int r = 0; r < k; ++r)
        for (int i = 0; i < s; ++i) CopyRow(data, order[r * s + i], records[r].m_data, i);
    for (int r = 0; r < k; ++r) records[r].m_count = k;
}

namespace {

// The proof, from the first draws of a bootstrap sample, that none of its
// columns can have a variance below the smallest allowed. With t < u two
// values of a column, a and b the numbers of the sample's rows with x <= t
// and with x >= u, each of the a rows lies at least m - t below and each of
// the b rows at least u - m above any mean m in [t, u] (and one group
// farther still from a mean outside), so the sample's variance (divisor N)
// is at least
//     a b (u - t)^2 / ((a + b) N),
// which grows with a and with b: the counts over the first draws of a
// sample prove it for the whole sample. The quartiles of each column serve
// as t and u (the next distinct value when they coincide). A sample for
// which no proof comes is checked by computing its variances, so every
// sample is accepted or drawn again exactly as the variances decide; the
// proof only spares most samples the pass over their N x p values, which
// made the bootstrap samples of a million rows take minutes.
class VarianceProof {
public:
    explicit VarianceProof(const Matriz* data)
        : m_n(data->m_rows), m_p(data->m_cols), m_words((data->m_cols + 63) / 64)
    {
        m_low.assign(static_cast<size_t>(m_n) * m_words, 0);
        m_high.assign(static_cast<size_t>(m_n) * m_words, 0);
        m_gap2.assign(m_p, 0.0);
        std::vector<double> column(m_n);
        for (int j = 0; j < m_p; ++j) {
            for (int i = 0; i < m_n; ++i) column[i] = data->m_elements[i][j];
            double t = 0.0, u = 0.0;
            if (!Bounds(column, &t, &u)) continue;  // no proof for this column
            m_gap2[j] = (u - t) * (u - t);
            const uint64_t bit = uint64_t{1} << (j % 64);
            for (int i = 0; i < m_n; ++i) {
                const double x = data->m_elements[i][j];
                if (x <= t) m_low[static_cast<size_t>(i) * m_words + j / 64] |= bit;
                if (x >= u) m_high[static_cast<size_t>(i) * m_words + j / 64] |= bit;
            }
        }
    }

    // The counts of one draw, a and b by column: the draw's own, so that
    // draws of several samples use one proof at the same time.
    struct Counts {
        std::vector<int> a, b;
    };

    void Reset(Counts& counts) const
    {
        counts.a.assign(m_p, 0);
        counts.b.assign(m_p, 0);
    }

    // One drawn row.
    void Count(int row, Counts& counts) const
    {
        for (int w = 0; w < m_words; ++w) {
            for (uint64_t bits = m_low[static_cast<size_t>(row) * m_words + w]; bits; bits &= bits - 1)
                ++counts.a[w * 64 + std::countr_zero(bits)];
            for (uint64_t bits = m_high[static_cast<size_t>(row) * m_words + w]; bits; bits &= bits - 1)
                ++counts.b[w * 64 + std::countr_zero(bits)];
        }
    }

    // Whether the counts so far prove every column's variance to be at
    // least the smallest allowed, with a margin far above the rounding of
    // the variances as they are computed.
    bool Proven(const Counts& counts) const
    {
        constexpr double kMargin = 1e-6;
        for (int j = 0; j < m_p; ++j) {
            const double a = counts.a[j], b = counts.b[j];
            if (!(a > 0 && b > 0 && a * b / (a + b) * m_gap2[j] >= kMinimumBootstrapVariance * m_n * (1 + kMargin)))
                return false;
        }
        return true;
    }

private:
    // t and u: the first and third quartiles, or when they coincide the
    // values next to them; false for a constant (or not finite) column.
    static bool Bounds(std::vector<double>& v, double* t, double* u)
    {
        const size_t n = v.size();
        std::nth_element(v.begin(), v.begin() + n / 4, v.end());
        *t = v[n / 4];
        std::nth_element(v.begin(), v.begin() + 3 * n / 4, v.end());
        *u = v[3 * n / 4];
        if (!std::isfinite(*t) || !std::isfinite(*u)) return false;
        if (*u > *t) return true;
        double above = std::numeric_limits<double>::infinity();
        double below = -std::numeric_limits<double>::infinity();
        for (const double x : v) {
            if (x > *t) above = std::min(above, x);
            if (x < *t) below = std::max(below, x);
        }
        if (std::isfinite(above)) {
            *u = above;
            return true;
        }
        if (std::isfinite(below)) {
            *u = *t;
            *t = below;
            return true;
        }
        return false;
    }

    int m_n, m_p, m_words;
    std::vector<uint64_t> m_low, m_high;  // per row, bit j: x_j <= t_j, x_j >= u_j
    std::vector<double> m_gap2;           // (u_j - t_j)^2, 0 where no proof is possible
};

// The column variances (divisor N) of the sample drawn from `state`.
std::vector<double> SampleVariances(const Matriz* data, const RandomStream& state)
{
    CResample sample;
    sample.m_draws = {{state, data->m_rows, data->m_rows, 0}};
    std::vector<int> rows;
    BootstrapSampleRows(sample, rows);
    std::vector<double> variances(data->m_cols);
    SampleColumnVariances(*data, rows.data(), data->m_rows, variances.data());
    return variances;
}

// The smallest column variance (divisor N) of the sample drawn from
// `state`, as ColumnVariances()->Min() of its rows gives it.
double SmallestColumnVariance(const Matriz* data, const RandomStream& state)
{
    const std::vector<double> variances = SampleVariances(data, state);
    if (variances.empty()) return std::nan("");
    double smallest = variances[0];
    for (const double v : variances)
        if (v < smallest) smallest = v;
    return smallest;
}

// How often, in draws, the counts are checked for a proof.
constexpr int kDrawsPerProofCheck = 1024;

// The columns (0-based) whose variance in the sample drawn from `state`
// falls below the smallest allowed.
std::vector<int> ColumnsBelowFloor(const Matriz* data, const RandomStream& state)
{
    const std::vector<double> variances = SampleVariances(data, state);
    std::vector<int> below;
    for (size_t j = 0; j < variances.size(); ++j)
        if (variances[j] < kMinimumBootstrapVariance) below.push_back(static_cast<int>(j));
    return below;
}

// One accepted bootstrap sample of `data` into `record`; false when nine
// draws in a row each leave a column with too small a variance, and then
// *below holds the columns of the last draw that did. Each draw takes N
// rows from the generator, as BootstrapRows does.
bool DrawOneBootstrapSample(const Matriz* data, const VarianceProof& proof, CResample& record,
                            std::vector<int>* below)
{
    const int n = data->m_rows;
    const RowIndexDraws rowDraws(n);
    VarianceProof::Counts counts;
    RandomStream last;
    for (int draw = 0; draw < kBootstrapDrawsPerSample; ++draw) {
        const RandomStream start = RandomState();
        last = start;
        RandomStream state = start;
        proof.Reset(counts);
        bool proven = false;
        int i = 0;
        while (i < n) {
            proof.Count(rowDraws.Next(state), counts);
            if (++i % kDrawsPerProofCheck == 0 && proof.Proven(counts)) {
                proven = true;
                break;
            }
        }
        // The rest of the sample's draws, which the proof no longer needs.
        for (; i < n; ++i) rowDraws.Skip(state);
        ResumeRandom(state);
        TakeMatrixProgressStep(static_cast<uint64_t>(n));
        if (!proven && !proof.Proven(counts) && SmallestColumnVariance(data, start) < kMinimumBootstrapVariance)
            continue;
        record.m_source = data;
        record.m_draws = {{start, n, n, 0}};
        return true;
    }
    // The last draw's rows once more, to name its columns: only a sample
    // that fails pays this pass.
    *below = ColumnsBelowFloor(data, last);
    return false;
}

// Each record is a replicate with a stream of its own; the set fails when
// one of them does, and *below (when given) holds the columns that the
// first record that failed (by its number) left below the smallest allowed
// variance in its last draw.
int DrawBootstrapSamples(const Matriz* data, int b, CResample* records, bool tick, std::vector<int>* below)
{
    const VarianceProof proof(data);
    std::vector<char> drawn(std::max(b, 0), 0);
    std::vector<std::vector<int>> belowFloor(std::max(b, 0));
    RunReplicates(
        "bootstrap samples", b,
        [&](int i) { drawn[i] = DrawOneBootstrapSample(data, proof, records[i], &belowFloor[i]) ? 1 : 0; },
        [&](int) {
            if (tick) ProgressSteps();
        });
    if (const auto failed = std::find(drawn.begin(), drawn.end(), 0); failed != drawn.end()) {
        if (below) *below = belowFloor[failed - drawn.begin()];
        return 0;
    }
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

int DrawBootstrapSamples(const Matriz* data, int b, CResample* records, std::vector<int>* below)
{
    return DrawBootstrapSamples(data, b, records, false, below);
}

int DrawBootstrapAndJackknifeSamples(const Matriz* data, int b, CResample* bootstrap, CResample* extended,
                                     std::vector<int>* below)
{
    if (!DrawBootstrapSamples(data, b, bootstrap, true, below)) return 0;
    MakeExtendedSamples(data, extended);
    return 1;
}

// ---- builders ----

namespace {

// How many variables the message of a data set too homogeneous names at
// most; a data set in small units may have every one of hundreds below the
// floor.
constexpr size_t kNamedVariables = 10;

// The message of a data set too homogeneous, naming the variables (columns
// of the data file, 0-based) that were below the floor in the last draw:
// by their labels where the data have labels, else as "V3". Data in small
// units (proportions: variances near 0.0025) fall below a floor meant for
// items coded in whole numbers, and can be rescaled to pass it.
std::string TooHomogeneousText(const KalderOptions& options, const std::vector<int>& below)
{
    std::string text = kTooHomogeneousForBootstrap;
    if (below.empty()) return text;
    const auto name = [&options](int j) {
        const std::vector<std::string>& labels = options.m_variableLabels;
        const bool labelled =
            options.m_hasVariableLabels != 0 && static_cast<size_t>(j) < labels.size() && !labels[j].empty();
        if (labelled) return labels[j];
        std::string number = "V";
        return number.append(std::to_string(j + 1));
    };
    const size_t named = std::min(below.size(), kNamedVariables);
    std::string list;
    for (size_t k = 0; k < named; ++k) {
        if (k > 0) list += k + 1 == named && named == below.size() ? " and " : ", ";
        list += name(below[k]);
    }
    if (named < below.size()) list += " and " + std::to_string(below.size() - named) + " other variables";
    text += "\n\nOne bootstrap sample was drawn " + std::to_string(kBootstrapDrawsPerSample) +
            " times, and each draw had a variable whose variance fell below 0.01 (in the last draw: " + list +
            "). This floor is in the data's own units: data in small units, such as proportions, can be multiplied "
            "(by 10 or 100, for instance) to pass it.";
    return text;
}

}  // namespace

int BuildBootstrapSamples(KalderOptions& options, CGroupDataset* dataset)
{
    const int n = dataset->m_numCompleteRows;
    const Matriz* data = dataset->m_completeData;
    FreeResampleSet(dataset->m_bootstrapSet);
    FreeResampleSet(dataset->m_jackknifeSet);
    // A data set without complete rows (or no bootstrap sample asked for)
    // has nothing to draw; like a constant one, it cannot be bootstrapped.
    int done = 0;
    std::vector<int> below;
    if (data && n >= 1 && data->m_rows == n && options.m_bootstrapSamples >= 1) {
        dataset->m_bootstrapSet = AllocateResampleSet(options.m_bootstrapSamples);
        if (n >= kExtendedSamplesRowLimit) {
            done = ::DrawBootstrapSamples(data, options.m_bootstrapSamples, dataset->m_bootstrapSet, &below);
            options.m_bcaJackknife = 0;
            options.m_bootstrapCiMethod = 1;
        } else if (options.m_bootstrapCiMethod == 2 && dataset == options.m_totalDataset) {
            // Only the total data set's extended samples are analysed; a
            // group's bootstrap samples are pooled into the total's, whose
            // extended samples BuildJackknifeSamples makes.
            dataset->m_jackknifeSet = AllocateResampleSet(n);
            done = DrawBootstrapAndJackknifeSamples(data, options.m_bootstrapSamples, dataset->m_bootstrapSet,
                                                    dataset->m_jackknifeSet, &below);
        } else {
            done = ::DrawBootstrapSamples(data, options.m_bootstrapSamples, dataset->m_bootstrapSet, &below);
        }
    }
    if (!done) {
        options.m_bcaJackknife = options.m_bootstrap = options.m_robustAnalyses = options.m_bootstrapCiMethod = 0;
        options.m_robustRotation = options.m_robustRotationCheck = options.m_robustRotationCapable = 0;
        FreeResampleSet(dataset->m_bootstrapSet);
        FreeResampleSet(dataset->m_jackknifeSet);
        ShowMessageBox(TooHomogeneousText(options, below), MessageIcon::Hand);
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
    Matriz* stacked = Matriz::ForOverwrite(rows, p);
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
        for (size_t k = 0; k < groups.size(); ++k)
            for (DrawnRows run : options.m_groupDatasets[groups[k]].m_bootstrapSet[c].m_draws) {
                run.offset += offset[k];
                pooled.m_draws.push_back(run);
            }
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
        Matriz* pooled = Matriz::ForOverwrite(rows, p);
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

