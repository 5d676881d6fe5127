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

void FillRow(Matriz* list, int row, int i, int j, double t)
{
    list->m_elements[row][0] = i;
    list->m_elements[row][1] = j;
    list->m_elements[row][2] = std::fabs(t);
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
    std::vector<double> t;
    {
        MatrixScope scope;
        t = ScaledPairResiduals(R, m, matrixType);
    }
    const std::vector<Pair> pairs = PairsInOrder(p);
    // Only pairs whose refit gave a value rank (a NaN would break the
    // ordering of the sort).
    std::vector<int> order;
    for (int k = 0; k < static_cast<int>(t.size()); ++k)
        if (std::isfinite(t[k])) order.push_back(k);
    // Ascending by |t| with ties in pair order, read from the top: among
    // equal magnitudes the later pair comes first.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(t[a]) < std::fabs(t[b]); });
    const int rows = std::min(cap, static_cast<int>(order.size()));
    Matriz* list = Matriz::Filled(rows, 3, 0.0);
    for (int r = 0; r < rows; ++r) {
        const int k = order[order.size() - 1 - r];
        FillRow(list, r, pairs[k].i, pairs[k].j, t[k]);
    }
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
