#include "fit/duramix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

#include "extraction/extraction.h"
#include "extraction/fit_statistics.h"
#include "extraction/morgana.h"
#include "extraction/mrfa.h"
#include "extraction/smoothing.h"
#include "fit/classical_fit.h"
#include "fit/fit_indices.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/random.h"
#include "matrix/resampling.h"
#include "platform/progress.h"
#include "platform/services.h"
#include "report/report_layout.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A replicate statistic must exceed this to be kept: a refit that
// reproduces its sample almost exactly says nothing about the spread.
constexpr double kSmallestReplicateStatistic = 0.01;
// Statistics at or beyond median + 5.5 SD are dropped before the transform.
constexpr double kTrimmingSds = 5.5;
// The default run tolerates 100 rejections among its 4000 replicates.
constexpr double kRejectionShare = 100.0 / 4000.0;
constexpr int kFewestRejectionsAllowed = 10;
// Progress text every 11th pass of the replicate loop.
constexpr int kProgressPasses = 11;
constexpr int kFewestDegreesOfFreedom = 2;

// Refit tolerances of the replicates.
constexpr double kReplicateUlsTolerance = 1e-4;
constexpr double kMrfaFallbackUlsTolerance = 1e-8;
constexpr double kMorganaTolerance = 1e-4;
constexpr int kMrfaStarts = 1;

// The transforms: fixed iteration counts (cheap: a 2 x 2 and a 3 x 3
// system), then the residual must be this small. The equations are
// moment identities of order 1, so 1e-6 is far below the Monte Carlo error
// of the moments and far above the rounding of the solvers.
constexpr int kTransformIterations = 100;
constexpr double kTransformTolerance = 1e-6;
constexpr double kNewtonStep = 1e-5;  // forward-difference step of the quadratic's Jacobian
constexpr double kQuadraticStartB = 0.95;
constexpr double kQuadraticStartC = 0.15;
// The damped search: starts on a grid around the identity, at most this
// many steps of at most this many halvings each, stopping once the squared
// residual is at rounding level.
constexpr double kQuadraticGridB[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
constexpr double kQuadraticGridC[] = {-0.4, -0.2, -0.1, 0.0, 0.1, 0.2, 0.4};
constexpr int kDampedIterations = 200;
constexpr int kDampedHalvings = 40;
constexpr double kDampedResidual = 1e-26;

// The bootstrap runners never report T* below the lower 5 % point.
constexpr double kFloorUpperTail = 0.95;
constexpr double kCloseFitH1Rmsea = 0.08;

// GFI values are capped at a perfect fit.
constexpr double kGfiCap = 1.0;
// Upper-tail probabilities below this are taken as it, so that the
// chi-square quantile stays finite.
constexpr double kSmallestTail = 1e-300;

// ---------------------------------------------------------------------------
// The program's generator as a uniform random bit generator, so that the
// standard distributions draw from it (several 15-bit draws per variate).
struct ProgramRandomBits {
    using result_type = uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return kRandomMax; }
    result_type operator()() { return static_cast<result_type>(DrawRandom()); }
};

double Seconds() { return Service<ClockService>().MonotonicMillis() / 1000.0; }

// "Estimated time to finish <what>: %.0f minutes<end>" or "... seconds".
std::string EstimateText(const char* what, const char* end, double seconds)
{
    char text[160];
    if (seconds / 60.0 > 1.0)
        std::snprintf(text, sizeof text, "Estimated time to finish %s: %.0f minutes%s\n", what, seconds / 60.0, end);
    else
        std::snprintf(text, sizeof text, "Estimated time to finish %s: %.0f seconds%s\n", what, seconds, end);
    return text;
}

double Cube(double x) { return x * x * x; }

// Records why the run fails; false.
bool Fail(CDuramixRecord* r, DuramixFailure why)
{
    r->m_failure = why;
    return false;
}

// ---------------------------------------------------------------------------
// Population and replicates.

}  // namespace

// L L' with a unit diagonal: the correlation matrix the solution implies.
Matriz* PopulationCorrelations(const Matriz* loadings)
{
    Matriz* p = ReproducedCommonMatrix(loadings);
    for (int i = 0; i < p->m_rows; ++i) p->m_elements[i][i] = 1.0;
    return p;
}

// The confirmatory model's matrix L Phi L' + G (Theta - I) G with
// G = (I - L Phi L')^(1/2): the common part plus the correlated residuals
// scaled by the unique standard deviations.
Matriz* ConfirmatoryFitted(const Matriz* loadings, const Matriz* phi, const Matriz* theta)
{
    const int p = loadings->m_rows;
    Matriz* common = loadings->MultiplyBy(phi)->MultiplyBy(loadings->Transpose());
    const Matriz* g = Matriz::Identity(p)->Subtract(common)->SymmetricSquareRoot();
    return common->Add(g->MultiplyBy(theta->Subtract(Matriz::Identity(p)))->MultiplyBy(g));
}

// The upper Cholesky factor of P; a P that has none (a communality of 1, a
// components solution whose L L' off the diagonal is not a correlation
// structure) is ridge-smoothed first. Null when even that fails.
Matriz* PopulationFactor(const Matriz* p, int n, int* smoothed)
{
    *smoothed = 0;
    Matriz* u = p->CholeskyUpper();
    if (u != nullptr) return u;
    *smoothed = 1;
    return RidgeSmoothing(p, n)->CholeskyUpper();
}

// Category codes of a normal population cut at each variable's thresholds,
// shifted so that the lowest category is the variable's lowest code.
void CategorizePopulation(Matriz** population, const Matriz* thresholds, const Matriz* minima)
{
    Matriz* codes = (*population)->CategorizeAtLeast(thresholds->Transpose());
    for (int j = 0; j < codes->m_cols; ++j) {
        const double shift = minima->m_elements[j][0] - 1.0;
        for (int i = 0; i < codes->m_rows; ++i) codes->m_elements[i][j] += shift;
    }
    *population = codes;
}

