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
#include <cstring>
#include <limits>
#include <vector>

#include "matrix/cross_products.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/wide_vectors.h"


namespace {

// The means, and with `variances` the variances (divisor n), of the p
// columns of n rows, row(i) giving row i's p values; an empty column has
// mean 0 and variance 0 (the rule of the column totals divided by n).
//
// Each mean is the total / n refined once by the mean of the residuals
// x - m, which removes its rounding error to first order and makes the mean
// of a constant column that constant exactly (its residuals are all one
// small multiple of an ulp, so every step is exact); centred constant
// columns are then exactly 0. Each variance is the corrected two-pass
// formula sum(d^2) - (sum d)^2 / n with d = x - m: the second term removes
// the rounding error of m to first order, and both passes work on the
// deviations, so there is no cancellation between sum(x^2)/n and mean^2,
// which for data far from 0 loses every digit and can turn negative; the
// clamp catches the last ulp. A constant column gives exactly 0.
//
// Every column's sums run over the rows in order, the rows being streamed
// once a pass, so wide data are not read down each column.
template <typename Row>
void ColumnMoments(Row row, int n, int p, double* means, double* variances)
{
    std::fill(means, means + p, 0.0);
    if (variances) std::fill(variances, variances + p, 0.0);
    if (n <= 0) return;
    std::vector<double> sums(p, 0.0);
    for (int i = 0; i < n; ++i) {
        const double* x = row(i);
        for (int j = 0; j < p; ++j) sums[j] += x[j];
    }
    for (int j = 0; j < p; ++j) means[j] = sums[j] / n;
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int i = 0; i < n; ++i) {
        const double* x = row(i);
        for (int j = 0; j < p; ++j) sums[j] += x[j] - means[j];
    }
    for (int j = 0; j < p; ++j) means[j] += sums[j] / n;
    if (!variances) return;
    std::fill(sums.begin(), sums.end(), 0.0);
    std::vector<double> squares(p, 0.0);
    for (int i = 0; i < n; ++i) {
        const double* x = row(i);
        for (int j = 0; j < p; ++j) {
            const double d = x[j] - means[j];
            sums[j] += d;
            squares[j] += d * d;
        }
    }
    for (int j = 0; j < p; ++j) variances[j] = std::max(0.0, (squares[j] - sums[j] * sums[j] / n) / n);
}

// The mean of column j over the first n rows.
double ColumnMean(const Matriz* a, int j, int n)
{
    double m = 0.0;
    ColumnMoments([a, j](int i) { return &a->m_elements[i][j]; }, n, 1, &m, nullptr);
    return m;
}

// The column means of a whole matrix.
void MatrixColumnMeans(const Matriz* a, std::vector<double>& means)
{
    means.resize(a->m_cols);
    ColumnMoments([a](int i) { return a->m_elements[i]; }, a->m_rows, a->m_cols, means.data(), nullptr);
}

// Into scales[0 .. p-1], each column's PowerOfTwoScale::ForProducts of its
// largest magnitude over the n rows that row(i) gives; true when some
// column has a scale other than 1.
template <typename Row>
bool ProductScales(Row row, int n, int p, PowerOfTwoScale* scales)
{
    std::vector<double> largest(p, 0.0);
    for (int i = 0; i < n; ++i) {
        const double* x = row(i);
        for (int j = 0; j < p; ++j) largest[j] = std::max(largest[j], std::fabs(x[j]));
    }
    bool any = false;
    for (int j = 0; j < p; ++j) {
        scales[j] = PowerOfTwoScale::ForProducts(largest[j]);
        any = any || !scales[j].IsOne();
    }
    return any;
}

// The means and variances of the columns of a whole matrix, each column
// scaled by its ForProducts scale first (the moments of the scaled columns).
void ScaledColumnMoments(const Matriz* a, std::vector<double>& means, std::vector<double>& variances,
                         std::vector<PowerOfTwoScale>& scales)
{
    const int p = a->m_cols;
    means.resize(p);
    variances.resize(p);
    scales.resize(p);
    const auto row = [a](int i) { return a->m_elements[i]; };
    if (!ProductScales(row, a->m_rows, p, scales.data())) {
        ColumnMoments(row, a->m_rows, p, means.data(), variances.data());
        return;
    }
    std::vector<double> scaled(p);
    ColumnMoments(
        [&](int i) {
            for (int j = 0; j < p; ++j) scaled[j] = scales[j](a->m_elements[i][j]);
            return scaled.data();
        },
        a->m_rows, p, means.data(), variances.data());
}

