// Column statistics, dispersion matrices, partial and squared multiple
// correlations, reliabilities of a loading column, Mardia's multivariate
// normality test, frequency bins and small comparison routines.
//
// Means, variances, standard deviations, covariances and correlations divide
// by n. Skewness and kurtosis sum their central moments over n - 1 while the
// standard deviation in their denominators keeps the divisor n.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "matrix/distributions.h"
#include "matrix/matriz.h"

namespace {

// Mean of column j over the first n rows; an empty column has mean 0 (the
// rule of the column totals divided by n). The total / n is refined once by
// the mean of the residuals x - m, which removes its rounding error to first
// order and makes the mean of a constant column that constant exactly (its
// residuals are all one small multiple of an ulp, so every step is exact);
// centred constant columns are then exactly 0.
double ColumnMean(const Matriz* a, int j, int n)
{
    if (n <= 0) return 0.0;
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += a->m_elements[i][j];
    const double m = s / n;
    double residual = 0.0;
    for (int i = 0; i < n; ++i) residual += a->m_elements[i][j] - m;
    return m + residual / n;
}

// Variance (divisor n) of column j about its mean m, by the corrected two-pass
// formula: sum(d^2) - (sum d)^2 / n with d = x - m. The second term removes the
// rounding error of m to first order. Both passes work on the deviations, so
// there is no cancellation between sum(x^2)/n and mean^2, which for data far
// from 0 loses every digit and can turn negative; the clamp catches the last
// ulp. A constant column gives exactly 0, its mean being exact.
double ColumnVariance(const Matriz* a, int j, int n, double m)
{
    if (n <= 0) return 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = a->m_elements[i][j] - m;
        s1 += d;
        s2 += d * d;
    }
    return std::max(0.0, (s2 - s1 * s1 / n) / n);
}

// Sum over the column of (x - m)^k.
double CentralPowerSum(const Matriz* a, int j, double m, int k)
{
    double s = 0.0;
    for (int i = 0; i < a->m_rows; ++i) {
        const double d = a->m_elements[i][j] - m;
        s += std::pow(d, k);
    }
    return s;
}

// The square argument is a dispersion matrix, any other shape raw data whose
// correlation matrix is wanted.
const Matriz* DispersionOrCorrelation(const Matriz* a)
{
    return a->m_rows == a->m_cols ? a : a->CorrelationMatrix();
}

// Signs that reflect a loading column to the direction of its first item:
// item i >= 1 is reversed when its loading and the first one have opposite
// signs; a zero loading on either side reverses nothing.
std::vector<double> ReflectionSigns(const Matriz* loadings, int k)
{
    std::vector<double> s(k, 1.0);
    const double l0 = loadings->m_elements[0][0];
    for (int i = 1; i < k; ++i) {
        const double li = loadings->m_elements[i][0];
        if ((l0 > 0 && li < 0) || (l0 < 0 && li > 0)) s[i] = -1.0;
    }
    return s;
}

// The bins of the frequency table: k bins of width w, the first centred on lo.
struct Bins {
    int k = 0;
    double lo = 0.0;
    double w = 0.0;
};

// A number of bins beyond any response scale; the extremes of such data do
// not describe categories, and the table they ask for would not fit in memory.
constexpr double kMaxFrequencyBins = 1 << 20;

// lo and hi truncated toward zero give k = int(hi) - int(lo) + 1 bins of width
// (hi - lo) / (k - 1), so integer codes from lo to hi sit at the bin centres.
// When both extremes truncate to the same integer there is one bin, centred
// between them, holding every value. Data without finite extremes, or whose
// range asks for more than kMaxFrequencyBins bins, get no bins.
Bins FrequencyBins(const Matriz* a)
{
    Bins b;
    if (a->m_rows == 0 || a->m_cols == 0) return b;
    const double lo = a->Min();
    const double hi = a->Max();
    if (!std::isfinite(lo) || !std::isfinite(hi)) return b;
    const double span = std::trunc(hi) - std::trunc(lo);
    if (span + 1 > kMaxFrequencyBins) return b;
    b.k = static_cast<int>(span) + 1;
    if (b.k == 1) {
        b.lo = (lo + hi) / 2;
        b.w = std::max(hi - lo, 1.0);
    } else {
        b.lo = lo;
        b.w = (hi - lo) / span;
    }
    return b;
}

// The bin [lo - w/2 + j w, lo - w/2 + (j + 1) w) that holds x, located by
// division and then settled against the edges themselves so that a value on
// an edge falls in the bin above it. Values outside every bin go to the
// nearest end bin.
int BinOf(const Bins& b, double x)
{
    const double start = b.lo - b.w / 2;
    auto edge = [&](int j) { return start + j * b.w; };
    double guess = std::floor((x - start) / b.w);
    int j = static_cast<int>(std::clamp(guess, 0.0, static_cast<double>(b.k - 1)));
    while (j > 0 && x < edge(j)) --j;
    while (j < b.k - 1 && x >= edge(j + 1)) ++j;
    return j;
}

}  // namespace

