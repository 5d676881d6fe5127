#include "extraction/mrfa.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/random.h"
#include "matrix/wide_vectors.h"

namespace {

// Inner step: iteration cap, and the squared column length above which a
// column counts as longer than 1 (rounding of a column scaled to length 1).
constexpr int kInnerIterationCap = 1000;
constexpr double kUnitLengthSlack = 1.0000000001;
// Phase two evaluates feasibility in iterations k with k mod 10 in 0..5.
constexpr int kPhaseTwoPeriod = 10;
constexpr int kPhaseTwoLastEvaluated = 5;

// Feasibility is decided by factorising Q0 + diag(h) - s I for shifts s just
// above and just below the threshold, s = threshold +- kDecisionMargin times
// the largest absolute row sum of the matrix (a bound on its norm). Cholesky
// succeeding for a shift proves every eigenvalue above it, and failing
// proves one below, up to the factorisation's backward error, a small
// multiple of p^2 eps times the norm; the symmetric eigenvalue routine is
// accurate to a multiple of p eps times the norm. Both lie far inside this
// margin (about 1e-12 of the norm at p = 60), so a smallest eigenvalue
// outside the band gets the decision the eigenvalue routine would give it,
// and one inside the band is computed by that routine.
constexpr double kDecisionMargin = 1e-9;

// Search: inner steps per attempt and failed attempts per start.
constexpr int kStepsPerAttempt = 100;
constexpr int kAttemptsPerStart = 100;
// A start has reached zero, and stops, once its objective is at most this
// share of the outer tolerance.
constexpr double kZeroObjectiveShare = 0.01;

// The key of the stream that the searches draw their starts from: any fixed
// key (here the letters "glb"); the starts only need to be the same at every
// call.
constexpr uint64_t kSearchStream = 0x676c62u;

// Communalities summing to this little are no solution.
constexpr double kSmallestCommonVariance = 1e-4;

// Tolerances of the searches: an MRFA extraction's own, and those of the
// greatest lower bound that picks among its optima when the minimum is zero
// (the GLB's own for the normal form). The fast form's are 100 times looser.
struct SearchTolerances {
    double outer;
    double inner;
    double glbOuter;
    double glbInner;
    // The shares of the GLB's common variance up to which its m-factor
    // objective counts as zero, and by which it may exceed the search's own
    // objective (LeastCommonVarianceOptimum).
    double zeroShare;
    double slackShare;
    // Whether the best start of an m-factor search is polished.
    bool polish;
};
constexpr double kGlbTolOuter = 1e-6;
constexpr double kGlbTolInner = 1e-5;
constexpr int kGlbStarts = 10;
// The GLB's m-factor objective counts as zero up to the search's outer
// tolerance times the common variance: ten times the GLB search's own
// tolerance. At the normal GLB tolerances the objective of a GLB that is an
// optimum stays within it (an exact 3-factor matrix of 9 variables: 2.5e-6
// with a common variance of 3.9 at most, over seeds; the 122 of 300 random
// matrices of 5 to 20 variables whose exact GLB is an optimum: 5.6e-6 of
// the common variance at most), while that of a GLB that is none lay far
// above it (3 of the 300: 4.1e-4 to 6e-4 of the common variance). So where
// the minimum is zero the GLB is taken whatever the search reached, and the
// slack is the zero share itself. At the fast form's tolerances the
// objective of a GLB that is an optimum reaches 4.2e-4 of the common
// variance, as high as that of a GLB that is none: there the GLB is taken
// only where its objective is at most the search's own, or at most the fast
// GLB's outer tolerance times the common variance.
constexpr SearchTolerances kMrfaTolerances{1e-5, 1e-4, kGlbTolOuter, kGlbTolInner, 1e-5, 1e-5, true};
constexpr SearchTolerances kGlbTolerances{kGlbTolOuter, kGlbTolInner, kGlbTolOuter, kGlbTolInner, 0.0, 0.0, false};
constexpr double kFastLoosening = 100.0;
constexpr SearchTolerances kMrfaFastTolerances{kMrfaTolerances.outer * kFastLoosening,
                                               kMrfaTolerances.inner * kFastLoosening,
                                               kGlbTolOuter * kFastLoosening,
                                               kGlbTolInner * kFastLoosening,
                                               kMrfaTolerances.zeroShare * kFastLoosening,
                                               kGlbTolOuter * kFastLoosening,
                                               false};
// The polish of an m-factor search's best start runs with tolerances this
// many times tighter than the search's. At the search's inner tolerance the
// objective is resolved only to about that tolerance, and starts stop at
// different points of a flat valley (the 24 tests of Harman's example with
// 17 factors: total common variance 19.075 to 19.083 over ten seeds);
// polished, they agree to 3e-4 after a few steps. The fast form, whose
// looseness is its purpose, is not polished, nor is a fit of one start (the
// random data sets of parallel analysis, the Hull curve): that is a quick
// local fit, which the polish would take from its start's stopping point
// only to the start's own local optimum, at 40 to 100 steps a fit near
// Ledermann's bound (parallel analysis of 30 variables with 22 factors, 100
// data sets: 2.8 s without, 11.6 s with).
constexpr double kPolishTightening = 1000.0;
// At Ledermann's bound the objective has several local minima, told apart by
// which communalities rest at their upper bound, and a random start seldom
// reaches the least one (18 factors: 10 of 40 single starts for Harman's 24
// tests, objective .0283 against .0367 at the next minimum; 1 of 40 for the
// 25 bfi items, .0174 against .0188 and .0212). There the best start hops: a
// descent starts again from the best communalities so far averaged with
// uniform random ones, kHopShare of the way to them, and a hop that ends
// lower becomes the best. Over 48 streams of starts, the driver's ten starts
// reached the least minimum of bfi in 9, and in 44 of Harman's tests; with
// 40 further random starts in 37 of bfi; with 40 hops of share .3 in 40, of
// share .5 in 46 (30 hops: 45), and in all 48 of Harman's tests. The hops
// that miss it mostly end in the minimum at .0188, from which a descent with
// one communality pushed to its bound (item 20's, or 10's) reaches the least
// one. So the hops are followed by one descent per variable from the best
// communalities with that variable's communality moved, to its upper bound
// R_ii or, where it rests there, down to kReleasedShare of it
// (MoveEachCommunality); one that ends lower becomes the best. Over 144
// other streams of bfi, the hops alone reached the least minimum in 134; the
// moves took all 8 fits left at .0188 into it, and none of the 2 left at
// .0216 (142 of 144), and Harman's tests kept all 144. Of the first 48 of
// those streams, 20 more hops instead reached it in 47 at 1.33 times the
// cost; a start from the squared multiple correlations or from the GLB's
// communalities ends at .0212 or .0216 for bfi. Fits of several starts at
// the bound are few (the real-data fit of parallel analysis's Ledermann
// option, against its replicates' single starts; an exploratory fit of that
// many factors): the 40 hops take one from .14 - .19 s to .85 - .98 s for
// Harman's tests and from .53 - .55 s to 2.3 - 2.7 s for bfi
// (BM_MrfaAtLedermannBound, medians of three, twice), and the moves, whose
// descents start close to a minimum, to 1.1 - 1.35 s and 2.6 - 3.2 s against
// 1.08 s and 2.24 s without them in the same runs (1.2 times the cost over
// the 48 streams). Below the bound the fit stays as it was.
constexpr int kHopsPerStart = 4;
constexpr double kHopShare = 0.5;
// A communality less than this share of R_ii below R_ii rests at its
// bound; a move takes it down to kReleasedShare of itself.
constexpr double kAtBoundShare = 1e-6;
constexpr double kReleasedShare = 0.5;

// Work buffers of the inner step, made once per call and reused by every
// iteration. T is kept by columns (column w at tc[w s]) for the products
// T q0_w, and the starting T also by rows (row r at tr[r s]) for its Gram
// matrix T'T, each column or row padded with zeros to the stride s, a
// multiple of the vector width; q0c holds the columns of Q0 unpadded
// (column w at q0c[w p]). The products T q0_w are summed in the order of
// the plain formula (j ascending from 0); the length |z| of each move and
// the objective, which only decides when to stop, in vector lanes. Either
// order is fixed, so every processor gives the same numbers.
constexpr int kVectorWidth = 8;

struct InnerStepWork {
    explicit InnerStepWork(int n)
        : p(n), s((n + kVectorWidth - 1) / kVectorWidth * kVectorWidth), tc(s * n), tr(s * n), q0c(n * n),
          gram(s * n), qUpper(s * n), z(s), products(s * n), lengths(n), h(n), qh(n * n)
    {
    }
    int p;
    int s;
    std::vector<double> tc;
    std::vector<double> tr;
    std::vector<double> q0c;
    // gram[i s + j] = t_i . t_j (j >= i) of the starting T.
    std::vector<double> gram;
    // qUpper[i s + j] = Q_ij + Q_ji for j > i, Q_ii for j = i, else 0.
    std::vector<double> qUpper;
    std::vector<double> z;
    // T q0_i of the columns of length at most 1 (column i at products[i s]),
    // the squared lengths and the places of those columns.
    std::vector<double> products;
    std::vector<double> lengths;
    std::vector<const double*> columns;
    std::vector<int> shortColumns;
    std::vector<double> h;
    // Q0 + diag(h) (or shifted) by columns, and the eigenvalue buffers.
    std::vector<double> qh;
    std::vector<double> values;
    std::vector<double> eigenWork;
    // The last decision was "infeasible": its proof is tried first.
    bool lastInfeasible = false;

