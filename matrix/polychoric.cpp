// Polychoric and tetrachoric correlations of ordinal items.
//
// Model: each item is a standard normal variable cut at its thresholds; the
// pair's contingency table is a sample from the bivariate normal cells. The
// thresholds come from the marginal proportions (two-step estimation) and the
// correlation maximises the multinomial likelihood of the table.
//
// Table layout used throughout: rows are the categories of y from the highest
// down, columns the categories of x from the lowest up. Threshold vectors hold
// k + 1 ascending values whose first and last entries stand for -infinity and
// +infinity.
#include "matrix/polychoric.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/wide_vectors.h"

namespace {

// Stand-ins for -infinity and +infinity in the threshold vectors of the
// maximum-likelihood routines and of the grid routines. A lower threshold of
// -100 (or below) makes every term that uses it 0.
constexpr double kMinusInfinity = -100.0;
constexpr double kGridMinusInfinity = -5.0;
constexpr double kPlusInfinity = 5.0;

// Convergence criterion of the bisection on the score (proportion scale).
constexpr double kBisectionTolerance = 1e-5;
// Bisection halves a bracket of width 2: after about 60 steps rho no longer
// changes in double precision, so the cap is only reached by a score that
// is not a number.
constexpr int kMaxBisectionSteps = 200;
// Cell probabilities of this magnitude or less count as this value in the
// score (the divisor guard of Matriz::ElementwiseQuotient).
constexpr double kSmallestProbability = 0.00001;

// Grid search: 40 points over r0 +- 0.3; probabilities at or below 0 count as
// 1e-4 in the log-likelihood.
constexpr int kGridPoints = 40;
constexpr double kGridHalfWidth = 0.3;
constexpr double kGridProbabilityFloor = 1e-4;

// Tetrachoric series: 2 pi as the series has always used it, the Newton
// tolerance on the probability of the (low, low) cell, the iteration cap and
// the size below which two consecutive terms end the series.
constexpr double kTwoPi = 6.28318531;
constexpr double kTetrachoricTolerance = 1e-6;
constexpr int kTetrachoricIterations = 50;
constexpr double kSeriesTermTolerance = 1e-8;
constexpr int kSeriesMinimumTerms = 5;
// The series converges for every R <= 0.9999 well before this; the cap only
// guards against terms that are not numbers.
constexpr int kSeriesMaxTerms = 1000000;
constexpr double kSeriesUnderflow = 1e-36;
constexpr double kSeriesRescale = 1e36;
constexpr double kHermiteRescale = 1e-18;

// Category codes are small integers. Larger magnitudes or ranges are not
// ordinal data and would make the tables impossibly large.
constexpr double kLargestCode = 1e6;
constexpr int kMaxCategories = kMaxPolychoricCategories;

double VectorAt(const Matriz* v, int i) { return v->m_cols == 1 ? v->m_elements[i][0] : v->m_elements[0][i]; }

int VectorLength(const Matriz* v) { return v->m_cols == 1 ? v->m_rows : v->m_cols; }

// A usable code is a whole number of moderate size; a fractional code would
// otherwise be truncated into a neighbouring category.
bool UsableCode(double x) { return std::isfinite(x) && std::fabs(x) <= kLargestCode && x == std::floor(x); }

// The cells of one table from its thresholds. A cell is the second
// difference of P(X <= a, Y <= b) (or of the density at (a, b), for the
// derivatives with respect to rho) over its four corners; each corner is
// evaluated once per rho. What depends on one threshold alone (the normal
// tail and density of the orthant routine, the squares in the density) is
// computed once per table; every corner is the number the plain formulas
// give. Buffers are sized once per table and reused at every rho.
class CellModel {
public:
    CellModel(const double* columnThresholds, int kc, const double* rowThresholds, int kr)
        : m_kc(kc), m_kr(kr), m_columns(Prepare(columnThresholds, kc)), m_rows(Prepare(rowThresholds, kr)),
          m_columnIndex(GridIndices(m_columns)), m_rowIndex(GridIndices(m_rows)), m_gridRows(Finite(m_rows).size()),
          m_orthants(Finite(m_columns).data(), static_cast<int>(Finite(m_columns).size()), Finite(m_rows).data(),
                     static_cast<int>(Finite(m_rows).size())),
          m_probabilityCorners(static_cast<size_t>(kc + 1) * (kr + 1)),
          m_densityCorners(m_probabilityCorners.size()), m_probabilities(static_cast<size_t>(kc) * kr),
          m_derivatives(static_cast<size_t>(kc) * kr),
          m_gridCorners(Finite(m_columns).size() * m_gridRows)
    {
    }

    int Cells() const { return m_kc * m_kr; }

    // Cell probabilities, row-major in table layout.
    const double* Probabilities(double rho)
    {
        m_orthants.LowerOrthants(rho, m_gridCorners.data());
        for (int n = 0; n <= m_kc; ++n)
            for (int m = 0; m <= m_kr; ++m) {
                const int i = m_columnIndex[n];
                const int j = m_rowIndex[m];
                m_probabilityCorners[Corner(n, m)] = i < 0 || j < 0 ? 0.0 : m_gridCorners[i * m_gridRows + j];
            }
        Differences(m_probabilityCorners, m_probabilities);
        return m_probabilities.data();
    }

    // Derivatives of the cell probabilities with respect to rho.
    const double* Derivatives(double rho)
    {
        const Scale scale(rho);
        for (int n = 0; n <= m_kc; ++n)
            for (int m = 0; m <= m_kr; ++m) m_densityCorners[Corner(n, m)] = Density(n, m, scale);
        Differences(m_densityCorners, m_derivatives);
        return m_derivatives.data();
    }

private:
    struct Threshold {
        double value = 0.0;
        double square = 0.0;
        bool below = false;  // at or below the stand-in for -infinity
    };

    // The factors of the density that depend on rho alone.
    struct Scale {
        explicit Scale(double rho)
            : twoRho(2.0 * rho), twoRr(2.0 * (1.0 - rho * rho)), norm(2.0 * M_PI * std::sqrt(1.0 - rho * rho))
        {
        }
        double twoRho, twoRr, norm;
    };

    static std::vector<Threshold> Prepare(const double* thresholds, int k)
    {
        std::vector<Threshold> prepared(k + 1);
        for (int i = 0; i <= k; ++i) {
            Threshold& t = prepared[i];
            t.value = thresholds[i];
            t.square = t.value * t.value;
            t.below = t.value <= kMinusInfinity;
        }
        return prepared;
    }

    size_t Corner(int n, int m) const { return static_cast<size_t>(n) * (m_kr + 1) + m; }

    // The thresholds above the stand-in for -infinity, and each threshold's
    // place among them (-1 for one at or below it: its corners are 0).
    static std::vector<double> Finite(const std::vector<Threshold>& thresholds)
    {
        std::vector<double> finite;
        for (const Threshold& t : thresholds)
            if (!t.below) finite.push_back(t.value);
        return finite;
    }

    static std::vector<int> GridIndices(const std::vector<Threshold>& thresholds)
    {
        std::vector<int> indices;
        int next = 0;
        for (const Threshold& t : thresholds) indices.push_back(t.below ? -1 : next++);
        return indices;
    }

