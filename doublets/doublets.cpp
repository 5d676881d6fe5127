/*
 * Decides which pairs of analysed variables are doublets for one variant of the analysis.
 * ComputeDoublets first checks the input with InputProblem. It then computes the sample index for
 * every pair: fitted residuals, anti-image partial correlations, EREC from the sectioned
 * residuals, or ENIDE from refits without each pair. Robust runs also compute the same index in
 * every bootstrap sample. A reference distribution comes from permuted data for the first three
 * indices and from data simulated from the fitted model for ENIDE. ReferenceThresholds reduces it
 * to a mean and a 95th-percentile threshold, and DecideSampleDoublets or DecideRobustDoublets
 * ranks and labels the pairs. Every vector of pair values, reference column and bootstrap row is
 * indexed by the pair's position k in SectionedPairs(n), and MatrixScope blocks bound the life of
 * the work matrices.
 */
#include "doublets/doublets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "extraction/extraction.h"
#include "extraction/sectioned_fit.h"
#include "extraction/smoothing.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"

namespace {

// Marks a pair with no value; RankPairs leaves such pairs out and ReferenceThresholds skips them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Convergence tolerance of the fits to the sample and to the bootstrap
// samples, and the looser one of ENIDE's simulated replicates.
constexpr double kSampleTolerance = 1e-8;
constexpr double kReplicateTolerance = 1e-4;
// Draws of one replicate before the reference distribution is given up.
constexpr int kDrawAttempts = 25;
// The percentile threshold and the share of bootstrap samples a robust
// doublet must exceed.
constexpr int kPercentile = 95;
constexpr double kRobustShare = 0.95;
// Matrix type codes as ReplicateMatrix reads them: 1 covariance, 2 Pearson correlation, 3
// polychoric.
constexpr int kCovarianceType = 1;
constexpr int kPearsonType = 2;
constexpr int kPolychoricType = 3;

// n(n - 1)/2; n(n - 1) is always even, so multiplying by 0.5 is exact, e.g. 6 variables give 15
// pairs.
int PairCount(int n) { return static_cast<int>(n * (n - 1) * 0.5); }

// Truncated, so 1 of 3 gives 33; a total of 0 reads as finished.
int Percent(int done, int total) { return total > 0 ? static_cast<int>(static_cast<double>(done) / total * 100.0) : 100; }

// A plain function of (done, total), the form ComputeSectionedResiduals is handed as its progress
// callback.
void SampleProgress(int k, int h) { ProgressPercent(ProgressStage::SampleResiduals, Percent(k, h)); }

// The replicate matrix of a data matrix by the analysis's matrix type; null
// when there is none (a polychoric table that does not fit the declared
// categories, or an unknown type).
Matriz* ReplicateMatrix(const Matriz* x, int matrixType, const Matriz* minima, const Matriz* maxima)
{
    switch (matrixType) {
    case kCovarianceType: return x->CovarianceMatrix();
    case kPearsonType: return x->CorrelationMatrix();
    case kPolychoricType: return x->PolychoricCorrelations(minima, maxima);
    default: return nullptr;
    }
}

// A replicate matrix whose smallest eigenvalue is negative is ridge-smoothed.
Matriz* RepairIndefinite(Matriz* m, int n)
{
    const double smallest = m->MinEigenvalue();
    return smallest < 0.0 ? RidgeSmoothing(m, n) : m;
}

bool AllFinite(const Matriz* a)
{
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j)
            if (!std::isfinite(a->m_elements[i][j])) return false;
    return true;
}

// The ranking: pairs with a number for v, by decreasing |v|; among equal
// values the later pair in pair order first.
std::vector<int> RankPairs(const std::vector<double>& values)
{
    std::vector<int> order;
    for (size_t k = 0; k < values.size(); ++k)
        if (!std::isnan(values[k])) order.push_back(static_cast<int>(k));
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return std::fabs(values[a]) < std::fabs(values[b]); });
    std::reverse(order.begin(), order.end());
    return order;
}