using Lanes = double __attribute__((vector_size(kCrossProductColumnBlock * sizeof(double))));
constexpr int kLanes = kCrossProductColumnBlock;
// Column blocks summed side by side in one pass over the rows: each
// column's sum is a chain of additions in row order, and four independent
// chains hide each other's latency.
constexpr int kBlocksAtOnce = 4;

// For rows of `stride` values (a multiple of kLanes), n of them side by
// side: sums[j] += x[j] - centre[j] (x[j] itself without a centre) and,
// with squares, squares[j] += that difference squared, over the rows in
// order: each column's sums are those of the plain loop to the last bit.
template <bool kCentred, bool kSquares>
KALDER_WIDE_VECTORS void PaddedColumnSums(const double* x, int n, int stride, const double* centre, double* sums,
                                          double* squares)
{
    for (int j0 = 0; j0 < stride; j0 += kBlocksAtOnce * kLanes) {
        const int blocks = std::min(kBlocksAtOnce, (stride - j0) / kLanes);
        Lanes s[kBlocksAtOnce] = {}, q[kBlocksAtOnce] = {}, c[kBlocksAtOnce] = {};
        for (int b = 0; b < blocks; ++b) {
            if (kCentred) std::memcpy(&c[b], centre + j0 + b * kLanes, sizeof c[b]);
            std::memcpy(&s[b], sums + j0 + b * kLanes, sizeof s[b]);
            if (kSquares) std::memcpy(&q[b], squares + j0 + b * kLanes, sizeof q[b]);
        }
        for (int i = 0; i < n; ++i) {
            const double* row = x + static_cast<size_t>(i) * stride + j0;
            for (int b = 0; b < kBlocksAtOnce; ++b) {
                if (b >= blocks) break;
                Lanes v;
                std::memcpy(&v, row + b * kLanes, sizeof v);
                if (kCentred) v = v - c[b];
                s[b] += v;
                if (kSquares) q[b] += v * v;
            }
        }
        for (int b = 0; b < blocks; ++b) {
            std::memcpy(sums + j0 + b * kLanes, &s[b], sizeof s[b]);
            if (kSquares) std::memcpy(squares + j0 + b * kLanes, &q[b], sizeof q[b]);
        }
    }
}

// z = (x - centre) / scale (x - centre without a scale), row by row, for
// rows of `stride` values.
KALDER_WIDE_VECTORS void CentreRows(const double* x, int rows, int stride, const double* centre, const double* scale,
                                    double* z)
{
    for (int i = 0; i < rows; ++i)
        for (int j0 = 0; j0 < stride; j0 += kLanes) {
            Lanes v, c;
            const size_t at = static_cast<size_t>(i) * stride + j0;
            std::memcpy(&v, x + at, sizeof v);
            std::memcpy(&c, centre + j0, sizeof c);
            v = v - c;
            if (scale) {
                Lanes d;
                std::memcpy(&d, scale + j0, sizeof d);
                v = v / d;
            }
            std::memcpy(z + at, &v, sizeof v);
        }
}

