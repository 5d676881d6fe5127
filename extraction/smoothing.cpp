// Smoothing of correlation matrices that are not positive definite.
//
// Sweet and Straight smoothing find the variables that a factor solution
// bounds at a communality of 1 (Heywood rows) and shrink only their
// correlations; Ridge smoothing adds a constant to the diagonal and rescales;
// Non-linear smoothing moves every correlation towards 0 in Fisher z units.
#include "extraction/smoothing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "extraction/extraction.h"
#include "matrix/distributions.h"
#include "matrix/matriz.h"
#include "rotation/rotation_support.h"

namespace {

// Sweet smoothing: shrinking factors from 0.9999 down to 0.5 by 0.0001; the
// ULS solutions use tolerance 1e-5 and a nominal sample size (only the
// unused statistic depends on it).
constexpr double kSweetFirstShrink = 0.9999;
constexpr double kSweetShrinkStep = 0.0001;
constexpr double kSmallestShrink = 0.5;
constexpr double kUlsTolerance = 1e-5;
constexpr int kSweetSampleSize = 1000;

// Eigenvalues of a unit-diagonal matrix are computed to about p * 1e-16; at
// or below this value a matrix counts as singular, not positive definite.
constexpr double kNumericalZero = 1e-12;

double StepWidth(int n) { return n == 0 ? 0.0001 : 0.001 / std::sqrt(static_cast<double>(n)); }

double SmallestEigenvalue(const Matriz* m)
{
    MatrixScope scope;
    return m->MinEigenvalue();
}

// Communalities of the m-factor ULS solution of r, and which of them are
// bounded at 1.
std::vector<bool> HeywoodVariables(const Matriz* r, int m, int n)
{
    const int p = r->m_rows;
    std::vector<bool> flagged(p, false);
    MatrixScope scope;
    Matriz* loadings = Matriz::Zeros(p, m);
    double statistic = 0.0;
    ExtractUls(r, m, kUlsTolerance, n, &loadings, &statistic);
    if (!loadings) return flagged;
    // The bound of ExtractUls is 1 whatever the diagonal of r.
    for (int i = 0; i < p; ++i) {
        double h = 0.0;
        for (int k = 0; k < m; ++k) h += loadings->m_elements[i][k] * loadings->m_elements[i][k];
        flagged[i] = h >= 1.0 - kHeywoodTolerance;
    }
    return flagged;
}

bool AnyFlagged(const std::vector<bool>& flags) { return std::find(flags.begin(), flags.end(), true) != flags.end(); }

// r with the correlations of every flagged variable multiplied by s, into m
// (same shape): a correlation between two flagged variables is multiplied
// twice, the diagonal never.
void ShrinkFlagged(const Matriz* r, const std::vector<bool>& flags, double s, Matriz* m)
{
    const int p = r->m_rows;
    for (int i = 0; i < p; ++i) std::copy(r->m_elements[i], r->m_elements[i] + p, m->m_elements[i]);
    for (int j = 0; j < p; ++j) {
        if (!flags[j]) continue;
        for (int k = 0; k < p; ++k) {
            if (k == j) continue;
            m->m_elements[j][k] *= s;
            m->m_elements[k][j] = m->m_elements[j][k];
        }
    }
}

// The shrinking factors of Sweet smoothing, in the order they are tried.
std::vector<double> SweetShrinks()
{
    std::vector<double> shrinks;
    for (double s = kSweetFirstShrink; s >= kSmallestShrink; s -= kSweetShrinkStep) shrinks.push_back(s);
    return shrinks;
}

// Where the attempts of a shrinking loop turn positive definite. Write M(s)
// for r with the flagged correlations shrunk by s (F the flagged variables,
// U the others, D the diagonal of r on F):
//   M(s) = [ r_UU      s r_UF                      ]
//          [ s r_FU    s^2 r_FF + (1 - s^2) D      ].
// r_UU is a principal submatrix of every M(s): when it is not positive
// definite, no M(s) is (the eigenvalues interlace). Otherwise M(s) is
// positive definite exactly when its Schur complement s^2 C + (1 - s^2) D
// is, C = r_FF - r_FU r_UU^-1 r_UF, that is when (1 - s^2) / s^2 > t* =
// -lambda_min(D^-1/2 C D^-1/2): the attempts fail down to s* =
// 1 / sqrt(1 + t*) and succeed below it. The result: the smallest index of
// `shrinks` (decreasing) whose factor lies below s*, shrinks.size() when
// none does, kSingularBlock when r_UU is singular within rounding, or
// kUnpredicted when the prediction cannot be made (a diagonal element that
// is not positive).
constexpr int kSingularBlock = -1;
constexpr int kUnpredicted = -2;

int PredictFirstPositiveShrink(const Matriz* r, const std::vector<bool>& flags, const std::vector<double>& shrinks)
{
    const int p = r->m_rows;
    std::vector<int> u, f;
    for (int i = 0; i < p; ++i) (flags[i] ? f : u).push_back(i);
    const int nu = static_cast<int>(u.size());
    const int nf = static_cast<int>(f.size());
    for (int i : f)
        if (!(r->m_elements[i][i] > 0.0)) return kUnpredicted;
    const int none = static_cast<int>(shrinks.size());
    // L L' = r_UU (lower triangle, by columns); W = L^-1 r_UF, so that
    // r_FU r_UU^-1 r_UF = W'W.
    std::vector<double> a(static_cast<size_t>(nu) * nu);
    for (int j = 0; j < nu; ++j)
        for (int i = 0; i < nu; ++i) a[static_cast<size_t>(j) * nu + i] = r->m_elements[u[i]][u[j]];
    // r_UU singular within rounding (smallest eigenvalue at or below the
    // numerical zero): an attempt could pass only by the rounding of its
    // eigenvalues. The factorisation fails early on most such matrices, and
    // every pivot l_jj^2 bounds the smallest eigenvalue from above; the
    // eigenvalue itself settles the rest.
    if (!Matriz::CholeskySucceedsOnColumns(nu, a)) return kSingularBlock;
    for (int j = 0; j < nu; ++j) {
        const double pivot = a[static_cast<size_t>(j) * nu + j];
        if (!(pivot * pivot > kNumericalZero)) return kSingularBlock;
    }
    if (nu > 0) {
        MatrixScope scope;
        Matriz* block = Matriz::Zeros(nu, nu);
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nu; ++j) block->m_elements[i][j] = r->m_elements[u[i]][u[j]];
        if (!(block->MinEigenvalue() > kNumericalZero)) return kSingularBlock;
    }
    std::vector<double> w(static_cast<size_t>(nu) * nf);
    for (int c = 0; c < nf; ++c) {
        double* col = w.data() + static_cast<size_t>(c) * nu;
        for (int i = 0; i < nu; ++i) col[i] = r->m_elements[u[i]][f[c]];
        for (int j = 0; j < nu; ++j) {
            const double* l = a.data() + static_cast<size_t>(j) * nu;
            col[j] /= l[j];
            for (int i = j + 1; i < nu; ++i) col[i] -= l[i] * col[j];
        }
    }
    MatrixScope scope;
    Matriz* c = Matriz::Zeros(nf, nf);
    for (int x = 0; x < nf; ++x)
        for (int y = 0; y < nf; ++y) {
            const double* wx = w.data() + static_cast<size_t>(x) * nu;
            const double* wy = w.data() + static_cast<size_t>(y) * nu;
            double product = 0.0;
            for (int i = 0; i < nu; ++i) product += wx[i] * wy[i];
            c->m_elements[x][y] = (r->m_elements[f[x]][f[y]] - product) /
                                  std::sqrt(r->m_elements[f[x]][f[x]] * r->m_elements[f[y]][f[y]]);
        }
    const double t = -c->MinEigenvalue();
    if (!std::isfinite(t)) return kUnpredicted;
    const double bound = 1.0 / (1.0 + t);  // s*^2 when t* >= 0
    for (int k = 0; k < none; ++k)
        if (t < 0.0 || shrinks[k] * shrinks[k] < bound) return k;
    return none;
}