namespace {

// How the replicates are made: the analysed matrix type, what the
// polychoric correlations need, the sample size, and the refit that gives a
// replicate's fitted matrix F_b (null when the refit has no loadings).
struct ReplicateDesign {
    int matrixType = 2;
    const Matriz* thresholds = nullptr;
    const Matriz* minima = nullptr;
    const Matriz* maxima = nullptr;
    int sampleSize = 0;
    std::function<Matriz*(const Matriz* r)> fit;
};

// The dispersion matrix of the sample of `cases` given by `rows` (n of
// them), made positive definite; null when it cannot be estimated (a
// polychoric matrix of a constant item). Covariances and correlations are
// taken from the rows where they lie; the polychoric correlations need the
// sample as a matrix of its own.
Matriz* ReplicateDispersion(const Matriz& cases, const std::vector<int>& rows, const ReplicateDesign& in)
{
    const int n = static_cast<int>(rows.size());
    const int p = cases.m_cols;
    Matriz* r = nullptr;
    switch (in.matrixType) {
    case 1:
    case 2:
        r = Matriz::ForOverwrite(p, p);
        SampleDispersion(cases, rows.data(), n,
                         in.matrixType == 1 ? DispersionKind::kCovariance : DispersionKind::kCorrelation, r, nullptr);
        break;
    case 3: {
        Matriz* sample = Matriz::ForOverwrite(n, p);
        for (int i = 0; i < n; ++i)
            std::copy(cases.m_elements[rows[i]], cases.m_elements[rows[i]] + p, sample->m_elements[i]);
        r = sample->PolychoricCorrelations(in.minima, in.maxima);
        break;
    }
    default: return nullptr;
    }
    if (r == nullptr) return nullptr;
    for (int i = 0; i < r->m_rows; ++i)
        for (int j = 0; j < r->m_cols; ++j)
            if (!std::isfinite(r->m_elements[i][j])) return nullptr;
    if (r->MinEigenvalue() < 0.0) r = RidgeSmoothing(r, in.sampleSize);
    return r;
}

// The replicate's loadings by the solution's extraction method; null when
// the refit gives none.
Matriz* RefitReplicate(const Matriz* r, const DuramixEfaInput& in, bool selectDoublets)
{
    const int p = r->m_rows;
    const int m = in.loadings->m_cols;
    Matriz* loadings = Matriz::Filled(p, m, 0.0);
    switch (in.extractionCode) {
    case kExtractionPca: {
        Matriz* weights = Matriz::Filled(p, m, 0.0);
        double explained = 0.0;
        ExtractPrincipalComponents(r, m, &weights, &loadings, &explained);
        return loadings;
    }
    case kExtractionMl: {
        double f = 0.0;
        (void)ExtractMaximumLikelihood(r, &loadings, m, &f);
        return loadings;  // null when the fit failed
    }
    case kExtractionMrfa: {
        Matriz* reproduced = Matriz::Filled(p, p, 0.0);
        double objective = 0.0;
        (void)ExtractMrfaFast(r, m, kMrfaStarts, &loadings, &reproduced, &objective);
        if (loadings != nullptr) return loadings;
        loadings = Matriz::Filled(p, m, 0.0);
        double unused = 0.0;
        (void)ExtractUls(r, m, kMrfaFallbackUlsTolerance, 0, &loadings, &unused);
        return loadings;
    }
    case kExtractionMorgana: {
        Matriz* fitted = Matriz::Filled(p, p, 0.0);
        if (selectDoublets || in.doublets == nullptr)
            ExtractMorgana(r, m, in.matrixType, kMorganaTolerance, &loadings, &fitted);
        else
            ExtractMorganaGivenDoublets(r, m, in.matrixType, kMorganaTolerance, in.doublets, &loadings, &fitted);
        return loadings;
    }
    default: {
        // ULS (and any least-squares solution). The sample-size argument 0
        // skips the statistic, which the replicate does not use.
        double unused = 0.0;
        (void)ExtractUls(r, m, kReplicateUlsTolerance, 0, &loadings, &unused);
        return loadings;
    }
    }
}

// One pass of the replicate loop: a sample of N rows drawn uniformly, with
// replacement, from the population's cases, its dispersion matrix, the
// refit and the replicate's statistic; NaN when the pass has no dispersion
// matrix or no loadings.
double ReplicateStatistic(const Matriz& cases, const ReplicateDesign& in)
{
    MatrixScope pass;
    std::vector<int> rows(in.sampleSize);
    const RowIndexDraws draws(cases.m_rows);
    RandomStream state = RandomState();
    for (int& row : rows) row = draws.Next(state);
    ResumeRandom(state);
    const Matriz* r = ReplicateDispersion(cases, rows, in);
    // A replicate without a dispersion matrix or without loadings is
    // rejected, never refitted or measured.
    const Matriz* fitted = r != nullptr ? in.fit(r) : nullptr;
    return fitted != nullptr ? MinimumFitFunctionChiSquare(r, fitted, in.sampleSize) : kNaN;
}

// Rows of the simulated population per block; each block is drawn from a
// stream of its own.
constexpr int kPopulationBlockRows = 5000;

// The simulated population: kDuramixPopulationSize cases z U, z standard
// normal and U the upper Cholesky factor of the population matrix, cut at
// the thresholds into category codes when polychoric correlations are
// analysed. Each block of rows is drawn from a stream of its own; the
// matrix belongs to the caller's matrix scope.
const Matriz* SimulatePopulation(const Matriz* u, const ReplicateDesign& in)
{
    const int rows = kDuramixPopulationSize;
    const int p = u->m_cols;
    Matriz* cases = Matriz::ForOverwrite(rows, p);
    const int blocks = (rows + kPopulationBlockRows - 1) / kPopulationBlockRows;
    // Each block writes rows of its own.
    RunReplicates("DURAMIX population", blocks, [&](int b) {
        const int first = b * kPopulationBlockRows;
        const int count = std::min(kPopulationBlockRows, rows - first);
        MatrixScope scope;
        Matriz* block = Matriz::RandomNormal(count, p)->MultiplyBy(u);
        if (in.matrixType == 3) CategorizePopulation(&block, in.thresholds, in.minima);
        for (int i = 0; i < count; ++i)
            std::copy(block->m_elements[i], block->m_elements[i] + p, cases->m_elements[first + i]);
    });
    return cases;
}

enum class LoopOutcome { kFinished, kRejectionLimit };

// The replicate loop: `replicates` accepted statistics into t, in the order
// of the passes. Pass i draws from stream i of the loop; the passes run in
// batches on every core, each batch as large as the accepted statistics
// still missing, and are then taken in order, so that the statistics and the
// rejections are those of one pass after the other.
LoopOutcome CollectReplicates(const Matriz& cases, const ReplicateDesign& in, bool bootstrapLayout,
                              int replicates, std::vector<double>& t, int* rejections)
{
    const int limit = DuramixRejectionLimit(replicates);
    // Every pass accepts or rejects: the loop ends after at most this many.
    const int mostPasses = replicates + limit + 1;
    const ReplicateStreams streams("DURAMIX replicates");
    std::vector<double> statistic(mostPasses, kNaN);
    t.assign(replicates, 0.0);
    int k = 0;
    int f = 0;
    int taken = 0;
    int display = 0;
    const double start = Seconds();
    while (k < replicates) {
        const int first = taken;
        const int accepted = k;
        RunReplicates(
            streams, first, first + (replicates - k),
            [&](int i) { statistic[i] = ReplicateStatistic(cases, in); },
            [&](int i) {
                if (++display < kProgressPasses) return;
                display = 0;
                // The passes of the batch that are done, counted as accepted.
                const int reached = std::min(replicates, accepted + i - first);
                ProgressPercent(ProgressStage::DuramixNull, static_cast<int>(100.0 * reached / replicates));
                // No estimate until a replicate has been accepted: the rate
                // is unknown before.
                if (reached > 0)
                    ProgressDetail(EstimateText("DURAMIX", "", (replicates - reached) * (Seconds() - start) / reached));
            });
        for (const int end = first + (replicates - k); taken < end; ++taken) {
            const double s = statistic[taken];
            if (s > kSmallestReplicateStatistic) {
                t[k++] = s;
            } else if (++f > limit) {
                *rejections = f;
                ProgressDetail("");
                return LoopOutcome::kRejectionLimit;
            }
        }
    }
    *rejections = f;
    ProgressDetail(bootstrapLayout ? " " : "");
    return LoopOutcome::kFinished;
}

// ---------------------------------------------------------------------------
// Transforms.

double Mean(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v) s += x;
    return s / v.size();
}