Matriz* Matriz::ColumnMeans() const
{
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) r->m_elements[0][j] = ColumnMean(this, j, m_rows);
    return r;
}

Matriz* Matriz::ColumnVariances() const
{
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j)
        r->m_elements[0][j] = ColumnVariance(this, j, m_rows, ColumnMean(this, j, m_rows));
    return r;
}

Matriz* Matriz::ColumnStdDevs() const
{
    // The variance is never negative, so neither is a standard deviation a
    // NaN from rounding.
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j)
        r->m_elements[0][j] = std::sqrt(ColumnVariance(this, j, m_rows, ColumnMean(this, j, m_rows)));
    return r;
}

Matriz* Matriz::ColumnSkewness() const
{
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        const double m = ColumnMean(this, j, m_rows);
        const double sd = std::sqrt(ColumnVariance(this, j, m_rows, m));
        r->m_elements[0][j] = CentralPowerSum(this, j, m, 3) / (m_rows - 1) / (sd * sd * sd);
    }
    return r;
}

Matriz* Matriz::ColumnKurtosis() const
{
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        const double m = ColumnMean(this, j, m_rows);
        const double var = ColumnVariance(this, j, m_rows, m);
        r->m_elements[0][j] = CentralPowerSum(this, j, m, 4) / (m_rows - 1) / (var * var) - 3.0;
    }
    return r;
}

Matriz* Matriz::ColumnHarmonicMeans() const
{
    // Zero elements are left out of the sum of reciprocals but still count
    // among the n rows.
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        double s = 0.0;
        for (int i = 0; i < m_rows; ++i)
            if (m_elements[i][j] != 0.0) s += 1.0 / m_elements[i][j];
        r->m_elements[0][j] = m_rows / s;
    }
    return r;
}

Matriz* Matriz::ColumnHarmonicMeansAbove(double t) const
{
    // Over the elements above t; a zero among them (t < 0) counts in m but
    // adds nothing to the sum.
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        double s = 0.0;
        int count = 0;
        for (int i = 0; i < m_rows; ++i) {
            const double x = m_elements[i][j];
            if (!(x > t)) continue;
            ++count;
            if (x != 0.0) s += 1.0 / x;
        }
        r->m_elements[0][j] = count / s;
    }
    return r;
}

Matriz* Matriz::ColumnMedians() const
{
    // Element floor(n/2) of the sorted column: the upper middle value when n
    // is even. An empty column has median 0, as its mean.
    Matriz* r = Filled(1, m_cols, 0.0);
    if (m_rows == 0) return r;
    MatrixScope scope;
    const Matriz* sorted = SortColumns();
    for (int j = 0; j < m_cols; ++j) r->m_elements[0][j] = sorted->m_elements[m_rows / 2][j];
    return r;
}

Matriz* Matriz::ColumnModes() const
{
    // The first run of equal sorted values that is strictly longer than every
    // earlier run: the most frequent value, the smallest among ties. A single
    // row is its own mode; an empty column has mode 0, as its mean.
    Matriz* r = Filled(1, m_cols, 0.0);
    if (m_rows == 0) return r;
    MatrixScope scope;
    const Matriz* sorted = SortColumns();
    for (int j = 0; j < m_cols; ++j) {
        double best = sorted->m_elements[0][j];
        int bestCount = 0;
        int i = 0;
        while (i < m_rows) {
            const double v = sorted->m_elements[i][j];
            int count = 1;
            while (i + count < m_rows && sorted->m_elements[i + count][j] == v) ++count;
            if (count > bestCount) {
                best = v;
                bestCount = count;
            }
            i += count;
        }
        r->m_elements[0][j] = best;
    }
    return r;
}

Matriz* Matriz::Center() const
{
    Matriz* r = Filled(m_rows, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        const double m = ColumnMean(this, j, m_rows);
        for (int i = 0; i < m_rows; ++i) r->m_elements[i][j] = m_elements[i][j] - m;
    }
    return r;
}

Matriz* Matriz::Standardize() const
{
    // No guard: a constant column divides by a zero standard deviation.
    Matriz* r = Filled(m_rows, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        const double m = ColumnMean(this, j, m_rows);
        const double sd = std::sqrt(ColumnVariance(this, j, m_rows, m));
        for (int i = 0; i < m_rows; ++i) r->m_elements[i][j] = (m_elements[i][j] - m) / sd;
    }
    return r;
}