// Maps the pair's 0-based positions to the variable numbers held in column 0 of selectedVariables,
// so the report shows the data file's numbering.
DoubletRow RowOf(int k, const std::vector<SectionedPair>& pairs, const std::vector<double>& values,
                 const Matriz* selectedVariables)
{
    DoubletRow row;
    row.first = static_cast<int>(selectedVariables->m_elements[pairs[k].i][0]);
    row.second = static_cast<int>(selectedVariables->m_elements[pairs[k].j][0]);
    row.value = values[k];
    return row;
}

// Twice the cap, but no more than the number of ranked pairs, and none when the cap is 0 or less;
// cap 3 with 15 ranked pairs lists 6 rows.
int ListedRows(int cap, size_t ranked) { return cap <= 0 ? 0 : static_cast<int>(std::min<size_t>(2 * static_cast<size_t>(cap), ranked)); }

// |R_ij - (LL')_ij| of every pair, or signed when signedValues.
std::vector<double> FittedResiduals(const Matriz* r, int m, int matrixType, bool signedValues)
{
    const int n = r->m_rows;
    MatrixScope scope;
    Matriz* l = Matriz::Filled(n, m, 0.0);
    ExtractUlsForMatrixType(r, m, kSampleTolerance, 0, matrixType, &l, nullptr);
    std::vector<double> values;
    for (const SectionedPair& pair : SectionedPairs(n)) {
        double fitted = 0.0;
        for (int f = 0; f < m; ++f) fitted += l->m_elements[pair.i][f] * l->m_elements[pair.j][f];
        const double v = r->m_elements[pair.i][pair.j] - fitted;
        values.push_back(signedValues ? v : std::fabs(v));
    }
    return values;
}

// Reads each pair's partial correlation from r->PartialCorrelations(), signed for the sample and
// absolute for bootstrap samples; the decisions use |v| either way.
std::vector<double> PartialValues(const Matriz* r, bool signedValues)
{
    MatrixScope scope;
    const Matriz* partial = r->PartialCorrelations();
    std::vector<double> values;
    for (const SectionedPair& pair : SectionedPairs(r->m_rows)) {
        const double v = partial->m_elements[pair.i][pair.j];
        values.push_back(signedValues ? v : std::fabs(v));
    }
    return values;
}

// True for the forms that get the "be patient" note: every percentile form, non-robust forms other
// than fitted residuals, and the robust fitted-residual and EREC forms.
bool Busy(const DoubletVariant& v)
{
    if (v.percentile) return true;
    if (!v.robust) return v.index != kDoubletFittedResidual;
    return v.index == kDoubletFittedResidual || v.index == kDoubletErec;
}

// What is wrong with the input, or an empty text.
std::string InputProblem(const DoubletVariant& variant, const DoubletInput& in)
{
    const Matriz* r = in.dispersion;
    if (r == nullptr || r->m_rows != r->m_cols || r->m_rows < 2) return "the dispersion matrix must be square with at least two variables";
    const int n = r->m_rows;
    if (!AllFinite(r)) return "the dispersion matrix holds values that are not numbers";
    if (in.data == nullptr || in.data->m_cols != n || in.data->m_rows < 2) return "the data must hold at least two cases of the analysed variables";
    if (in.selectedVariables == nullptr || in.selectedVariables->m_rows != n) return "the variable numbers do not match the analysed variables";
    if (in.numFactors < 1 || in.numFactors > n) return "the number of factors is out of range";
    const bool sectioned = variant.index == kDoubletErec || variant.index == kDoubletEnide;
    // EREC and ENIDE refit m factors without each pair, so n - 2 variables must remain: 5
    // variables allow at most 3 factors.
    if (sectioned && n - 2 < in.numFactors) return "there are too few variables to refit the factors without each pair";
    if (in.replicates < 1) return "the number of replicates must be at least 1";
    // Categories are needed when the analysis matrix is polychoric or when ENIDE simulates
    // polychoric replicates.
    const bool polychoric = in.matrixType == kPolychoricType || (variant.index == kDoubletEnide && variant.polychoric);
    if (polychoric && (in.minima == nullptr || in.maxima == nullptr || in.minima->m_rows != n || in.maxima->m_rows != n))
        return "the lowest and highest categories of the variables are missing";
    if (variant.index == kDoubletEnide && variant.polychoric && (in.thresholds == nullptr || in.thresholds->m_rows != n))
        return "the polychoric thresholds of the variables are missing";
    for (const Matriz* b : in.bootstrapDispersions)
        if (b == nullptr || b->m_rows != n || b->m_cols != n) return "a bootstrap sample's matrix does not match the analysed variables";
    return {};
}