    // The density at (a, b): exp(-(a^2 + b^2 - 2 rho a b) / (2 (1 - rho^2)))
    // / (2 pi sqrt(1 - rho^2)).
    double Density(int n, int m, const Scale& s) const
    {
        const Threshold& a = m_columns[n];
        const Threshold& b = m_rows[m];
        if (a.below || b.below) return 0.0;
        return std::exp(-(a.square + b.square - s.twoRho * a.value * b.value) / s.twoRr) / s.norm;
    }

    void Differences(const std::vector<double>& corner, std::vector<double>& cells) const
    {
        for (int m = 0; m < m_kr; ++m) {
            double* row = &cells[static_cast<size_t>(m_kr - 1 - m) * m_kc];
            for (int n = 0; n < m_kc; ++n)
                row[n] = corner[Corner(n + 1, m + 1)] - corner[Corner(n + 1, m)] - corner[Corner(n, m + 1)] +
                         corner[Corner(n, m)];
        }
    }

    int m_kc;
    int m_kr;
    std::vector<Threshold> m_columns;
    std::vector<Threshold> m_rows;
    std::vector<int> m_columnIndex;
    std::vector<int> m_rowIndex;
    size_t m_gridRows;  // the rows' thresholds above -infinity
    // P(X <= a, Y <= b) at the corners above -infinity.
    BivariateOrthantGrid m_orthants;
    std::vector<double> m_probabilityCorners;
    std::vector<double> m_densityCorners;
    std::vector<double> m_probabilities;
    std::vector<double> m_derivatives;
    std::vector<double> m_gridCorners;
};

// Score of the multinomial log-likelihood with respect to rho (proportions).
double Score(CellModel& model, const double* proportions, double rho)
{
    const double* p = model.Probabilities(rho);
    const double* d = model.Derivatives(rho);
    double score = 0.0;
    for (int c = 0; c < model.Cells(); ++c) {
        double divisor = p[c];
        if (std::fabs(divisor) <= kSmallestProbability) divisor = kSmallestProbability;
        score += proportions[c] * d[c] / divisor;
    }
    return score;
}

// The arguments of the public table routines as plain arrays: thresholds,
// shape (columns, rows) and, when a table is given, its proportions. False
// when the thresholds are too short for the shape or the table has another
// shape.
struct TableArguments {
    int kc = 0;
    int kr = 0;
    std::vector<double> c, r, proportions;

    bool Read(const Matriz* columnThresholds, const Matriz* rowThresholds, const Matriz* shape, const Matriz* table)
    {
        kc = static_cast<int>(VectorAt(shape, 0));
        kr = static_cast<int>(VectorAt(shape, 1));
        if (kc <= 0 || kr <= 0 || VectorLength(columnThresholds) < kc + 1 || VectorLength(rowThresholds) < kr + 1)
            return false;
        if (table && (table->m_cols != kc || table->m_rows != kr)) return false;
        c.resize(kc + 1);
        r.resize(kr + 1);
        for (int i = 0; i <= kc; ++i) c[i] = VectorAt(columnThresholds, i);
        for (int i = 0; i <= kr; ++i) r[i] = VectorAt(rowThresholds, i);
        if (!table) return true;
        double total = 0.0;
        for (int i = 0; i < kr; ++i)
            for (int j = 0; j < kc; ++j) total += table->m_elements[i][j];
        proportions.resize(static_cast<size_t>(kc) * kr);
        for (int i = 0; i < kr; ++i)
            for (int j = 0; j < kc; ++j) proportions[static_cast<size_t>(i) * kc + j] = table->m_elements[i][j] / total;
        return true;
    }
};

// Bisection on the score from rho = 0 over [-1, 1]. The estimate is kept
// within +-kPolychoricRhoBound: a table whose likelihood rises all the way to
// +-1 (all cases on one diagonal, common in small bootstrap samples) would
// otherwise step towards the bound for ever and finally reach a correlation
// at which the density is singular. `score(rho)` gives the score.
template <typename ScoreAt>
double Bisect(ScoreAt score, double tolerance, bool* converged)
{
    if (converged) *converged = true;
    if (tolerance >= 1.0) return 0.0;
    double lower = -1.0;
    double upper = 1.0;
    double rho = 0.0;
    for (int step = 0; step < kMaxBisectionSteps; ++step) {
        const double s = score(rho);
        if (!std::isfinite(s)) break;
        double move;
        if (s > 0.0) {
            lower = rho;
            move = (upper - rho) / 2.0;
        } else {
            upper = rho;
            move = -(rho - lower) / 2.0;
        }
        if (std::fabs(s) <= tolerance) return rho;
        if ((rho >= kPolychoricRhoBound && s > 0.0) || (rho <= -kPolychoricRhoBound && s <= 0.0)) break;
        const double next = std::clamp(rho + move, -kPolychoricRhoBound, kPolychoricRhoBound);
        if (next == rho) break;
        rho = next;
    }
    if (converged) *converged = false;
    return rho;
}

double Bisect(CellModel& model, const double* proportions, double tolerance, bool* converged)
{
    return Bisect([&](double rho) { return Score(model, proportions, rho); }, tolerance, converged);
}

// ---------------------------------------------------------------------------
// The same bisection at a fraction of the cost.
//
// The bisection uses the score at each step for two decisions only: its
// sign (which way to move) and whether its magnitude is within the
// tolerance (stop). Both are decided here from a cheap score with a bound on
// its distance from the score the cell model gives; only a step where the
// bound leaves a decision open is taken with the cell model itself, so the
// path, and the estimate, are those of the plain bisection, bit for bit.
//
// The cheap score comes from the tetrachoric series of each corner,
//   P(X <= a, Y <= b) = Phi(a) Phi(b) + sum_{t >= 1} rho^t / t u_(t-1)(a) u_(t-1)(b),
//   its derivative        sum_{t >= 0} rho^t u_t(a) u_t(b)
// (u_n(x) = phi(x) He_n(x) / sqrt(n!); the second is Mehler's expansion of
// the bivariate density), cut after as few terms as the step needs: far from
// the root a score of order 0.1 is decided with a tail of 1e-7. Cramer's
// bound |u_n(x)| <= K / sqrt(2 pi) bounds every term by K^2 / (2 pi) |rho|^t
// (t > 0), hence the tails. The Hermite functions of an item's thresholds
// are made once and serve every pair the item is in.

// K^2 / (2 pi), K = 1.086435 (Cramer's bound on the Hermite functions).
constexpr double kSeriesTermBound = 1.086435 * 1.086435 / (2.0 * M_PI);
// The tails a step may ask for: the first step's, and the smallest, below
// which the cell model takes the step.
constexpr double kFirstCertifyingTail = 1e-4;
constexpr double kLastCertifyingTail = 1e-15;
// Beyond this correlation the series is long and the cell model leaves it
// for the orthant routine: those steps are taken with the cell model.
constexpr double kLargestCertifiedRho = 0.9;
constexpr int kMostCertifyingTerms = 320;
// How far a corner of the cell model may lie from the true probability: the
// tail its series leaves (1e-14) and the rounding of a few hundred terms; at
// rho = 0 the orthant routine with its rational error function (a few
// 1e-10). Its densities are exponentials, good to a few ulps.
constexpr double kCellModelCornerError = 2e-13;
constexpr double kCellModelCornerErrorAtZero = 1e-8;
constexpr double kCellModelDensityError = 1e-15;
// Rounding of one term of the cheap series and of the score's sum.
constexpr double kTermRounding = 4e-16;
constexpr double kScoreRounding = 1e-13;

// One item's thresholds in one role (x or y of its pairs) with what the
// series needs of each threshold above the stand-in for -infinity (a
// threshold at or below it has no corners): Phi(x), and u_0(x), u_1(x), ...
// as far as needed so far, held term by term with the thresholds side by
// side (padded to a whole number of vectors), so that a term of every
// corner of a column threshold is one vector operation.
class SeriesLimits {
public:
    static constexpr int kLanes = 8;