// The work space of the dispersion routines: a sample given as rows of a
// source matrix (all of them, or those a list names), with its moments and
// cross-products. A sample of up to kMostGatheredValues values (2^21, 16 MB)
// is first copied side by side, its rows padded to the kernel's block, so
// that the passes over it read memory in order and work on whole vectors;
// a larger one is read where it lies, a chunk of rows copied at a time.
// One per thread, kept between calls, so that the loops over thousands of
// samples allocate nothing after their first sample.
//
// Every column is used scaled by its PowerOfTwoScale::ForProducts over the
// sample's rows: the gathered copy holds the scaled values, and rows read
// where they lie are scaled a row at a time. The means, variances, standard
// deviations and cross-products are those of the scaled columns.
struct SampleRows {
    const Matriz* source = nullptr;
    const int* rows = nullptr;
    int n = 0;
    int p = 0;
    int stride = 0;                // row length of the copies, padded to the kernel's block
    std::vector<double> chunk;     // kRowsPerChunk x stride
    std::vector<double> products;  // p x p, row-major, upper triangle
    // Padded to stride, the padding 0 (1 for the standard deviations).
    std::vector<double> means;
    std::vector<double> variances;
    std::vector<double> sds;
    std::vector<double> gathered;  // n x stride, when the sample fits
    std::vector<double> totals;    // its column totals, taken while copying it
    bool fromGathered = false;
    std::vector<PowerOfTwoScale> scales;  // p
    bool scaled = false;                  // some scale is not 1

    static constexpr int kRowsPerChunk = 128;
    static constexpr int kRowsAhead = 16;
    // The copy does nothing but wait for rows: it asks for them further ahead.
    static constexpr int kGatherAhead = 64;
    static constexpr size_t kMostGatheredValues = size_t(1) << 21;

