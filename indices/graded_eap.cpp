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
// The category table P[j][x][g] is used while it stays within this many
// doubles (256 MB); larger grids compute the probabilities per pattern.
constexpr size_t kTableBudget = size_t{32} << 20;
// Grid points multiplied together per block (16 KB of weights), and response
// patterns that share one pass over the category table.
constexpr size_t kGridBlock = 2048;
constexpr int kPatternBatch = 64;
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

struct Moments {
    double w = 0.0;
    std::vector<double> s1, s2;
};

// Posterior moments from the grid weights w[g].
void Accumulate(const std::vector<double>& w, const std::vector<double>& theta, int m, Moments* out)
{
    const size_t G = w.size();
    out->w = 0.0;
    out->s1.assign(m, 0.0);
    out->s2.assign(m, 0.0);
    for (size_t g = 0; g < G; ++g) {
        const double wg = w[g];
        out->w += wg;
        const double* t = &theta[g * m];
        for (int k = 0; k < m; ++k) {
            out->s1[k] += wg * t[k];
            out->s2[k] += wg * t[k] * t[k];
        }
    }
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

    // Grid, prior and linear predictors.
    const int Q = GradedNodeCount(nodeOption, m);
    const Matriz* nodes = QuadratureGrid(-kGridBound, kGridBound, Q);
    size_t G = 1;
    for (int k = 0; k < m; ++k) G *= static_cast<size_t>(Q);
    std::vector<double> theta(G * m);
    for (size_t g = 0; g < G; ++g) {
        size_t v = g;
        for (int k = m - 1; k >= 0; --k) {
            theta[g * m + k] = nodes->m_elements[v % Q][0];
            v /= Q;
        }
    }
    const Matriz* phiInverse = Phi->Inverse();
    std::vector<double> logPrior(G);
    for (size_t g = 0; g < G; ++g) {
        const double* t = &theta[g * m];
        double q = 0.0;
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b) q += t[a] * phiInverse->m_elements[a][b] * t[b];
        logPrior[g] = -q / 2.0;
    }
    std::vector<double> prior(G);
    for (size_t g = 0; g < G; ++g) prior[g] = std::exp(logPrior[g]);
    std::vector<double> eta(static_cast<size_t>(p) * G);
    for (int j = 0; j < p; ++j)
        for (size_t g = 0; g < G; ++g) {
            double e = 0.0;
            for (int k = 0; k < m; ++k) e += L->m_elements[j][k] * theta[g * m + k];
            eta[j * G + g] = e;
        }
    std::vector<std::vector<double>> thresholds(p, std::vector<double>(K));
    for (int j = 0; j < p; ++j)
        for (int k = 0; k < K; ++k) thresholds[j][k] = tau->m_elements[j][k];

    // Category probabilities P[j][x][g], once for the whole sample.
    const size_t stride = static_cast<size_t>(K + 1) * G;
    const bool tabulate = static_cast<size_t>(p) * stride <= kTableBudget;
    std::vector<double> table;
    if (tabulate) {
        table.resize(static_cast<size_t>(p) * stride);
        for (int j = 0; j < p; ++j)
            for (int x = 0; x <= K; ++x) {
                double* row = &table[j * stride + x * G];
                for (size_t g = 0; g < G; ++g)
                    row[g] = CategoryProbability(eta[j * G + g], thresholds[j].data(), K, x, s[j]);
            }
    }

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
    // grid in blocks, so that one block of the category table serves a whole
    // batch from cache instead of being read again from memory per pattern.
    struct PatternResult {
        std::vector<double> eap, sd, rel;
    };
    std::vector<PatternResult> scored(P);
    std::vector<double> wb(kGridBlock);
    std::vector<Moments> moments(kPatternBatch);
    std::vector<double> w(G);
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
            const size_t g1 = std::min(G, g0 + kGridBlock);
            for (int q = b0; q < b1; ++q) {
                const std::string& pattern = patterns[firstOf[q]];
                std::copy(prior.begin() + g0, prior.begin() + g1, wb.begin());
                for (int j = 0; j < p; ++j) {
                    const unsigned char x = static_cast<unsigned char>(pattern[j]);
                    if (x == kNoResponse) continue;
                    if (tabulate) {
                        const double* row = &table[j * stride + x * G + g0];
                        for (size_t g = 0; g < g1 - g0; ++g) wb[g] *= row[g];
                    } else {
                        for (size_t g = 0; g < g1 - g0; ++g)
                            wb[g] *= CategoryProbability(eta[j * G + g0 + g], thresholds[j].data(), K, x, s[j]);
                    }
                }
                Moments& mom = moments[q - b0];
                for (size_t g = 0; g < g1 - g0; ++g) {
                    const double wg = wb[g];
                    mom.w += wg;
                    const double* t = &theta[(g0 + g) * m];
                    for (int k = 0; k < m; ++k) {
                        mom.s1[k] += wg * t[k];
                        mom.s2[k] += wg * t[k] * t[k];
                    }
                }
            }
        }
        for (int q = b0; q < b1; ++q) {
            Moments& mom = moments[q - b0];
            if (!(mom.w > 0.0) || !std::isfinite(mom.w)) {
                // The likelihood underflowed on every node (many items): the
                // same sums on the log scale, taken relative to their largest.
                const std::string& pattern = patterns[firstOf[q]];
                double largest = -std::numeric_limits<double>::infinity();
                for (size_t g = 0; g < G; ++g) {
                    double lw = logPrior[g];
                    for (int j = 0; j < p; ++j) {
                        const unsigned char x = static_cast<unsigned char>(pattern[j]);
                        if (x == kNoResponse) continue;
                        lw += std::log(CategoryProbability(eta[j * G + g], thresholds[j].data(), K, x, s[j]));
                    }
                    w[g] = lw;
                    largest = std::max(largest, lw);
                }
                for (size_t g = 0; g < G; ++g) w[g] = std::exp(w[g] - largest);
                Accumulate(w, theta, m, &mom);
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
