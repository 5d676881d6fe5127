#include "indices/graded_eap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "indices/factor_scores.h"
#include "platform/progress.h"
#include "platform/services.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The grid of every factor runs from -4 to 4.
constexpr double kGridBound = 4.0;
// Logistic scaling constant that makes the logistic curve follow the normal
// ogive to within .01.
constexpr double kLogisticScale = 1.702;
// Cumulative probabilities are kept inside [1e-4, .9999].
constexpr double kProbabilityFloor = 1e-4;
constexpr double kProbabilityCeiling = 0.9999;
// Residual SDs below this are taken as this (the logistic slope stays finite).
constexpr double kResidualSdFloor = 1e-4;
// A posterior SD below this gives bounds equal to the score.
constexpr double kSmallestPosteriorSd = 1e-5;
// The product grid is kept to at most this many points (2^18). One
// response pattern costs points x items products, so that a sample of a
// thousand distinct patterns of twenty items is scored in seconds: 64 nodes
// per factor for three factors, 22 for four, 12 for five, 8 for six. A grid
// of fewer than three nodes per factor (-4, 0, 4) is no integration at all.
constexpr long kMaxGridPoints = 1L << 18;
constexpr int kFewestNodes = 3;
// The grid is walked in blocks of this many points, and the category
// probabilities of a block (p x (K + 1) x block) are computed once for a
// batch of response patterns, which then multiply through them from cache.
constexpr size_t kGridBlock = 512;
constexpr int kPatternBatch = 512;
// A code marking a response left out of the likelihood.
constexpr unsigned char kNoResponse = 255;
// The time estimate is refreshed every this many participants.
constexpr int kTimeEstimateEvery = 11;

double Diagonal(const Matriz* psi, int i) { return psi->m_cols == 1 ? psi->m_elements[i][0] : psi->m_elements[i][i]; }

// c_k = [Phi L' S1^-1 L Phi]_kk / [Phi L' S0^-1 L Phi]_kk, S1 = L Phi L' + D Theta D
// and S0 = L Phi L' + D D, both with unit diagonal: the shrinkage of the
// EAP that the correlated residuals of Theta cause.
std::vector<double> CorrectionFactors(const Matriz* L, const Matriz* Phi, const Matriz* Theta,
                                      const std::vector<double>& s)
{
    const int m = L->m_cols;
    const int p = L->m_rows;
    std::vector<double> c(m, 1.0);
    if (!Theta || IsIdentityBySum(Theta)) return c;
    MatrixScope scope;
    Matriz* common = L->MultiplyBy(Phi)->MultiplyBy(L->Transpose());
    Matriz* s1 = common->Copy();
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j)
            if (i != j) s1->m_elements[i][j] += s[i] * Theta->m_elements[i][j] * s[j];
    for (int i = 0; i < p; ++i) s1->m_elements[i][i] = common->m_elements[i][i] = 1.0;
    const Matriz* lphi = L->MultiplyBy(Phi);
    const Matriz* a1 = lphi->Transpose()->MultiplyBy(s1->Inverse())->MultiplyBy(lphi);
    const Matriz* a0 = lphi->Transpose()->MultiplyBy(common->Inverse())->MultiplyBy(lphi);
    for (int k = 0; k < m; ++k) c[k] = a1->m_elements[k][k] / a0->m_elements[k][k];
    return c;
}

// P(category x of item j | eta): categories 0..K, with K thresholds; the top
// category has no threshold above it (by its index, not by a threshold
// value, so that a threshold at exactly 0 keeps its meaning).
double CategoryProbability(double eta, const double* thresholds, int K, int x, double s)
{
    const double up = x < K ? LogisticResponse(eta, thresholds[x], s) : 1.0;
    const double lo = x > 0 ? LogisticResponse(eta, thresholds[x - 1], s) : 0.0;
    return up - lo;
}

// The points first .. first + count - 1 of the product grid of `nodes` in
// m dimensions (row r holds the base-Q digits of r, the last factor running
// fastest): their factor values by factor (theta[k * count + g]) with their
// squares, and the normal prior density of correlation Phi, up to its
// constant, with its log.
struct GridBlock {
    std::vector<double> theta, squares, logPrior, prior;
};