// The first of `shrinks` at which `positive` holds for r shrunk on the
// flags, as the loop that tries them one after the other finds it (the
// last one tried is left in trial), or shrinks.size() when none does. The
// attempts fail down to one factor and succeed below it: the prediction is
// checked there with the attempts themselves, and only where rounding makes
// them disagree with it are the neighbours tried one by one. Attempts whose
// unshrunk block is singular are not made: their smallest eigenvalue is 0,
// and its sign is that of the rounding.
template <typename Positive>
size_t FirstPositiveShrink(const Matriz* r, const std::vector<bool>& flags, const std::vector<double>& shrinks,
                           Positive positive, Matriz* trial)
{
    auto attempt = [&](size_t k) {
        ShrinkFlagged(r, flags, shrinks[k], trial);
        return positive(trial);
    };
    const size_t none = shrinks.size();
    if (none == 0) return none;
    const int predicted = PredictFirstPositiveShrink(r, flags, shrinks);
    size_t k = predicted < 0 ? 0 : static_cast<size_t>(predicted);
    if (predicted == kSingularBlock) {
        ShrinkFlagged(r, flags, shrinks[none - 1], trial);
        return none;
    }
    if (predicted == kUnpredicted) {
        while (k < none && !attempt(k)) ++k;
    } else if (k == none) {
        // Every attempt fails: the last one is the trial left behind.
        if (!attempt(none - 1)) return none;
        k = none - 1;
        while (k > 0 && attempt(k - 1)) --k;
    } else if (attempt(k)) {
        while (k > 0 && attempt(k - 1)) --k;
    } else {
        while (k < none && !attempt(k)) ++k;
    }
    ShrinkFlagged(r, flags, shrinks[std::min(k, none - 1)], trial);
    return k;
}