// ENIDE's reference replicates: B data sets of N cases simulated from the
// model-implied matrix M = LL' with the diagonal of the dispersion matrix.
// Null on failure, with result's failure message set when M had no factor.
Matriz* EnideReference(const DoubletVariant& variant, const DoubletInput& in, const Matriz* full,
                       DoubletResult* result)
{
    const Matriz* r = in.dispersion;
    const int n = r->m_rows;
    const int m = in.numFactors;
    const int cases = in.data->m_rows;
    const int h = PairCount(n);
    const int b = in.replicates;
    const int fitType = variant.polychoric ? kPolychoricType : in.matrixType;

    Matriz* model = full->MultiplyBy(full->Transpose());
    // The diagonal is taken from the dispersion matrix, not from the communalities in LL'.
    for (int i = 0; i < n; ++i) model->m_elements[i][i] = r->m_elements[i][i];
    Matriz* u = model->CholeskyUpper();
    if (u == nullptr) {
        // Communalities at or beyond the diagonal leave M indefinite: the
        // correlation form of M is ridge-smoothed and scaled back.
        Matriz* root = Matriz::Filled(n, 1, 0.0);
        bool positive = true;
        for (int i = 0; i < n; ++i) {
            // positive stays false once any diagonal entry is zero or negative, and the smoothing
            // is then skipped.
            positive = positive && r->m_elements[i][i] > 0.0;
            root->m_elements[i][0] = positive ? std::sqrt(r->m_elements[i][i]) : 0.0;
        }
        if (positive) {
            Matriz* c = Matriz::Filled(n, n, 0.0);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    c->m_elements[i][j] = model->m_elements[i][j] / (root->m_elements[i][0] * root->m_elements[j][0]);
            c = RidgeSmoothing(c, cases);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) c->m_elements[i][j] *= root->m_elements[i][0] * root->m_elements[j][0];
            u = c->CholeskyUpper();
        }
        // Still no factor: the failure message is set here, so the report shows it instead of the
        // parallel-analysis default.
        if (u == nullptr) {
            result->failureMessage =
                "WARNING: The matrix implied by the fitted model is not positive definite, so that no reference data can be simulated from it. \n\n";
            return nullptr;
        }
        result->warnings.push_back(
            "WARNING: The matrix implied by the fitted model was not positive definite; it was ridge-smoothed before the reference data were simulated.");
    }

    Matriz* reference = Matriz::Filled(b, h, 0.0);
    std::vector<char> drawn(b, 0);
    RunReplicates(
        "ENIDE reference replicates", b,
        [&](int rep) {
            MatrixScope replicateScope;
            Matriz* replicate = nullptr;
            // Up to kDrawAttempts draws are made while the replicate's matrix comes back null.
            for (int attempt = 0; attempt < kDrawAttempts && replicate == nullptr; ++attempt) {
                const Matriz* x = Matriz::RandomNormal(cases, n)->MultiplyBy(u);
                if (variant.polychoric)
                    replicate = SimulatedCategories(x, in.thresholds, in.minima, in.maxima)
                                    ->PolychoricCorrelations(in.minima, in.maxima);
                else
                    replicate = in.matrixType == kCovarianceType ? x->CovarianceMatrix() : x->CorrelationMatrix();
            }
            // A replicate that stays undrawn keeps its zero row; the check after RunReplicates
            // then fails the whole reference.
            if (replicate == nullptr) return;
            drawn[rep] = 1;
            replicate = RepairIndefinite(replicate, cases);
            const std::vector<double> values = ComputeEnideValues(replicate, m, fitType, kReplicateTolerance);
            for (int k = 0; k < h; ++k) reference->m_elements[rep][k] = values[k];
        },
        [&](int rep) { ProgressPercent(ProgressStage::ResidualThresholds, Percent(rep, b)); });
    // Any undrawn replicate returns null without a failure message, so the report prints the
    // default warning.
    if (std::find(drawn.begin(), drawn.end(), 0) != drawn.end()) return nullptr;
    return reference;
}