// Median (the element at n/2 of the sorted values) and SD (divisor n).
void MedianAndSd(std::vector<double> v, double* median, double* sd)
{
    const double mean = Mean(v);
    double ss = 0.0;
    for (double x : v) ss += (x - mean) * (x - mean);
    *sd = std::sqrt(ss / v.size());
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    *median = v[v.size() / 2];
}

// The kept statistics: those strictly below median + 5.5 SD, in order.
std::vector<double> TrimStatistics(const std::vector<double>& t)
{
    double median = 0.0;
    double sd = 0.0;
    MedianAndSd(t, &median, &sd);
    std::vector<double> kept;
    kept.reserve(t.size());
    for (double x : t)
        if (x < median + kTrimmingSds * sd) kept.push_back(x);
    return kept;
}

void QuadraticEquations(const NormalizingMoments& q, double b, double c, double* f1, double* f2)
{
    *f1 = b * c * (q.c1 - 3.0 * b * q.c2 - 3.0 * c * q.c3) + (1.0 - b * q.s3) * b * b + (q.m2 - c * q.m3) * c * c - 1.0;
    *f2 = std::pow(b, 4) * q.k4 + std::pow(c, 4) * q.m4 + 4.0 * Cube(b) * c * q.c4 + 4.0 * b * Cube(c) * q.c5 +
          6.0 * b * b * c * c * q.c6 - 3.0;
}

// The analytic Jacobian of the two equations in (b, c).
void QuadraticJacobian(const NormalizingMoments& q, double b, double c, double j[2][2])
{
    j[0][0] = c * q.c1 - 6.0 * b * c * q.c2 - 3.0 * c * c * q.c3 + 2.0 * b - 3.0 * b * b * q.s3;
    j[0][1] = b * q.c1 - 3.0 * b * b * q.c2 - 6.0 * b * c * q.c3 + 2.0 * q.m2 * c - 3.0 * q.m3 * c * c;
    j[1][0] = 4.0 * Cube(b) * q.k4 + 12.0 * b * b * c * q.c4 + 4.0 * Cube(c) * q.c5 + 12.0 * b * c * c * q.c6;
    j[1][1] = 4.0 * Cube(c) * q.m4 + 4.0 * Cube(b) * q.c4 + 12.0 * b * c * c * q.c5 + 12.0 * b * b * c * q.c6;
}

double SquaredResidual(const NormalizingMoments& q, double b, double c)
{
    double f1 = 0.0, f2 = 0.0;
    QuadraticEquations(q, b, c, &f1, &f2);
    const double r = f1 * f1 + f2 * f2;
    return std::isfinite(r) ? r : std::numeric_limits<double>::infinity();
}

// A root of the equations with an increasing linear part.
bool IsQuadraticRoot(const NormalizingMoments& q, double b, double c)
{
    double f1 = 0.0, f2 = 0.0;
    QuadraticEquations(q, b, c, &f1, &f2);
    return std::isfinite(b) && std::isfinite(c) && b > 0.0 && std::fabs(f1) < kTransformTolerance &&
           std::fabs(f2) < kTransformTolerance;
}

// Newton's method with the step halved until the squared residual falls,
// from (b0, c0); true, with the root, when it converges to one.
bool DampedQuadraticNewton(const NormalizingMoments& q, double b0, double c0, double* bOut, double* cOut)
{
    double b = b0;
    double c = c0;
    double r = SquaredResidual(q, b, c);
    for (int it = 0; it < kDampedIterations && r > kDampedResidual; ++it) {
        double f1 = 0.0, f2 = 0.0;
        QuadraticEquations(q, b, c, &f1, &f2);
        double j[2][2];
        QuadraticJacobian(q, b, c, j);
        const double det = j[0][0] * j[1][1] - j[0][1] * j[1][0];
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
        const double db = (j[1][1] * f1 - j[0][1] * f2) / det;
        const double dc = (-j[1][0] * f1 + j[0][0] * f2) / det;
        double step = 1.0;
        double trial = SquaredResidual(q, b - db, c - dc);
        for (int halving = 0; halving < kDampedHalvings && !(trial < r); ++halving) {
            step *= 0.5;
            trial = SquaredResidual(q, b - step * db, c - step * dc);
        }
        if (!(trial < r)) return false;  // a local minimum of the residual that is no root
        b -= step * db;
        c -= step * dc;
        r = trial;
    }
    *bOut = b;
    *cOut = c;
    return IsQuadraticRoot(q, b, c);
}

void PowerEquations(double b, double c, double d, double g1, double g2, double f[3])
{
    f[0] = b * b + 6.0 * b * d + 2.0 * c * c + 15.0 * d * d - 1.0;
    f[1] = 2.0 * c * (b * b + 24.0 * b * d + 105.0 * d * d + 2.0) - g1;
    f[2] = 24.0 * (b * d + c * c * (1.0 + b * b + 28.0 * b * d) +
                   d * d * (12.0 + 48.0 * b * d + 141.0 * c * c + 225.0 * d * d)) -
           g2;
}

void PowerJacobian(double b, double c, double d, double j[3][3])
{
    j[0][0] = 2.0 * b + 6.0 * d;
    j[0][1] = 4.0 * c;
    j[0][2] = 6.0 * b + 30.0 * d;
    j[1][0] = 2.0 * c * (2.0 * b + 24.0 * d);
    j[1][1] = 2.0 * (b * b + 24.0 * b * d + 105.0 * d * d + 2.0);
    j[1][2] = 2.0 * c * (24.0 * b + 210.0 * d);
    j[2][0] = 24.0 * (d + c * c * (2.0 * b + 28.0 * d) + 48.0 * Cube(d));
    j[2][1] = 24.0 * (2.0 * c * (1.0 + b * b + 28.0 * b * d) + 282.0 * c * d * d);
    j[2][2] = 24.0 * (b + 28.0 * b * c * c + 2.0 * d * (12.0 + 48.0 * b * d + 141.0 * c * c + 225.0 * d * d) +
                      d * d * (48.0 * b + 450.0 * d));
}