void WriteFlags(Matriz** flagsOut, const std::vector<bool>& flags)
{
    if (!flagsOut || !*flagsOut) return;
    const int rows = std::min<int>((*flagsOut)->m_rows, static_cast<int>(flags.size()));
    for (int i = 0; i < rows; ++i) (*flagsOut)->m_elements[i][0] = flags[i] ? 1.0 : 0.0;
}

Matriz* Sweet(const Matriz* r, Matriz** flagsOut, int* factors, int* failed)
{
    const int p = r->m_rows;
    const int bound = LedermannBound(p);
    *failed = 0;
    Matriz* result = r->Copy();
    if (!AllFinite(r)) {
        *failed = 1;
        return result;
    }
    MatrixScope scope;
    Matriz* trial = Matriz::Zeros(p, p);
    const std::vector<double> shrinks = SweetShrinks();
    int m = (*factors == -1) ? 1 : std::max(1, *factors);
    std::vector<bool> flags(p, false);
    bool done = false;
    while (!done) {
        // The fewest factors at which some variable reaches a communality of 1.
        for (;;) {
            flags = HeywoodVariables(r, m, kSweetSampleSize);
            if (AnyFlagged(flags)) break;
            if (++m > bound) {
                *failed = 1;
                break;
            }
        }
        // Without flagged variables every attempt is the unchanged matrix:
        // one test decides them all.
        if (!AnyFlagged(flags)) {
            ShrinkFlagged(r, flags, shrinks[0], trial);
            done = SmallestEigenvalue(trial) > 0.0;
        } else {
            done = FirstPositiveShrink(r, flags, shrinks,
                                       [](const Matriz* m) { return SmallestEigenvalue(m) > 0.0; },
                                       trial) < shrinks.size();
        }
        if (done) *factors = m;
        if (!done) {
            if (++m > bound) *failed = 1;
            done = m > bound;
        }
    }
    WriteFlags(flagsOut, flags);
    for (int i = 0; i < p; ++i) std::copy(trial->m_elements[i], trial->m_elements[i] + p, result->m_elements[i]);
    return result;
}

}  // namespace

Matriz* SweetSmoothing(const Matriz* r, Matriz** flagsOut, int* factors, int* failed)
{
    return Sweet(r, flagsOut, factors, failed);
}

Matriz* SweetSmoothingNoFlags(const Matriz* r, int* factors, int* failed) { return Sweet(r, nullptr, factors, failed); }