    // Takes the thresholds when they differ from those held.
    void Hold(const std::vector<double>& thresholds)
    {
        if (thresholds == m_thresholds) return;
        m_thresholds = thresholds;
        m_place.clear();
        m_values.clear();
        m_cdf.clear();
        for (double x : thresholds) {
            const bool below = x <= kMinusInfinity;
            m_place.push_back(below ? -1 : static_cast<int>(m_values.size()));
            if (below) continue;
            m_values.push_back(x);
            m_cdf.push_back(0.5 * std::erfc(-x * M_SQRT1_2));
        }
        m_stride = (static_cast<int>(m_values.size()) + kLanes - 1) / kLanes * kLanes;
        m_cdf.resize(m_stride, 0.0);
        m_u.assign(m_stride, 0.0);
        for (size_t f = 0; f < m_values.size(); ++f)
            m_u[f] = std::exp(-(m_values[f] * m_values[f]) / 2.0) / std::sqrt(2.0 * M_PI);
        m_terms = 1;
    }

    // u_n for n < terms: u_(n+1) = (x u_n - sqrt(n) u_(n-1)) / sqrt(n + 1).
    void Extend(int terms)
    {
        if (terms <= m_terms) return;
        m_u.resize(static_cast<size_t>(terms) * m_stride, 0.0);
        for (int n = m_terms - 1; n + 1 < terms; ++n) {
            const double root = std::sqrt(static_cast<double>(n));
            const double next = std::sqrt(static_cast<double>(n + 1));
            for (size_t f = 0; f < m_values.size(); ++f) {
                const double previous = n > 0 ? m_u[static_cast<size_t>(n - 1) * m_stride + f] : 0.0;
                m_u[static_cast<size_t>(n + 1) * m_stride + f] =
                    (m_values[f] * m_u[static_cast<size_t>(n) * m_stride + f] - root * previous) / next;
            }
        }
        m_terms = terms;
    }

    // The place of threshold i among those above -infinity; -1 for one at or below it.
    int Place(int i) const { return m_place[i]; }
    int Stride() const { return m_stride; }
    const double* Cdf() const { return m_cdf.data(); }
    // u_t of every threshold above -infinity, term t at t Stride().
    const double* U() const { return m_u.data(); }

private:
    std::vector<double> m_thresholds;
    std::vector<int> m_place;
    std::vector<double> m_values;
    std::vector<double> m_cdf;
    std::vector<double> m_u;
    int m_stride = 0;
    int m_terms = 0;
};

using Lanes = double __attribute__((vector_size(SeriesLimits::kLanes * sizeof(double))));
constexpr int kColumnsAtOnce = 4;

// The series sums of every corner, terms t0 .. t1 - 1 added to p and d: for
// column threshold f (of aStride, a multiple of kColumnsAtOnce) and row lane
// g (of bStride),
//   p[f bStride + g] += sum_t wp[t] ua[t][f] ub[t][g], and d likewise with wd.
// Four column thresholds and eight row lanes at a time keep sixteen
// independent sums in registers.
KALDER_WIDE_VECTORS void SeriesCornerSums(const double* wp, const double* wd, const double* ua, int aStride,
                                          const double* ub, int bStride, int t0, int t1, double* p, double* d)
{
    for (int f0 = 0; f0 < aStride; f0 += kColumnsAtOnce)
        for (int g0 = 0; g0 < bStride; g0 += SeriesLimits::kLanes) {
            Lanes sp[kColumnsAtOnce];
            Lanes sd[kColumnsAtOnce];
            for (int k = 0; k < kColumnsAtOnce; ++k) {
                std::memcpy(&sp[k], p + static_cast<size_t>(f0 + k) * bStride + g0, sizeof sp[k]);
                std::memcpy(&sd[k], d + static_cast<size_t>(f0 + k) * bStride + g0, sizeof sd[k]);
            }
            for (int t = t0; t < t1; ++t) {
                Lanes b;
                std::memcpy(&b, ub + static_cast<size_t>(t) * bStride + g0, sizeof b);
                const double* a = ua + static_cast<size_t>(t) * aStride + f0;
                for (int k = 0; k < kColumnsAtOnce; ++k) {
                    sp[k] += (wp[t] * a[k]) * b;
                    sd[k] += (wd[t] * a[k]) * b;
                }
            }
            for (int k = 0; k < kColumnsAtOnce; ++k) {
                std::memcpy(p + static_cast<size_t>(f0 + k) * bStride + g0, &sp[k], sizeof sp[k]);
                std::memcpy(d + static_cast<size_t>(f0 + k) * bStride + g0, &sd[k], sizeof sd[k]);
            }
        }
}

// The cheap score of one table and the bound on its distance from the cell
// model's score. The sums of a correlation are kept, so that a step whose
// decision is still open goes on with more terms where it stopped.
class SeriesScore {
public:
    // The table whose score is asked for next (its buffers are kept from
    // table to table).
    void Pair(SeriesLimits* columns, SeriesLimits* rows, const double* proportions, int kc, int kr)
    {
        m_columns = columns;
        m_rows = rows;
        m_kc = kc;
        m_kr = kr;
        m_terms = 0;
        const int stride = rows->Stride();
        const size_t zero = static_cast<size_t>(columns->Stride()) * stride;
        // Each corner's Phi(a) Phi(b) and the place of its sums.
        const auto base = [&](int n, int m) {
            const int f = columns->Place(n);
            const int g = rows->Place(m);
            return f < 0 || g < 0 ? 0.0 : columns->Cdf()[f] * rows->Cdf()[g];
        };
        const auto sums = [&](int n, int m) {
            const int f = columns->Place(n);
            const int g = rows->Place(m);
            return f < 0 || g < 0 ? zero : static_cast<size_t>(f) * stride + g;
        };
        // Cell (column n, row category m) lies in row kr - 1 - m of the table.
        m_cells.clear();
        for (int m = 0; m < kr; ++m)
            for (int n = 0; n < kc; ++n) {
                const double w = std::fabs(proportions[static_cast<size_t>(kr - 1 - m) * kc + n]);
                if (w == 0.0) continue;
                Cell cell;
                cell.weight = w;
                cell.base = base(n + 1, m + 1) - base(n + 1, m) - base(n, m + 1) + base(n, m);
                cell.sums[0] = sums(n, m);
                cell.sums[1] = sums(n, m + 1);
                cell.sums[2] = sums(n + 1, m);
                cell.sums[3] = sums(n + 1, m + 1);
                m_cells.push_back(cell);
            }
    }