Matriz* Matriz::CorrelationMatrix() const
{
    // R = Z'Z / n. Its diagonal is sum(z^2)/n = 1 up to rounding; it is set to
    // exactly 1 for every column with a positive standard deviation, so that
    // later routines see a true correlation matrix. A constant column keeps
    // the not-a-number entries of its division by zero.
    Matriz* r = Filled(m_cols, m_cols, 0.0);
    MatrixScope scope;
    const Matriz* z = Standardize();
    z->Transpose()->MultiplyBy(z)->DivideScalar(m_rows)->CopyTo(&r);
    for (int j = 0; j < m_cols; ++j)
        if (std::isfinite(r->m_elements[j][j])) r->m_elements[j][j] = 1.0;
    return r;
}

Matriz* Matriz::CovarianceMatrix() const
{
    Matriz* r = Filled(m_cols, m_cols, 0.0);
    MatrixScope scope;
    const Matriz* xc = Center();
    xc->Transpose()->MultiplyBy(xc)->DivideScalar(m_rows)->CopyTo(&r);
    return r;
}

double Matriz::CovarianceWith(const Matriz* b) const
{
    if (m_cols < 1 || b->m_cols < 1 || b->m_rows < m_rows) MatrixShapeError("CovarianceWith", this, b);
    const int n = m_rows;
    if (n == 0) return 0.0;
    const double ma = ColumnMean(this, 0, n);
    const double mb = ColumnMean(b, 0, n);
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += (m_elements[i][0] - ma) * (b->m_elements[i][0] - mb);
    return s / n;
}

Matriz* Matriz::PartialCorrelations() const
{
    // The anti-image correlations -q_ij / sqrt(q_ii q_jj) of Q = R^-1, with a
    // unit diagonal. A pivot that the sweep zeroes leaves q_ii = 0 and makes
    // that variable's row and column not numbers.
    const int p = m_cols;
    Matriz* r = Filled(p, p, 0.0);
    MatrixScope scope;
    const Matriz* q = DispersionOrCorrelation(this)->SweepInverse();
    std::vector<double> d(p);
    for (int i = 0; i < p; ++i) d[i] = 1.0 / std::sqrt(q->m_elements[i][i]);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            const double v = -q->m_elements[i][j] * d[i] * d[j];
            r->m_elements[i][j] = i == j ? -v : v;
        }
    return r;
}

Matriz* Matriz::SquaredMultipleCorrelations() const
{
    // 1 - 1 / q_ii; a zeroed pivot gives minus infinity.
    const int p = m_cols;
    Matriz* r = Filled(p, 1, 0.0);
    MatrixScope scope;
    const Matriz* q = DispersionOrCorrelation(this)->SweepInverse();
    for (int i = 0; i < p; ++i) r->m_elements[i][0] = 1.0 - 1.0 / q->m_elements[i][i];
    return r;
}

double Matriz::StandardizedAlpha(const Matriz* loadings) const
{
    // alpha = k rbar / (1 + (k - 1) rbar), rbar the mean inter-item
    // correlation after the items are reflected to the direction of the first.
    const int k = m_cols;
    if (k < 1 || loadings->m_rows < k || loadings->m_cols < 1) MatrixShapeError("StandardizedAlpha", this, loadings);
    MatrixScope scope;
    const Matriz* r = m_rows == m_cols ? this : CorrelationMatrix();
    const std::vector<double> s = ReflectionSigns(loadings, k);
    double sum = 0.0;
    for (int i = 1; i < k; ++i)
        for (int j = 0; j < i; ++j) {
            double rij = r->m_elements[i][j];
            // A covariance matrix is rescaled to correlations; a correlation
            // matrix passes unchanged.
            if (r == this) rij /= std::sqrt(m_elements[i][i] * m_elements[j][j]);
            sum += s[i] * s[j] * rij;
        }
    const double rbar = sum / (k * (k - 1) / 2.0);
    return k * rbar / (1.0 + (k - 1) * rbar);
}

double Matriz::Omega() const
{
    // omega = a^2 / (a^2 + u): a the sum of the reflected loadings, u the sum
    // of the uniquenesses 1 - l^2.
    const int k = m_rows;
    if (k < 1 || m_cols < 1) MatrixShapeError("Omega", this, nullptr);
    const std::vector<double> s = ReflectionSigns(this, k);
    double a = 0.0;
    double u = 0.0;
    for (int i = 0; i < k; ++i) {
        const double l = m_elements[i][0];
        a += s[i] * l;
        u += 1.0 - l * l;
    }
    return a * a / (a * a + u);
}