void FillGridBlock(const std::vector<double>& nodes, int m, const Matriz* phiInverse, size_t first, size_t count,
                   GridBlock* block)
{
    const size_t Q = nodes.size();
    block->theta.resize(count * m);
    block->squares.resize(count * m);
    block->logPrior.resize(count);
    block->prior.resize(count);
    std::vector<size_t> digit(m);
    size_t v = first;
    for (int k = m - 1; k >= 0; --k) {
        digit[k] = v % Q;
        v /= Q;
    }
    for (size_t g = 0; g < count; ++g) {
        double q = 0.0;
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b)
                q += nodes[digit[a]] * phiInverse->m_elements[a][b] * nodes[digit[b]];
        for (int k = 0; k < m; ++k) {
            block->theta[k * count + g] = nodes[digit[k]];
            block->squares[k * count + g] = nodes[digit[k]] * nodes[digit[k]];
        }
        block->logPrior[g] = -q / 2.0;
        block->prior[g] = std::exp(-q / 2.0);
        for (int k = m - 1; k >= 0 && ++digit[k] == Q; --k) digit[k] = 0;
    }
}

// P(category x of item j) at every point of a block, in rows
// (j * (K + 1) + x) of `count` values.
void FillCategoryTable(const GridBlock& block, size_t count, const Matriz* L,
                       const std::vector<std::vector<double>>& thresholds, const std::vector<double>& s, int K,
                       std::vector<double>* table)
{
    const int p = L->m_rows;
    const int m = L->m_cols;
    table->resize(static_cast<size_t>(p) * (K + 1) * count);
    for (int j = 0; j < p; ++j)
        for (size_t g = 0; g < count; ++g) {
            double eta = 0.0;
            for (int k = 0; k < m; ++k) eta += L->m_elements[j][k] * block.theta[k * count + g];
            for (int x = 0; x <= K; ++x)
                (*table)[(static_cast<size_t>(j) * (K + 1) + x) * count + g] =
                    CategoryProbability(eta, thresholds[j].data(), K, x, s[j]);
        }
}

// sum a[g] b[g] (b null: sum a[g]), in four interleaved partial sums so
// that the additions do not wait for one another.
double Dot(const double* a, const double* b, size_t n)
{
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    size_t g = 0;
    for (; g + 4 <= n; g += 4)
        for (int u = 0; u < 4; ++u) part[u] += b ? a[g + u] * b[g + u] : a[g + u];
    for (; g < n; ++g) part[0] += b ? a[g] * b[g] : a[g];
    return (part[0] + part[1]) + (part[2] + part[3]);
}

// Q^m, or kMaxGridPoints + 1 for any grid larger than the bound.
long GridPoints(int q, int m)
{
    long points = 1;
    for (int k = 0; k < m; ++k) {
        if (points > kMaxGridPoints / q) return kMaxGridPoints + 1;
        points *= q;
    }
    return points;
}

}  // namespace

Matriz* QuadratureGrid(double a, double b, int count)
{
    Matriz* grid = Matriz::Filled(count, 2, 0.0);
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    const double h = count > 1 ? (hi - lo) / (count - 1) : 0.0;
    double x = lo;
    for (int i = 0; i < count; ++i) {
        grid->m_elements[i][0] = x;
        grid->m_elements[i][1] = 0.398942258 * std::exp(-x * x / 2.0) * h;
        x += h;
    }
    return grid;
}

Matriz* QuadratureProductGrid(int q, int m)
{
    long rows = 1;
    for (int k = 0; k < m; ++k) rows *= q;
    Matriz* grid = Matriz::Filled(static_cast<int>(rows), m, 0.0);
    for (long r = 0; r < rows; ++r) {
        long v = r;
        for (int k = m - 1; k >= 0; --k) {
            grid->m_elements[r][k] = static_cast<double>(v % q);
            v /= q;
        }
    }
    return grid;
}

int GradedNodeCount(int nodeOption, int numFactors)
{
    if (nodeOption >= 4) return nodeOption;
    if (numFactors <= 0) return 7;
    if (numFactors <= 2) return 21;
    if (numFactors == 3) return 17;
    if (numFactors == 4) return 11;
    return 7;
}

int GradedGridNodes(int nodeOption, int numFactors)
{
    int q = GradedNodeCount(nodeOption, numFactors);
    while (q >= kFewestNodes && GridPoints(q, numFactors) > kMaxGridPoints) --q;
    return q >= kFewestNodes ? q : 0;
}

double LogisticResponse(double eta, double tau, double c)
{
    double z = tau - eta;
    if (c >= kResidualSdFloor) z /= c;
    const double e = std::exp(kLogisticScale * z);
    // An overflowed e means a response certainly below tau; a threshold or
    // predictor that is not a number stays not a number.
    double p = std::isinf(e) ? 1.0 : e / (1.0 + e);
    if (std::isnan(p)) return p;
    if (p == 0.0) p = kProbabilityFloor;
    return std::min(kProbabilityCeiling, p);
}