// Solves the 3 x 3 system a x = y by elimination with partial pivoting;
// false when a pivot vanishes.
bool Solve3(double a[3][3], double y[3], double x[3])
{
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (!(std::fabs(a[pivot][col]) > 0.0)) return false;
        std::swap(a[col], a[pivot]);
        std::swap(y[col], y[pivot]);
        for (int r = col + 1; r < 3; ++r) {
            const double factor = a[r][col] / a[col][col];
            for (int k = col; k < 3; ++k) a[r][k] -= factor * a[col][k];
            y[r] -= factor * y[col];
        }
    }
    for (int r = 2; r >= 0; --r) {
        double s = y[r];
        for (int k = r + 1; k < 3; ++k) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    return true;
}

// b + 2cy + 3dy^2 > 0 for every y >= lo. The cubic of a skewed target
// turns back in its far lower tail (below about -4 for df = 9, -1.6 for
// df = 2); what matters is that it increases over the values it is
// estimated for and applied to.
bool CubicIncreasingAbove(double lo, double b, double c, double d)
{
    auto slope = [&](double y) { return b + 2.0 * c * y + 3.0 * d * y * y; };
    if (!(slope(lo) > 0.0)) return false;
    if (d == 0.0) return c >= 0.0;
    // The slope's extremum at -c / (3d) lies above lo: it must stay positive there.
    const double turn = -c / (3.0 * d);
    return d > 0.0 ? (turn <= lo || slope(turn) > 0.0) : false;
}

// The quadratic -c + b z + c z^2 is increasing for z beyond its vertex
// -b / (2c) (on the side where b + 2cz > 0).
double HoldOnIncreasingSide(double z, double b, double c)
{
    if (c == 0.0) return z;
    const double vertex = -b / (2.0 * c);
    return c > 0.0 ? std::max(z, vertex) : std::min(z, vertex);
}

bool QuadraticIncreasingOn(double b, double c, double lo, double hi)
{
    return b + 2.0 * c * lo > 0.0 && b + 2.0 * c * hi > 0.0;
}

// chi-square(df) quantile of Phi(y), from the upper tail for y >= 0 so that
// large y keep their precision; the tail probability is held above the
// smallest normal double.
using NoThrow = boost::math::policies::policy<boost::math::policies::overflow_error<boost::math::policies::errno_on_error>,
                                              boost::math::policies::evaluation_error<boost::math::policies::errno_on_error>,
                                              boost::math::policies::domain_error<boost::math::policies::errno_on_error>>;

double ChiSquareQuantileOfNormal(double y, int df)
{
    const boost::math::normal_distribution<double, NoThrow> normal;
    const boost::math::chi_squared_distribution<double, NoThrow> chi(df);
    if (y < 0.0) {
        const double p = std::max(boost::math::cdf(normal, y), kSmallestTail);
        return boost::math::quantile(chi, p);
    }
    const double q = std::max(boost::math::cdf(boost::math::complement(normal, y)), kSmallestTail);
    if (q >= 1.0) return boost::math::quantile(chi, 0.5);
    return boost::math::quantile(boost::math::complement(chi, q));
}

// T* of a statistic, before any floor.
double MapStatistic(const CDuramixRecord& r, double t)
{
    if (!(t >= 0.0)) return kNaN;
    const double z0 = (std::cbrt(t) - r.m_cubeRootMean) / r.m_cubeRootSd;
    const double z = HoldOnIncreasingSide(z0, r.m_normalizingB, r.m_normalizingC);
    const double y = r.m_normalizingA + r.m_normalizingB * z + r.m_normalizingC * z * z;
    if (!std::isfinite(y)) return kNaN;
    const int df = r.m_degreesOfFreedom;
    if (r.m_quantileTransform) return ChiSquareQuantileOfNormal(y, df);
    const double v = std::max(y, r.m_lowestNormalised);
    const double x = r.m_powerA + r.m_powerB * v + r.m_powerC * v * v + r.m_powerD * v * v * v;
    return df + std::sqrt(2.0 * df) * x;
}

// Cube roots, their moments and both transforms into the record. False when
// the normalising quadratic cannot be found; a power cubic that cannot be
// found switches the record to the quantile transform.
bool FitTransforms(const std::vector<double>& kept, CDuramixRecord* record)
{
    const size_t n = kept.size();
    if (n < 2) return Fail(record, DuramixFailure::kTransformFailed);
    std::vector<double> u(n);
    for (size_t i = 0; i < n; ++i) u[i] = std::cbrt(kept[i]);
    const double mean = Mean(u);
    double second = 0.0;
    for (double x : u) second += x * x;
    const double sd = std::sqrt(std::max(second / n - mean * mean, 0.0));
    record->m_cubeRootMean = mean;
    record->m_cubeRootSd = sd;
    if (!(sd > 0.0)) return Fail(record, DuramixFailure::kTransformFailed);
    std::vector<double> z(n);
    for (size_t i = 0; i < n; ++i) z[i] = (u[i] - mean) / sd;

    const double highest = *std::max_element(z.begin(), z.end());
    const NormalizingQuadratic root =
        SolveNormalizingQuadratic(ComputeNormalizingMoments(z), *std::min_element(z.begin(), z.end()), highest);
    const double b = root.b;
    const double c = root.c;
    record->m_normalizingA = -c;
    record->m_normalizingB = b;
    record->m_normalizingC = c;
    record->m_normalizingTurn = root.turn;
    record->m_highestStandardised = highest;
    if (root.outcome == QuadraticSearch::kNoRoot) return Fail(record, DuramixFailure::kTransformFailed);
    if (root.outcome == QuadraticSearch::kTurnsBack) return Fail(record, DuramixFailure::kTransformTurnsBack);

    double lowest = std::numeric_limits<double>::infinity();
    for (double x : z) lowest = std::min(lowest, -c + b * x + c * x * x);
    record->m_lowestNormalised = lowest;
    double pb = 0.0;
    double pc = 0.0;
    double pd = 0.0;
    record->m_quantileTransform = SolvePowerMethodCubic(record->m_degreesOfFreedom, lowest, &pb, &pc, &pd) ? 0 : 1;
    record->m_powerA = -pc;
    record->m_powerB = pb;
    record->m_powerC = pc;
    record->m_powerD = pd;
    return true;
}

// ---------------------------------------------------------------------------
// Indices.