    // Row i of the sample is row rows[i] of `source` (row i itself when
    // `list` is null).
    void Start(const Matriz& from, const int* list, int count)
    {
        source = &from;
        rows = list;
        n = count;
        p = from.m_cols;
        stride = (p + kCrossProductColumnBlock - 1) / kCrossProductColumnBlock * kCrossProductColumnBlock;
        // The padding of a chunk is never written: what it holds enters only
        // sums the kernel does not keep.
        chunk.resize(static_cast<size_t>(kRowsPerChunk) * stride);
        products.assign(static_cast<size_t>(p) * p, 0.0);
        for (std::vector<double>* v : {&means, &variances}) v->assign(stride, 0.0);
        sds.assign(stride, 1.0);
        scales.assign(p, PowerOfTwoScale());
        fromGathered = false;
        const size_t values = static_cast<size_t>(n) * stride;
        if (n > 0 && values <= kMostGatheredValues) {
            gathered.resize(values);
            // The first pass of the moments, the column totals in row order,
            // and the largest magnitudes are taken on the way.
            totals.assign(stride, 0.0);
            m_largest.assign(p, 0.0);
            double* total = totals.data();
            double* largest = m_largest.data();
            for (int i = 0; i < n; ++i) {
                if (rows && i + kGatherAhead < n) {
                    const double* ahead = source->m_elements[rows[i + kGatherAhead]];
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + p - 1);
                }
                double* to = &gathered[static_cast<size_t>(i) * stride];
                const double* x = Row(i);
                for (int j = 0; j < p; ++j) {
                    to[j] = x[j];
                    total[j] += x[j];
                    largest[j] = std::max(largest[j], std::fabs(x[j]));
                }
                for (int j = p; j < stride; ++j) to[j] = 0.0;
            }
            fromGathered = true;
            scaled = false;
            for (int j = 0; j < p; ++j) {
                scales[j] = PowerOfTwoScale::ForProducts(largest[j]);
                scaled = scaled || !scales[j].IsOne();
            }
            if (scaled) {
                // The copy scaled in place, and its totals taken again.
                std::fill(totals.begin(), totals.end(), 0.0);
                for (int i = 0; i < n; ++i) {
                    double* x = &gathered[static_cast<size_t>(i) * stride];
                    for (int j = 0; j < p; ++j) {
                        x[j] = scales[j](x[j]);
                        total[j] += x[j];
                    }
                }
            }
        } else {
            scaled = ProductScales([this](int i) { return RowFetchingAhead(i); }, n, p, scales.data());
        }
    }
    const double* Row(int i) const
    {
        if (fromGathered) return gathered.data() + static_cast<size_t>(i) * stride;
        return source->m_elements[rows ? rows[i] : i];
    }
    // Row i, with the row kRowsAhead further on asked of memory: the rows of
    // a sample lie all over their source, where the sums would otherwise
    // wait for each one in turn.
    const double* RowFetchingAhead(int i) const
    {
        if (rows && !fromGathered && i + kRowsAhead < n) {
            const double* ahead = source->m_elements[rows[i + kRowsAhead]];
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + p - 1);
        }
        return Row(i);
    }
    // Row i scaled, for a sample read where it lies: the scaled values are
    // held until the next call.
    const double* ScaledRow(int i)
    {
        const double* x = RowFetchingAhead(i);
        if (!scaled) return x;
        m_scaledRow.resize(p);
        for (int j = 0; j < p; ++j) m_scaledRow[j] = scales[j](x[j]);
        return m_scaledRow.data();
    }
    // Exponent of the scale of column j (0 for 1).
    int Exponent(int j) const { return scales[j].Exponent(); }
    double Product(int i, int j) const { return products[static_cast<size_t>(std::min(i, j)) * p + std::max(i, j)]; }

    // The column means and, with `withSds`, the variances and standard
    // deviations (divisor n), as ColumnMoments gives them.
    void Moments(bool withSds)
    {
        if (!fromGathered) {
            ColumnMoments([this](int i) { return ScaledRow(i); }, n, p, means.data(),
                          withSds ? variances.data() : nullptr);
        } else {
            // ColumnMoments' passes, on whole vectors of columns.
            std::vector<double>& sums = m_sums;
            std::vector<double>& squares = m_squares;
            for (int j = 0; j < p; ++j) means[j] = totals[j] / n;
            sums.assign(stride, 0.0);
            PaddedColumnSums<true, false>(gathered.data(), n, stride, means.data(), sums.data(), nullptr);
            for (int j = 0; j < p; ++j) means[j] += sums[j] / n;
            if (withSds) {
                sums.assign(stride, 0.0);
                squares.assign(stride, 0.0);
                PaddedColumnSums<true, true>(gathered.data(), n, stride, means.data(), sums.data(), squares.data());
                for (int j = 0; j < p; ++j)
                    variances[j] = std::max(0.0, (squares[j] - sums[j] * sums[j] / n) / n);
            }
        }
        if (withSds)
            for (int j = 0; j < p; ++j) sds[j] = std::sqrt(variances[j]);
    }

    // The cross-products of the rows centred about the means (with `scale`,
    // standardised: no guard, a constant column becomes 0 / 0), as Center
    // and Standardize would give them, a chunk of rows at a time. Counted as
    // progress like the product Z'Z.
    void CentredCrossProducts(bool scale)
    {
        for (int i0 = 0; i0 < n; i0 += kRowsPerChunk) {
            const int i1 = std::min(n, i0 + kRowsPerChunk);
            if (fromGathered) {
                CentreRows(Row(i0), i1 - i0, stride, means.data(), scale ? sds.data() : nullptr, chunk.data());
            } else {
                for (int i = i0; i < i1; ++i) {
                    const double* x = ScaledRow(i);
                    double* z = chunk.data() + static_cast<size_t>(i - i0) * stride;
                    if (scale)
                        for (int j = 0; j < p; ++j) z[j] = (x[j] - means[j]) / sds[j];
                    else
                        for (int j = 0; j < p; ++j) z[j] = x[j] - means[j];
                }
            }
            AccumulateCrossProducts(chunk.data(), i1 - i0, stride, p, products.data(), p);
        }
        TakeMatrixProgressStep(static_cast<uint64_t>(n) * p * p / 1002);
    }

private:
    std::vector<double> m_sums, m_squares, m_largest, m_scaledRow;
};

SampleRows& ThreadSampleRows()
{
    thread_local SampleRows rows;
    return rows;
}

// out = the cross-products over `divisor`, both triangles, covariances taken
// back to the columns' own scales; for correlations the diagonal is set to
// exactly 1 wherever it is finite (sum(z^2) / n = 1 up to rounding), so that
// later routines see a true correlation matrix, while a constant column
// keeps its not-a-number entries.
void WriteDispersion(const SampleRows& w, double divisor, DispersionKind kind, Matriz* out)
{
    for (int i = 0; i < w.p; ++i)
        for (int j = i; j < w.p; ++j) {
            // An empty sample gives zeros, as DivideScalar does.
            double v = divisor > 0 ? w.Product(i, j) / divisor : 0.0;
            if (kind == DispersionKind::kCovariance) v = std::ldexp(v, w.Exponent(i) + w.Exponent(j));
            out->m_elements[i][j] = out->m_elements[j][i] = v;
        }
    if (kind == DispersionKind::kCorrelation)
        for (int j = 0; j < w.p; ++j)
            if (std::isfinite(out->m_elements[j][j])) out->m_elements[j][j] = 1.0;
}