// The bootstrap matrix of the robust frame: column s holds the absolute
// index of every pair in bootstrap sample s. Each sample's work matrices
// are released when it is done.
Matriz* BootstrapValues(const DoubletVariant& variant, const DoubletInput& in, int* heywoodSamples)
{
    const int n = in.dispersion->m_rows;
    const int m = in.numFactors;
    const int h = PairCount(n);
    const int s = static_cast<int>(in.bootstrapDispersions.size());
    const bool sectioned = variant.index == kDoubletErec || variant.index == kDoubletEnide;
    Matriz* bootstrap = Matriz::Filled(h, s, 0.0);
    std::vector<char> heywoodSample(s, 0);
    RunReplicates(
        "doublet bootstrap samples", s,
        [&](int k) {
            MatrixScope sampleScope;
            const Matriz* rs = in.bootstrapDispersions[k];
            std::vector<double> values;
            switch (variant.index) {
            case kDoubletFittedResidual: values = FittedResiduals(rs, m, in.matrixType, false); break;
            case kDoubletAntiImage: values = PartialValues(rs, false); break;
            case kDoubletErec: {
                std::vector<bool> heywood;
                values = ComputeErecValues(rs, m, in.matrixType, &heywood);
                // Marks the sample when any variable was a Heywood case; the marks are summed in
                // the progress callback below.
                heywoodSample[k] = std::find(heywood.begin(), heywood.end(), true) != heywood.end();
                for (double& v : values) v = std::fabs(v);
                break;
            }
            case kDoubletEnide:
                values = ComputeEnideValues(rs, m, variant.polychoric ? kPolychoricType : in.matrixType,
                                            kSampleTolerance);
                break;
            }
            for (int p = 0; p < h; ++p) bootstrap->m_elements[p][k] = values[p];
        },
        [&](int k) {
            char text[64];
            if (sectioned)
                std::snprintf(text, sizeof text, "Boostrap samples are been analyzed ... %i%%", Percent(k, s));
            else
                std::snprintf(text, sizeof text, "Boostrap sample analyzed: %i", k + 1);
            ProgressDetail(text);
            *heywoodSamples += heywoodSample[k];
        });
    // Clears the detail line left by the last sample.
    ProgressDetail(" ");
    return bootstrap;
}

}  // namespace

// Returns false and leaves variant untouched for an index outside the four; polychoric is set only
// for ENIDE with dispersion type 3.
bool ChooseDoubletVariant(int doubletIndex, int dispersionMatrix, bool robust, bool percentile,
                          DoubletVariant* variant)
{
    switch (doubletIndex) {
    case kDoubletFittedResidual:
    case kDoubletAntiImage:
    case kDoubletErec:
    case kDoubletEnide: break;
    default: return false;
    }
    variant->index = static_cast<DoubletIndex>(doubletIndex);
    variant->polychoric = doubletIndex == kDoubletEnide && dispersionMatrix == kPolychoricType;
    variant->robust = robust;
    variant->percentile = percentile;
    return true;
}

// Truncated toward zero before m is subtracted. n = 10, m = 2 gives (21 - 9) / 2 - 2 = 4, and n =
// 3, m = 2 gives 1 - 2 = -1, which the decisions treat as 0.
int DoubletCap(int n, int m)
{
    return static_cast<int>(((2.0 * n + 1.0) - std::sqrt(8.0 * n + 1.0)) * 0.5) - m;
}