// The confirmatory GFI implied by an RMSEA: p / (p + 2 df RMSEA^2).
double RmseaGoodnessOfFit(double p, double df, double rmsea) { return p / (p + 2.0 * df * rmsea * rmsea); }

struct BootstrapColumns {
    std::vector<double> bic, cfi, nnfi, rmsea, gfi, agfi, gfiNd, agfiNd;
};

void IntervalOf(const std::vector<double>& values, int level, double* lower, double* upper)
{
    MatrixScope scope;
    Matriz* column = Matriz::Filled(static_cast<int>(values.size()), 1, 0.0);
    for (size_t b = 0; b < values.size(); ++b) column->m_elements[b][0] = values[b];
    PercentileInterval(column, level, lower, upper);
}

double FiniteOr(double x, double fallback) { return std::isfinite(x) ? x : fallback; }

// confirmatory: GFI from RMSEA, no off-diagonal pair.
void ComputeBootstrapIntervals(double n, int numParameters, bool confirmatory, int level,
                               const std::vector<DuramixResample>& set, double floor, CDuramixRecord* r)
{
    const double p = r->m_numVariables;
    const int df = r->m_degreesOfFreedom;
    const int df0 = r->m_nullDegreesOfFreedom;
    BootstrapColumns col;
    for (const DuramixResample& sample : set) {
        MatrixScope scope;
        ProgressSteps();
        const double tb = MinimumFitFunctionChiSquare(sample.dispersion, sample.reproduced, n);
        const double star = std::max(MapStatistic(*r, tb), floor);
        const double t0 = IndependenceChiSquare(sample.dispersion, n);
        const double rmsea = FiniteOr(Rmsea(star, df, n), r->m_rmsea);
        col.bic.push_back(BayesianInformationCriterion(star, numParameters, n));
        col.cfi.push_back(FiniteOr(ComparativeFitIndex(star, df, t0, df0), r->m_cfi));
        col.nnfi.push_back(FiniteOr(NonNormedFitIndex(star, df, t0, df0), r->m_nnfi));
        col.rmsea.push_back(rmsea);
        if (confirmatory) {
            const double gfi = CapFit(RmseaGoodnessOfFit(p, df, rmsea), kGfiCap);
            col.gfi.push_back(gfi);
            col.agfi.push_back(AdjustedGoodnessOfFitIndex(gfi, p, df));
            continue;
        }
        double gfi = GoodnessOfFitIndex(sample.dispersion, sample.fitted);
        double agfi = AdjustedGoodnessOfFitIndex(gfi, p, df);
        if (gfi > kGfiCap) {
            gfi = r->m_gfi;
            agfi = r->m_agfi;
        }
        double gfiNd = GoodnessOfFitIndexOffDiagonal(sample.dispersion, sample.fitted);
        double agfiNd = AdjustedGoodnessOfFitIndex(gfiNd, p, df);
        if (gfiNd > kGfiCap) {
            gfiNd = r->m_gfiOffDiagonal;
            agfiNd = r->m_agfiOffDiagonal;
        }
        col.gfi.push_back(gfi);
        col.agfi.push_back(agfi);
        col.gfiNd.push_back(gfiNd);
        col.agfiNd.push_back(agfiNd);
    }
    if (set.empty()) return;
    IntervalOf(col.bic, level, &r->m_bicLower, &r->m_bicUpper);
    IntervalOf(col.cfi, level, &r->m_cfiLower, &r->m_cfiUpper);
    IntervalOf(col.nnfi, level, &r->m_nnfiLower, &r->m_nnfiUpper);
    IntervalOf(col.rmsea, level, &r->m_rmseaLower, &r->m_rmseaUpper);
    IntervalOf(col.gfi, level, &r->m_gfiLower, &r->m_gfiUpper);
    IntervalOf(col.agfi, level, &r->m_agfiLower, &r->m_agfiUpper);
    if (confirmatory) return;
    IntervalOf(col.gfiNd, level, &r->m_gfiOffDiagonalLower, &r->m_gfiOffDiagonalUpper);
    IntervalOf(col.agfiNd, level, &r->m_agfiOffDiagonalLower, &r->m_agfiOffDiagonalUpper);
}

// The eigenvalues of the reduced matrix and, for MRFA, the common-variance
// account.
void ComputeReducedEigenvalues(const DuramixEfaInput& in, CDuramixRecord* r)
{
    const int p = r->m_numVariables;
    const bool mrfa = in.extractionCode == kExtractionMrfa;
    const Matriz* reduced = ReducedMatrix(in.dispersion, mrfa ? in.fitted : in.reproduced);
    Matriz* values = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    const CheckedStatus status = mrfa ? reduced->EigenSymmetric(&values, &vectors) : reduced->EigenAll(&values, &vectors);
    (void)status;  // a failed decomposition leaves NaN values, which print as nan
    for (int i = 0; i < p; ++i) r->m_eigenvalues->m_elements[i][0] = values->m_elements[i][0];
    if (!mrfa) return;
    r->m_totalObservedVariance = p;
    r->m_totalCommonVariance = reduced->Trace();
    double explained = 0.0;
    for (int i = 0; i < in.loadings->m_rows; ++i)
        for (int k = 0; k < in.loadings->m_cols; ++k) explained += in.loadings->m_elements[i][k] * in.loadings->m_elements[i][k];
    r->m_explainedCommonVariance = explained;
    r->m_explainedPercentage = explained / r->m_totalCommonVariance * 100.0;
    r->m_unexplainedCommonVariance = r->m_totalCommonVariance - explained;
    double running = 0.0;
    for (int i = 0; i < p; ++i) {
        const double share = r->m_totalCommonVariance > 0.0 ? values->m_elements[i][0] / r->m_totalCommonVariance : 0.0;
        running += share;
        r->m_eigenvalueProportions->m_elements[i][0] = share;
        r->m_cumulativeProportions->m_elements[i][0] = running;
    }
}

void EnsureEigenvalueVectors(CDuramixRecord* r, int p)
{
    auto fresh = [p](Matriz*& v) {
        if (v == nullptr || v->m_rows != p || v->m_cols != 1) v = Matriz::Filled(p, 1, 0.0);
    };
    fresh(r->m_eigenvalues);
    fresh(r->m_eigenvalueProportions);
    fresh(r->m_cumulativeProportions);
}

// What the two kinds of run share: the record's set-up, the population, the
// replicates, the transforms and the indices of T*. `population` is the
// correlation matrix to simulate from.
struct RunPlan {
    int p = 0;
    int m = 0;
    int df = 0;
    int extractionCode = 0;
    bool bootstrap = false;
    int numParameters = 0;
    const Matriz* dispersion = nullptr;  // S
    const Matriz* modelMatrix = nullptr; // F of the observed statistic
    ReplicateDesign design;
};