// The power of two 2^-e that brings the largest deviation of a column from
// its mean into [1, 2) (e = 0 for a constant column). Skewness, kurtosis and
// Mardia's coefficients are free of the scale of a variable, so the
// statistics of columns so scaled are those of the columns as they stand
// (but for the rounding of pow), except where their powers would leave the
// range of a double: deviations of 1e-160 have variances of 1e-320, which
// keep few digits, and cubes and fourth powers that underflow to 0 (0/0,
// printed -nan); deviations of 1e+80 fourth powers that overflow.
PowerOfTwoScale SpreadScale(double largestDeviation)
{
    return PowerOfTwoScale::Leading(largestDeviation);
}

// A column, with its mean and variance, as skewness and kurtosis read it:
// scaled by its SpreadScale.
struct ScaledColumn {
    std::vector<double> x;
    double mean = 0.0;
    double variance = 0.0;

    ScaledColumn(const Matriz* a, int j) : x(static_cast<size_t>(a->m_rows))
    {
        const int n = a->m_rows;
        const double m = ColumnMean(a, j, n);
        double largest = 0.0;
        for (int i = 0; i < n; ++i) largest = std::max(largest, std::fabs(a->m_elements[i][j] - m));
        const PowerOfTwoScale scale = SpreadScale(largest);
        for (int i = 0; i < n; ++i) x[i] = scale(a->m_elements[i][j]);
        ColumnMoments([this](int i) { return &x[i]; }, n, 1, &mean, &variance);
    }

    // Sum of (x - mean)^k.
    double CentralPowerSum(int k) const
    {
        double s = 0.0;
        for (const double v : x) s += std::pow(v - mean, k);
        return s;
    }
};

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
    Matriz* r = ForOverwrite(1, m_cols);
    std::vector<double> means;
    MatrixColumnMeans(this, means);
    std::copy(means.begin(), means.end(), r->m_elements[0]);
    return r;
}

Matriz* Matriz::ColumnVariances() const
{
    Matriz* r = ForOverwrite(1, m_cols);
    std::vector<double> means, variances;
    std::vector<PowerOfTwoScale> scales;
    ScaledColumnMoments(this, means, variances, scales);
    for (int j = 0; j < m_cols; ++j) r->m_elements[0][j] = std::ldexp(variances[j], 2 * scales[j].Exponent());
    return r;
}

Matriz* Matriz::ColumnStdDevs() const
{
    // The variance is never negative, so neither is a standard deviation a
    // NaN from rounding. Taken from the scaled column: the standard
    // deviation of values of 1e-170 is a normal double, their variance not.
    Matriz* r = ForOverwrite(1, m_cols);
    std::vector<double> means, variances;
    std::vector<PowerOfTwoScale> scales;
    ScaledColumnMoments(this, means, variances, scales);
    for (int j = 0; j < m_cols; ++j) r->m_elements[0][j] = std::ldexp(std::sqrt(variances[j]), scales[j].Exponent());
    return r;
}

Matriz* Matriz::ColumnSkewness() const
{
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        const ScaledColumn c(this, j);
        const double sd = std::sqrt(c.variance);
        r->m_elements[0][j] = c.CentralPowerSum(3) / (m_rows - 1) / (sd * sd * sd);
    }
    return r;
}

Matriz* Matriz::ColumnKurtosis() const
{
    Matriz* r = Filled(1, m_cols, 0.0);
    for (int j = 0; j < m_cols; ++j) {
        const ScaledColumn c(this, j);
        r->m_elements[0][j] = c.CentralPowerSum(4) / (m_rows - 1) / (c.variance * c.variance) - 3.0;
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
    Matriz* r = ForOverwrite(m_rows, m_cols);
    std::vector<double> means;
    MatrixColumnMeans(this, means);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) r->m_elements[i][j] = m_elements[i][j] - means[j];
    return r;
}