// Counts the pairs above the mean threshold and, of those, the ones above the percentile
// threshold, caps both counts, then labels the first ListedRows of the ranking. Traced with cap 2,
// mean 0.20, percentile 0.33 and ranked |v| 0.40, 0.35, 0.30, 0.10: the rows are Both, Both,
// Neither (above the mean but past the cap) and Neither, with countMean = min(2, 3) = 2 and
// count95 = 2.
DoubletDecision DecideSampleDoublets(const std::vector<double>& values, const Matriz* selectedVariables,
                                     double meanThreshold, double percentileThreshold, int cap, bool percentile)
{
    DoubletDecision decision;
    const int n = selectedVariables->m_rows;
    const std::vector<SectionedPair> pairs = SectionedPairs(n);
    const std::vector<int> ranked = RankPairs(values);
    int aboveMean = 0;
    int aboveBoth = 0;
    for (int k : ranked) {
        const double a = std::fabs(values[k]);
        // NaN thresholds make every comparison false, so no pair is counted.
        if (a > meanThreshold) {
            ++aboveMean;
            if (a > percentileThreshold) ++aboveBoth;
        }
    }
    const int limit = std::max(cap, 0);
    decision.countMean = std::min(limit, aboveMean);
    // A pair above the percentile threshold but not above the mean is
    // listed NO in both columns, so it is not counted either.
    decision.count95 = percentile ? std::min(limit, aboveBoth) : 0;
    int h = 0;
    // The ranking is by decreasing |v|, so the rows above the mean come first and h counts them in
    // order.
    for (int r = 0; r < ListedRows(cap, ranked.size()); ++r) {
        DoubletRow row = RowOf(ranked[r], pairs, values, selectedVariables);
        const double a = std::fabs(row.value);
        if (a > meanThreshold) {
            if (percentile) row.label = h < cap ? (a > percentileThreshold ? DoubletLabel::Both : DoubletLabel::MeanOnly) : DoubletLabel::Neither;
            else row.label = h < cap ? DoubletLabel::Yes : DoubletLabel::Capped;
            ++h;
        } else {
            row.label = percentile ? DoubletLabel::Neither : DoubletLabel::Below;
        }
        decision.rows.push_back(row);
    }
    return decision;
}

// A pair is flagged against a threshold when more than 95% of the bootstrap samples exceed it:
// with 20 samples all 20 must, with 100 samples 96. The counts are the leading runs of flagged
// pairs in the sample ranking, so a flagged pair that follows an unflagged one is not counted.
DoubletDecision DecideRobustDoublets(const std::vector<double>& values, const Matriz* bootstrap,
                                     const Matriz* selectedVariables, double meanThreshold,
                                     double percentileThreshold, int cap, bool percentile)
{
    DoubletDecision decision;
    const int n = selectedVariables->m_rows;
    const std::vector<SectionedPair> pairs = SectionedPairs(n);
    const int s = bootstrap != nullptr ? bootstrap->m_cols : 0;
    const std::vector<int> ranked = RankPairs(values);
    // Exceedances above 0.95 S (strict, in double precision); with no
    // bootstrap sample no pair is flagged.
    auto flagged = [&](int k, double threshold) {
        int exceed = 0;
        for (int c = 0; c < s; ++c)
            if (bootstrap->m_elements[k][c] > threshold) ++exceed;
        return exceed > kRobustShare * s;
    };
    // Leading runs of flagged pairs in the ranking, cut to the cap.
    const int limit = std::max(cap, 0);
    int runMean = 0;
    while (runMean < static_cast<int>(ranked.size()) && flagged(ranked[runMean], meanThreshold)) ++runMean;
    int run95 = 0;
    if (percentile)
        while (run95 < static_cast<int>(ranked.size()) && flagged(ranked[run95], percentileThreshold)) ++run95;
    runMean = std::min(runMean, limit);
    run95 = std::min(run95, limit);
    decision.countMean = runMean;
    // Only rows flagged by both are YES in the percentile column.
    decision.count95 = percentile ? std::min(runMean, run95) : 0;
    for (int r = 0; r < ListedRows(cap, ranked.size()); ++r) {
        DoubletRow row = RowOf(ranked[r], pairs, values, selectedVariables);
        const bool mean = r < runMean;
        if (percentile) row.label = mean ? (r < run95 ? DoubletLabel::Both : DoubletLabel::MeanOnly) : DoubletLabel::Neither;
        else row.label = mean ? DoubletLabel::Yes : DoubletLabel::Below;
        decision.rows.push_back(row);
    }
    return decision;
}