void StartRecord(const RunPlan& plan, CDuramixRecord* r)
{
    r->m_failure = DuramixFailure::kNone;
    r->m_rejections = 0;
    r->m_populationSmoothed = 0;
    r->m_quantileTransform = 0;
    r->m_populationSize = kDuramixPopulationSize;
    r->m_numVariables = plan.p;
    r->m_numFactors = plan.m;
    r->m_sampleSize = plan.design.sampleSize;
    r->m_degreesOfFreedom = plan.df;
    r->m_extractionCode = plan.extractionCode;
}

// The checks of the inputs, in the record when they fail.
bool Admissible(const RunPlan& plan, CDuramixRecord* r)
{
    // With one degree of freedom the reference distribution cannot be
    // learnt: chi-square(1) has about 8 % of its mass below .01, where
    // replicates are rejected, and its skewness (2.83) and kurtosis (12) are
    // beyond an increasing power cubic.
    if (plan.df < kFewestDegreesOfFreedom || plan.p < 2) return Fail(r, DuramixFailure::kTooFewDegreesOfFreedom);
    if (plan.design.matrixType < 1 || plan.design.matrixType > 3 || plan.design.sampleSize < 2)
        return Fail(r, DuramixFailure::kNoReplicateDispersion);
    return true;
}

// Population, replicates and transforms; the kept statistics in *kept.
bool LearnReference(const RunPlan& plan, const Matriz* population, CDuramixRecord* r, std::vector<double>* kept)
{
    const ReplicateDesign& d = plan.design;
    const Matriz* u = PopulationFactor(population, d.sampleSize, &r->m_populationSmoothed);
    if (u == nullptr) return Fail(r, DuramixFailure::kPopulationNotPositiveDefinite);
    const Matriz* cases = SimulatePopulation(u, d);
    std::vector<double> t;
    if (CollectReplicates(*cases, d, plan.bootstrap, r->m_replicates, t, &r->m_rejections) != LoopOutcome::kFinished)
        return Fail(r, DuramixFailure::kRejectionLimit);
    *kept = TrimStatistics(t);
    if (!FitTransforms(*kept, r)) return false;
    return true;
}

// T, T* (floored in the bootstrap runs) and the chi-square indices.
bool CorrectStatistic(const RunPlan& plan, double floor, CDuramixRecord* r)
{
    const double n = plan.design.sampleSize;
    r->m_chiSquare = MinimumFitFunctionChiSquare(plan.dispersion, plan.modelMatrix, n);
    r->m_chiSquareP = ChiSquareUpperTail(r->m_chiSquare, plan.df);
    double star = MapStatistic(*r, r->m_chiSquare);
    if (!std::isfinite(star)) return Fail(r, DuramixFailure::kTransformFailed);
    if (plan.bootstrap) star = std::max(star, floor);
    const ChiSquareFit fit = ComputeChiSquareFit(star, plan.df, IndependenceChiSquare(plan.dispersion, n),
                                                 IndependenceDegreesOfFreedom(plan.p), n, plan.numParameters);
    r->m_correctedChiSquare = star;
    r->m_correctedChiSquareP = fit.p;
    r->m_bic = fit.bic;
    r->m_nullChiSquare = fit.t0;
    r->m_nullDegreesOfFreedom = fit.df0;
    r->m_cfi = fit.cfi;
    r->m_nnfi = fit.nnfi;
    r->m_rmsea = fit.rmsea;
    r->m_ncp = fit.ncp;
    r->m_approximateFitP = fit.closeFitP;
    return true;
}

double FloorOf(const RunPlan& plan)
{
    return plan.bootstrap ? ChiSquareCriticalSearch(plan.df, 2.0 * plan.df, kFloorUpperTail) : 0.0;
}

int RunEfa(const DuramixEfaInput& in, bool bootstrap, int level, const std::vector<DuramixResample>* set,
           CDuramixRecord* r)
{
    RunPlan plan;
    plan.p = in.loadings->m_rows;
    plan.m = in.loadings->m_cols;
    plan.df = FitDegreesOfFreedom(plan.p, plan.m);
    plan.extractionCode = in.extractionCode;
    plan.bootstrap = bootstrap;
    plan.numParameters = in.numParameters;
    plan.dispersion = in.dispersion;
    plan.modelMatrix = in.reproduced;
    plan.design = {in.matrixType, in.thresholds, in.minima, in.maxima, in.sampleSize,
                   [&in, bootstrap](const Matriz* rb) -> Matriz* {
                       const Matriz* loadings = RefitReplicate(rb, in, bootstrap);
                       return loadings != nullptr ? ReproducedCommonMatrix(loadings) : nullptr;
                   }};
    // The record's vectors survive the run: made before its scope opens.
    EnsureEigenvalueVectors(r, plan.p);
    MatrixScope run;
    StartRecord(plan, r);
    if (!bootstrap) r->m_degreesOfFreedomEfa = plan.df;
    if (!Admissible(plan, r)) return 0;
    std::vector<double> kept;
    if (!LearnReference(plan, PopulationCorrelations(in.loadings), r, &kept)) return 0;
    const double floor = FloorOf(plan);
    if (!CorrectStatistic(plan, floor, r)) return 0;
    const int p = plan.p;
    const int df = plan.df;
    r->m_gfi = CapFit(GoodnessOfFitIndex(in.dispersion, in.fitted), kGfiCap);
    r->m_agfi = AdjustedGoodnessOfFitIndex(r->m_gfi, p, df);
    r->m_gfiOffDiagonal = CapFit(GoodnessOfFitIndexOffDiagonal(in.dispersion, in.fitted), kGfiCap);
    r->m_agfiOffDiagonal = AdjustedGoodnessOfFitIndex(r->m_gfiOffDiagonal, p, df);
    ComputeReducedEigenvalues(in, r);
    if (bootstrap) ComputeBootstrapIntervals(in.sampleSize, in.numParameters, false, level, *set, floor, r);
    if (r->m_closeFitTest == 1) SimulateCloseFitAndPower(r);
    return 1;
}

