#include "extraction/morgana.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "extraction/extraction.h"
#include "extraction/sectioned_fit.h"
#include "matrix/matriz.h"
#include "rotation/rotation_support.h"

namespace {

struct Pair {
    int i;
    int j;
};

std::vector<Pair> PairsInOrder(int p)
{
    std::vector<Pair> pairs;
    for (const SectionedPair& pair : SectionedPairs(p)) pairs.push_back({pair.i, pair.j});
    return pairs;
}

int PairPosition(int p, int i, int j)
{
    if (i > j) std::swap(i, j);
    return i * p - i * (i + 1) / 2 + (j - i - 1);
}

constexpr int kMorganaIterations = 100;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// t_ij = d_i d_j res_ij of every pair, in pair order, each refit from
// principal components.
std::vector<double> ScaledPairResiduals(const Matriz* R, int m, int matrixType)
{
    const SectionedResiduals sectioned = ComputeSectionedResiduals(R, m, matrixType, nullptr);
    const std::vector<Pair> pairs = PairsInOrder(R->m_rows);
    std::vector<double> residual = sectioned.residual;
    for (size_t k = 0; k < pairs.size(); ++k)
        residual[k] *= sectioned.scaling[pairs[k].i] * sectioned.scaling[pairs[k].j];
    return residual;
}

// Local identification of a pair's fitted correlation. The refit's loadings
// L (q x m) are judged by J, the Jacobian of the off-diagonal elements of
// LL' with respect to L: directions in its null space change L without
// changing the fit to the others' correlations. Besides the m(m-1)/2
// rotations (which leave the pair's fitted value alone) an unidentified
// refit has more of them, and when the pair's fitted value
// phi(L) = c_i' L (L'L)^-2 L' c_j moves along one, the refit stopped at an
// arbitrary point and so did the pair's residual. With correlated factors,
// removing indicators so that a factor keeps one or two of them gives such
// a refit: it converges, is not singular, and its residual is a finite but
// arbitrary value.
//
// The ridge added to J'J, as a fraction of its trace, that separates its null
// space from the rest. The null space is a property of the structure of L,
// so its eigenvalues stay at rounding level (about 1e-13 of the largest)
// while the smallest other eigenvalue of such a refit is about 1e-4 of the
// largest: the ridge keeps the first whole and the second at 1e-6 of it.
constexpr double kNullSpaceRidge = 1e-10;
// The pair's fitted value counts as determined when the part of its gradient
// in the null space is at most this fraction of the gradient: determined
// values show 1e-10 to 1e-9, undetermined ones 2e-4 and more.
constexpr double kUndeterminedGradientFraction = 1e-5;
// The gradient of phi(L) = c_i' L G^-2 L' c_j, G = L'L, with respect to L,
// q x m in row order. With v = G^-1 L'c and w = G^-1 v for each of i and j:
// c_i w_j' + c_j w_i' - (L w_j) v_i' - (L v_i) w_j' - (L v_j) w_i' - (L w_i) v_j'.
std::vector<double> PairFittedValueGradient(const Matriz* lo, const std::vector<double>& ci,
                                            const std::vector<double>& cj)
{
    MatrixScope scope;
    const int q = lo->m_rows;
    const int m = lo->m_cols;
    const Matriz* inverse = lo->Transpose()->MultiplyBy(lo)->Inverse();
    auto times = [&](const std::vector<double>& x) {
        std::vector<double> y(m, 0.0);
        for (int f = 0; f < m; ++f)
            for (int g = 0; g < m; ++g) y[f] += inverse->m_elements[f][g] * x[g];
        return y;
    };
    auto loadingsTimes = [&](const std::vector<double>& x) {
        std::vector<double> y(q, 0.0);
        for (int o = 0; o < q; ++o)
            for (int f = 0; f < m; ++f) y[o] += lo->m_elements[o][f] * x[f];
        return y;
    };
    std::vector<double> ui(m, 0.0), uj(m, 0.0);
    for (int f = 0; f < m; ++f)
        for (int o = 0; o < q; ++o) {
            ui[f] += lo->m_elements[o][f] * ci[o];
            uj[f] += lo->m_elements[o][f] * cj[o];
        }
    const std::vector<double> vi = times(ui), vj = times(uj);
    const std::vector<double> wi = times(vi), wj = times(vj);
    const std::vector<double> lvi = loadingsTimes(vi), lvj = loadingsTimes(vj);
    const std::vector<double> lwi = loadingsTimes(wi), lwj = loadingsTimes(wj);
    std::vector<double> gradient(static_cast<size_t>(q) * m);
    for (int o = 0; o < q; ++o)
        for (int f = 0; f < m; ++f)
            gradient[o * m + f] = ci[o] * wj[f] + cj[o] * wi[f] - lwj[o] * vi[f] - lvi[o] * wj[f] - lvj[o] * wi[f] -
                                  lwi[o] * vj[f];
    return gradient;
}

// Whether the refit without the pair determines the pair's fitted value.
bool PairResidualDetermined(const Matriz* R, int m, int matrixType, const Pair& pair)
{
    MatrixScope scope;
    std::vector<double> li;
    std::vector<double> lj;
    Matriz* lo = nullptr;
    if (!FitWithoutPair(R, m, matrixType, kPairRefitTolerance, nullptr, pair.i, pair.j, li, lj, &lo)) return false;
    const int p = R->m_rows;
    const int q = p - 2;
    const int n = q * m;
    std::vector<double> ci, cj;
    for (int v = 0; v < p; ++v)
        if (v != pair.i && v != pair.j) {
            ci.push_back(R->m_elements[pair.i][v]);
            cj.push_back(R->m_elements[pair.j][v]);
        }

    // J'J: the row of element (a, b) of LL' holds l_b at a's entries and l_a
    // at b's, so block (a, a) is sum over b != a of l_b l_b' and block (a, b)
    // is l_b l_a'.
    Matriz* jtj = Matriz::Filled(n, n, 0.0);
    for (int a = 0; a < q; ++a)
        for (int b = 0; b < q; ++b) {
            if (a == b) continue;
            for (int f = 0; f < m; ++f)
                for (int g = 0; g < m; ++g) {
                    jtj->m_elements[a * m + f][a * m + g] += lo->m_elements[b][f] * lo->m_elements[b][g];
                    jtj->m_elements[a * m + f][b * m + g] = lo->m_elements[b][f] * lo->m_elements[a][g];
                }
        }
    const std::vector<double> gradient = PairFittedValueGradient(lo, ci, cj);
    double gradientNorm = 0.0;
    for (double g : gradient) gradientNorm += g * g;
    gradientNorm = std::sqrt(gradientNorm);
    if (!std::isfinite(gradientNorm)) return false;

    // The part of the gradient in the null space of J'J, by a ridge solve
    // (cheaper than the eigenvectors): with x = (J'J + eps I)^-1 g, eps x
    // keeps the null-space part of g whole and an eigendirection of
    // eigenvalue lambda at eps / (lambda + eps) of its part.
    double trace = 0.0;
    for (int k = 0; k < n; ++k) trace += jtj->m_elements[k][k];
    const double ridge = kNullSpaceRidge * trace;
    for (int k = 0; k < n; ++k) jtj->m_elements[k][k] += ridge;
    const Matriz* u = jtj->CholeskyUpper();  // J'J + eps I = U'U
    if (u == nullptr) return false;
    std::vector<double> x(gradient);
    for (int r = 0; r < n; ++r) {  // U'y = g
        for (int k = 0; k < r; ++k) x[r] -= u->m_elements[k][r] * x[k];
        x[r] /= u->m_elements[r][r];
    }
    for (int r = n - 1; r >= 0; --r) {  // U x = y
        for (int k = r + 1; k < n; ++k) x[r] -= u->m_elements[r][k] * x[k];
        x[r] /= u->m_elements[r][r];
    }
    double inNullSpace = 0.0;
    for (double v : x) inNullSpace += ridge * v * ridge * v;
    return std::sqrt(inNullSpace) <= kUndeterminedGradientFraction * gradientNorm;
}

void FillRow(Matriz* list, int row, int i, int j, double t)
{
    list->m_elements[row][0] = i;
    list->m_elements[row][1] = j;
    list->m_elements[row][2] = std::fabs(t);
}

// The positions (in pair order) of at most cap pairs with the largest |t|,
// largest first, each with a determined residual; t receives every pair's
// scaled residual.
std::vector<int> LargestDeterminedPairs(const Matriz* R, int m, int matrixType, int cap, std::vector<double>& t)
{
    MatrixScope scope;
    const std::vector<Pair> pairs = PairsInOrder(R->m_rows);
    const SectionedResiduals sectioned = ComputeSectionedResiduals(R, m, matrixType, nullptr);
    t = sectioned.residual;
    for (size_t k = 0; k < pairs.size(); ++k)
        t[k] *= sectioned.scaling[pairs[k].i] * sectioned.scaling[pairs[k].j];
    // Only pairs whose refit gave a value rank (a NaN would break the
    // ordering of the sort).
    std::vector<int> order;
    for (int k = 0; k < static_cast<int>(t.size()); ++k)
        if (std::isfinite(t[k])) order.push_back(k);
    // Ascending by |t| with ties in pair order, read from the top: among
    // equal magnitudes the later pair comes first.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(t[a]) < std::fabs(t[b]); });
    // From the top down, a candidate is listed only when its refit
    // determines its fitted value: the check runs for the candidates looked
    // at, not for every pair.
    std::vector<int> chosen;
    for (auto it = order.rbegin(); it != order.rend() && static_cast<int>(chosen.size()) < cap; ++it)
        if (PairResidualDetermined(R, m, matrixType, pairs[*it])) chosen.push_back(*it);
    return chosen;
}

}  // namespace

