#include "extraction/acv.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ctime>
#include <vector>

#include "matrix/cross_products.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "platform/progress.h"

namespace {

int PairCount(int p) { return p * (p - 1) / 2; }

// result = (1/n) sum over r of x_r x_r', x_r being the q values that
// fill(r, x) writes for row r: the upper triangle accumulated by the blocked
// cross-product kernel (O(n q^2 / 2)) from chunks of rows, then mirrored.
// This is the one product of the influence-value forms; a chunk of rows is
// held at a time. Every element sums its products over the rows in order,
// as rank-one updates row by row would (a product that is zero adds
// nothing to a finite sum, so skipping none changes no bit).
//
// The analytic estimates show their percentage done and, every 11 cases, the
// remaining time on the progress dialog; the bootstrap form shows its own.
template <typename RowFill>
void MeanCrossProducts(int n, int q, RowFill fill, Matriz* result, bool showProgress)
{
    const int stride = (q + kCrossProductColumnBlock - 1) / kCrossProductColumnBlock * kCrossProductColumnBlock;
    // About 8 MB of rows at a time, and at least a few rows for the kernel.
    const int chunk = std::clamp(static_cast<int>((size_t{1} << 20) / static_cast<size_t>(std::max(stride, 1))), 8, 256);
    std::vector<double> rows(static_cast<size_t>(chunk) * stride, 0.0);
    double* out = q > 0 ? result->m_elements[0] : nullptr;
    const std::time_t start = std::time(nullptr);
    int sinceEstimate = 0;
    for (int r0 = 0; r0 < n; r0 += chunk) {
        const int r1 = std::min(n, r0 + chunk);
        for (int r = r0; r < r1; ++r) fill(r, rows.data() + static_cast<size_t>(r - r0) * stride);
        AccumulateCrossProducts(rows.data(), r1 - r0, stride, q, out, static_cast<size_t>(q));
        for (int r = r0; r < r1; ++r) {
            TakeMatrixProgressStep(static_cast<uint64_t>(q) * q / 2 / 1002);
            if (!showProgress) continue;
            ProgressPercent(ProgressStage::AnalyticAcv, static_cast<int>(100.0 * (r + 1) / n));
            if (++sinceEstimate > 10) {
                sinceEstimate = 0;
                const double elapsed = std::difftime(std::time(nullptr), start);
                ProgressDetail(RemainingTimeText((n - r - 1) * elapsed / (r + 1)));
            }
        }
    }
    if (showProgress) ProgressDetail(" ");
    double** e = result->m_elements;
    for (int k = 0; k < q; ++k) {
        for (int l = k; l < q; ++l) e[k][l] /= n;
        for (int l = 0; l < k; ++l) e[k][l] = e[l][k];
    }
}

// Bounds that stand for minus and plus infinity around the inner thresholds
// of the polychoric model.
constexpr double kLowerBound = -100.0;
constexpr double kUpperBound = 5.0;
constexpr double kInverseSqrtTwoPi = 0.39894228040143268;
constexpr double kTwoPi = 6.28318530717958648;

// (-100, t_0, ..., t_(K-2), 5) from the inner thresholds.
std::vector<double> CategoryBounds(const std::vector<double>& inner)
{
    std::vector<double> bounds = {kLowerBound};
    bounds.insert(bounds.end(), inner.begin(), inner.end());
    bounds.push_back(kUpperBound);
    return bounds;
}

// The same from a row or column of thresholds.
std::vector<double> CategoryBounds(const Matriz* thresholds)
{
    std::vector<double> inner;
    for (int i = 0; i < thresholds->m_rows; ++i)
        for (int j = 0; j < thresholds->m_cols; ++j) inner.push_back(thresholds->m_elements[i][j]);
    return CategoryBounds(inner);
}

// P(X <= x, Y <= y) and its derivative in rho, the bivariate normal density;
// both 0 at the lower bound.
double LowerOrthant(double x, double y, double rho)
{
    if (x <= kLowerBound || y <= kLowerBound) return 0.0;
    return BivariateNormalUpperOrthant(-x, -y, rho);
}

double BivariateDensity(double x, double y, double rho)
{
    if (x <= kLowerBound || y <= kLowerBound) return 0.0;
    const double s2 = 1.0 - rho * rho;
    return std::exp(-(x * x + y * y - 2.0 * rho * x * y) / (2.0 * s2)) / (kTwoPi * std::sqrt(s2));
}

// Cell probabilities pi and derivatives pi' = dpi/drho, row-major with the
// first variable's categories as rows; the information I = sum pi'^2 / pi
// and the ratios pi'/pi (0 for a cell of probability zero, which is
// counted).
struct CellModel {
    int ka = 0;
    int kb = 0;
    std::vector<double> pi;
    std::vector<double> dpi;
    std::vector<double> ratio;
    double information = 0.0;
    int zeroCells = 0;
};

CellModel BuildCellModel(const std::vector<double>& a, const std::vector<double>& b, double rho)
{
    CellModel c;
    c.ka = static_cast<int>(a.size()) - 1;
    c.kb = static_cast<int>(b.size()) - 1;
    const size_t cells = static_cast<size_t>(c.ka) * c.kb;
    c.pi.assign(cells, 0.0);
    c.dpi.assign(cells, 0.0);
    c.ratio.assign(cells, 0.0);
    std::vector<double> f((a.size()) * b.size());
    std::vector<double> d(f.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) {
            f[i * b.size() + j] = LowerOrthant(a[i], b[j], rho);
            d[i * b.size() + j] = BivariateDensity(a[i], b[j], rho);
        }
    auto rectangle = [&](const std::vector<double>& g, int i, int j) {
        const size_t w = b.size();
        return g[(i + 1) * w + j + 1] - g[(i + 1) * w + j] - g[i * w + j + 1] + g[i * w + j];
    };
    for (int i = 0; i < c.ka; ++i)
        for (int j = 0; j < c.kb; ++j) {
            const size_t k = static_cast<size_t>(i) * c.kb + j;
            c.pi[k] = rectangle(f, i, j);
            c.dpi[k] = rectangle(d, i, j);
            if (c.pi[k] > 0.0) {
                c.ratio[k] = c.dpi[k] / c.pi[k];
                c.information += c.dpi[k] * c.ratio[k];
            } else {
                ++c.zeroCells;
            }
        }
    return c;
}

// Lambda = (Q' P^-1 Q)^-1 Q' P^-1, (K-1) x K: the change of the thresholds
// per unit change of the category proportions. A category of probability
// zero gets no weight (and is counted).
std::vector<double> ThresholdInfluence(const std::vector<double>& bounds, int* zeroCategories)
{
    const int k = static_cast<int>(bounds.size()) - 1;
    MatrixScope scope;
    Matriz* q = Matriz::Filled(k, k - 1, 0.0);
    std::vector<double> cumulative(k + 1, 0.0);
    cumulative[k] = 1.0;
    for (int t = 0; t < k - 1; ++t) {
        const double density = kInverseSqrtTwoPi * std::exp(-bounds[t + 1] * bounds[t + 1] / 2.0);
        q->m_elements[t][t] = density;
        q->m_elements[t + 1][t] = -density;
        cumulative[t + 1] = NormalCdf(bounds[t + 1]);
    }
    Matriz* weighted = Matriz::Filled(k - 1, k, 0.0);  // Q' P^-1
    for (int c = 0; c < k; ++c) {
        const double proportion = cumulative[c + 1] - cumulative[c];
        if (!(proportion > 0.0)) {
            ++*zeroCategories;
            continue;
        }
        for (int t = 0; t < k - 1; ++t) weighted->m_elements[t][c] = q->m_elements[c][t] / proportion;
    }
    const Matriz* lambda = weighted->MultiplyBy(q)->SweepInverse()->MultiplyBy(weighted);
    std::vector<double> result(static_cast<size_t>(k - 1) * k);
    for (int t = 0; t < k - 1; ++t)
        for (int c = 0; c < k; ++c) result[static_cast<size_t>(t) * k + c] = lambda->m_elements[t][c];
    return result;
}

// (1/I) sum over cells of pi'/pi dpi/dtheta_t for the thresholds theta of
// the first variable (rows) when `rows`, else of the second (columns). Only
// the two categories on either side of theta_t depend on it:
// dpi(t, m)/dtheta_t = phi(theta_t) [Phi((o_(m+1) - rho theta_t)/s) -
// Phi((o_m - rho theta_t)/s)] = -dpi(t+1, m)/dtheta_t, o being the other
// variable's bounds.
std::vector<double> ThresholdCrossTerms(const CellModel& c, const std::vector<double>& own,
                                        const std::vector<double>& other, double rho, bool rows)
{
    const int k = static_cast<int>(own.size()) - 1;
    const int ko = static_cast<int>(other.size()) - 1;
    const double s = std::sqrt(1.0 - rho * rho);
    std::vector<double> cross(k - 1, 0.0);
    if (!(c.information > 0.0)) return cross;
    for (int t = 0; t < k - 1; ++t) {
        const double theta = own[t + 1];
        const double density = kInverseSqrtTwoPi * std::exp(-theta * theta / 2.0);
        double sum = 0.0;
        for (int m = 0; m < ko; ++m) {
            const double g = density * (NormalCdf((other[m + 1] - rho * theta) / s) - NormalCdf((other[m] - rho * theta) / s));
            const size_t below = rows ? static_cast<size_t>(t) * c.kb + m : static_cast<size_t>(m) * c.kb + t;
            const size_t above = rows ? static_cast<size_t>(t + 1) * c.kb + m : static_cast<size_t>(m) * c.kb + t + 1;
            sum += g * (c.ratio[below] - c.ratio[above]);
        }
        cross[t] = sum / c.information;
    }
    return cross;
}

// delta as a row-major ka x kb table (see ComputePolychoricInfluence).
std::vector<double> InfluenceTable(const std::vector<double>& a, const std::vector<double>& b, double rho,
                                   int* zeroCells)
{
    const CellModel c = BuildCellModel(a, b, rho);
    *zeroCells += c.zeroCells;
    const std::vector<double> crossA = ThresholdCrossTerms(c, a, b, rho, true);
    const std::vector<double> crossB = ThresholdCrossTerms(c, b, a, rho, false);
    const std::vector<double> lambdaA = ThresholdInfluence(a, zeroCells);
    const std::vector<double> lambdaB = ThresholdInfluence(b, zeroCells);
    std::vector<double> shiftA(c.ka, 0.0);
    std::vector<double> shiftB(c.kb, 0.0);
    for (int t = 0; t < c.ka - 1; ++t)
        for (int i = 0; i < c.ka; ++i) shiftA[i] += lambdaA[static_cast<size_t>(t) * c.ka + i] * crossA[t];
    for (int t = 0; t < c.kb - 1; ++t)
        for (int j = 0; j < c.kb; ++j) shiftB[j] += lambdaB[static_cast<size_t>(t) * c.kb + j] * crossB[t];
    std::vector<double> delta(c.pi.size(), 0.0);
    for (int i = 0; i < c.ka; ++i)
        for (int j = 0; j < c.kb; ++j) {
            const size_t k = static_cast<size_t>(i) * c.kb + j;
            const double score = c.information > 0.0 ? c.ratio[k] / c.information : 0.0;
            delta[k] = score - shiftA[i] - shiftB[j];
        }
    return delta;
}

Matriz* TableToMatrix(const std::vector<double>& values, int rows, int cols)
{
    Matriz* m = Matriz::Filled(rows, cols, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m->m_elements[i][j] = values[static_cast<size_t>(i) * cols + j];
    return m;
}

}  // namespace

void FillCorrelationPairIndex(Matriz* pairIndex)
{
    int k = 0;
    for (int j = 1; k < pairIndex->m_rows; ++j)
        for (int i = 0; i < j && k < pairIndex->m_rows; ++i, ++k) {
            pairIndex->m_elements[k][0] = i;
            pairIndex->m_elements[k][1] = j;
        }
}

int FindCorrelationPair(const Matriz* pairIndex, int a, int b)
{
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    int found = -1;
    for (int k = 0; k < pairIndex->m_rows; ++k)
        if (pairIndex->m_elements[k][0] == lo && pairIndex->m_elements[k][1] == hi) found = k;
    return found;
}

Matriz* EstimateAcvBootstrap(const Matriz* const* dispersions, int B, int n, Matriz** pairIndexOut)
{
    assert(B > 0 && dispersions[0] != nullptr);
    const int p = dispersions[0]->m_cols;
    const int q = PairCount(p);
    Matriz* acv = Matriz::Filled(q, q, 0.0);
    assert((*pairIndexOut)->m_rows == q && (*pairIndexOut)->m_cols == 2);
    FillCorrelationPairIndex(*pairIndexOut);

    // Deviations from the mean over samples, then their cross products. The
    // values are first taken relative to sample 0 (the covariance does not
    // change), so that identical samples give exactly zero.
    std::vector<double> s(static_cast<size_t>(B) * q);
    std::vector<double> mean(q, 0.0);
    const Matriz* first = dispersions[0];
    for (int b = 0; b < B; ++b) {
        const Matriz* r = dispersions[b];
        assert(r->m_rows == p && r->m_cols == p);
        double* row = s.data() + static_cast<size_t>(b) * q;
        for (int j = 1, k = 0; j < p; ++j)
            for (int i = 0; i < j; ++i, ++k) {
                row[k] = r->m_elements[j][i] - first->m_elements[j][i];
                mean[k] += row[k];
            }
        ProgressPercent(ProgressStage::BootstrapAcv, static_cast<int>(100.0 * (b + 1) / B));
    }
    for (double& v : mean) v /= B;
    MeanCrossProducts(
        B, q,
        [&](int b, double* row) {
            for (int k = 0; k < q; ++k) row[k] = s[static_cast<size_t>(b) * q + k] - mean[k];
        },
        acv, false);
    for (int k = 0; k < q; ++k)
        for (int l = 0; l < q; ++l) acv->m_elements[k][l] *= n;
    return acv;
}

Matriz* EstimateAcvPearson(const Matriz* data, const Matriz* R, Matriz** pairIndexOut)
{
    const int p = R->m_cols;
    const int n = data->m_rows;
    const int q = PairCount(p);
    assert(data->m_cols == p && R->m_rows == p && n > 0);
    Matriz* acv = Matriz::Filled(q, q, 0.0);
    assert((*pairIndexOut)->m_rows == q && (*pairIndexOut)->m_cols == 2);
    FillCorrelationPairIndex(*pairIndexOut);

    // z scores with divisor-n standard deviations, stored column-major.
    std::vector<double> z(static_cast<size_t>(n) * p);
    for (int v = 0; v < p; ++v) {
        double mean = 0.0;
        for (int r = 0; r < n; ++r) mean += data->m_elements[r][v];
        mean /= n;
        double ss = 0.0;
        for (int r = 0; r < n; ++r) {
            const double d = data->m_elements[r][v] - mean;
            ss += d * d;
        }
        const double sd = std::sqrt(ss / n);
        double* col = z.data() + static_cast<size_t>(v) * n;
        for (int r = 0; r < n; ++r) col[r] = sd > 0.0 ? (data->m_elements[r][v] - mean) / sd : 0.0;
    }

    std::vector<double> rho(q);
    for (int j = 1, k = 0; j < p; ++j)
        for (int i = 0; i < j; ++i, ++k) {
            const double scale = std::sqrt(R->m_elements[i][i] * R->m_elements[j][j]);
            rho[k] = R->m_elements[j][i] / scale;
        }

    MeanCrossProducts(
        n, q,
        [&](int r, double* row) {
            for (int j = 1, k = 0; j < p; ++j) {
                const double zj = z[static_cast<size_t>(j) * n + r];
                for (int i = 0; i < j; ++i, ++k) {
                    const double zi = z[static_cast<size_t>(i) * n + r];
                    row[k] = zi * zj - 0.5 * rho[k] * (zi * zi + zj * zj);
                }
            }
        },
        acv, true);
    return acv;
}

Matriz* ComputePolychoricInfluence(const Matriz* alpha, const Matriz* beta, double rho, int* zeroCellsOut)
{
    const std::vector<double> a = CategoryBounds(alpha);
    const std::vector<double> b = CategoryBounds(beta);
    int zero = 0;
    const std::vector<double> delta = InfluenceTable(a, b, rho, &zero);
    if (zeroCellsOut) *zeroCellsOut = zero;
    return TableToMatrix(delta, static_cast<int>(a.size()) - 1, static_cast<int>(b.size()) - 1);
}

Matriz* ComputeRhoScoreTerms(const Matriz* alpha, const Matriz* beta, double rho)
{
    const CellModel c = BuildCellModel(CategoryBounds(alpha), CategoryBounds(beta), rho);
    std::vector<double> w(c.pi.size(), 0.0);
    if (c.information > 0.0)
        for (size_t k = 0; k < w.size(); ++k) w[k] = c.ratio[k] / c.information;
    return TableToMatrix(w, c.ka, c.kb);
}

Matriz* EstimateAcvPolychoric(const Matriz* data, const Matriz* R, const Matriz* thresholds, const Matriz* maxima,
                              const Matriz* minima, Matriz** pairIndexOut, int* zeroCellsOut)
{
    const int p = R->m_cols;
    const int n = data->m_rows;
    const int q = PairCount(p);
    const int k = thresholds->m_cols + 1;
    assert(data->m_cols == p && thresholds->m_rows == p && maxima->m_rows == p && minima->m_rows == p && n > 0);
    assert((*pairIndexOut)->m_rows == q && (*pairIndexOut)->m_cols == 2);
    FillCorrelationPairIndex(*pairIndexOut);

    double lowest = minima->m_elements[0][0];
    for (int v = 1; v < p; ++v) lowest = std::min(lowest, minima->m_elements[v][0]);
    const int shift = static_cast<int>(lowest);
    for (int v = 0; v < p; ++v)
        if (maxima->m_elements[v][0] - shift > k - 1) return nullptr;
    std::vector<int> codes(static_cast<size_t>(n) * p);
    for (int r = 0; r < n; ++r)
        for (int v = 0; v < p; ++v) {
            const double code = data->m_elements[r][v] - shift;
            if (!(code >= 0 && code <= k - 1) || code != std::floor(code)) return nullptr;
            codes[static_cast<size_t>(r) * p + v] = static_cast<int>(code);
        }

    Matriz* acv = Matriz::Filled(q, q, 0.0);
    std::vector<std::vector<double>> bounds(p);
    for (int v = 0; v < p; ++v)
        bounds[v] = CategoryBounds(std::vector<double>(thresholds->m_elements[v], thresholds->m_elements[v] + k - 1));
    // Each case's influence on every correlation, centred over the cases.
    std::vector<std::vector<double>> tables(q);
    std::vector<double> mean(q, 0.0);
    int zero = 0;
    for (int j = 1, e = 0; j < p; ++j)
        for (int i = 0; i < j; ++i, ++e) {
            tables[e] = InfluenceTable(bounds[i], bounds[j], R->m_elements[i][j], &zero);
            for (int r = 0; r < n; ++r) {
                const int* row = codes.data() + static_cast<size_t>(r) * p;
                mean[e] += tables[e][static_cast<size_t>(row[i]) * k + row[j]];
            }
            mean[e] /= n;
        }
    MeanCrossProducts(
        n, q,
        [&](int r, double* values) {
            const int* row = codes.data() + static_cast<size_t>(r) * p;
            for (int j = 1, e = 0; j < p; ++j)
                for (int i = 0; i < j; ++i, ++e)
                    values[e] = tables[e][static_cast<size_t>(row[i]) * k + row[j]] - mean[e];
        },
        acv, true);
    if (zeroCellsOut) *zeroCellsOut = zero;
    return acv;
}