int RunCfa(const DuramixCfaInput& in, bool bootstrap, int level, const std::vector<DuramixResample>* set,
           CDuramixRecord* r)
{
    RunPlan plan;
    plan.p = in.loadings->m_rows;
    plan.m = in.loadings->m_cols;
    plan.df = in.degreesOfFreedom;
    plan.extractionCode = kExtractionMorgana;
    plan.bootstrap = bootstrap;
    plan.numParameters = in.numParameters;
    plan.dispersion = in.dispersion;
    plan.modelMatrix = in.fitted;
    const int p = plan.p;
    const int m = plan.m;
    // Every replicate is estimated as the sample was: MORGANA with the
    // sample's doublet list (the residual pairs the model frees), then the
    // rotation to the pattern. A replicate that chose its own doublets would
    // fit its loadings with residual correlations the model then fixes at
    // 0: a statistic of another estimator, far larger and heavier-tailed
    // than the sample's (on three-indicator factors often from Heywood
    // loadings), which shrinks T* and can leave no increasing transform.
    const Matriz* doublets = in.doublets;
    plan.design = {in.matrixType, in.thresholds, in.minima, in.maxima, in.sampleSize,
                   [&](const Matriz* rb) -> Matriz* {
                       // The rotation's outputs, the replicate's own.
                       Matriz* rotated = Matriz::Filled(p, m, 0.0);
                       Matriz* phi = Matriz::Identity(m);
                       Matriz* theta = Matriz::Identity(p);
                       Matriz* loadings = Matriz::Filled(p, m, 0.0);
                       Matriz* fitted = Matriz::Filled(p, p, 0.0);
                       ExtractMorganaGivenDoublets(rb, m, in.matrixType, kMorganaTolerance, doublets, &loadings,
                                                   &fitted);
                       if (loadings == nullptr || !in.rotation || !in.rotation(loadings, fitted, &rotated, &phi, &theta))
                           return nullptr;
                       return ConfirmatoryFitted(rotated, phi, theta);
                   }};
    MatrixScope run;
    if (doublets == nullptr) doublets = Matriz::Filled(0, 3, 0.0);
    StartRecord(plan, r);
    if (!Admissible(plan, r)) return 0;
    // The model's correlation matrix, ridge-smoothed when indefinite.
    Matriz* population = ConfirmatoryFitted(in.loadings, in.phi, in.theta);
    for (int i = 0; i < p; ++i) population->m_elements[i][i] = 1.0;
    if (population->MinEigenvalue() < 0.0) {
        population = RidgeSmoothing(population, in.sampleSize);
        r->m_populationSmoothed = 1;
    }
    std::vector<double> kept;
    const int smoothedBefore = r->m_populationSmoothed;
    if (!LearnReference(plan, population, r, &kept)) return 0;
    r->m_populationSmoothed = std::max(r->m_populationSmoothed, smoothedBefore);
    double median = 0.0;
    MedianAndSd(kept, &median, &r->m_statisticSd);
    r->m_statisticMean = Mean(kept);
    const double floor = FloorOf(plan);
    if (!CorrectStatistic(plan, floor, r)) return 0;
    r->m_gfi = CapFit(RmseaGoodnessOfFit(p, plan.df, r->m_rmsea), kGfiCap);
    r->m_agfi = AdjustedGoodnessOfFitIndex(r->m_gfi, p, plan.df);
    r->m_gfiOffDiagonal = 0.0;
    r->m_agfiOffDiagonal = 0.0;
    if (bootstrap) ComputeBootstrapIntervals(in.sampleSize, in.numParameters, true, level, *set, floor, r);
    if (r->m_closeFitTest == 1) SimulateCloseFitAndPower(r);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------

int DuramixRejectionLimit(int replicates)
{
    return std::max(kFewestRejectionsAllowed, static_cast<int>(std::ceil(kRejectionShare * replicates)));
}

NormalizingMoments ComputeNormalizingMoments(const std::vector<double>& z)
{
    const double n = static_cast<double>(z.size());
    auto mean = [&](auto f) {
        double s = 0.0;
        for (double x : z) s += f(x);
        return s / n;
    };
    auto w = [](double x) { return x * x - 1.0; };
    // cov(f(z), g(z)) with divisor n.
    auto cov = [&](auto f, auto g) {
        return mean([&](double x) { return f(x) * g(x); }) - mean(f) * mean(g);
    };
    auto id = [](double x) { return x; };
    auto sq = [](double x) { return x * x; };
    auto cube = [](double x) { return x * x * x; };
    auto w2 = [&](double x) { return w(x) * w(x); };
    auto w3 = [&](double x) { return w(x) * w(x) * w(x); };
    NormalizingMoments q;
    q.s3 = mean(cube);
    q.k4 = mean([](double x) { return x * x * x * x; });
    q.m2 = mean(w2);
    q.m3 = mean(w3);
    q.m4 = mean([&](double x) { return w2(x) * w2(x); });
    q.c1 = 2.0 * cov(id, w);
    q.c2 = cov(sq, w);
    q.c3 = cov(id, w2);
    q.c4 = cov(cube, w);
    q.c5 = cov(id, w3);
    q.c6 = cov(sq, w2);
    return q;
}

NormalizingQuadratic SolveNormalizingQuadratic(const NormalizingMoments& q, double lowest, double highest)
{
    NormalizingQuadratic out;
    // The written procedure first: its root, when it converges to an
    // increasing one, is the transform.
    double b = kQuadraticStartB;
    double c = kQuadraticStartC;
    for (int it = 0; it < kTransformIterations; ++it) {
        double f1 = 0.0, f2 = 0.0, fb1 = 0.0, fb2 = 0.0, fc1 = 0.0, fc2 = 0.0;
        QuadraticEquations(q, b, c, &f1, &f2);
        QuadraticEquations(q, b + kNewtonStep, c, &fb1, &fb2);
        QuadraticEquations(q, b, c + kNewtonStep, &fc1, &fc2);
        const double j11 = (fb1 - f1) / kNewtonStep;
        const double j21 = (fb2 - f2) / kNewtonStep;
        const double j12 = (fc1 - f1) / kNewtonStep;
        const double j22 = (fc2 - f2) / kNewtonStep;
        const double det = j11 * j22 - j12 * j21;
        if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) break;
        b -= (j22 * f1 - j12 * f2) / det;
        c -= (-j21 * f1 + j11 * f2) / det;
        if (!std::isfinite(b) || !std::isfinite(c)) break;
    }
    std::vector<std::pair<double, double>> roots;
    if (IsQuadraticRoot(q, b, c)) {
        if (QuadraticIncreasingOn(b, c, lowest, highest)) {
            out.outcome = QuadraticSearch::kIncreasing;
            out.b = b;
            out.c = c;
            return out;
        }
        roots.emplace_back(b, c);
    }
    // Otherwise every root that damped Newton reaches from a grid of starts
    // around the identity (b = 1, c = 0): the written iteration can
    // overshoot into a region without a root, or settle on one that turns
    // back where replicates lie while another does not.
    for (double b0 : kQuadraticGridB)
        for (double c0 : kQuadraticGridC)
            if (DampedQuadraticNewton(q, b0, c0, &b, &c)) roots.emplace_back(b, c);
    // Of the increasing roots the one nearest the identity, the least
    // transform that normalises the replicates; when every root turns back,
    // the nearest of them.
    double nearest = std::numeric_limits<double>::infinity();
    for (const auto& [rb, rc] : roots) {
        const QuadraticSearch kind =
            QuadraticIncreasingOn(rb, rc, lowest, highest) ? QuadraticSearch::kIncreasing : QuadraticSearch::kTurnsBack;
        const double distance = (rb - 1.0) * (rb - 1.0) + rc * rc;
        const bool better = out.outcome == QuadraticSearch::kNoRoot ||
                            (kind == QuadraticSearch::kIncreasing && out.outcome == QuadraticSearch::kTurnsBack) ||
                            (kind == out.outcome && distance < nearest);
        if (!better) continue;
        out.outcome = kind;
        out.b = rb;
        out.c = rc;
        nearest = distance;
    }
    if (out.outcome == QuadraticSearch::kTurnsBack) out.turn = -out.b / (2.0 * out.c);
    return out;
}