int MorganaDoubletCap(int p, int m)
{
    const int bound = static_cast<int>(((2.0 * p + 1.0) - std::sqrt(8.0 * p + 1.0)) / 2.0);
    return std::max(0, bound - m);
}

Matriz* SelectMorganaDoublets(const Matriz* R, int m, int matrixType)
{
    const int p = R->m_rows;
    const int cap = MorganaDoubletCap(p, m);
    if (cap == 0) return Matriz::Filled(0, 3, 0.0);
    const std::vector<Pair> pairs = PairsInOrder(p);
    std::vector<double> t;
    const std::vector<int> chosen = LargestDeterminedPairs(R, m, matrixType, cap, t);
    const int rows = static_cast<int>(chosen.size());
    Matriz* list = Matriz::Filled(rows, 3, 0.0);
    for (int r = 0; r < rows; ++r) FillRow(list, r, pairs[chosen[r]].i, pairs[chosen[r]].j, t[chosen[r]]);
    return list;
}

Matriz* EstimateGivenDoublets(const Matriz* R, int m, const Matriz* doublets, int matrixType)
{
    const int p = R->m_rows;
    const int rows = doublets->m_rows;
    Matriz* list = Matriz::Filled(rows, 3, 0.0);
    if (rows == 0) return list;
    MatrixScope scope;
    const std::vector<double> t = ScaledPairResiduals(R, m, matrixType);
    for (int r = 0; r < rows; ++r) {
        const int i = static_cast<int>(doublets->m_elements[r][0]);
        const int j = static_cast<int>(doublets->m_elements[r][1]);
        assert(i != j && i >= 0 && j >= 0 && i < p && j < p);
        FillRow(list, r, i, j, t[PairPosition(p, i, j)]);
    }
    return list;
}