    struct Result {
        double score = 0.0;
        double bound = 0.0;
        // How the bound grows with the error of a corner: bound / corner error.
        double amplification = 0.0;
    };

    // False when the step must be taken with the cell model; otherwise the
    // score with enough terms for a tail of at most `tail` per corner (an
    // infinite bound when a cell might lie beyond the divisor rule's reach).
    bool Evaluate(double rho, double tail, Result* result)
    {
        const double magnitude = std::fabs(rho);
        if (!(magnitude <= kLargestCertifiedRho)) return false;
        if (rho != m_rho || m_terms == 0) Start(rho);
        // The fewest terms T with K^2/(2 pi) |rho|^T / (1 - |rho|) <= tail: the
        // derivative's tail, which also bounds the probability's.
        int terms = std::max(m_terms, 1);
        double tailBound = 0.0;
        if (rho != 0.0) {
            const double factor = kSeriesTermBound / (1.0 - magnitude);
            while (factor * m_magnitudePower > tail) {
                if (++terms > kMostCertifyingTerms) return false;
                m_magnitudePower *= magnitude;
            }
            tailBound = factor * m_magnitudePower;
        }
        AddTerms(terms);
        const double roundingP = kTermRounding * (terms + 2) * (1.0 + kSeriesTermBound / (1.0 - magnitude));
        const double cornerP = tailBound + roundingP + (rho == 0.0 ? kCellModelCornerErrorAtZero : kCellModelCornerError);
        const double cornerD = tailBound + roundingP + kCellModelDensityError;
        // A cell is a second difference of four corners.
        const double errorP = 4.0 * cornerP;
        // Only cells with cases enter the score: an empty cell adds 0 whatever
        // its probability. Each cell is Phi's part, made once per table, plus
        // the second difference of the sums at its corners (the last entry
        // of the sums is 0 and serves the corners at -infinity).
        const double* sumP = m_sumP.data();
        const double* sumD = m_sumD.data();
        double s = 0.0;
        double size = 0.0;
        double weightOverLowest = 0.0;  // sum of w / lowest (1 + |d| / divisor)
        bool open = false;
        for (const Cell& cell : m_cells) {
            const double p = cell.base + (sumP[cell.sums[3]] - sumP[cell.sums[2]] - sumP[cell.sums[1]] + sumP[cell.sums[0]]);
            const double d = sumD[cell.sums[3]] - sumD[cell.sums[2]] - sumD[cell.sums[1]] + sumD[cell.sums[0]];
            // The divisor rule of the score: a probability of magnitude 1e-5
            // or less counts as 1e-5; one that might lie below -1e-5 leaves
            // the step open.
            if (p - errorP < -kSmallestProbability) open = true;
            const double divisor = std::fabs(p) <= kSmallestProbability ? kSmallestProbability : p;
            const double inverse = 1.0 / divisor;
            const double ratio = std::fabs(d) * inverse;
            // The divisor of the cell model's probability is at least
            // max(divisor - errorP, 1e-5); at least half the divisor when
            // errorP is at most half of it.
            const double overLowest =
                errorP <= 0.5 * divisor ? 2.0 * inverse : 1.0 / std::max(divisor - errorP, kSmallestProbability);
            s += cell.weight * d * inverse;
            size += cell.weight * ratio;
            weightOverLowest += cell.weight * overLowest * (1.0 + ratio);
        }
        // |D/div(P) - d/div(p)| <= (errorD + |d|/div errorP) / lowest for each
        // cell, with errorD, errorP <= 4 max(cornerD, cornerP).
        const double amplification = 4.0 * weightOverLowest;
        result->score = s;
        result->bound = open ? HUGE_VAL : amplification * std::max(cornerP, cornerD) + kScoreRounding * (1.0 + size);
        result->amplification = amplification;
        return std::isfinite(s) && std::isfinite(amplification);
    }

private:
    void Start(double rho)
    {
        m_rho = rho;
        m_terms = 0;
        m_sumP.assign(static_cast<size_t>(m_columns->Stride()) * m_rows->Stride() + 1, 0.0);
        m_sumD.assign(m_sumP.size(), 0.0);
        m_power = 1.0;
        m_magnitudePower = std::fabs(rho);
    }

    // The sums of every corner carried on to `terms` terms.
    void AddTerms(int terms)
    {
        if (terms <= m_terms) return;
        m_columns->Extend(terms);
        m_rows->Extend(terms);
        static const std::vector<double> reciprocals = [] {
            std::vector<double> r(kMostCertifyingTerms + 1);
            for (int t = 0; t <= kMostCertifyingTerms; ++t) r[t] = 1.0 / (t + 1);
            return r;
        }();
        m_weightP.resize(terms);
        m_weightD.resize(terms);
        for (int t = m_terms; t < terms; ++t) {
            m_weightD[t] = m_power;
            m_power *= m_rho;
            m_weightP[t] = m_power * reciprocals[t];
        }
        SeriesCornerSums(m_weightP.data(), m_weightD.data(), m_columns->U(), m_columns->Stride(), m_rows->U(),
                         m_rows->Stride(), m_terms, terms, m_sumP.data(), m_sumD.data());
        m_terms = terms;
    }