Matriz* Matriz::Standardize() const
{
    // No guard: a constant column divides by a zero standard deviation. The
    // z scores of the scaled columns, which are those of the columns.
    Matriz* r = ForOverwrite(m_rows, m_cols);
    std::vector<double> means, variances;
    std::vector<PowerOfTwoScale> scales;
    ScaledColumnMoments(this, means, variances, scales);
    for (double& v : variances) v = std::sqrt(v);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            r->m_elements[i][j] = (scales[j](m_elements[i][j]) - means[j]) / variances[j];
    return r;
}

Matriz* Matriz::CorrelationMatrix() const
{
    // R = Z'Z / n with Z the standardised data.
    Matriz* r = ForOverwrite(m_cols, m_cols);
    SampleDispersion(*this, nullptr, m_rows, DispersionKind::kCorrelation, r, nullptr);
    return r;
}

Matriz* Matriz::CovarianceMatrix() const
{
    // Xc'Xc / n with Xc the centred data.
    Matriz* r = ForOverwrite(m_cols, m_cols);
    SampleDispersion(*this, nullptr, m_rows, DispersionKind::kCovariance, r, nullptr);
    return r;
}

Matriz* Matriz::CorrelationsOfCovariances() const
{
    if (m_rows != m_cols) MatrixShapeError("CorrelationsOfCovariances", this, this);
    // s_ij / (sqrt(s_ii) sqrt(s_jj)): the square roots taken apart, since
    // the product s_ii s_jj underflows to 0 for variances of 1e-170 (every
    // correlation inf) and overflows for variances of 1e+170 (every
    // correlation 0). The diagonal is 1 by definition, not by rounding.
    Matriz* r = ForOverwrite(m_rows, m_cols);
    std::vector<double> sd(static_cast<size_t>(m_rows));
    for (int i = 0; i < m_rows; ++i) sd[i] = std::sqrt(m_elements[i][i]);
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j)
            r->m_elements[i][j] = i == j ? 1.0 : m_elements[i][j] / (sd[i] * sd[j]);
    return r;
}

const Matriz* InCommonProductUnit(const Matriz* a)
{
    double largest = 0.0;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) largest = std::max(largest, std::fabs(a->m_elements[i][j]));
    const PowerOfTwoScale scale = PowerOfTwoScale::ForProducts(largest);
    if (scale.IsOne()) return a;
    Matriz* r = Matriz::ForOverwrite(a->m_rows, a->m_cols);
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) r->m_elements[i][j] = scale(a->m_elements[i][j]);
    return r;
}

void SampleDispersion(const Matriz& source, const int* rows, int n, DispersionKind kind, Matriz* out,
                      Matriz* stdDevs)
{
    SampleRows& w = ThreadSampleRows();
    w.Start(source, rows, n);
    const bool scale = kind == DispersionKind::kCorrelation;
    w.Moments(scale || stdDevs);
    if (stdDevs)
        for (int j = 0; j < w.p; ++j) stdDevs->m_elements[0][j] = std::ldexp(w.sds[j], w.Exponent(j));
    w.CentredCrossProducts(scale);
    WriteDispersion(w, n, kind, out);
}

void SampleColumnVariances(const Matriz& source, const int* rows, int n, double* variances)
{
    SampleRows& w = ThreadSampleRows();
    w.Start(source, rows, n);
    w.Moments(true);
    for (int j = 0; j < w.p; ++j) variances[j] = std::ldexp(w.variances[j], 2 * w.Exponent(j));
}

ExtendedSampleDispersion::ExtendedSampleDispersion(const Matriz& data)
    : m_data(data), m_mean(data.m_cols), m_crossProducts(static_cast<size_t>(data.m_cols) * data.m_cols)
{
    const int p = data.m_cols;
    SampleRows w;
    w.Start(data, nullptr, data.m_rows);
    w.Moments(false);
    m_mean.assign(w.means.begin(), w.means.begin() + p);
    m_scales.assign(w.scales.begin(), w.scales.end());
    w.CentredCrossProducts(false);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) m_crossProducts[static_cast<size_t>(i) * p + j] = w.Product(i, j);
}