    void SetColumn(int w, int r, double x)
    {
        tc[w * s + r] = x;
        tr[r * s + w] = x;
    }
};

// Eight doubles; each target lowers it to its own registers (one AVX-512,
// two AVX2 or four SSE2 registers).
using Vector = double __attribute__((vector_size(kVectorWidth * sizeof(double))));

// Unaligned loads and stores (by reference: a vector is never passed by
// value between functions built for different targets).
__attribute__((always_inline)) inline void Load(Vector& v, const double* x) { std::memcpy(&v, x, sizeof v); }
__attribute__((always_inline)) inline void Store(double* x, const Vector& v) { std::memcpy(x, &v, sizeof v); }

// The terms j0 <= j < j1 of z = T q0_w added to the nv vectors of sums.
template <int NV>
__attribute__((always_inline)) inline void AddTerms(const double* tc, int stride, const double* q0w, int j0, int j1,
                                                    Vector* acc)
{
    for (int j = j0; j < j1; ++j) {
        const double c = q0w[j];
        const double* t = tc + j * stride;
        for (int v = 0; v < NV; ++v) {
            Vector x;
            Load(x, t + v * kVectorWidth);
            acc[v] = acc[v] + x * c;
        }
    }
}

// z = T q0_w with the nv vectors of z held in registers through the sum
// over j: z_r = (((0 + t_r0 q_0w) + t_r1 q_1w) + ...). The term j = w is
// left out: q0_ww = 0 makes it a zero, and adding a zero to a sum that
// started at +0 leaves it as it is.
template <int NV>
__attribute__((always_inline)) inline void ProductInRegisters(const double* tc, int stride, const double* q0w, int w,
                                                              int p, double* z)
{
    Vector acc[NV];
    for (int v = 0; v < NV; ++v) acc[v] = Vector{};
    AddTerms<NV>(tc, stride, q0w, 0, w, acc);
    AddTerms<NV>(tc, stride, q0w, w + 1, p, acc);
    for (int v = 0; v < NV; ++v) Store(z + v * kVectorWidth, acc[v]);
}

// The Gram matrix's rows i0 to i0 + kRows - 1 (those below p) from the
// vector holding column i0 on: g_ij = (((0 + t_0i t_0j) + t_1i t_1j) + ...),
// held in registers. Entries left of the diagonal in that first vector are
// computed too (the mirror images' numbers).
template <int NV>
__attribute__((always_inline)) inline void GramRowsInRegisters(const double* tr, int stride, int p, int i0,
                                                               double* g)
{
    // Sixteen vectors of sums (four rows at p <= 32, two at p <= 64).
    constexpr int kRows = NV <= 4 ? 4 : 2;
    const int first = i0 / kVectorWidth;
    Vector acc[kRows][NV];
    for (int a = 0; a < kRows; ++a)
        for (int v = 0; v < NV; ++v) acc[a][v] = Vector{};
    for (int r = 0; r < p; ++r) {
        const double* row = tr + r * stride;
        double t[kRows];
        // Entries past the last row of T are zero pads, or past the
        // padding, zero.
        for (int a = 0; a < kRows; ++a) t[a] = i0 + a < stride ? row[i0 + a] : 0.0;
        for (int v = 0; v < NV; ++v) {
            // A test on a bound fixed for the whole loop, which keeps every
            // sum in its own register.
            if (v < first) continue;
            Vector x;
            Load(x, row + v * kVectorWidth);
            for (int a = 0; a < kRows; ++a) acc[a][v] = acc[a][v] + x * t[a];
        }
    }
    for (int a = 0; a < kRows && i0 + a < p; ++a)
        for (int v = first; v < NV; ++v) Store(g + (i0 + a) * stride + v * kVectorWidth, acc[a][v]);
}

template <int NV>
__attribute__((always_inline)) inline void GramInRegisters(const double* tr, int stride, int p, double* g)
{
    constexpr int kRows = NV <= 4 ? 4 : 2;
    for (int i0 = 0; i0 < p; i0 += kRows) GramRowsInRegisters<NV>(tr, stride, p, i0, g);
}

// The same sums for any stride, with the partial sums kept in memory.
void ProductInMemory(const double* tc, int stride, const double* q0w, int p, double* z)
{
    for (int r = 0; r < p; ++r) z[r] = 0.0;
    for (int j = 0; j < p; ++j) {
        const double c = q0w[j];
        const double* tj = tc + j * stride;
        for (int r = 0; r < p; ++r) z[r] += tj[r] * c;
    }
}

void GramInMemory(const double* tr, int stride, int p, double* g)
{
    for (int i = 0; i < p; ++i)
        for (int j = i; j < p; ++j) g[i * stride + j] = 0.0;
    for (int r = 0; r < p; ++r) {
        const double* row = tr + r * stride;
        for (int i = 0; i < p; ++i) {
            const double ti = row[i];
            double* gi = g + i * stride;
            for (int j = i; j < p; ++j) gi[j] += ti * row[j];
        }
    }
}

// The two kernels below run in every iteration of the inner step, built for
// wider vectors too (matrix/wide_vectors.h).

// z (stride entries) = T times column w of Q0. Strides up to eight vectors (p <= 64) keep
// their sums in registers.
KALDER_WIDE_VECTORS void ProductWithColumn(int w, InnerStepWork& work, double* z)
{
    const double* tc = work.tc.data();
    const double* q0w = work.q0c.data() + w * work.p;
    switch (work.s / kVectorWidth) {
    case 1: ProductInRegisters<1>(tc, work.s, q0w, w, work.p, z); break;
    case 2: ProductInRegisters<2>(tc, work.s, q0w, w, work.p, z); break;
    case 3: ProductInRegisters<3>(tc, work.s, q0w, w, work.p, z); break;
    case 4: ProductInRegisters<4>(tc, work.s, q0w, w, work.p, z); break;
    case 5: ProductInRegisters<5>(tc, work.s, q0w, w, work.p, z); break;
    case 6: ProductInRegisters<6>(tc, work.s, q0w, w, work.p, z); break;
    case 7: ProductInRegisters<7>(tc, work.s, q0w, w, work.p, z); break;
    case 8: ProductInRegisters<8>(tc, work.s, q0w, w, work.p, z); break;
    default: ProductInMemory(tc, work.s, q0w, work.p, z); break;
    }
}

// f(T) = trace(T Q T') = sum_ij Q_ij (t_i . t_j), t_i the columns of T, as
// sum_i sum_(j >= i) S_ij (t_i . t_j) with S the upper triangle of Q + Q'
// (Q's own diagonal): the products t_i . t_j with j >= i stay in work.gram.
// The sum is taken in eight interleaved partial sums, the same on every
// processor.
KALDER_WIDE_VECTORS double MinimumTraceObjective(InnerStepWork& work)
{
    const int p = work.p;
    const int stride = work.s;
    double* g = work.gram.data();
    const double* tr = work.tr.data();
    switch (stride / kVectorWidth) {
    case 1: GramInRegisters<1>(tr, stride, p, g); break;
    case 2: GramInRegisters<2>(tr, stride, p, g); break;
    case 3: GramInRegisters<3>(tr, stride, p, g); break;
    case 4: GramInRegisters<4>(tr, stride, p, g); break;
    case 5: GramInRegisters<5>(tr, stride, p, g); break;
    case 6: GramInRegisters<6>(tr, stride, p, g); break;
    case 7: GramInRegisters<7>(tr, stride, p, g); break;
    case 8: GramInRegisters<8>(tr, stride, p, g); break;
    default: GramInMemory(tr, stride, p, g); break;
    }
    const double* upper = work.qUpper.data();
    Vector acc = Vector{};
    for (int i = 0; i < p; ++i)
        for (int v = i / kVectorWidth * kVectorWidth; v < stride; v += kVectorWidth) {
            Vector a, b;
            Load(a, upper + i * stride + v);
            Load(b, g + i * stride + v);
            acc = acc + a * b;
        }
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

// The sums of x[r] y[r] over the stride (zero past p), in eight
// interleaved partial sums.
__attribute__((always_inline)) inline double PaddedDot(const double* x, const double* y, int stride)
{
    Vector acc = Vector{};
    for (int v = 0; v < stride; v += kVectorWidth) {
        Vector a, b;
        Load(a, x + v);
        Load(b, y + v);
        acc = acc + a * b;
    }
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

// |z|^2 over the stride (zero past p) in vector lanes: a chain of p
// dependent additions would hold up every column move.
KALDER_WIDE_VECTORS double SquaredNorm(const double* z, int stride) { return PaddedDot(z, z, stride); }

// Column w of T (by columns) becomes -z / scale, scale = |z| or Q_ww. f(T)
// depends on t_w through Q_ww |t_w|^2 + 2 t_w . z, z = T q0_w with the other
// columns as they are, so the move changes f by
// Q_ww (|t_w new|^2 - |t_w|^2) + 2 (t_w new - t_w) . z; that change is
// returned. Each entry is the quotient the plain loop gives.
KALDER_WIDE_VECTORS double MoveColumn(int w, double scale, double qww, InnerStepWork& work)
{
    double* tw = work.tc.data() + w * work.s;
    const double* z = work.z.data();
    const double oldLength = PaddedDot(tw, tw, work.s);
    const double oldDot = PaddedDot(tw, z, work.s);
    for (int r = 0; r < work.p; ++r) tw[r] = -z[r] / scale;
    const double newLength = PaddedDot(tw, tw, work.s);
    const double newDot = PaddedDot(tw, z, work.s);
    return qww * (newLength - oldLength) + 2.0 * (newDot - oldDot);
}

// The squared lengths of the given columns (p entries each), each summed r
// ascending from 0 as the plain loop sums it; eight columns at a time, so
// that eight independent chains of additions run side by side.
void SquaredLengths(const std::vector<const double*>& columns, int p, double* out)
{
    constexpr int kChains = 8;
    const size_t n = columns.size();
    for (size_t c0 = 0; c0 < n; c0 += kChains) {
        const double* x[kChains];
        double acc[kChains];
        for (int k = 0; k < kChains; ++k) {
            x[k] = columns[c0 + k < n ? c0 + k : c0];
            acc[k] = 0.0;
        }
        for (int r = 0; r < p; ++r)
            for (int k = 0; k < kChains; ++k) acc[k] += x[k][r] * x[k][r];
        for (size_t k = 0; k < kChains && c0 + k < n; ++k) out[c0 + k] = acc[k];
    }
}

// Whether the smallest eigenvalue of Q0 + diag(h) is at least the threshold.
// Unknown stands for an eigenvalue that is not a number (a failed
// decomposition), which passes neither comparison.
enum class Feasibility { kFeasible, kInfeasible, kUnknown };

// Whether Q0 + diag(h) - shift I is positive definite (Cholesky runs through).
bool PositiveDefiniteAbove(double shift, InnerStepWork& work)
{
    const int p = work.p;
    work.qh = work.q0c;
    for (int i = 0; i < p; ++i) work.qh[i * p + i] = work.h[i] - shift;
    return Matriz::CholeskySucceedsOnColumns(p, work.qh);
}

// The comparison of the smallest eigenvalue of Q0 + diag(h) with the
// threshold, proved by two factorisations where it lies outside the band
// of kDecisionMargin and computed by the eigenvalue routine otherwise.
Feasibility CompareSmallestEigenvalue(double threshold, InnerStepWork& work)
{
    const int p = work.p;
    double norm = 0.0;
    bool finite = true;
    for (int i = 0; i < p; ++i) {
        const double* column = work.q0c.data() + i * p;
        double sum = std::fabs(work.h[i]);
        for (int j = 0; j < p; ++j) sum += std::fabs(column[j]);
        finite = finite && std::isfinite(sum);
        norm = std::max(norm, sum);
    }
    if (finite) {
        const double above = threshold + kDecisionMargin * norm;
        const double below = threshold - kDecisionMargin * norm;
        if (work.lastInfeasible) {
            if (!PositiveDefiniteAbove(below, work)) return Feasibility::kInfeasible;
            if (PositiveDefiniteAbove(above, work)) {
                work.lastInfeasible = false;
                return Feasibility::kFeasible;
            }
        } else {
            if (PositiveDefiniteAbove(above, work)) return Feasibility::kFeasible;
            if (!PositiveDefiniteAbove(below, work)) {
                work.lastInfeasible = true;
                return Feasibility::kInfeasible;
            }
        }
    }
    work.qh = work.q0c;
    for (int i = 0; i < p; ++i) work.qh[i * p + i] = work.h[i];
    const double smallest = Matriz::MinEigenvalueOfColumns(p, work.qh, work.values, work.eigenWork);
    if (smallest >= threshold) {
        work.lastInfeasible = false;
        return Feasibility::kFeasible;
    }
    if (smallest < threshold) {
        work.lastInfeasible = true;
        return Feasibility::kInfeasible;
    }
    return Feasibility::kUnknown;
}

// Communalities of the current T, h_i = |T q0_i| for a column of length at
// most 1 and Q_ii otherwise, and whether Q0 + diag(h) has no eigenvalue
// below the threshold. The squared lengths are summed as the Gram matrix's
// diagonal is (r ascending from 0).
Feasibility EvaluateFeasibility(const Matriz* q, double threshold, InnerStepWork& work)
{
    const int p = work.p;
    std::vector<const double*>& columns = work.columns;
    columns.clear();
    for (int i = 0; i < p; ++i) columns.push_back(work.tc.data() + i * work.s);
    SquaredLengths(columns, p, work.lengths.data());
    std::vector<int>& shortColumns = work.shortColumns;
    shortColumns.clear();
    columns.clear();
    for (int i = 0; i < p; ++i) {
        if (work.lengths[i] <= kUnitLengthSlack) {
            double* zi = work.products.data() + i * work.s;
            ProductWithColumn(i, work, zi);
            shortColumns.push_back(i);
            columns.push_back(zi);
        } else {
            work.h[i] = q->m_elements[i][i];
        }
    }
    SquaredLengths(columns, p, work.lengths.data());
    for (size_t k = 0; k < shortColumns.size(); ++k) work.h[shortColumns[k]] = std::sqrt(work.lengths[k]);
    return CompareSmallestEigenvalue(threshold, work);
}

// The communalities of the current T raised by the smallest eigenvalue e of
// Q0 + diag(h) where it is negative, into `result`: h_i - e. Null when e is
// not a number.
Matriz* RaisedToFeasible(const Matriz* q, double threshold, InnerStepWork& work, Matriz* result)
{
    const int p = work.p;
    static_cast<void>(EvaluateFeasibility(q, threshold, work));
    work.qh = work.q0c;
    for (int i = 0; i < p; ++i) work.qh[i * p + i] = work.h[i];
    const double smallest = Matriz::MinEigenvalueOfColumns(p, work.qh, work.values, work.eigenWork);
    if (std::isnan(smallest)) return nullptr;
    for (int i = 0; i < p; ++i) result->m_elements[i][0] = work.h[i] - std::min(smallest, 0.0);
    return result;
}

// Puts h on the diagonal of S, computes its eigenpairs (descending) and
// returns the sum of the p - m smallest eigenvalues.
double SmallestEigenvalueSum(Matriz* s, const Matriz* h, int m, Matriz** values, Matriz** vectors)
{
    const int p = s->m_rows;
    for (int i = 0; i < p; ++i) s->m_elements[i][i] = h->m_elements[i][0];
    if (s->EigenAll(values, vectors) != kStatusOk) return std::numeric_limits<double>::quiet_NaN();
    double u = 0.0;
    for (int k = m; k < p; ++k) u += (*values)->m_elements[k][0];
    return u;
}

// SmallestEigenvalueSum, after which every h_i is raised by -e_min when the
// smallest eigenvalue e_min is negative: that makes R_h positive
// semidefinite and raises every eigenvalue with it (S keeps the unshifted
// diagonal).
double ShiftedObjective(Matriz* s, Matriz* h, int m, Matriz** values, Matriz** vectors)
{
    const int p = s->m_rows;
    double u = SmallestEigenvalueSum(s, h, m, values, vectors);
    const double smallest = (*values)->m_elements[p - 1][0];
    if (smallest < 0.0) {
        for (int i = 0; i < p; ++i) h->m_elements[i][0] -= smallest;
        u -= (p - m) * smallest;
    }
    return u;
}

// The sum of a column of communalities: their common variance.
double CommonVariance(const Matriz* h)
{
    double total = 0.0;
    for (int i = 0; i < h->m_rows; ++i) total += h->m_elements[i][0];
    return total;
}

bool AllFinite(const Matriz* a)
{
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j)
            if (!std::isfinite(a->m_elements[i][j])) return false;
    return true;
}

// One outer step from R_h's eigenvectors (`vectors`, descending): the inner
// step on Q = [a_i a_j R_ij], a_i the length of row i of the eigenvectors
// of the p - m smallest eigenvalues, and its communalities divided by a_i^2
// (back on R's scale) into h. False, h unchanged, when the inner step ran
// out of iterations, found no feasible communalities (all -1: dividing them
// by a_i^2 would pass negative communalities on) or gave no numbers.
bool WeightedInnerStep(const Matriz* r, int m, const Matriz* vectors, double tolInner, MrfaInnerStep innerStep,
                       Matriz* h)
{
    const int p = r->m_cols;
    MatrixScope scope;
    std::vector<double> a(p);
    for (int i = 0; i < p; ++i) {
        double s2 = 0.0;
        for (int k = m; k < p; ++k) s2 += vectors->m_elements[i][k] * vectors->m_elements[i][k];
        a[i] = std::sqrt(s2);
    }
    Matriz* q = Matriz::Filled(p, p, 0.0);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) q->m_elements[i][j] = a[i] * a[j] * r->m_elements[i][j];
    const Matriz* next = innerStep(q, tolInner);
    if (!next || next->m_elements[0][0] == -1.0) return false;
    std::vector<double> scaled(p);
    for (int i = 0; i < p; ++i) {
        scaled[i] = next->m_elements[i][0] / (a[i] * a[i]);
        if (!std::isfinite(scaled[i])) return false;
    }
    for (int i = 0; i < p; ++i) h->m_elements[i][0] = scaled[i];
    return true;
}

// One start of the communality search from h: outer steps until the
// objective falls by at most tolOuter of itself or reaches zero, an attempt
// that fails or uses up its steps starting again from uniform random
// communalities. h ends at the start's communalities, whose objective is
// returned; *failed is set when the start exhausted its attempts. S is the
// caller's copy of R, values and vectors its eigenpair buffers.
double DescendFromStart(const Matriz* r, int m, double tolOuter, double tolInner, MrfaInnerStep innerStep, Matriz* s,
                        Matriz** values, Matriz** vectors, Matriz* h, bool* failed)
{
    const int p = r->m_cols;
    double u = SmallestEigenvalueSum(s, h, m, values, vectors);
    double g = u;
    double v = u;
    int steps = 0;
    int fails = 0;
    while (fails != kAttemptsPerStart) {
        g = u;
        if (steps >= 2 && (v - g <= g * tolOuter || g <= kZeroObjectiveShare * tolOuter)) break;
        ++steps;
        // An attempt also fails when it has used up its steps.
        if (!WeightedInnerStep(r, m, *vectors, tolInner, innerStep, h) || steps > kStepsPerAttempt) {
            for (int i = 0; i < p; ++i) h->m_elements[i][0] = DrawUniform();
            ++fails;
            steps = 0;
        } else {
            v = g;
        }
        u = ShiftedObjective(s, h, m, values, vectors);
    }
    *failed = fails == kAttemptsPerStart;
    return g;
}

// Continues the search from its best communalities h with tighter
// tolerances: outer steps until the objective falls by at most tolOuter of
// itself or reaches zero, an inner step fails, or an attempt's steps are
// used up. h becomes the communalities of the least objective seen (the
// search's own when no step improves on it), which is returned.
double PolishCommunalities(const Matriz* r, int m, double tolOuter, double tolInner, Matriz* h, double objective)
{
    const int p = r->m_cols;
    MatrixScope scope;
    Matriz* s = r->Copy();
    Matriz* values = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    Matriz* current = h->Copy();
    double g = ShiftedObjective(s, current, m, &values, &vectors);
    double best = objective;
    for (int steps = 0; steps < kStepsPerAttempt; ++steps) {
        if (!WeightedInnerStep(r, m, vectors, tolInner, UpdateMrfaCommunalities, current)) break;
        const double v = g;
        g = ShiftedObjective(s, current, m, &values, &vectors);
        if (std::isnan(g)) break;
        if (g < best) {
            best = g;
            current->CopyTo(&h);
        }
        if (v - g <= g * tolOuter || g <= kZeroObjectiveShare * tolOuter) break;
    }
    return best;
}

// Descents from starts near the best communalities h (the caller's), each
// of which replaces h and the best objective when it ends lower; a descent
// that exhausts its attempts counts for nothing. The work buffers live in
// the caller's scope.
class DescentsFromBest {
public:
    DescentsFromBest(const Matriz* r, int m, const SearchTolerances& tol, Matriz* h, double objective)
        : m_r(r),
          m_m(m),
          m_tol(tol),
          m_h(h),
          m_best(objective),
          m_s(r->Copy()),
          m_values(Matriz::Filled(r->m_cols, 1, 0.0)),
          m_vectors(Matriz::Filled(r->m_cols, r->m_cols, 0.0)),
          m_start(Matriz::Filled(r->m_cols, 1, 0.0))
    {
    }