    SeriesLimits* m_columns = nullptr;
    SeriesLimits* m_rows = nullptr;
    int m_kc = 0;
    int m_kr = 0;
    double m_rho = 0.0;
    int m_terms = 0;
    double m_power = 1.0;           // rho^m_terms
    double m_magnitudePower = 0.0;  // |rho|^max(m_terms, 1), for the tail
    std::vector<double> m_weightP, m_weightD, m_sumP, m_sumD;
    // The cells of the table with cases.
    struct Cell {
        double weight = 0.0;  // its proportion of cases
        double base = 0.0;    // the second difference of Phi(a) Phi(b) at its corners
        size_t sums[4] = {};  // its corners' sums: (n, m), (n, m + 1), (n + 1, m), (n + 1, m + 1)
    };
    std::vector<Cell> m_cells;
};

// The plain bisection's estimate of a table whose thresholds are held by
// `columns` and `rows` (their values also in x and y): each step is decided
// by the cheap score when its bound allows, else by the cell model, made
// only then. A step asks first for the tail the previous step suggests:
// the score about halves from one step to the next, and its bound must stay
// below the score's distance from the tolerance.
double CertifiedBisect(SeriesScore& cheap, SeriesLimits& columns, SeriesLimits& rows, const std::vector<double>& x,
                       const std::vector<double>& y, const double* proportions, int kc, int kr, double tolerance,
                       bool* converged)
{
    cheap.Pair(&columns, &rows, proportions, kc, kr);
    std::optional<CellModel> model;
    double tail = kFirstCertifyingTail;
    return Bisect(
        [&](double rho) {
            for (;;) {
                SeriesScore::Result r;
                if (!cheap.Evaluate(rho, tail, &r)) break;
                const double distance = std::fabs(std::fabs(r.score) - tolerance);
                // Beyond the tolerance on the same side, or within it: the
                // cell model's score decides the same way.
                if (r.bound < distance) {
                    const double expected = std::fabs(std::fabs(r.score) / 2.0 - tolerance);
                    tail = std::clamp(expected / (4.0 * r.amplification), kLastCertifyingTail, kFirstCertifyingTail);
                    return r.score;
                }
                if (tail <= kLastCertifyingTail) break;
                tail = std::max(kLastCertifyingTail, std::min(tail, distance / (4.0 * r.amplification)) * 1e-2);
            }
            if (!model) model.emplace(x.data(), kc, y.data(), kr);
            return Score(*model, proportions, rho);
        },
        tolerance, converged);
}

double GridSearch(CellModel& model, const double* proportions, int prior, double r0)
{
    // A strong binary correlation divided by its attenuation factor can lie
    // beyond +-1; the grid must stay on correlations.
    const double centre = std::clamp(r0, -1.0, 1.0);
    const double hi = std::min(1.0, centre + kGridHalfWidth);
    const double lo = std::max(-1.0, centre - kGridHalfWidth);
    double g = 1.0;
    if (prior == 1) g = 0.33;
    if (prior == 3) g = 3.0;
    double best = lo;
    double bestObjective = -HUGE_VAL;
    for (int i = 0; i < kGridPoints; ++i) {
        const double rho = lo + i * (hi - lo) / (kGridPoints - 1);
        const double* p = model.Probabilities(rho);
        double objective = 0.0;
        for (int c = 0; c < model.Cells(); ++c)
            objective += proportions[c] * std::log(p[c] <= 0.0 ? kGridProbabilityFloor : p[c]);
        if (prior != 0) {
            const double z = (rho - centre) / g;
            objective -= z * z / 2.0;
        }
        if (i == 0 || objective > bestObjective) {
            best = rho;
            bestObjective = objective;
        }
    }
    return best;
}

// Counts of the pair (x = column cx, y = column cy) of the data, kr x kc in
// table layout. False when a code lies outside the ranges (the caller's
// table would have no cell for it).
bool Tabulate(const Matriz* data, int cx, int cy, int minX, int minY, int maxX, int maxY, std::vector<double>& table)
{
    const int kc = maxX - minX + 1;
    const int kr = maxY - minY + 1;
    if (kc <= 0 || kr <= 0) return false;
    table.assign(static_cast<size_t>(kc) * kr, 0.0);
    for (int i = 0; i < data->m_rows; ++i) {
        const double x = data->m_elements[i][cx];
        const double y = data->m_elements[i][cy];
        if (!(x >= minX && x <= maxX && y >= minY && y <= maxY) || x != std::floor(x) || y != std::floor(y))
            return false;
        table[static_cast<size_t>(maxY - y) * kc + static_cast<size_t>(x - minX)] += 1.0;
    }
    return true;
}

// The cases of every item as cell indices of its pair tables, found once per
// item rather than once per pair: as the x of a pair (column x - low) and as
// its y (row high - y), low and high being the item's range. An item with a
// code outside its range is not usable (Tabulate would fail on each of its
// pairs).
class ItemCells {
public:
    ItemCells(const Matriz* data, const std::vector<int>& lows, const std::vector<int>& highs)
        : m_n(data->m_rows), m_lows(lows), m_highs(highs), m_column(data->m_cols), m_row(data->m_cols),
          m_usable(data->m_cols, true)
    {
        for (int j = 0; j < data->m_cols; ++j) {
            m_column[j].resize(m_n);
            m_row[j].resize(m_n);
            for (int i = 0; i < m_n; ++i) {
                const double v = data->m_elements[i][j];
                if (!(v >= lows[j] && v <= highs[j]) || v != std::floor(v)) {
                    m_usable[j] = false;
                    break;
                }
                m_column[j][i] = static_cast<int>(static_cast<size_t>(v - lows[j]));
                m_row[j][i] = static_cast<int>(static_cast<size_t>(highs[j] - v));
            }
        }
    }

    // Counts of the pair (x = item cx, y = item cy), as Tabulate gives them.
    bool Tabulate(int cx, int cy, std::vector<double>& table)
    {
        if (!m_usable[cx] || !m_usable[cy]) return false;
        const int kc = m_highs[cx] - m_lows[cx] + 1;
        const int kr = m_highs[cy] - m_lows[cy] + 1;
        // Four tallies, case i in tally i mod 4: consecutive cases often fall
        // in one cell, and a single tally would wait for each increment.
        const size_t cells = static_cast<size_t>(kc) * kr;
        m_counts.assign(kTallies * cells, 0);
        const int* column = m_column[cx].data();
        const int* row = m_row[cy].data();
        int i = 0;
        for (; i + kTallies <= m_n; i += kTallies)
            for (int t = 0; t < kTallies; ++t)
                ++m_counts[t * cells + static_cast<size_t>(row[i + t]) * kc + column[i + t]];
        for (; i < m_n; ++i) ++m_counts[static_cast<size_t>(row[i]) * kc + column[i]];
        table.resize(cells);
        for (size_t c = 0; c < cells; ++c)
            table[c] = m_counts[c] + m_counts[cells + c] + m_counts[2 * cells + c] + m_counts[3 * cells + c];
        return true;
    }

private:
    static constexpr int kTallies = 4;
    int m_n;
    std::vector<int> m_lows, m_highs;
    std::vector<std::vector<int>> m_column, m_row;
    std::vector<bool> m_usable;
    std::vector<int> m_counts;
};

bool HasEmptyCell(const std::vector<double>& table)
{
    return std::any_of(table.begin(), table.end(), [](double v) { return v == 0.0; });
}

void AddHalfToEveryCell(std::vector<double>& table)
{
    for (double& v : table) v += 0.5;
}

// Marginal sums of a kr x kc table and the thresholds they imply: the x
// thresholds accumulate from the lowest column up, the y thresholds from the
// highest row down.
struct PairThresholds {
    std::vector<double> columnSums, rowSums, x, y, proportions;
    double total = 0.0;

    void FromTable(const std::vector<double>& table, int kc, int kr)
    {
        columnSums.assign(kc, 0.0);
        rowSums.assign(kr, 0.0);
        total = 0.0;
        for (int r = 0; r < kr; ++r)
            for (int c = 0; c < kc; ++c) {
                const double v = table[static_cast<size_t>(r) * kc + c];
                columnSums[c] += v;
                rowSums[r] += v;
                total += v;
            }
        proportions.resize(table.size());
        for (size_t c = 0; c < table.size(); ++c) proportions[c] = table[c] / total;
    }

    bool AnyEmptyMargin() const
    {
        return std::count(columnSums.begin(), columnSums.end(), 0.0) > 0 ||
               std::count(rowSums.begin(), rowSums.end(), 0.0) > 0;
    }