double MultivariateNormalDensity(const Matriz* x, const Matriz* sigma)
{
    const int k = x->m_rows;
    MatrixScope scope;
    const Matriz* q = x->Transpose()->MultiplyBy(sigma->Inverse())->MultiplyBy(x);
    return std::exp(-q->m_elements[0][0] / 2.0) /
           (std::pow(2.0 * std::numbers::pi, k / 2.0) * std::sqrt(sigma->Determinant()));
}

Matriz* ComputeGradedEapScores(const Matriz* X, const Matriz* L, const Matriz* Phi, const Matriz* tau,
                               const Matriz* Psi, const Matriz* Theta, int scoreType, Matriz** psd,
                               Matriz** reliabilities, Matriz** lower, Matriz** upper, int imputationIndex,
                               int nodeOption, const Matriz* minima, GradedEapDiagnostics* diagnostics)
{
    const int N = X->m_rows;
    const int p = X->m_cols;
    const int m = L->m_cols;
    const int K = tau->m_cols;
    Matriz* result = Matriz::Filled(N, m, 0.0);
    GradedEapDiagnostics diag;
    MatrixScope scope;

    // Residual SDs.
    std::vector<double> s(p);
    for (int j = 0; j < p; ++j) {
        const double u = Diagonal(Psi, j);
        s[j] = u > 0.0 ? std::sqrt(u) : 0.0;
    }
    const std::vector<double> c = CorrectionFactors(L, Phi, Theta, s);
    for (double& v : s) v = std::max(v, kResidualSdFloor);

    // Grid: Q nodes per factor from -4 to 4, Q^m points, bounded.
    diag.nodesRequested = GradedNodeCount(nodeOption, m);
    const int Q = GradedGridNodes(nodeOption, m);
    diag.nodesUsed = Q;
    diag.factors = m;
    std::vector<double> nodes(Q);
    if (Q > 0) {
        const Matriz* grid = QuadratureGrid(-kGridBound, kGridBound, Q);
        for (int i = 0; i < Q; ++i) nodes[i] = grid->m_elements[i][0];
    }
    const size_t G = Q > 0 ? static_cast<size_t>(GridPoints(Q, m)) : 0;
    const Matriz* phiInverse = Phi->Inverse();
    std::vector<std::vector<double>> thresholds(p, std::vector<double>(K));
    for (int j = 0; j < p; ++j)
        for (int k = 0; k < K; ++k) thresholds[j][k] = tau->m_elements[j][k];

    // Response codes: each item's codes count from its own lowest code.
    std::vector<std::string> patterns(N, std::string(p, static_cast<char>(kNoResponse)));
    for (int j = 0; j < p; ++j) {
        double base = minima ? minima->m_elements[j][0] : std::numeric_limits<double>::infinity();
        if (!minima)
            for (int i = 0; i < N; ++i)
                if (std::isfinite(X->m_elements[i][j])) base = std::min(base, X->m_elements[i][j]);
        std::vector<int> seen(K + 1, 0);
        int bad = 0;
        for (int i = 0; i < N; ++i) {
            const double code = X->m_elements[i][j] - base;
            if (!std::isfinite(code) || code != std::floor(code) || code < 0 || code > K) {
                ++bad;
                continue;
            }
            patterns[i][j] = static_cast<char>(static_cast<int>(code));
            ++seen[static_cast<int>(code)];
        }
        diag.invalidResponses += bad;
        if (bad > 0) ++diag.itemsWithInvalidResponses;
        int first = 0, last = K;
        while (first <= K && seen[first] == 0) ++first;
        while (last >= 0 && seen[last] == 0) --last;
        for (int x = first; x < last; ++x)
            if (seen[x] == 0) {
                ++diag.itemsWithGaps;
                break;
            }
    }

    // Distinct response patterns, numbered in order of first appearance.
    std::unordered_map<std::string, int> index;
    std::vector<int> patternOf(N);
    std::vector<int> firstOf;
    for (int i = 0; i < N; ++i) {
        const auto [it, added] = index.emplace(patterns[i], static_cast<int>(firstOf.size()));
        if (added) firstOf.push_back(i);
        patternOf[i] = it->second;
    }
    const int P = static_cast<int>(firstOf.size());

    // Posterior moments per pattern. Patterns are taken in batches and the
    // grid in blocks; the category probabilities of a block serve the whole
    // batch from cache.
    struct PatternResult {
        std::vector<double> eap, sd, rel;
    };
    struct Moments {
        double w = 0.0;
        std::vector<double> s1, s2;
    };
    std::vector<PatternResult> scored(P);
    std::vector<Moments> moments(kPatternBatch);
    GridBlock block;
    std::vector<double> table, wb(kGridBlock);
    const size_t rowsPerItem = static_cast<size_t>(K) + 1;
    ClockService& clock = Service<ClockService>();
    const uint64_t start = clock.MonotonicMillis();
    int counter = 0;
    int nextParticipant = 0;
    for (int b0 = 0; b0 < P; b0 += kPatternBatch) {
        const int b1 = std::min(P, b0 + kPatternBatch);
        for (int q = b0; q < b1; ++q) {
            moments[q - b0].w = 0.0;
            moments[q - b0].s1.assign(m, 0.0);
            moments[q - b0].s2.assign(m, 0.0);
        }
        for (size_t g0 = 0; g0 < G; g0 += kGridBlock) {
            const size_t n = std::min(G - g0, kGridBlock);
            FillGridBlock(nodes, m, phiInverse, g0, n, &block);
            FillCategoryTable(block, n, L, thresholds, s, K, &table);
            for (int q = b0; q < b1; ++q) {
                const std::string& pattern = patterns[firstOf[q]];
                std::copy(block.prior.begin(), block.prior.begin() + n, wb.begin());
                for (int j = 0; j < p; ++j) {
                    const unsigned char x = static_cast<unsigned char>(pattern[j]);
                    if (x == kNoResponse) continue;
                    const double* row = &table[(j * rowsPerItem + x) * n];
                    for (size_t g = 0; g < n; ++g) wb[g] *= row[g];
                }
                Moments& mom = moments[q - b0];
                mom.w += Dot(wb.data(), nullptr, n);
                for (int k = 0; k < m; ++k) {
                    mom.s1[k] += Dot(wb.data(), &block.theta[k * n], n);
                    mom.s2[k] += Dot(wb.data(), &block.squares[k * n], n);
                }
            }
            TakeMatrixProgressStep();
        }
        for (int q = b0; q < b1; ++q) {
            Moments& mom = moments[q - b0];
            if (!(mom.w > 0.0) || !std::isfinite(mom.w)) {
                // The likelihood underflowed on every node (many items): the
                // same sums on the log scale, taken relative to the largest
                // log weight met so far.
                const std::string& pattern = patterns[firstOf[q]];
                double largest = -std::numeric_limits<double>::infinity();
                mom.w = 0.0;
                mom.s1.assign(m, 0.0);
                mom.s2.assign(m, 0.0);
                for (size_t g0 = 0; g0 < G; g0 += kGridBlock) {
                    const size_t n = std::min(G - g0, kGridBlock);
                    FillGridBlock(nodes, m, phiInverse, g0, n, &block);
                    for (size_t g = 0; g < n; ++g) {
                        double lw = block.logPrior[g];
                        for (int j = 0; j < p; ++j) {
                            const unsigned char x = static_cast<unsigned char>(pattern[j]);
                            if (x == kNoResponse) continue;
                            double eta = 0.0;
                            for (int k = 0; k < m; ++k) eta += L->m_elements[j][k] * block.theta[k * n + g];
                            lw += std::log(CategoryProbability(eta, thresholds[j].data(), K, x, s[j]));
                        }
                        if (lw > largest) {
                            // Rescale what was summed to the new largest.
                            const double shrink = std::isfinite(largest) ? std::exp(largest - lw) : 0.0;
                            mom.w *= shrink;
                            for (int k = 0; k < m; ++k) {
                                mom.s1[k] *= shrink;
                                mom.s2[k] *= shrink;
                            }
                            largest = lw;
                        }
                        const double wg = std::isfinite(largest) ? std::exp(lw - largest) : 0.0;
                        mom.w += wg;
                        for (int k = 0; k < m; ++k) {
                            mom.s1[k] += wg * block.theta[k * n + g];
                            mom.s2[k] += wg * block.squares[k * n + g];
                        }
                    }
                }
            }
            PatternResult& r = scored[q];
            r.eap.resize(m);
            r.sd.resize(m);
            r.rel.resize(m);
            for (int k = 0; k < m; ++k) {
                const double mean = mom.s1[k] / mom.w;
                const double rel = (1.0 - (mom.s2[k] / mom.w - mean * mean)) * c[k];
                r.eap[k] = mean * c[k];
                r.rel[k] = rel;
                r.sd[k] = std::sqrt(std::max(0.0, 1.0 - rel));
            }
        }
        // Progress: one step for every participant whose pattern is now
        // scored, a time estimate every eleventh.
        for (; nextParticipant < N && patternOf[nextParticipant] < b1; ++nextParticipant) {
            const int i = nextParticipant;
            const int percent = static_cast<int>(std::floor(100.0 * i / N));
            if (imputationIndex >= 1)
                ProgressPercent(ProgressStage::ImputedOrionScores, percent, static_cast<unsigned>(imputationIndex));
            else
                ProgressPercent(ProgressStage::OrionScores, percent);
            if (++counter == kTimeEstimateEvery) {
                counter = 0;
                const double elapsed = (clock.MonotonicMillis() - start) / 1000.0;
                ProgressDetail(RemainingTimeText((N - i) * elapsed / std::max(i, 1)));
            }
        }
    }
    ProgressDetail(" ");
    diag.patterns = static_cast<int>(scored.size());

    // Scores, with NaN marking a participant whose EAP could not be computed.
    std::vector<bool> missing(N, false);
    for (int i = 0; i < N; ++i) {
        const PatternResult& r = scored[patternOf[i]];
        for (int k = 0; k < m; ++k)
            if (!std::isfinite(r.eap[k])) missing[i] = true;
        if (missing[i]) ++diag.missingScores;
    }
    for (int k = 0; k < m; ++k) {
        double mean = 0.0, scale = 1.0;
        if (scoreType == 2) {
            double sum = 0.0, sum2 = 0.0;
            int n = 0;
            for (int i = 0; i < N; ++i)
                if (!missing[i]) {
                    sum += scored[patternOf[i]].eap[k];
                    ++n;
                }
            mean = n > 0 ? sum / n : 0.0;
            for (int i = 0; i < N; ++i)
                if (!missing[i]) sum2 += std::pow(scored[patternOf[i]].eap[k] - mean, 2);
            const double sd = n > 0 ? std::sqrt(sum2 / n) : 0.0;
            scale = sd > 0.0 ? 10.0 / sd : 10.0;
        }
        for (int i = 0; i < N; ++i) {
            const PatternResult& r = scored[patternOf[i]];
            if (missing[i]) {
                result->m_elements[i][k] = (*psd)->m_elements[i][k] = (*reliabilities)->m_elements[i][k] = kNaN;
                (*lower)->m_elements[i][k] = (*upper)->m_elements[i][k] = kNaN;
                continue;
            }
            const double score = scoreType == 2 ? (r.eap[k] - mean) * scale + 50.0 : r.eap[k];
            const double sd = r.sd[k] * (scoreType == 2 ? scale : 1.0);
            result->m_elements[i][k] = score;
            (*psd)->m_elements[i][k] = sd;
            (*reliabilities)->m_elements[i][k] = r.rel[k];
            const double half = r.sd[k] < kSmallestPosteriorSd ? 0.0 : kNormal95Quantile * sd;
            (*lower)->m_elements[i][k] = score - half;
            (*upper)->m_elements[i][k] = score + half;
        }
    }
    if (diagnostics) *diagnostics = diag;
    return result;
}