// For each pair column, keeps the non-NaN entries, adds them to a pooled sum, and takes the column
// mean and the percentile entry. With largest, the thresholds are the largest column mean and the
// largest column percentile. Otherwise they are the pooled mean of all entries and the mean of the
// column percentiles. With no entries at all both thresholds are NaN.
void ReferenceThresholds(const Matriz* reference, bool largest, double* meanThreshold, double* percentileThreshold)
{
    const int b = reference->m_rows;
    const int h = reference->m_cols;
    double sum = 0.0;
    long count = 0;
    double meanOfEntries = 0.0;
    int entries = 0;
    double largestMean = -INFINITY;
    double largestEntry = -INFINITY;
    std::vector<double> column;
    for (int k = 0; k < h; ++k) {
        column.clear();
        for (int r = 0; r < b; ++r) {
            const double x = reference->m_elements[r][k];
            if (!std::isnan(x)) column.push_back(x);
        }
        if (column.empty()) continue;
        const int present = static_cast<int>(column.size());
        const double columnSum = std::accumulate(column.begin(), column.end(), 0.0);
        sum += columnSum;
        count += present;
        largestMean = std::max(largestMean, columnSum / present);
        // Integer division floors 0.95 (present - 1): 100 entries give q = 94 and 20 give q = 18;
        // nth_element then puts the q-th smallest, counted from 0, at q.
        const int q = (kPercentile * present - kPercentile) / 100;
        std::nth_element(column.begin(), column.begin() + q, column.end());
        meanOfEntries += column[q];
        ++entries;
        largestEntry = std::max(largestEntry, column[q]);
    }
    if (largest) {
        *meanThreshold = count > 0 ? largestMean : kNaN;
        *percentileThreshold = entries > 0 ? largestEntry : kNaN;
    } else {
        *meanThreshold = count > 0 ? sum / count : kNaN;
        *percentileThreshold = entries > 0 ? meanOfEntries / entries : kNaN;
    }
}

// Each replicate permutes every data column on its own and builds the analysis matrix, with up to
// kDrawAttempts tries. It ridge-smooths the matrix when indefinite, takes partial correlations
// when asked, and stores the absolute value at each pair. For residual and EREC runs the reference
// is therefore the permuted data's own absolute correlations or covariances.
Matriz* PermutationReference(const Matriz* data, const Matriz* minima, const Matriz* maxima, int matrixType,
                             int replicates, bool partial)
{
    const int n = data->m_cols;
    const int h = PairCount(n);
    const std::vector<SectionedPair> pairs = SectionedPairs(n);
    Matriz* reference = Matriz::Filled(replicates, h, 0.0);
    // std::max keeps the vector size from going negative; InputProblem already requires at least
    // one replicate.
    std::vector<char> drawn(std::max(replicates, 0), 0);
    RunReplicates(
        "doublet permutation replicates", replicates,
        [&](int b) {
            MatrixScope replicateScope;
            Matriz* replicate = nullptr;
            for (int attempt = 0; attempt < kDrawAttempts && replicate == nullptr; ++attempt)
                replicate = ReplicateMatrix(data->PermuteEachColumn(), matrixType, minima, maxima);
            if (replicate == nullptr) return;
            drawn[b] = 1;
            replicate = RepairIndefinite(replicate, data->m_rows);
            if (partial) replicate = replicate->PartialCorrelations();
            for (int k = 0; k < h; ++k)
                reference->m_elements[b][k] = std::fabs(replicate->m_elements[pairs[k].i][pairs[k].j]);
        },
        [&](int b) { ProgressPercent(ProgressStage::ResidualThresholds, Percent(b, replicates)); });
    if (std::find(drawn.begin(), drawn.end(), 0) != drawn.end()) return nullptr;
    return reference;
}