    // ci categories of x and cj of y (no more than the table has).
    void Compute(int ci, int cj)
    {
        x.assign(ci + 1, 0.0);
        x[0] = kMinusInfinity;
        x[ci] = kPlusInfinity;
        double cumulative = 0.0;
        for (int m = 1; m < ci; ++m) {
            cumulative += columnSums[m - 1];
            x[m] = InverseNormal(cumulative / total);
        }
        y.assign(cj + 1, 0.0);
        y[0] = kMinusInfinity;
        y[cj] = kPlusInfinity;
        cumulative = 0.0;
        for (int m = 1; m < cj; ++m) {
            cumulative += rowSums[m - 1];
            y[cj - m] = -InverseNormal(cumulative / total);
        }
    }
};

// II, JJ, KK, LL of a 2 x 2 table in table layout, truncated to integers: a
// table with 0.5 added to its cells gives the series its original counts.
double TetrachoricOfTable(const std::vector<double>& t)
{
    return TetrachoricAs116(static_cast<int>(t[2]), static_cast<int>(t[0]), static_cast<int>(t[3]),
                            static_cast<int>(t[1]));
}

// The estimate of one pair with k categories each: the tetrachoric series for
// two binary items (sign from the Pearson correlation), else the bisection.
// `columns` and `rows` hold the Hermite functions of the pair's thresholds
// (taking these thresholds when they hold others).
double MaximumLikelihoodPair(const std::vector<double>& table, PairThresholds& th, int ci, int cj, double pearson,
                             SeriesScore& cheap, SeriesLimits& columns, SeriesLimits& rows, bool* converged)
{
    *converged = true;
    const auto bisect = [&] {
        columns.Hold(th.x);
        rows.Hold(th.y);
        return CertifiedBisect(cheap, columns, rows, th.x, th.y, th.proportions.data(), ci, cj, kBisectionTolerance,
                               converged);
    };
    if (ci != 2 || cj != 2) return bisect();
    double rho = TetrachoricOfTable(table);
    if (rho == kTetrachoricFailure) rho = bisect();
    rho = std::fabs(rho);
    return pearson < 0.0 ? -rho : rho;
}

// The common category range of the items: [lo, hi] over all minima and
// maxima, each truncated to an integer. False when the range is not usable.
bool CommonRange(const Matriz* minima, const Matriz* maxima, int p, int* lo, int* hi)
{
    double low = VectorAt(minima, 0);
    double high = VectorAt(maxima, 0);
    for (int i = 1; i < p; ++i) {
        low = std::min(low, VectorAt(minima, i));
        high = std::max(high, VectorAt(maxima, i));
    }
    if (!UsableCode(low) || !UsableCode(high)) return false;
    *lo = static_cast<int>(low);
    *hi = static_cast<int>(high);
    return *hi >= *lo && *hi - *lo + 1 <= kMaxCategories;
}

// Each item's smallest and largest observed code; false on a code that is
// not usable.
bool ObservedRanges(const Matriz* data, std::vector<int>& lows, std::vector<int>& highs)
{
    const int p = data->m_cols;
    lows.assign(p, 0);
    highs.assign(p, 0);
    if (data->m_rows == 0) return false;
    for (int j = 0; j < p; ++j) {
        double low = data->m_elements[0][j];
        double high = low;
        for (int i = 0; i < data->m_rows; ++i) {
            const double v = data->m_elements[i][j];
            if (!UsableCode(v)) return false;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        lows[j] = static_cast<int>(low);
        highs[j] = static_cast<int>(high);
        if (highs[j] - lows[j] + 1 > kMaxCategories) return false;
    }
    return true;
}

void Count(PolychoricCounts* counts, int PolychoricCounts::*field)
{
    if (counts) ++(counts->*field);
}

void SetSymmetric(Matriz* r, int i, int j, double v)
{
    r->m_elements[i][j] = v;
    r->m_elements[j][i] = v;
}

double AttenuationFactor(int k)
{
    static const double kFactors[] = {0.637, 0.738, 0.837, 0.89, 0.921, 0.94, 0.953, 0.963, 0.969};
    const int index = k - 1;
    return (index >= 1 && index <= 9) ? kFactors[index - 1] : 1.0;
}

Matriz* ThresholdsFromBins(const Matriz* data, int shift, int k, double lo, double hi, bool smoothed)
{
    const int p = data->m_cols;
    const int n = data->m_rows;
    Matriz* result = Matriz::Zeros(p, k);
    MatrixScope scope;
    for (int j = 0; j < p; ++j) {
        Matriz* column = Matriz::Zeros(n, 1);
        for (int i = 0; i < n; ++i) column->m_elements[i][0] = data->m_elements[i][j] + shift;
        Matriz* counts = column->CumulativeBinCounts(k, lo, hi);
        for (int b = 0; b < k - 1; ++b) {
            const double count = counts->m_elements[b][0];
            const double proportion = smoothed ? (count + 0.5) / (n + k / 2.0) : count / n;
            result->m_elements[j][b] = InverseNormal(proportion);
        }
        if (k >= 1) result->m_elements[j][k - 1] = kPlusInfinity;
    }
    return result;
}

Matriz* GridPolychoric(const Matriz* data, const Matriz* minima, const Matriz* maxima, Matriz** thresholdsOut)
{
    const int p = data->m_cols;
    Matriz* result = Matriz::Identity(p);
    if (p < 2) return result;
    int lo = 0;
    int hi = 0;
    if (!CommonRange(minima, maxima, p, &lo, &hi)) return nullptr;
    MatrixScope scope;
    const int shift = 1 - lo;
    const int k = hi - lo + 1;
    Matriz* pearson = data->CorrelationMatrix();
    Matriz* plain = data->ThresholdsFromData(shift, k, 1, k);
    Matriz* smoothed = data->ThresholdsFromDataSmoothed(shift, k, 1, k);
    const double attenuation = AttenuationFactor(k);

    std::vector<double> table;
    PairThresholds th;
    std::vector<double> x(k + 1), y(k + 1);
    bool usedSmoothed = false;
    for (int j = 0; j < p - 1; ++j)
        for (int l = j + 1; l < p; ++l) {
            if (!Tabulate(data, j, l, lo, lo, hi, hi, table)) return nullptr;
            // A constant item has no Pearson correlation to centre the grid
            // on, and every grid point would fit its table alike.
            if (!std::isfinite(pearson->m_elements[j][l])) return nullptr;
            const Matriz* q = plain;
            if (k == 2 && HasEmptyCell(table)) {
                AddHalfToEveryCell(table);
                q = smoothed;
                usedSmoothed = true;
            }
            th.FromTable(table, k, k);
            x[0] = y[0] = kGridMinusInfinity;
            for (int m = 0; m < k; ++m) {
                x[m + 1] = q->m_elements[j][m];
                y[m + 1] = q->m_elements[l][m];
            }
            CellModel model(x.data(), k, y.data(), k);
            const double r1 = GridSearch(model, th.proportions.data(), 0, pearson->m_elements[j][l] / attenuation);
            SetSymmetric(result, j, l, GridSearch(model, th.proportions.data(), 4, r1));
        }
    if (thresholdsOut && *thresholdsOut && k >= 2) {
        const Matriz* q = usedSmoothed ? smoothed : plain;
        assert((*thresholdsOut)->m_rows >= p && (*thresholdsOut)->m_cols >= k - 1);
        for (int i = 0; i < std::min(p, (*thresholdsOut)->m_rows); ++i)
            for (int m = 0; m < std::min(k - 1, (*thresholdsOut)->m_cols); ++m)
                (*thresholdsOut)->m_elements[i][m] = q->m_elements[i][m];
    }
    return result;
}

}  // namespace

double PolychoricBisection(const Matriz* table, const Matriz* columnThresholds, const Matriz* rowThresholds,
                           const Matriz* shape, double tolerance, bool* converged)
{
    if (converged) *converged = true;
    if (tolerance >= 1.0) return 0.0;
    TableArguments a;
    if (!a.Read(columnThresholds, rowThresholds, shape, table)) return kPolychoricShapeMismatch;
    CellModel model(a.c.data(), a.kc, a.r.data(), a.kr);
    return Bisect(model, a.proportions.data(), tolerance, converged);
}

double TetrachoricAs116(int ii, int jj, int kk, int ll)
{
    if (ii < 0 || jj < 0 || kk < 0 || ll < 0) return kTetrachoricFailure;
    int kind = 1;
    if (ii == 0 || ll == 0) kind = 2;
    if (jj == 0 || kk == 0) kind += 2;
    double delta = 0.0;
    if (kind == 4) return kTetrachoricFailure;
    if (kind == 2) {
        delta = 0.5;
        if (ii == 0 && ll == 0) return -1.0;
    }
    if (kind == 3) {
        delta = -0.5;
        if (jj == 0 && kk == 0) return 1.0;
    }
    const double aa = ii + delta;
    const double dd = ll + delta;
    const double bb = jj - delta;
    const double cc = kk - delta;
    const double tot = aa + bb + cc + dd;
    double pa, pc;
    if (aa * dd >= bb * cc) {
        pa = aa / tot;
        pc = (aa + cc) / tot;
    } else {
        // Negative association: the columns are swapped and the magnitude
        // found from the (high, low) cell.
        pa = bb / tot;
        pc = (dd + bb) / tot;
    }
    const double pb = (aa + bb) / tot;
    // Median splits on both items: the orthant probability has the closed
    // form 1/4 + asin(r) / (2 pi).
    if (ii == ll && jj == kk) return -std::cos(kTwoPi * pa);

    const double zc = InverseNormal(pc);
    const double zb = InverseNormal(pb);
    const double s = std::exp(-(zc * zc + zb * zb) / 2.0) / kTwoPi;
    // Magnitude of Yule's Y, |sqrt(ad) - sqrt(bc)| / (sqrt(ad) + sqrt(bc)),
    // in the form that is also defined for an independent table (ad = bc).
    const double sad = std::sqrt(aa * dd);
    const double sbc = std::sqrt(bb * cc);
    double r = std::fabs(sad - sbc) / (sad + sbc);

    for (int iteration = 1; iteration <= kTetrachoricIterations; ++iteration) {
        // Phi2(zc, zb; r) = Phi(zc) Phi(zb) + phi(zc) phi(zb) sum_j r^j / j! He(j-1, zc) He(j-1, zb)
        double p = pb * pc;
        double d = 0.0;
        double coefficient = s;  // s r^(j-1) / (j-1)!
        double hc = 1.0, hcPrevious = 0.0, hb = 1.0, hbPrevious = 0.0;
        bool previousSmall = false;
        for (int j = 1; j <= kSeriesMaxTerms; ++j) {
            const double derivativeTerm = coefficient * hc * hb;
            const double term = derivativeTerm * r / j;
            p += term;
            d += derivativeTerm;
            const bool small = std::fabs(term) <= kSeriesTermTolerance;
            if (j >= kSeriesMinimumTerms && small && previousSmall) break;
            previousSmall = small;
            coefficient *= r / j;
            const double hcNext = zc * hc - (j - 1) * hcPrevious;
            const double hbNext = zb * hb - (j - 1) * hbPrevious;
            hcPrevious = hc;
            hc = hcNext;
            hbPrevious = hb;
            hb = hbNext;
            if (coefficient > 0.0 && coefficient <= kSeriesUnderflow) {
                coefficient *= kSeriesRescale;
                hc *= kHermiteRescale;
                hcPrevious *= kHermiteRescale;
                hb *= kHermiteRescale;
                hbPrevious *= kHermiteRescale;
            }
        }
        if (std::fabs(p - pa) <= kTetrachoricTolerance) return r;
        double step = (p - pa) / d;
        if (iteration == 2) step /= 2.0;
        r = std::clamp(r - step, 0.0, kPolychoricRhoBound);
        if (std::isnan(r)) return kTetrachoricFailure;
    }
    return kTetrachoricFailure;
}

double PolychoricGridSearch(const Matriz* table, const Matriz* columnThresholds, const Matriz* rowThresholds,
                            const Matriz* shape, int prior, double r0)
{
    TableArguments a;
    if (!a.Read(columnThresholds, rowThresholds, shape, table)) return kPolychoricShapeMismatch;
    CellModel model(a.c.data(), a.kc, a.r.data(), a.kr);
    return GridSearch(model, a.proportions.data(), prior, r0);
}

Matriz* Matriz::CrossTabulate(int minX, int minY, int maxX, int maxY) const
{
    const int kc = maxX - minX + 1;
    const int kr = maxY - minY + 1;
    if (kc <= 0 || kr <= 0 || m_cols < 2) return nullptr;
    std::vector<double> table;
    if (!Tabulate(this, 0, 1, minX, minY, maxX, maxY, table)) return nullptr;
    Matriz* result = Create(kr, kc);
    std::copy(table.begin(), table.end(), result->m_elements[0]);
    return result;
}

namespace {

Matriz* CellMatrix(const Matriz* columnThresholds, const Matriz* rowThresholds, const Matriz* shape, double rho,
                   bool derivatives)
{
    TableArguments a;
    if (!a.Read(columnThresholds, rowThresholds, shape, nullptr)) return nullptr;
    CellModel model(a.c.data(), a.kc, a.r.data(), a.kr);
    const double* cells = derivatives ? model.Derivatives(rho) : model.Probabilities(rho);
    Matriz* result = Matriz::Create(a.kr, a.kc);
    std::copy(cells, cells + model.Cells(), result->m_elements[0]);
    return result;
}

}  // namespace

Matriz* Matriz::BivariateCellProbabilities(const Matriz* rowThresholds, const Matriz* shape, double rho) const
{
    return CellMatrix(this, rowThresholds, shape, rho, false);
}

Matriz* Matriz::BivariateDensityTerms(const Matriz* rowThresholds, const Matriz* shape, double rho) const
{
    return CellMatrix(this, rowThresholds, shape, rho, true);
}

Matriz* Matriz::PolychoricCorrelations(const Matriz* minima, const Matriz* maxima, PolychoricCounts* counts) const
{
    const int p = m_cols;
    Matriz* result = Identity(p);
    if (p < 2) return result;
    std::vector<int> lows, highs;
    if (!ObservedRanges(this, lows, highs)) return nullptr;
    std::vector<int> categories(p);
    int kmax = 0;
    for (int i = 0; i < p; ++i) {
        const double span = VectorAt(maxima, i) - VectorAt(minima, i) + 1.0;
        if (!(span >= 1.0 && span <= kMaxCategories)) return nullptr;
        categories[i] = static_cast<int>(span);
        kmax = std::max(kmax, categories[i]);
    }
    MatrixScope scope;
    Matriz* pearson = CorrelationMatrix();

    std::vector<double> table;
    PairThresholds th;
    ItemCells cells(this, lows, highs);
    // Each item's thresholds as the x and as the y of its pairs.
    std::vector<SeriesLimits> asColumn(p), asRow(p);
    SeriesScore cheap;
    for (int i = 0; i < p - 1; ++i)
        for (int j = i + 1; j < p; ++j) {
            cells.Tabulate(i, j, table);
            const int kc = highs[i] - lows[i] + 1;
            const int kr = highs[j] - lows[j] + 1;
            if (kmax == 2 && HasEmptyCell(table)) AddHalfToEveryCell(table);
            th.FromTable(table, kc, kr);
            const int ci = categories[i];
            const int cj = categories[j];
            if (kc < ci || kr < cj || th.AnyEmptyMargin()) {
                // A constant item has no Pearson correlation either.
                if (!std::isfinite(pearson->m_elements[i][j])) return nullptr;
                SetSymmetric(result, i, j, pearson->m_elements[i][j]);
                Count(counts, &PolychoricCounts::pearsonPairs);
                continue;
            }
            // An observed code beyond the given minimum or maximum: the table
            // has more categories than the model of the pair.
            if (kc != ci || kr != cj) return nullptr;
            th.Compute(ci, cj);
            bool converged = true;
            const double rho = MaximumLikelihoodPair(table, th, ci, cj, pearson->m_elements[i][j], cheap, asColumn[i],
                                                     asRow[j], &converged);
            if (!converged) Count(counts, &PolychoricCounts::boundaryPairs);
            SetSymmetric(result, i, j, rho);
        }
    return result;
}

Matriz* Matriz::PolychoricWithTables(const Matriz* minima, const Matriz* maxima, Matriz** thresholdsOut,
                                     Matriz** tablesOut, PolychoricCounts* counts) const
{
    const int p = m_cols;
    Matriz* result = Identity(p);
    if (p < 2) return result;
    int lo = 0;
    int hi = 0;
    if (!CommonRange(minima, maxima, p, &lo, &hi)) return nullptr;
    const int k = hi - lo + 1;
    MatrixScope scope;
    Matriz* pearson = CorrelationMatrix();
    Matriz* thresholds = thresholdsOut ? *thresholdsOut : nullptr;
    Matriz* tables = tablesOut ? *tablesOut : nullptr;
    assert(!thresholds || (thresholds->m_rows >= p && thresholds->m_cols >= k - 1));
    assert(!tables || (tables->m_rows >= k * p * (p - 1) / 2 && tables->m_cols >= k));

    std::vector<double> table;
    PairThresholds th;
    ItemCells cells(this, std::vector<int>(p, lo), std::vector<int>(p, hi));
    std::vector<SeriesLimits> asColumn(p), asRow(p);
    SeriesScore cheap;
    int block = 0;
    for (int i = 0; i < p - 1; ++i)
        for (int j = i + 1; j < p; ++j, ++block) {
            if (!cells.Tabulate(i, j, table)) return nullptr;
            if (k == 2 && HasEmptyCell(table)) AddHalfToEveryCell(table);
            if (tables && tables->m_rows >= (block + 1) * k && tables->m_cols >= k)
                for (int a = 0; a < k; ++a)
                    for (int b = 0; b < k; ++b)
                        tables->m_elements[block * k + a][b] = table[static_cast<size_t>(k - 1 - b) * k + a];
            th.FromTable(table, k, k);
            th.Compute(k, k);
            bool converged = true;
            const double rho =
                MaximumLikelihoodPair(table, th, k, k, pearson->m_elements[i][j], cheap, asColumn[i], asRow[j], &converged);
            if (!converged) Count(counts, &PolychoricCounts::boundaryPairs);
            SetSymmetric(result, i, j, rho);
            if (thresholds && thresholds->m_rows >= p && thresholds->m_cols >= k - 1) {
                // Item i's thresholds from its pair with i + 1; the last item's
                // from the pair of the last two.
                if (j == i + 1)
                    for (int m = 1; m < k; ++m) thresholds->m_elements[i][m - 1] = th.x[m];
                if (i == p - 2)
                    for (int m = 1; m < k; ++m) thresholds->m_elements[j][m - 1] = th.y[m];
            }
        }
    return result;
}

Matriz* Matriz::GridPolychoricWithThresholds(const Matriz* minima, const Matriz* maxima, Matriz** thresholdsOut) const
{
    return GridPolychoric(this, minima, maxima, thresholdsOut);
}

Matriz* Matriz::GridPolychoricCorrelations(const Matriz* minima, const Matriz* maxima) const
{
    return GridPolychoric(this, minima, maxima, nullptr);
}

Matriz* Matriz::CumulativeBinCounts(int k, double lo, double hi) const
{
    Matriz* result = Zeros(k, 1);
    const double width = (hi - lo + 1.0) / k;
    for (int b = 0; b < k; ++b) {
        const double end = lo - width / 2.0 + (b + 1) * width;
        double count = 0.0;
        for (int i = 0; i < m_rows; ++i)
            if (m_elements[i][0] < end) count += 1.0;
        result->m_elements[b][0] = count;
    }
    return result;
}

Matriz* Matriz::ThresholdsFromData(int shift, int k, double lo, double hi) const
{
    return ThresholdsFromBins(this, shift, k, lo, hi, false);
}

Matriz* Matriz::ThresholdsFromDataSmoothed(int shift, int k, double lo, double hi) const
{
    return ThresholdsFromBins(this, shift, k, lo, hi, true);
}

Matriz* Matriz::Categorize(const Matriz* thresholds) const
{
    Matriz* result = Zeros(m_rows, m_cols);
    const int a = thresholds->m_cols;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) {
            int code = a + 1;
            for (int t = 0; t < a; ++t)
                if (thresholds->m_elements[j][t] > m_elements[i][j]) {
                    code = t + 1;
                    break;
                }
            result->m_elements[i][j] = code;
        }
    return result;
}

Matriz* Matriz::CategorizeAtLeast(const Matriz* thresholds) const
{
    Matriz* result = Zeros(m_rows, m_cols);
    const int a = thresholds->m_rows;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < m_cols; ++j) {
            int code = a + 1;
            for (int t = 0; t < a; ++t)
                if (thresholds->m_elements[t][j] >= m_elements[i][j]) {
                    code = t + 1;
                    break;
                }
            result->m_elements[i][j] = code;
        }
    return result;
}