    // The start of the next descent (p x 1), filled in by the caller.
    Matriz* Start() { return m_start; }

    void Descend()
    {
        bool failed = false;
        const double g = DescendFromStart(m_r, m_m, m_tol.outer, m_tol.inner, UpdateMrfaCommunalities, m_s,
                                          &m_values, &m_vectors, m_start, &failed);
        if (!failed && g < m_best) {
            m_best = g;
            m_start->CopyTo(&m_h);
        }
    }

    double Best() const { return m_best; }

private:
    const Matriz* m_r;
    int m_m;
    const SearchTolerances& m_tol;
    Matriz* m_h;
    double m_best;
    Matriz* m_s;  // a copy of R
    Matriz* m_values;
    Matriz* m_vectors;
    Matriz* m_start;
};

// Hops from the search's best communalities h (objective `objective`): each
// starts a descent from h averaged with uniform random communalities and
// replaces h when it ends lower. Returns the objective of h.
double HopFromBest(const Matriz* r, int m, int hops, const SearchTolerances& tol, Matriz* h, double objective)
{
    MatrixScope scope;
    DescentsFromBest descents(r, m, tol, h, objective);
    Matriz* start = descents.Start();
    for (int hop = 0; hop < hops; ++hop) {
        for (int i = 0; i < r->m_cols; ++i)
            start->m_elements[i][0] = (1.0 - kHopShare) * h->m_elements[i][0] + kHopShare * DrawUniform();
        descents.Descend();
    }
    return descents.Best();
}

// For each variable in turn, a descent from the best communalities h with
// that variable's communality moved: to its upper bound R_ii, or where it
// rests there, down to kReleasedShare of it. One that ends lower replaces
// h, from which the next variable's descent starts. Returns the objective
// of h.
double MoveEachCommunality(const Matriz* r, int m, const SearchTolerances& tol, Matriz* h, double objective)
{
    MatrixScope scope;
    DescentsFromBest descents(r, m, tol, h, objective);
    Matriz* start = descents.Start();
    for (int i = 0; i < r->m_cols; ++i) {
        h->CopyTo(&start);
        const double bound = r->m_elements[i][i];
        double& moved = start->m_elements[i][0];
        moved = moved >= (1.0 - kAtBoundShare) * bound ? kReleasedShare * moved : bound;
        descents.Descend();
    }
    return descents.Best();
}

// The communality search of the extraction and the GLB: R with the best
// communalities on its diagonal, in the caller's scope; null when every
// start failed or the communalities sum to no common variance. The starts
// are drawn from a stream of their own, the same at every call, so that the
// result depends on R alone and the caller's generator is left as it was.
// An m-factor search whose minimum is zero takes, of its optima, the one of
// least common variance (LeastCommonVarianceOptimum); otherwise the best of
// several starts is polished, at Ledermann's bound after hops from it
// (HopFromBest) and moves of one communality at a time
// (MoveEachCommunality). The status says whether some starts failed, and
// whether that choice could not be made.
Matriz* SearchReducedMatrix(const Matriz* r, int m, int starts, const SearchTolerances& tol, double* best,
                            ExtractionStatus* status)
{
    const int p = r->m_cols;
    Matriz* rh = r->Copy();
    MatrixScope scope;
    const KeyedRandomStream keyed(kSearchStream);
    Matriz* h = Matriz::Filled(p, 1, 0.0);
    int failedStarts = 0;
    *best = SearchMrfaCommunalities(r, m, starts, tol.outer, tol.inner, &h, &failedStarts);
    *status = failedStarts > 0 ? kExtractionSomeStartsFailed : kExtractionConverged;
    if (!h) return nullptr;
    if (m > 0) {
        bool replaced = false;
        *status |= LeastCommonVarianceOptimum(r, m, starts, tol.glbOuter, tol.glbInner, tol.zeroShare,
                                              tol.slackShare, h, best, &replaced);
        if (!replaced && tol.polish && starts > 1) {
            // A zero minimum has no lower one to hop to.
            if (m >= LedermannBound(p) && *best > tol.zeroShare * CommonVariance(h)) {
                *best = HopFromBest(r, m, kHopsPerStart * starts, tol, h, *best);
                *best = MoveEachCommunality(r, m, tol, h, *best);
            }
            *best = PolishCommunalities(r, m, tol.outer / kPolishTightening, tol.inner / kPolishTightening, h, *best);
        }
    }
    if (CommonVariance(h) <= kSmallestCommonVariance) return nullptr;
    for (int i = 0; i < p; ++i) rh->m_elements[i][i] = h->m_elements[i][0];
    return rh;
}

ExtractionStatus ExtractMrfaWith(const Matriz* r, int m, int starts, const SearchTolerances& tol,
                                 Matriz** loadingsOut, Matriz** reproducedOut, double* objectiveOut)
{
    const int p = r->m_cols;
    // MRFA needs at least one factor and fewer factors than variables.
    if (m < 1 || m >= p) {
        *loadingsOut = nullptr;
        *reproducedOut = nullptr;
        *objectiveOut = -1.0;
        return kExtractionFailed | kStatusInvalidInput;
    }
    MatrixScope scope;
    double best = -1.0;
    ExtractionStatus status = kExtractionConverged;
    Matriz* rh = SearchReducedMatrix(r, m, starts, tol, &best, &status);
    if (!rh) {
        *loadingsOut = nullptr;
        *reproducedOut = nullptr;
        *objectiveOut = -1.0;
        return kExtractionFailed | status;
    }
    Matriz* values = Matriz::Filled(m, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, m, 0.0);
    if (rh->EigenSymmetricTop(&values, &vectors, m) != kStatusOk) {
        *loadingsOut = nullptr;
        *reproducedOut = nullptr;
        *objectiveOut = -1.0;
        return kExtractionFailed | kStatusNumericalIssue | status;
    }
    Matriz* l = vectors->MultiplyBy(values->SqrtElements()->Diag());
    if (m == 1) l = ReflectLoadingColumn(l);
    l->CopyTo(loadingsOut);
    Matriz* reproduced = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < p; ++i) reproduced->m_elements[i][i] = rh->m_elements[i][i];
    reproduced->CopyTo(reproducedOut);
    *objectiveOut = best;
    return status;
}

}  // namespace

