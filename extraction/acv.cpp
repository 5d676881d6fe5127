/*
 * Estimates the asymptotic covariance matrix of the correlations of p variables, one entry per
 * pair in the order (0,1), (0,2), (1,2), (0,3), and so on. Each subclass of AcvEstimate supplies,
 * through Fill(r, first, last, out), one row of centred values per case or bootstrap sample:
 * differences between bootstrap matrices, Pearson influence values psi, or polychoric influence
 * values looked up in per-pair tables. The base class then averages products over those rows,
 * either the diagonal only (Variances) or the whole symmetric q x q matrix built in parallel bands
 * (Whole). The Prepare functions build an estimate. The Estimate functions also fill a caller-made
 * q x 2 pair index and return Whole.
 */
#include "extraction/acv.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "matrix/cross_products.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "platform/progress.h"

namespace {

// Number of pairs among p variables: p = 4 gives 6.
int PairsOf(int p) { return p * (p - 1) / 2; }

// The vector (i, j) of every pair in pair order.
void PairVariables(int p, std::vector<int>* first, std::vector<int>* second)
{
    for (int j = 1; j < p; ++j)
        for (int i = 0; i < j; ++i) {
            first->push_back(i);
            second->push_back(j);
        }
}

// Bands of rows of the upper triangle of a q x q matrix with about the same
// number of elements each: the units of work of the whole build. Their
// number does not depend on the threads (nor does any sum).
std::vector<int> TriangleBands(int q)
{
    constexpr int kBands = 96;
    const double total = 0.5 * static_cast<double>(q) * (q + 1);
    std::vector<int> starts = {0};
    double area = 0.0;
    // A band starts at the next row once the running area passes the next 1/96 of the total. For q
    // = 4 (total 10) every row passes, giving starts {0, 1, 2, 3, 4}. The i + 1 < q test keeps the
    // last band from being empty.
    for (int i = 0; i < q; ++i) {
        area += q - i;
        if (area >= total * static_cast<double>(starts.size()) / kBands && i + 1 < q) starts.push_back(i + 1);
    }
    starts.push_back(q);
    return starts;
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
    // K - 1 inner thresholds give K + 1 bounds, so K categories.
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
    // By the symmetry of the bivariate normal, P(X <= x, Y <= y) = P(X >= -x, Y >= -y). The lower
    // bound is special-cased so the first row and column of the grid are exactly zero; the upper
    // bound is not.
    if (x <= kLowerBound || y <= kLowerBound) return 0.0;
    return BivariateNormalUpperOrthant(-x, -y, rho);
}

double BivariateDensity(double x, double y, double rho)
{
    if (x <= kLowerBound || y <= kLowerBound) return 0.0;
    // |rho| must stay below 1, since s2 is a divisor and sits under a square root.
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

// Evaluates the CDF and the density on the full grid of bounds, then forms each cell by
// inclusion-exclusion of its four corners. Because d/drho of the bivariate normal CDF is its
// density, the same rectangle applied to the density grid gives pi'. For example, a with 4 bounds
// and b with 3 bounds give a 3 x 2 table.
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
        // Cell (i, j) lies between bounds i and i + 1 of a and bounds j and j + 1 of b; w is the
        // grid's row width.
        return g[(i + 1) * w + j + 1] - g[(i + 1) * w + j] - g[i * w + j + 1] + g[i * w + j];
    };
    for (int i = 0; i < c.ka; ++i)
        for (int j = 0; j < c.kb; ++j) {
            const size_t k = static_cast<size_t>(i) * c.kb + j;
            c.pi[k] = rectangle(f, i, j);
            c.dpi[k] = rectangle(d, i, j);
            // A cell whose pi is not positive (zero, negative or not a number) keeps ratio 0, adds
            // nothing to the information and is counted instead.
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
    // Builds Q, k x (k - 1): threshold t raises category t by phi(theta_t) and lowers category t +
    // 1 by the same amount. The ends of cumulative are set to exactly 0 and 1 rather than taken
    // from the bounds. For example, two categories split at 0 give Q = [0.3989; -0.3989] and
    // proportions 0.5 each. Q'P^-1Q is then 0.6366, so Lambda = [1.2533, -1.2533].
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
        // The column of a zero (or not-a-number) proportion stays zero, so that category has no
        // weight.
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
    // Returns zeros when the information is not positive, so no division by zero follows.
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
            // The derivative g belongs to the cell below theta_t; the cell above has derivative
            // -g. That is why one g multiplies the difference of the two ratios.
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
    // Each cell's delta is the rho score ratio/I, corrected for both sets of thresholds being
    // estimated. The correction for a category is the Lambda-weighted sum of the cross terms.
    // zeroCells collects the zero cells and the zero categories of both variables.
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

// values must hold rows * cols entries, row-major.
Matriz* TableToMatrix(const std::vector<double>& values, int rows, int cols)
{
    Matriz* m = Matriz::Filled(rows, cols, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) m->m_elements[i][j] = values[static_cast<size_t>(i) * cols + j];
    return m;
}

// Bootstrap: the lower triangles of the samples' matrices relative to the
// first sample (the covariance does not change, and identical samples give
// exactly zero), centred over the samples.
class BootstrapAcv : public AcvEstimate {
public:
    // The base gets B rows and n as its scale. It is not analytic, so the per-row progress in
    // Variances and Whole stays off.
    BootstrapAcv(const Matriz* const* dispersions, int B, int n, int p)
        : AcvEstimate(B, PairsOf(p), n, false), m_q(PairsOf(p)), m_values(static_cast<size_t>(B) * m_q),
          m_mean(m_q, 0.0)
    {
        const Matriz* first = dispersions[0];
        for (int b = 0; b < B; ++b) {
            const Matriz* r = dispersions[b];
            assert(r->m_rows == p && r->m_cols == p);
            double* row = m_values.data() + static_cast<size_t>(b) * m_q;
            for (int j = 1, k = 0; j < p; ++j)
                for (int i = 0; i < j; ++i, ++k) {
                    // The first sample's own row is all zeros. Subtracting a fixed matrix leaves
                    // the covariance over samples unchanged and keeps the differences small.
                    row[k] = r->m_elements[j][i] - first->m_elements[j][i];
                    m_mean[k] += row[k];
                }
            ProgressPercent(ProgressStage::BootstrapAcv, static_cast<int>(100.0 * (b + 1) / B));
        }
        // The per-pair mean over the B samples; Fill subtracts it so the rows are centred.
        for (double& v : m_mean) v /= B;
    }

protected:
    void Fill(int b, int first, int last, double* out) const override
    {
        const double* row = m_values.data() + static_cast<size_t>(b) * m_q;
        for (int k = first; k < last; ++k) out[k - first] = row[k] - m_mean[k];
    }

private:
    int m_q;
    std::vector<double> m_values;
    std::vector<double> m_mean;
};

// Pearson: psi_ij = z_i z_j - r_ij (z_i^2 + z_j^2) / 2 from the z scores
// (divisor-n standard deviations, held column by column).
class PearsonAcv : public AcvEstimate {
public:
    // One row per case, with no scale and with analytic progress on.
    PearsonAcv(const Matriz* data, const Matriz* R)
        : AcvEstimate(data->m_rows, PairsOf(R->m_cols), 0, true), m_n(data->m_rows)
    {
        const int p = R->m_cols;
        const int n = m_n;
        m_z.resize(static_cast<size_t>(n) * p);
        for (int v = 0; v < p; ++v) {
            // The z scores of the column scaled by a power of two, which are
            // its own, and whose squares do not underflow in tiny units.
            double largest = 0.0;
            for (int r = 0; r < n; ++r) largest = std::max(largest, std::fabs(data->m_elements[r][v]));
            const PowerOfTwoScale scale = PowerOfTwoScale::ForProducts(largest);
            const auto x = [&](int r) { return scale(data->m_elements[r][v]); };
            double mean = 0.0;
            for (int r = 0; r < n; ++r) mean += x(r);
            // Mean and standard deviation use divisor n. A constant column (sd 0) gets z = 0, so
            // its pairs have zero influence.
            mean /= n;
            double ss = 0.0;
            for (int r = 0; r < n; ++r) {
                const double d = x(r) - mean;
                ss += d * d;
            }
            const double sd = std::sqrt(ss / n);
            double* col = m_z.data() + static_cast<size_t>(v) * n;
            for (int r = 0; r < n; ++r) col[r] = sd > 0.0 ? (x(r) - mean) / sd : 0.0;
        }
        PairVariables(p, &m_i, &m_j);
        m_rho.resize(m_i.size());
        for (size_t k = 0; k < m_rho.size(); ++k) {
            const int i = m_i[k];
            const int j = m_j[k];
            // Dividing by the diagonal turns a covariance entry into a correlation, so R may hold
            // either.
            const double scale = std::sqrt(R->m_elements[i][i] * R->m_elements[j][j]);
            m_rho[k] = R->m_elements[j][i] / scale;
        }
    }

protected:
    void Fill(int r, int first, int last, double* out) const override
    {
        for (int k = first; k < last; ++k) {
            const double zi = m_z[static_cast<size_t>(m_i[k]) * m_n + r];
            const double zj = m_z[static_cast<size_t>(m_j[k]) * m_n + r];
            // For example, zi = zj = 1 and rho = 0.5 give 1 - 0.25 * 2 = 0.5.
            out[k - first] = zi * zj - 0.5 * m_rho[k] * (zi * zi + zj * zj);
        }
    }

private:
    int m_n;
    std::vector<double> m_z;
    std::vector<int> m_i;
    std::vector<int> m_j;
    std::vector<double> m_rho;
};

// Polychoric: each case's influence on every correlation, delta_e at the
// case's two codes, centred over the cases.
class PolychoricAcv : public AcvEstimate {
public:
    // codes is n x p row-major. Every table is k x k row-major, because all variables share k - 1
    // thresholds. mean is each pair's delta averaged over the cases.
    PolychoricAcv(int n, int p, int k, std::vector<int> codes, std::vector<std::vector<double>> tables,
                  std::vector<double> mean)
        : AcvEstimate(n, PairsOf(p), 0, true), m_p(p), m_k(k), m_codes(std::move(codes)),
          m_tables(std::move(tables)), m_mean(std::move(mean))
    {
        PairVariables(p, &m_i, &m_j);
    }

protected:
    void Fill(int r, int first, int last, double* out) const override
    {
        const int* row = m_codes.data() + static_cast<size_t>(r) * m_p;
        for (int e = first; e < last; ++e)
            out[e - first] = m_tables[e][static_cast<size_t>(row[m_i[e]]) * m_k + row[m_j[e]]] - m_mean[e];
    }

private:
    int m_p;
    int m_k;
    std::vector<int> m_codes;
    std::vector<std::vector<double>> m_tables;
    std::vector<double> m_mean;
    std::vector<int> m_i;
    std::vector<int> m_j;
};

}  // namespace

// Each element: the sum over the rows, in order, of its products, divided
// by the number of rows, then times the factor; the whole build and the
// diagonal agree to the last bit (a product that is zero adds nothing to a
// finite sum, so skipping none changes no bit).
Matriz* AcvEstimate::Variances() const
{
    // Only the diagonal is built: one reused row of q values is squared and summed per row. For
    // analytic estimates the remaining time is re-estimated every 11th row.
    const int q = m_pairs;
    const int n = m_rows;
    Matriz* out = Matriz::Filled(q, 1, 0.0);
    std::vector<double> sums(q, 0.0);
    std::vector<double> row(q);
    const std::time_t start = std::time(nullptr);
    int sinceEstimate = 0;
    for (int r = 0; r < n; ++r) {
        Fill(r, 0, q, row.data());
        for (int k = 0; k < q; ++k) sums[k] += row[k] * row[k];
        if (!m_analytic) continue;
        ProgressPercent(ProgressStage::AnalyticAcv, static_cast<int>(100.0 * (r + 1) / n));
        if (++sinceEstimate > 10) {
            sinceEstimate = 0;
            const double elapsed = std::difftime(std::time(nullptr), start);
            ProgressDetail(RemainingTimeText((n - r - 1) * elapsed / (r + 1)));
        }
    }
    TakeMatrixProgressStep(static_cast<uint64_t>(n) * q / 1002);
    if (m_analytic) ProgressDetail(" ");
    for (int k = 0; k < q; ++k) {
        out->m_elements[k][0] = sums[k] / n;
        // A zero factor means no scaling.
        if (m_factor != 0) out->m_elements[k][0] *= m_factor;
    }
    return out;
}

Matriz* AcvEstimate::Whole() const
{
    const int q = m_pairs;
    const int n = m_rows;
    Matriz* acv = Matriz::Zeros(q, q);
    // No pairs: an empty matrix, and no bands are run.
    if (q == 0) return acv;
    double** e = acv->m_elements;
    const std::vector<int> bands = TriangleBands(q);
    const int count = static_cast<int>(bands.size()) - 1;
    // Element count of rows i0 .. i1 - 1 of the upper triangle with its diagonal. For q = 4,
    // area(0, 4) = 4 * 9 / 2 = 10.
    auto area = [q](int i0, int i1) {
        return (static_cast<double>(i1) - i0) * (2.0 * q - i0 - i1 + 1) / 2.0;
    };
    const double total = area(0, q);
    // Band b: rows i0 .. i1 - 1, columns i0 .. q - 1, from chunks of rows of
    // influence values (about 8 MB at a time and thread).
    RunReplicates(
        "ACV bands", count,
        [&](int b) {
            const int i0 = bands[b];
            const int i1 = bands[b + 1];
            const int width = q - i0;
            // The width is rounded up to a multiple of the column block. The padding entries are
            // zeroed once and never written by Fill, so they add nothing.
            const int stride =
                (width + kCrossProductColumnBlock - 1) / kCrossProductColumnBlock * kCrossProductColumnBlock;
            // 2^20 doubles per chunk, kept between 8 and 256 rows. A stride of 8192 gives 128
            // rows, and a very wide stride still takes 8.
            const int chunk = std::clamp(static_cast<int>((size_t{1} << 20) / static_cast<size_t>(stride)), 8, 256);
            std::vector<double> rows(static_cast<size_t>(chunk) * stride, 0.0);
            for (int r0 = 0; r0 < n; r0 += chunk) {
                const int r1 = std::min(n, r0 + chunk);
                for (int r = r0; r < r1; ++r) Fill(r, i0, q, rows.data() + static_cast<size_t>(r - r0) * stride);
                // Adds this chunk's cross products into the band's block, which starts at its
                // diagonal element. The row stride is q.
                AccumulateCrossProductBand(rows.data(), r1 - r0, stride, width, i1 - i0, &e[i0][i0],
                                           static_cast<size_t>(q));
            }
            // Each band scales only its own rows, which no other band writes.
            for (int k = i0; k < i1; ++k)
                for (int l = k; l < q; ++l) {
                    e[k][l] /= n;
                    if (m_factor != 0) e[k][l] *= m_factor;
                }
            TakeMatrixProgressStep(static_cast<uint64_t>(n * area(i0, i1) / 1002));
        },
        [&, start = std::time(nullptr)](int b) {
            if (!m_analytic) return;
            // The finished fraction is measured as triangle area up to the end of band b.
            const double done = area(0, bands[b + 1]);
            ProgressPercent(ProgressStage::AnalyticAcv, static_cast<int>(100.0 * done / total));
            const double elapsed = std::difftime(std::time(nullptr), start);
            ProgressDetail(RemainingTimeText((total - done) * elapsed / done));
        });
    if (m_analytic) ProgressDetail(" ");
    // The lower triangle is copied from the upper only after every band has finished.
    for (int k = 0; k < q; ++k)
        for (int l = 0; l < k; ++l) e[k][l] = e[l][k];
    return acv;
}

std::unique_ptr<AcvEstimate> PrepareAcvBootstrap(const Matriz* const* dispersions, int B, int n)
{
    assert(B > 0 && dispersions[0] != nullptr);
    // p comes from the first sample; the constructor asserts that every sample is p x p.
    return std::make_unique<BootstrapAcv>(dispersions, B, n, dispersions[0]->m_cols);
}

std::unique_ptr<AcvEstimate> PrepareAcvPearson(const Matriz* data, const Matriz* R)
{
    assert(data->m_cols == R->m_cols && R->m_rows == R->m_cols && data->m_rows > 0);
    return std::make_unique<PearsonAcv>(data, R);
}

void FillCorrelationPairIndex(Matriz* pairIndex)
{
    int k = 0;
    // Writes only as many pairs as pairIndex has rows. The entries are variable positions stored
    // as doubles.
    for (int j = 1; k < pairIndex->m_rows; ++j)
        for (int i = 0; i < j && k < pairIndex->m_rows; ++i, ++k) {
            pairIndex->m_elements[k][0] = i;
            pairIndex->m_elements[k][1] = j;
        }
}

int FindCorrelationPair(const Matriz* pairIndex, int a, int b)
{
    // Order-insensitive: (2, 0) looks up (0, 2), which is row 1. All rows are scanned, the last
    // match wins, and -1 means no match.
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    int found = -1;
    for (int k = 0; k < pairIndex->m_rows; ++k)
        if (pairIndex->m_elements[k][0] == lo && pairIndex->m_elements[k][1] == hi) found = k;
    return found;
}

Matriz* EstimateAcvBootstrap(const Matriz* const* dispersions, int B, int n, Matriz** pairIndexOut)
{
    const std::unique_ptr<AcvEstimate> estimate = PrepareAcvBootstrap(dispersions, B, n);
    // pairIndexOut must already be a q x 2 matrix.
    assert((*pairIndexOut)->m_rows == estimate->PairCount() && (*pairIndexOut)->m_cols == 2);
    FillCorrelationPairIndex(*pairIndexOut);
    return estimate->Whole();
}

Matriz* EstimateAcvPearson(const Matriz* data, const Matriz* R, Matriz** pairIndexOut)
{
    const std::unique_ptr<AcvEstimate> estimate = PrepareAcvPearson(data, R);
    assert((*pairIndexOut)->m_rows == estimate->PairCount() && (*pairIndexOut)->m_cols == 2);
    FillCorrelationPairIndex(*pairIndexOut);
    return estimate->Whole();
}

Matriz* ComputePolychoricInfluence(const Matriz* alpha, const Matriz* beta, double rho, int* zeroCellsOut)
{
    // The entries of alpha and beta are read row by row as inner thresholds, so a row or a column
    // works.
    const std::vector<double> a = CategoryBounds(alpha);
    const std::vector<double> b = CategoryBounds(beta);
    int zero = 0;
    const std::vector<double> delta = InfluenceTable(a, b, rho, &zero);
    if (zeroCellsOut) *zeroCellsOut = zero;
    return TableToMatrix(delta, static_cast<int>(a.size()) - 1, static_cast<int>(b.size()) - 1);
}

Matriz* ComputeRhoScoreTerms(const Matriz* alpha, const Matriz* beta, double rho)
{
    // The plain rho score ratio/I, with no threshold correction. All zeros when the information is
    // not positive.
    const CellModel c = BuildCellModel(CategoryBounds(alpha), CategoryBounds(beta), rho);
    std::vector<double> w(c.pi.size(), 0.0);
    if (c.information > 0.0)
        for (size_t k = 0; k < w.size(); ++k) w[k] = c.ratio[k] / c.information;
    return TableToMatrix(w, c.ka, c.kb);
}

std::unique_ptr<AcvEstimate> PrepareAcvPolychoric(const Matriz* data, const Matriz* R, const Matriz* thresholds,
                                                  const Matriz* maxima, const Matriz* minima, int* zeroCellsOut)
{
    const int p = R->m_cols;
    const int n = data->m_rows;
    const int k = thresholds->m_cols + 1;
    assert(data->m_cols == p && thresholds->m_rows == p && maxima->m_rows == p && minima->m_rows == p && n > 0);

    // The truncated lowest minimum over all variables is subtracted from every value. For example,
    // minima 1 and 2 with k = 5 give shift 1, so values may run from 1 to 5.
    double lowest = minima->m_elements[0][0];
    for (int v = 1; v < p; ++v) lowest = std::min(lowest, minima->m_elements[v][0]);
    const int shift = static_cast<int>(lowest);
    for (int v = 0; v < p; ++v)
        if (maxima->m_elements[v][0] - shift > k - 1) return nullptr;
    std::vector<int> codes(static_cast<size_t>(n) * p);
    for (int r = 0; r < n; ++r)
        for (int v = 0; v < p; ++v) {
            const double code = data->m_elements[r][v] - shift;
            // A value below the shift, above k - 1 after shifting, fractional or not a number
            // makes the whole estimate null.
            if (!(code >= 0 && code <= k - 1) || code != std::floor(code)) return nullptr;
            codes[static_cast<size_t>(r) * p + v] = static_cast<int>(code);
        }

    std::vector<std::vector<double>> bounds(p);
    for (int v = 0; v < p; ++v)
        bounds[v] = CategoryBounds(std::vector<double>(thresholds->m_elements[v], thresholds->m_elements[v] + k - 1));
    const int q = PairsOf(p);
    std::vector<std::vector<double>> tables(q);
    std::vector<double> mean(q, 0.0);
    int zero = 0;
    for (int j = 1, e = 0; j < p; ++j)
        for (int i = 0; i < j; ++i, ++e) {
            // rho is taken from the upper triangle of R.
            tables[e] = InfluenceTable(bounds[i], bounds[j], R->m_elements[i][j], &zero);
            for (int r = 0; r < n; ++r) {
                const int* row = codes.data() + static_cast<size_t>(r) * p;
                // The case average of each pair's delta, subtracted in Fill so the rows are
                // centred.
                mean[e] += tables[e][static_cast<size_t>(row[i]) * k + row[j]];
            }
            mean[e] /= n;
        }
    if (zeroCellsOut) *zeroCellsOut = zero;
    return std::make_unique<PolychoricAcv>(n, p, k, std::move(codes), std::move(tables), std::move(mean));
}

Matriz* EstimateAcvPolychoric(const Matriz* data, const Matriz* R, const Matriz* thresholds, const Matriz* maxima,
                              const Matriz* minima, Matriz** pairIndexOut, int* zeroCellsOut)
{
    assert((*pairIndexOut)->m_rows == PairsOf(R->m_cols) && (*pairIndexOut)->m_cols == 2);
    // The pair index is filled even when the estimate then fails.
    FillCorrelationPairIndex(*pairIndexOut);
    int zero = 0;
    const std::unique_ptr<AcvEstimate> estimate =
        PrepareAcvPolychoric(data, R, thresholds, maxima, minima, &zero);
    // On failure zeroCellsOut is left untouched and null is returned.
    if (!estimate) return nullptr;
    if (zeroCellsOut) *zeroCellsOut = zero;
    return estimate->Whole();
}