Matriz* StraightSmoothing(const Matriz* r, Matriz** flagsOut, int n, int* failed)
{
    const int p = r->m_rows;
    const double b = StepWidth(n);
    const int m = std::max(1, LedermannBound(p));
    Matriz* result = r->Copy();
    if (!AllFinite(r)) {
        *failed = 1;
        return result;
    }
    MatrixScope scope;
    const std::vector<bool> flags = HeywoodVariables(r, m, n);
    *failed = 0;
    Matriz* trial = Matriz::Zeros(p, p);
    ShrinkFlagged(r, flags, 1.0, trial);
    if (AnyFlagged(flags)) {
        for (double d = 1.0 - b;; d -= b) {
            if (d < kSmallestShrink) {
                *failed = 1;
                break;
            }
            ShrinkFlagged(r, flags, d, trial);
            if (SmallestEigenvalue(trial) >= 0.0) break;
        }
    } else if (SmallestEigenvalue(r) < 0.0) {
        // Nothing to shrink: every attempt would be the unchanged matrix.
        *failed = 1;
    }
    WriteFlags(flagsOut, flags);
    for (int i = 0; i < p; ++i) std::copy(trial->m_elements[i], trial->m_elements[i] + p, result->m_elements[i]);
    return result;
}

Matriz* RidgeSmoothing(const Matriz* r, int n, int* failed)
{
    const int p = r->m_rows;
    const double b = StepWidth(n);
    Matriz* result = r->Copy();
    if (failed) *failed = 0;
    if (!AllFinite(r)) {
        if (failed) *failed = 1;
        return result;
    }
    const double smallest = SmallestEigenvalue(r);
    // Each ridge step of b raises every eigenvalue by b; the count of steps
    // that first lifts the smallest one above zero follows at once. A matrix
    // that is only singular (smallest eigenvalue 0 within rounding) is ridged
    // too, so the result is always positive definite.
    if (!(smallest <= kNumericalZero)) return result;
    const double steps = std::floor((kNumericalZero - smallest) / b) + 1.0;
    const double ridge = steps * b;
    std::vector<double> scale(p);
    for (int i = 0; i < p; ++i) scale[i] = 1.0 / std::sqrt(r->m_elements[i][i] + ridge);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            const double w = r->m_elements[i][j] + (i == j ? ridge : 0.0);
            result->m_elements[i][j] = scale[i] * w * scale[j];
        }
    return result;
}

Matriz* NonLinearSmoothing(const Matriz* r, int n, int* failed)
{
    const int p = r->m_rows;
    const double b = StepWidth(n);
    const double e = std::tanh(b);
    if (failed) *failed = 0;
    // A cell that is not a number would be shrunk to 0 and pass as smoothed.
    if (!AllFinite(r)) {
        if (failed) *failed = 1;
        return Matriz::Identity(p);
    }
    Matriz* result = r->Copy();
    const double initial = SmallestEigenvalue(r);
    double current = initial;
    // |z| <= 5 moves by b per step until the correlation is 0: the loop ends
    // within 5 / b steps; the cap only guards against values that are not
    // numbers.
    const long long cap = static_cast<long long>(5.0 / b) + 2;
    for (long long step = 0; step <= cap; ++step) {
        if (current >= 0.0) return result;
        double largest = 0.0;
        for (int i = 0; i < p; ++i)
            for (int j = i + 1; j < p; ++j) {
                const double rij = result->m_elements[i][j];
                double shrunk = 0.0;
                if (rij > e || rij < -e) {
                    const double z = FisherZ(rij) + (rij > e ? -b : b);
                    const double e2 = std::exp(2.0 * z);
                    shrunk = (e2 - 1.0) / (e2 + 1.0);
                }
                result->m_elements[i][j] = shrunk;
                result->m_elements[j][i] = shrunk;
                largest = std::max(largest, std::fabs(shrunk));
            }
        current = SmallestEigenvalue(result);
        // Worse than the input, or every correlation gone: give up.
        if (current < initial || largest == 0.0) break;
    }
    if (failed) *failed = 1;
    return Matriz::Identity(p);
}