bool SolvePowerMethodCubic(int df, double lowest, double* bOut, double* cOut, double* dOut)
{
    if (df <= 0) {
        *bOut = *cOut = *dOut = kNaN;
        return false;
    }
    const double g1 = std::sqrt(8.0 / df);
    const double g2 = 12.0 / df;
    double b = 0.95357 - 0.05679 * g2 + 0.0352 * g1 * g1 + 0.00133 * g2 * g2;
    double c = 0.10007 * g1 + 0.00844 * Cube(g1);
    double d = 0.30978 - 0.31655 * b;
    double f[3];
    for (int it = 0; it < kTransformIterations; ++it) {
        PowerEquations(b, c, d, g1, g2, f);
        double j[3][3];
        PowerJacobian(b, c, d, j);
        double step[3];
        double rhs[3] = {f[0], f[1], f[2]};
        if (!Solve3(j, rhs, step)) break;
        b -= step[0];
        c -= step[1];
        d -= step[2];
        if (!std::isfinite(b) || !std::isfinite(c) || !std::isfinite(d)) break;
    }
    PowerEquations(b, c, d, g1, g2, f);
    *bOut = b;
    *cOut = c;
    *dOut = d;
    const bool converged = std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
                           std::fabs(f[0]) < kTransformTolerance && std::fabs(f[1]) < kTransformTolerance &&
                           std::fabs(f[2]) < kTransformTolerance;
    return converged && CubicIncreasingAbove(lowest, b, c, d);
}

double DuramixCorrectedStatistic(const CDuramixRecord& record, double t) { return MapStatistic(record, t); }

int RunDuramixEfa(const DuramixEfaInput& input, CDuramixRecord* record)
{
    return RunEfa(input, false, 0, nullptr, record);
}

int RunDuramixEfaBootstrap(const DuramixEfaInput& input, int confidenceLevel,
                           const std::vector<DuramixResample>& bootstrapSet, CDuramixRecord* record)
{
    return RunEfa(input, true, confidenceLevel, &bootstrapSet, record);
}

int RunDuramixCfa(const DuramixCfaInput& input, CDuramixRecord* record)
{
    return RunCfa(input, false, 0, nullptr, record);
}

int RunDuramixCfaBootstrap(const DuramixCfaInput& input, int confidenceLevel,
                           const std::vector<DuramixResample>& bootstrapSet, CDuramixRecord* record)
{
    return RunCfa(input, true, confidenceLevel, &bootstrapSet, record);
}

// ---------------------------------------------------------------------------
// Close-fit test and power.

namespace {

// The draws are made in blocks, each from a stream of its own.
constexpr int kDrawsPerBlock = 10000;

// Draws first .. last - 1 of chi-square(df - 1) + (z + shift)^2 into h.
void DrawNoncentralBlock(int first, int last, int df, double shift, double* h)
{
    ProgramRandomBits bits;
    std::normal_distribution<double> normal;
    std::chi_squared_distribution<double> central(df > 1 ? df - 1 : 1);
    for (int i = first; i < last; ++i) {
        const double z = normal(bits) + shift;
        h[i] = (df > 1 ? central(bits) : 0.0) + z * z;
    }
}

// D draws of chi-square(df - 1) + (z + shift)^2. Each block of draws is
// written first by the replicate that makes it.
std::unique_ptr<double[]> SimulateNoncentral(int draws, int df, double shift, ProgressStage stage, const char* what,
                                             const char* end)
{
    auto h = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(draws));
    const int blocks = (draws + kDrawsPerBlock - 1) / kDrawsPerBlock;
    const double start = Seconds();
    ProgressPercent(stage, 0);
    RunReplicates(
        "DURAMIX noncentral draws", blocks,
        [&](int b) {
            DrawNoncentralBlock(b * kDrawsPerBlock, std::min(draws, (b + 1) * kDrawsPerBlock), df, shift, h.get());
        },
        [&](int b) {
            const int done = std::min(draws, (b + 1) * kDrawsPerBlock);
            if (done % kDrawsPerBlock != 0) return;
            ProgressPercent(stage, static_cast<int>(100.0 * done / draws));
            ProgressDetail(EstimateText(what, end, (draws - done) * (Seconds() - start) / done));
        });
    ProgressDetail(" ");
    return h;
}

// The share of the draws at or above x: (100 - percentile rank) / 100,
// .00005 when x lies above every draw.
double ShareAtOrAbove(const double* draws, int n, double x) { return (100.0 - PercentileRankOf(draws, n, x)) / 100.0; }

}  // namespace

void SimulateCloseFitAndPower(CDuramixRecord* r)
{
    const int df = r->m_degreesOfFreedom;
    const int draws = r->m_draws;
    if (df <= 0 || draws < 1 || r->m_sampleSize < 2) {
        r->m_closeFitP = kNaN;
        r->m_beta = kNaN;
        return;
    }
    const double n1 = r->m_sampleSize - 1.0;
    // Every degree of freedom carries an equal share of the noncentrality
    // (N - 1) df e^2, so the whole of it is one shift sqrt((N - 1) df) e.
    const double shift0 = std::sqrt(n1 * df) * kCloseFitRmsea;
    const double shift1 = std::sqrt(n1 * df) * kCloseFitH1Rmsea;
    const std::unique_ptr<double[]> h0 =
        SimulateNoncentral(draws, df, shift0, ProgressStage::DuramixH0, "H0 distribution estimate", "");
    r->m_closeFitP = ShareAtOrAbove(h0.get(), draws, r->m_correctedChiSquare);
    // The critical value: the draw at `position` of the sorted H0 draws.
    const size_t position = std::min(static_cast<size_t>((1.0 - r->m_alpha) * draws), static_cast<size_t>(draws - 1));
    std::nth_element(h0.get(), h0.get() + position, h0.get() + draws);
    const double critical = h0[position];
    const std::unique_ptr<double[]> h1 =
        SimulateNoncentral(draws, df, shift1, ProgressStage::DuramixH1, "H1 distribution estimate", ".");
    r->m_beta = ShareAtOrAbove(h1.get(), draws, critical);
}