Matriz* UpdateMrfaCommunalities(const Matriz* q, double tol)
{
    const int p = q->m_rows;
    Matriz* result = Matriz::Filled(p, 1, 0.0);
    InnerStepWork work(p);
    {
        MatrixScope scope;
        const Matriz* t = Matriz::RandomUniformRange(-1, 1, p, p)->NormalizeColumns();
        for (int r = 0; r < p; ++r)
            for (int w = 0; w < p; ++w) work.SetColumn(w, r, t->m_elements[r][w]);
    }
    // Q0 = Q with a zero diagonal.
    for (int w = 0; w < p; ++w)
        for (int j = 0; j < p; ++j) work.q0c[w * p + j] = j == w ? 0.0 : q->m_elements[j][w];
    for (int i = 0; i < p; ++i) {
        work.qUpper[i * work.s + i] = q->m_elements[i][i];
        for (int j = i + 1; j < p; ++j) work.qUpper[i * work.s + j] = q->m_elements[i][j] + q->m_elements[j][i];
    }

    double current = MinimumTraceObjective(work);
    double previous = 2.0 * tol + current;
    // u: the smallest eigenvalue of Q0 + diag(h) against -tol/10, not yet
    // evaluated.
    Feasibility u = Feasibility::kUnknown;
    const double infeasible = -0.1 * tol;
    bool phaseTwo = false;
    int phaseTwoIteration = 0;
    int iterations = 0;
    while (!(previous - current <= tol && u == Feasibility::kFeasible)) {
        // f after the sweep: f before it plus the change of each move.
        double next = current;
        for (int w = 0; w < p; ++w) {
            ProductWithColumn(w, work, work.z.data());
            const double d = std::sqrt(SquaredNorm(work.z.data(), work.s));
            const double qww = q->m_elements[w][w];
            double* tw = work.tc.data() + w * work.s;
            if (d == 0.0) {
                // Variable w is uncorrelated with the others (z = 0): its
                // column only needs unit length, which gives it the
                // communality |z| = 0. Dividing each entry by its own
                // absolute value instead would leave a column of length
                // sqrt(p), count it as too long and give the variable its
                // whole variance as communality. With z = 0, f changes by
                // Q_ww (1 - |t_w|^2).
                double length = 0.0;
                for (int r = 0; r < p; ++r) length += tw[r] * tw[r];
                next += qww * (1.0 - length);
                length = std::sqrt(length);
                for (int r = 0; r < p; ++r) tw[r] /= length;
            } else {
                next += MoveColumn(w, d < qww ? d : qww, qww, work);
            }
        }
        if (phaseTwo) {
            ++phaseTwoIteration;
            if (phaseTwoIteration % kPhaseTwoPeriod <= kPhaseTwoLastEvaluated)
                u = EvaluateFeasibility(q, infeasible, work);
        } else if (current - next <= tol) {
            u = EvaluateFeasibility(q, infeasible, work);
            if (u == Feasibility::kInfeasible) {
                phaseTwo = true;
                phaseTwoIteration = 1;
            }
        }
        if (++iterations > kInnerIterationCap) {
            // Where f has settled (the last decrease at most tol) but Q0 +
            // diag(h) keeps an eigenvalue below -tol/10, the sweeps creep
            // towards a singular optimum of high nullity, their infeasibility
            // shrinking by a fraction of a percent per sweep (an exact
            // 3-factor matrix of 9 variables with noise of 1e-4: -1.2e-4 to
            // -5e-5 over 1000 sweeps). Raising every h_i by that eigenvalue
            // makes Q0 + diag(h) positive semidefinite at a trace p times
            // the infeasibility above; the outer search goes on from there.
            if (!phaseTwo || current - next > tol) return nullptr;
            return RaisedToFeasible(q, infeasible, work, result);
        }
        previous = current;
        current = next;
    }
    u = EvaluateFeasibility(q, infeasible, work);
    for (int i = 0; i < p; ++i) result->m_elements[i][0] = u == Feasibility::kInfeasible ? -1.0 : work.h[i];
    return result;
}