void WriteGradedEapWarnings(const GradedEapDiagnostics& d, ReportStream* report)
{
    if (d.nodesUsed == 0 && d.factors > 0)
        std::fprintf(*report,
                     "WARNING: A grid of %i factors has more than %ld points even with %i nodes per factor; the ORION "
                     "scores of the graded model could not be computed.\n",
                     d.factors, kMaxGridPoints, kFewestNodes);
    else if (d.nodesUsed < d.nodesRequested)
        std::fprintf(*report,
                     "WARNING: %i nodes per factor give %.0f grid points for %i factors; the ORION scores were "
                     "computed with %i nodes per factor (%ld points).\n",
                     d.nodesRequested, std::pow(static_cast<double>(d.nodesRequested), d.factors), d.factors,
                     d.nodesUsed, GridPoints(d.nodesUsed, d.factors));
    if (d.invalidResponses > 0)
        std::fprintf(*report,
                     "WARNING: %i responses in %i items are not valid category codes of their item; they were left "
                     "out of the ORION scores.\n",
                     d.invalidResponses, d.itemsWithInvalidResponses);
    if (d.itemsWithGaps > 0)
        std::fprintf(*report, "WARNING: %i items have an empty category between their lowest and highest codes.\n",
                     d.itemsWithGaps);
    if (d.missingScores > 0)
        std::fprintf(*report,
                     "WARNING: The ORION scores of %i participants could not be computed; they are reported as "
                     "missing.\n",
                     d.missingScores);
}