void ExtendedSampleDispersion::Compute(int row, DispersionKind kind, Matriz* out, Matriz* stdDevs) const
{
    // With d = x_row - mean, the n + 1 rows have the mean mean + d / (n + 1)
    // and the centred cross-products C + n / (n + 1) d d' (the one-row
    // update of the running mean and sums of squares), so the sample's
    // covariances are those over n + 1 and its correlations
    // C'_ab / sqrt(C'_aa C'_bb). The mean and C are those of the scaled
    // columns, and so is d.
    const int n = m_data.m_rows;
    const int p = m_data.m_cols;
    const double* x = m_data.m_elements[row];
    const double f = n / (n + 1.0);
    const auto d = [&](int a) { return m_scales[a](x[a]) - m_mean[a]; };
    const auto c = [&](int a, int b) { return m_crossProducts[static_cast<size_t>(a) * p + b] + f * d(a) * d(b); };
    const auto e = [&](int a) { return m_scales[a].Exponent(); };
    if (stdDevs)
        for (int a = 0; a < p; ++a)
            stdDevs->m_elements[0][a] = std::ldexp(std::sqrt(std::max(0.0, c(a, a)) / (n + 1)), e(a));
    if (kind == DispersionKind::kCovariance) {
        for (int a = 0; a < p; ++a)
            for (int b = 0; b <= a; ++b)
                out->m_elements[a][b] = out->m_elements[b][a] = std::ldexp(c(a, b) / (n + 1), e(a) + e(b));
        return;
    }
    // The standard deviations' common factor sqrt(n + 1) cancels.
    thread_local std::vector<double> root;
    root.resize(p);
    for (int a = 0; a < p; ++a) root[a] = std::sqrt(std::max(0.0, c(a, a)));
    for (int a = 0; a < p; ++a) {
        for (int b = 0; b < a; ++b) out->m_elements[a][b] = out->m_elements[b][a] = c(a, b) / (root[a] * root[b]);
        const double diagonal = c(a, a) / (root[a] * root[a]);
        out->m_elements[a][a] = std::isfinite(diagonal) ? 1.0 : diagonal;
    }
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

namespace {

// The two sums of Mardia's coefficients: sum over all ordered pairs (i, j)
// of G_ij^3 and sum over i of G_ii^2, with G_ij = xc_i' S^-1 xc_j.
struct MardiaSums {
    double cubes = 0.0;
    double diagonalSquares = 0.0;
};

// Through whitened cases, O(n p^3). With S = U'U (Cholesky) and
// z_i = U'^-1 xc_i, z_i . z_j = G_ij, so
//     sum_ij G_ij^3 = sum_ij (sum_a z_ia z_ja)^3 = sum_abc T_abc^2,
//     T_abc = sum_i z_ia z_ib z_ic,
// a sum of squares with no cancellation. T is symmetric: each a <= b <= c is
// kept once and counted 1, 3 or 6 times. False when S is not positive
// definite to working precision; the statistics then rest on an inverse of a
// singular matrix and the pairwise form below gives them as before.
bool MardiaSumsWhitened(const Matriz* xc, const Matriz* s, MardiaSums* out)
{
    const int n = xc->m_rows;
    const int p = xc->m_cols;
    MatrixScope scope;
    const Matriz* u = s->CholeskyUpper();
    if (u == nullptr) return false;
    for (int a = 0; a < p; ++a)
        if (!(u->m_elements[a][a] > 0.0) || !std::isfinite(u->m_elements[a][a])) return false;

    const size_t triples = static_cast<size_t>(p) * (p + 1) * (p + 2) / 6;
    std::vector<double> t(triples, 0.0);
    // Rows are summed in blocks and the blocks' sums added to the total,
    // which keeps the rounding of a million-row sum near that of a block.
    constexpr int kBlockRows = 512;
    std::vector<double> block(triples, 0.0);
    std::vector<double> z(p);
    double diagonalSquares = 0.0;
    for (int i0 = 0; i0 < n; i0 += kBlockRows) {
        const int i1 = std::min(n, i0 + kBlockRows);
        std::fill(block.begin(), block.end(), 0.0);
        for (int i = i0; i < i1; ++i) {
            // Forward substitution with the lower triangle U'.
            const double* x = xc->m_elements[i];
            double zz = 0.0;
            for (int a = 0; a < p; ++a) {
                double v = x[a];
                for (int k = 0; k < a; ++k) v -= u->m_elements[k][a] * z[k];
                z[a] = v / u->m_elements[a][a];
                zz += z[a] * z[a];
            }
            diagonalSquares += zz * zz;
            double* out3 = block.data();
            for (int a = 0; a < p; ++a)
                for (int b = a; b < p; ++b) {
                    const double zab = z[a] * z[b];
                    for (int c = b; c < p; ++c) *out3++ += zab * z[c];
                }
        }
        for (size_t k = 0; k < triples; ++k) t[k] += block[k];
        TakeMatrixProgressStep(static_cast<uint64_t>(i1 - i0) * (triples + static_cast<size_t>(p) * p) / 1002);
    }

    double cubes = 0.0;
    size_t k = 0;
    for (int a = 0; a < p; ++a)
        for (int b = a; b < p; ++b)
            for (int c = b; c < p; ++c) {
                const double multiplicity = a == c ? 1.0 : (a == b || b == c) ? 3.0 : 6.0;
                cubes += multiplicity * t[k] * t[k];
                ++k;
            }
    out->cubes = cubes;
    out->diagonalSquares = diagonalSquares;
    return true;
}

// The pairwise form, O(n^2 p), with S^-1 from the general inverse (its
// fallback for a singular matrix included). G is n x n and never stored:
// with Y = Xc S^-1, G_ij = y_i . xc_j is formed one entry at a time; S^-1 is
// symmetrised so that G is symmetric and each pair i < j is visited once.
MardiaSums MardiaSumsPairwise(const Matriz* xc, const Matriz* s)
{
    const int n = xc->m_rows;
    const int p = xc->m_cols;
    MatrixScope scope;
    const Matriz* sInv = s->Inverse();
    const Matriz* sym = sInv->Add(sInv->Transpose())->MultiplyScalar(0.5);
    const Matriz* y = xc->MultiplyBy(sym);
    MardiaSums sums;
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
        sums.cubes += 2.0 * rowCubes + gii * gii * gii;
        sums.diagonalSquares += gii * gii;
        // One progress step per 1002 multiply-adds, as the product would take.
        pendingOperations += static_cast<uint64_t>(i + 1) * p;
        TakeMatrixProgressStep(pendingOperations / 1002);
        pendingOperations %= 1002;
    }
    return sums;
}

}  // namespace