double SearchMrfaCommunalities(const Matriz* r, int m, int starts, double tolOuter, double tolInner,
                               Matriz** communalitiesOut, int* failedStartsOut, MrfaInnerStep innerStep)
{
    const int p = r->m_cols;
    if (!AllFinite(r)) {
        // Every attempt would fail only after its inner step's 1000
        // iterations; a matrix with non-numbers has no communalities.
        if (failedStartsOut) *failedStartsOut = starts;
        *communalitiesOut = nullptr;
        return -1.0;
    }
    MatrixScope scope;
    Matriz* s = r->Copy();
    Matriz* values = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    double best = -1.0;
    bool found = false;
    int failedStarts = 0;

    for (int start = 0; start < starts; ++start) {
        Matriz* h = Matriz::RandomUniform(p, 1);
        bool failed = false;
        const double g = DescendFromStart(r, m, tolOuter, tolInner, innerStep, s, &values, &vectors, h, &failed);
        if (failed) {
            // This start found nothing; the others still count.
            ++failedStarts;
            continue;
        }
        if (!found || g < best) {
            h->CopyTo(communalitiesOut);
            best = g;
            found = true;
        }
    }
    if (failedStartsOut) *failedStartsOut = failedStarts;
    if (!found) {
        *communalitiesOut = nullptr;
        return -1.0;
    }
    return best;
}