// Fits m factors to R, hands the loadings to ComputeSectionedResiduals and scales each pair's
// sectioned residual by the two variables' scalings (s_i r_k s_j). Pairs of a Heywood variable get
// NaN, and heywoodOut receives the per-variable flags.
std::vector<double> ComputeErecValues(const Matriz* R, int m, int matrixType, std::vector<bool>* heywoodOut,
                                      bool showProgress)
{
    const int n = R->m_rows;
    MatrixScope scope;
    Matriz* full = Matriz::Filled(n, m, 0.0);
    ExtractUlsForMatrixType(R, m, kSampleTolerance, 0, matrixType, &full, nullptr);
    const SectionedResiduals sectioned =
        ComputeSectionedResiduals(R, m, matrixType, full, showProgress ? &SampleProgress : nullptr);
    std::vector<bool> heywood(n);
    // Written as !(s < limit) so that a NaN scaling also counts as Heywood.
    for (int t = 0; t < n; ++t) heywood[t] = !(sectioned.scaling[t] < kSectionedHeywoodScaling);
    const std::vector<SectionedPair> pairs = SectionedPairs(n);
    std::vector<double> values(pairs.size());
    for (size_t k = 0; k < pairs.size(); ++k) {
        const int i = pairs[k].i;
        const int j = pairs[k].j;
        // The sentinel scaling of a variable that is a Heywood case in every
        // refit is not a unique standard deviation: its pairs get no value.
        values[k] = heywood[i] || heywood[j] ? kNaN
                                             : sectioned.scaling[i] * sectioned.residual[k] * sectioned.scaling[j];
    }
    if (heywoodOut) *heywoodOut = heywood;
    return values;
}

// Takes the communalities of the full m-factor fit, refits without each pair through
// FitWithoutPair and averages the two absolute communality changes. h_i from 0.50 to 0.44 and h_j
// from 0.30 to 0.36 give (0.06 + 0.06) / 2 = 0.06. fullOut receives a copy of the full loadings.
std::vector<double> ComputeEnideValues(const Matriz* A, int m, int matrixType, double tolerance, Matriz** fullOut,
                                       bool showProgress)
{
    const int n = A->m_rows;
    MatrixScope scope;
    Matriz* full = Matriz::Filled(n, m, 0.0);
    ExtractUlsForMatrixType(A, m, tolerance, 0, matrixType, &full, nullptr);
    if (fullOut) full->CopyTo(fullOut);
    std::vector<double> communality(n, 0.0);
    for (int t = 0; t < n; ++t)
        for (int f = 0; f < m; ++f) communality[t] += full->m_elements[t][f] * full->m_elements[t][f];
    const std::vector<SectionedPair> pairs = SectionedPairs(n);
    std::vector<double> values(pairs.size());
    std::vector<double> li;
    std::vector<double> lj;
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (showProgress) SampleProgress(static_cast<int>(k), static_cast<int>(pairs.size()));
        // Each pair's refit matrices are released before the next pair; li and lj are reused
        // across pairs.
        MatrixScope pairScope;
        FitWithoutPair(A, m, matrixType, tolerance, full, pairs[k].i, pairs[k].j, li, lj);
        double ci = 0.0;
        double cj = 0.0;
        for (int f = 0; f < m; ++f) {
            ci += li[f] * li[f];
            cj += lj[f] * lj[f];
        }
        values[k] = (std::fabs(communality[pairs[k].i] - ci) + std::fabs(communality[pairs[k].j] - cj)) / 2.0;
    }
    return values;
}

// Maps simulated values to category codes and clamps each code to its variable's range. With
// minimum 0 and maximum 4, category 3 becomes 2; with minimum 1 and maximum 5, category 7 becomes
// 5.
Matriz* SimulatedCategories(const Matriz* values, const Matriz* thresholds, const Matriz* minima,
                            const Matriz* maxima)
{
    // Categorize numbers the categories from 1; the data's own codes start
    // at each variable's minimum (0 for items coded from 0).
    Matriz* codes = values->Categorize(thresholds);
    for (int i = 0; i < codes->m_rows; ++i)
        for (int j = 0; j < codes->m_cols; ++j) {
            const double lo = minima->m_elements[j][0];
            const double hi = maxima->m_elements[j][0];
            codes->m_elements[i][j] = std::clamp(lo + codes->m_elements[i][j] - 1.0, lo, hi);
        }
    return codes;
}