Matriz* Matriz::MardiaTest() const
{
    // With Xc the centred data and S the covariance matrix with divisor
    // n - 1, G = Xc S^-1 Xc' holds the Mahalanobis inner products of the
    // cases; b1p = sum_ij G_ij^3 / n^2 and b2p = sum_i G_ii^2 / n.
    const int n = m_rows;
    const int p = m_cols;
    Matriz* r = Filled(9, 1, 0.0);
    MatrixScope scope;
    // The centred data, each column scaled by its SpreadScale (the centred
    // values of the scaled data, exactly), and their covariances.
    Matriz* xc = Center();
    std::vector<double> largest(static_cast<size_t>(p), 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) largest[j] = std::max(largest[j], std::fabs(xc->m_elements[i][j]));
    std::vector<PowerOfTwoScale> scales(largest.size());
    std::transform(largest.begin(), largest.end(), scales.begin(), SpreadScale);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) xc->m_elements[i][j] = scales[j](xc->m_elements[i][j]);
    const Matriz* s = xc->CovarianceMatrix()->MultiplyScalar(n / (n - 1.0));
    MardiaSums sums;
    if (!MardiaSumsWhitened(xc, s, &sums)) sums = MardiaSumsPairwise(xc, s);

    const double nn = n;
    const double b1p = sums.cubes / (nn * nn);
    const double b2p = sums.diagonalSquares / nn;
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