ExtractionStatus LeastCommonVarianceOptimum(const Matriz* r, int m, int starts, double tolOuter, double tolInner,
                                            double zeroShare, double slackShare, Matriz* communalities,
                                            double* objective, bool* replacedOut, MrfaInnerStep innerStep)
{
    const int p = r->m_cols;
    if (replacedOut) *replacedOut = false;
    MatrixScope scope;
    Matriz* glb = Matriz::Filled(p, 1, 0.0);
    int failedStarts = 0;
    {
        // The GLB's starts come from a stream of their own, the same at
        // every call, so that the choice depends on R alone.
        const KeyedRandomStream keyed(kSearchStream);
        static_cast<void>(SearchMrfaCommunalities(r, 0, starts, tolOuter, tolInner, &glb, &failedStarts, innerStep));
    }
    const ExtractionStatus status = failedStarts > 0 ? kExtractionSomeStartsFailed : kExtractionConverged;
    double u = std::numeric_limits<double>::quiet_NaN();
    double glbTotal = 0.0;
    if (glb) {
        Matriz* s = r->Copy();
        Matriz* values = Matriz::Filled(p, 1, 0.0);
        Matriz* vectors = Matriz::Filled(p, p, 0.0);
        u = SmallestEigenvalueSum(s, glb, m, &values, &vectors);
        glbTotal = CommonVariance(glb);
    }
    if (std::isnan(u)) {
        // Without the GLB the search's optimum stands: one of many where
        // the minimum may be zero. A search's objective this low shows a
        // minimum as low; one above it shows nothing either way.
        const bool mayBeZero = m == p - 1 || *objective <= zeroShare * CommonVariance(communalities);
        return mayBeZero ? status | kStatusNumericalIssue : kExtractionConverged;
    }
    // Above zero the GLB is no optimum of the m-factor problem: a minimum
    // reached only by the search's own communalities (a unique solution)
    // stays as it is. Nor does a GLB replace a search that did better than
    // it by more than the slack.
    if (u > zeroShare * glbTotal || u > std::max(*objective, slackShare * glbTotal)) return kExtractionConverged;
    glb->CopyTo(&communalities);
    *objective = std::max(u, 0.0);
    if (replacedOut) *replacedOut = true;
    return status;
}