// Input problems and a failed reference both come back with referenceFailed set, leaving the
// thresholds and the decision unset.
DoubletResult ComputeDoublets(const DoubletVariant& variant, const DoubletInput& in)
{
    DoubletResult result;
    const std::string problem = InputProblem(variant, in);
    if (!problem.empty()) {
        result.referenceFailed = true;
        result.failureMessage = "WARNING: Doublets cannot be assessed: " + problem + ". \n\n";
        return result;
    }
    const Matriz* r = in.dispersion;
    const int n = r->m_rows;
    const int m = in.numFactors;
    // At most this many pairs are counted as doublets; it may be negative.
    result.cap = DoubletCap(n, m);
    MatrixScope scope;

    // The index of the sample.
    std::vector<double> values;
    // Filled only by ENIDE, whose reference is simulated from these loadings; the other indices
    // leave it zero and never read it.
    Matriz* full = Matriz::Filled(n, m, 0.0);
    switch (variant.index) {
    case kDoubletFittedResidual:
        // Fitted residuals and partial correlations are computed in one step, so the bar is only
        // stepped through beforehand.
        for (int k = 0, h = PairCount(n); k < h; ++k) SampleProgress(k, h);
        values = FittedResiduals(r, m, in.matrixType, true);
        break;
    case kDoubletAntiImage:
        for (int k = 0, h = PairCount(n); k < h; ++k) SampleProgress(k, h);
        values = PartialValues(r, true);
        break;
    case kDoubletErec: {
        std::vector<bool> heywood;
        values = ComputeErecValues(r, m, in.matrixType, &heywood, true);
        // The sample EREC is ranked and shown as an absolute value; NaN pairs stay NaN.
        for (double& v : values) v = std::fabs(v);
        for (int t = 0; t < n; ++t)
            if (heywood[t]) {
                char line[200];
                std::snprintf(line, sizeof line,
                              "WARNING: Variable %i has a communality of 1 or more in every refit without a pair; its pairs are not ranked.",
                              static_cast<int>(in.selectedVariables->m_elements[t][0]));
                result.warnings.push_back(line);
            }
        break;
    }
    case kDoubletEnide:
        values = ComputeEnideValues(r, m, variant.polychoric ? kPolychoricType : in.matrixType, kSampleTolerance,
                                    &full, true);
        break;
    }

    Matriz* bootstrap = nullptr;
    if (variant.robust) {
        // Closes the sample bar before the bootstrap samples report their own progress.
        ProgressPercent(ProgressStage::SampleResiduals, 100);
        int heywoodSamples = 0;
        bootstrap = BootstrapValues(variant, in, &heywoodSamples);
        if (heywoodSamples > 0) {
            char line[240];
            std::snprintf(line, sizeof line,
                          "WARNING: In %i bootstrap samples a variable had a communality of 1 or more in every refit; its pairs did not count as exceeding the thresholds there.",
                          heywoodSamples);
            result.warnings.push_back(line);
        }
    }

    // The reference distribution.
    Matriz* reference = variant.index == kDoubletEnide
                            ? EnideReference(variant, in, full, &result)
                            : PermutationReference(in.data, in.minima, in.maxima, in.matrixType, in.replicates,
                                                   variant.index == kDoubletAntiImage);
    // The report then prints only the failure heading, EnideReference's message if it set one, and
    // the separator.
    if (reference == nullptr) {
        result.referenceFailed = true;
        return result;
    }
    if (Busy(variant)) ProgressDetail("It can take a little while. Be patient!");
    // The largest column mean and percentile are used only for robust ENIDE; every other form uses
    // the pooled values.
    ReferenceThresholds(reference, variant.robust && variant.index == kDoubletEnide, &result.meanThreshold,
                        &result.percentileThreshold);

    result.decision = variant.robust
                          ? DecideRobustDoublets(values, bootstrap, in.selectedVariables, result.meanThreshold,
                                                 result.percentileThreshold, result.cap, variant.percentile)
                          : DecideSampleDoublets(values, in.selectedVariables, result.meanThreshold,
                                                 result.percentileThreshold, result.cap, variant.percentile);
    ProgressDetail(" ");
    return result;
}

// Computes the result and writes its section; a failure is reported inside the section, not
// returned.
void DetectDoublets(const DoubletVariant& variant, const DoubletInput& input, ReportStream* report)
{
    const DoubletResult result = ComputeDoublets(variant, input);
    WriteDoubletSection(variant, result, report);
}