Matriz* Matriz::MardiaTest() const
{
    // With Xc the centred data and S the covariance matrix with divisor
    // n - 1, G = Xc S^-1 Xc' holds the Mahalanobis inner products of the
    // cases; b1p = sum_ij G_ij^3 / n^2 and b2p = sum_i G_ii^2 / n.
    //
    // G is n x n (3.2 GB at n = 20,000), so it is never stored: with
    // Y = Xc S^-1 (n x p), G_ij = y_i . xc_j is formed one entry at a time and
    // only the two sums are kept; memory stays O(n p). S^-1 is symmetrised
    // so that G is symmetric and each pair i < j is visited once.
    const int n = m_rows;
    const int p = m_cols;
    Matriz* r = Filled(9, 1, 0.0);
    MatrixScope scope;
    const Matriz* xc = Center();
    const Matriz* sInv = CovarianceMatrix()->MultiplyScalar(n / (n - 1.0))->Inverse();
    const Matriz* sym = sInv->Add(sInv->Transpose())->MultiplyScalar(0.5);
    const Matriz* y = xc->MultiplyBy(sym);

    double sumCubes = 0.0;
    double sumDiagonalSquares = 0.0;
    uint64_t pendingOperations = 0;
    for (int i = 0; i < n; ++i) {
        const double* yi = y->m_elements[i];
        double rowCubes = 0.0;
        for (int j = 0; j < i; ++j) {
            const double* xj = xc->m_elements[j];
            double g = 0.0;
            for (int a = 0; a < p; ++a) g += yi[a] * xj[a];
            rowCubes += g * g * g;
        }
        double gii = 0.0;
        for (int a = 0; a < p; ++a) gii += yi[a] * xc->m_elements[i][a];
        sumCubes += 2.0 * rowCubes + gii * gii * gii;
        sumDiagonalSquares += gii * gii;
        // One progress step per 1002 multiply-adds, as the product would take.
        pendingOperations += static_cast<uint64_t>(i + 1) * p;
        TakeMatrixProgressStep(pendingOperations / 1002);
        pendingOperations %= 1002;
    }

    const double nn = n;
    const double b1p = sumCubes / (nn * nn);
    const double b2p = sumDiagonalSquares / nn;
    const int df = static_cast<int>(p * (p + 1.0) * (p + 2.0) / 6.0);
    const double skewStatistic = nn * b1p / 6.0;
    const double l = (nn + 1.0) * (p + 1.0);
    const double smallSample = (nn + 3.0) * l / ((l - 6.0) * nn) * skewStatistic;
    const double z = (b2p - p * (p + 2.0)) / std::sqrt(8.0 * p * (p + 2.0) / nn);

    double* out = &r->m_elements[0][0];
    out[0] = b1p;
    out[1] = skewStatistic;
    out[2] = df;
    out[3] = ChiSquareUpperTail(skewStatistic, df);
    out[4] = smallSample;
    out[5] = ChiSquareUpperTail(smallSample, df);
    out[6] = b2p;
    out[7] = z;
    out[8] = 1.0 - NormalCdf(std::fabs(z));
    return r;
}

Matriz* Matriz::FrequencyCounts() const
{
    const Bins b = FrequencyBins(this);
    Matriz* r = Filled(b.k, 1, 0.0);
    if (b.k == 0) return r;
    for (int i = 0; i < m_rows; ++i) r->m_elements[BinOf(b, m_elements[i][0])][0] += 1.0;
    return r;
}

Matriz* Matriz::CategoryValues() const
{
    const Bins b = FrequencyBins(this);
    Matriz* r = Filled(b.k, 1, 0.0);
    for (int j = 0; j < b.k; ++j) r->m_elements[j][0] = b.lo + j * b.w;
    return r;
}

double Matriz::PercentileRank(double x) const
{
    if (m_rows == 0 || m_cols == 0) return PercentileRankOf(nullptr, 0, x);
    std::vector<double> v(m_rows);
    for (int i = 0; i < m_rows; ++i) v[i] = m_elements[i][0];
    return PercentileRankOf(v.data(), m_rows, x);
}

double PercentileRankOf(const double* values, int n, double x)
{
    // 100 i / n with i the first sorted position holding a value >= x, that
    // is the number of values below x; 99.995 when x exceeds every value.
    // Counted without sorting: the simulated distributions it ranks in hold
    // hundreds of thousands of values.
    int below = 0;
    for (int i = 0; i < n; ++i) below += values[i] < x ? 1 : 0;
    return below < n ? 100.0 * below / n : 99.995;
}

double Matriz::RootMeanSquareOffDiagonal(const Matriz* b) const
{
    // Over the pairs i < j of the object's rows; both matrices must hold them.
    const int n = m_rows;
    if (m_cols < n || b->m_rows < n || b->m_cols < n) MatrixShapeError("RootMeanSquareOffDiagonal", this, b);
    if (n < 2) return 0.0;
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double d = m_elements[i][j] - b->m_elements[i][j];
            s += d * d;
        }
    return std::sqrt(s / (n * (n - 1) / 2.0));
}