ExtractionStatus ExtractMrfa(const Matriz* r, int m, int starts, Matriz** loadingsOut, Matriz** reproducedOut,
                             double* objectiveOut)
{
    return ExtractMrfaWith(r, m, starts, kMrfaTolerances, loadingsOut, reproducedOut, objectiveOut);
}

ExtractionStatus ExtractMrfaFast(const Matriz* r, int m, int starts, Matriz** loadingsOut,
                                 Matriz** reproducedOut, double* objectiveOut)
{
    return ExtractMrfaWith(r, m, starts, kMrfaFastTolerances, loadingsOut, reproducedOut, objectiveOut);
}

double MoveEachMrfaCommunality(const Matriz* r, int m, Matriz* h, double objective)
{
    return MoveEachCommunality(r, m, kMrfaTolerances, h, objective);
}

ExtractionStatus ComputeGreatestLowerBound(const Matriz* r, Matriz** commonVarianceOut, double* objectiveOut)
{
    MatrixScope scope;
    double best = -1.0;
    ExtractionStatus status = kExtractionConverged;
    Matriz* rh = SearchReducedMatrix(r, 0, kGlbStarts, kGlbTolerances, &best, &status);
    if (!rh) {
        *commonVarianceOut = nullptr;
        *objectiveOut = -1.0;
        return kExtractionFailed | status;
    }
    rh->CopyTo(commonVarianceOut);
    *objectiveOut = best;
    return status;
}