Matriz* FitMorganaModel(const Matriz* R, int m, double tol, Matriz** loadingsOut, const Matriz* doublets,
                        NumericalStatus* statusOut)
{
    const int p = R->m_rows;
    Matriz* fitted = Matriz::Identity(p);
    Matriz* out = *loadingsOut;
    NumericalStatus status = kStatusOk;
    auto fail = [&](NumericalStatus why) {
        for (int i = 0; i < p; ++i) {
            for (int k = 0; k < m; ++k) out->m_elements[i][k] = kNaN;
            for (int j = 0; j < p; ++j)
                if (i != j) fitted->m_elements[i][j] = kNaN;
        }
        if (statusOut) *statusOut = status | kStatusFailed | why;
        return fitted;
    };
    if (m < 1 || m > p || !AllFinite(R)) return fail(kStatusInvalidInput);
    for (int r = 0; r < doublets->m_rows; ++r)
        if (!std::isfinite(doublets->m_elements[r][2])) return fail(kStatusInvalidInput);

    MatrixScope scope;
    const Matriz* signs = R->PartialCorrelations()->Sign();
    Matriz* b = Matriz::Identity(p);
    for (int r = 0; r < doublets->m_rows; ++r) {
        const int i = static_cast<int>(doublets->m_elements[r][0]);
        const int j = static_cast<int>(doublets->m_elements[r][1]);
        b->m_elements[i][j] = b->m_elements[j][i] = signs->m_elements[i][j] * std::fabs(doublets->m_elements[r][2]);
    }

    Matriz* l = Matriz::Filled(p, m, 0.0);
    Matriz* weights = Matriz::Filled(p, m, 0.0);
    double explained = 0.0;
    if (!Succeeded(ExtractPrincipalComponents(R, m, &weights, &l, &explained))) return fail(kStatusNumericalIssue);
    auto traceLL = [&]() {
        double s = 0.0;
        for (int i = 0; i < p; ++i)
            for (int k = 0; k < m; ++k) s += l->m_elements[i][k] * l->m_elements[i][k];
        return s;
    };
    double f = traceLL();
    double previous = 10.0 * f;
    std::vector<double> d(p);
    for (int i = 0; i < p; ++i) d[i] = std::sqrt(R->m_elements[i][i]);
    bool converged = !(std::fabs(f - previous) > tol);
    for (int iteration = 0; iteration < kMorganaIterations && !converged; ++iteration) {
        MatrixScope iterationScope;
        for (int i = 0; i < p; ++i) {
            double h = 0.0;
            for (int k = 0; k < m; ++k) h += l->m_elements[i][k] * l->m_elements[i][k];
            const double psi = R->m_elements[i][i] - h;
            d[i] = psi > 0.0 ? std::sqrt(psi) : 0.0;
        }
        Matriz* reduced = R->Copy();
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j) reduced->m_elements[i][j] -= d[i] * b->m_elements[i][j] * d[j];
        Matriz* next = Matriz::Filled(p, m, 0.0);
        if (!Succeeded(ExtractPrincipalComponents(reduced, m, &weights, &next, &explained)))
            return fail(kStatusNumericalIssue);
        for (int i = 0; i < p; ++i)
            for (int k = 0; k < m; ++k) l->m_elements[i][k] = next->m_elements[i][k];
        previous = f;
        f = traceLL();
        converged = !(std::fabs(f - previous) > tol);
    }
    if (!converged) status |= kStatusIterationLimit;
    if (!AllFinite(l)) return fail(kStatusNumericalIssue);

    for (int r = 0; r < doublets->m_rows; ++r) {
        const int i = static_cast<int>(doublets->m_elements[r][0]);
        const int j = static_cast<int>(doublets->m_elements[r][1]);
        double shared = 0.0;
        for (int k = 0; k < m; ++k) shared += l->m_elements[i][k] * l->m_elements[j][k];
        // A variable without unique variance (a Heywood case) has no
        // residual to correlate: the cell keeps 0 instead of +-inf.
        double standardised = 0.0;
        if (d[i] > 0.0 && d[j] > 0.0)
            standardised = (R->m_elements[i][j] - shared) / (d[i] * d[j]);
        else
            status |= kStatusHeywood;
        fitted->m_elements[i][j] = fitted->m_elements[j][i] = standardised;
    }
    for (int i = 0; i < p; ++i)
        for (int k = 0; k < m; ++k) out->m_elements[i][k] = l->m_elements[i][k];
    if (statusOut) *statusOut = status;
    return fitted;
}

namespace {

void FitAndCopy(const Matriz* R, int m, double tol, const Matriz* list, Matriz** loadingsOut, Matriz** fittedOut,
                NumericalStatus* statusOut)
{
    MatrixScope scope;
    FitMorganaModel(R, m, tol, loadingsOut, list, statusOut)->CopyTo(fittedOut);
}

}  // namespace

Matriz* ExtractMorgana(const Matriz* R, int m, int matrixType, double tol, Matriz** loadingsOut,
                       Matriz** fittedOut, NumericalStatus* statusOut)
{
    Matriz* list = SelectMorganaDoublets(R, m, matrixType);
    FitAndCopy(R, m, tol, list, loadingsOut, fittedOut, statusOut);
    return list;
}

Matriz* ExtractMorganaGivenDoublets(const Matriz* R, int m, int matrixType, double tol, const Matriz* doublets,
                                    Matriz** loadingsOut, Matriz** fittedOut, NumericalStatus* statusOut)
{
    Matriz* list = EstimateGivenDoublets(R, m, doublets, matrixType);
    FitAndCopy(R, m, tol, list, loadingsOut, fittedOut, statusOut);
    return list;
}
