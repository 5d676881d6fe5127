#include "extraction/morgana.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>
#include <vector>

#include "extraction/extraction.h"
#include "matrix/matriz.h"

namespace {

// Tolerance of the ULS refits without each pair.
constexpr double kPairRefitTolerance = 1e-8;
// Scaling value of a variable whose communality reached 1 in a refit; the
// column minimum ignores it unless every refit is a Heywood case for it.
constexpr double kHeywoodScaling = 1000.0;
constexpr int kMorganaIterations = 100;
constexpr int kCovarianceType = 1;

struct Pair {
    int i;
    int j;
};

std::vector<Pair> PairsInOrder(int p)
{
    std::vector<Pair> pairs;
    for (int i = 0; i < p - 1; ++i)
        for (int j = i + 1; j < p; ++j) pairs.push_back({i, j});
    return pairs;
}

int PairPosition(int p, int i, int j)
{
    if (i > j) std::swap(i, j);
    return i * p - i * (i + 1) / 2 + (j - i - 1);
}

// t_ij = d_i d_j res_ij of every pair, in pair order.
std::vector<double> ScaledPairResiduals(const Matriz* R, int m, int matrixType)
{
    const int p = R->m_rows;
    const std::vector<Pair> pairs = PairsInOrder(p);
    std::vector<double> residual(pairs.size());
    std::vector<double> scaling(p, INFINITY);
    for (size_t k = 0; k < pairs.size(); ++k) {
        MatrixScope scope;
        const int i = pairs[k].i;
        const int j = pairs[k].j;
        Matriz* others = Matriz::Filled(p - 2, 1, 0.0);
        for (int v = 0, o = 0; v < p; ++v)
            if (v != i && v != j) others->m_elements[o++][0] = v;
        const Matriz* ro = R->SelectRowsAndColumns(others, others);
        Matriz* lo = Matriz::Filled(p - 2, m, 0.0);
        if (matrixType == kCovarianceType) ExtractUlsUnconstrained(ro, m, kPairRefitTolerance, 0, &lo, nullptr);
        else ExtractUls(ro, m, kPairRefitTolerance, 0, &lo, nullptr);

        // Rows of the pair regressed on L_O: l_v = (L_O'L_O)^-1 L_O' c_v.
        const Matriz* projector = lo->Transpose()->MultiplyBy(lo)->Inverse()->MultiplyBy(lo->Transpose());
        Matriz* full = Matriz::Filled(p, m, 0.0);
        for (int o = 0; o < p - 2; ++o)
            for (int f = 0; f < m; ++f) full->m_elements[static_cast<int>(others->m_elements[o][0])][f] = lo->m_elements[o][f];
        for (int v : {i, j}) {
            Matriz* c = Matriz::Filled(p - 2, 1, 0.0);
            for (int o = 0; o < p - 2; ++o) c->m_elements[o][0] = R->m_elements[v][static_cast<int>(others->m_elements[o][0])];
            const Matriz* lv = projector->MultiplyBy(c);
            for (int f = 0; f < m; ++f) full->m_elements[v][f] = lv->m_elements[f][0];
        }
        for (int v = 0; v < p; ++v) {
            double h = 0.0;
            for (int f = 0; f < m; ++f) h += full->m_elements[v][f] * full->m_elements[v][f];
            const double e = h < 1.0 ? 1.0 / std::sqrt(1.0 - h) : kHeywoodScaling;
            scaling[v] = std::min(scaling[v], e);
        }
        double shared = 0.0;
        for (int f = 0; f < m; ++f) shared += full->m_elements[i][f] * full->m_elements[j][f];
        residual[k] = R->m_elements[i][j] - shared;
    }
    for (size_t k = 0; k < pairs.size(); ++k) residual[k] *= scaling[pairs[k].i] * scaling[pairs[k].j];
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
    Matriz* list = Matriz::Filled(cap, 3, 0.0);
    if (cap == 0) return list;
    MatrixScope scope;
    const std::vector<double> t = ScaledPairResiduals(R, m, matrixType);
    const std::vector<Pair> pairs = PairsInOrder(p);
    // Ascending by |t| with ties in pair order, read from the top: among
    // equal magnitudes the later pair comes first.
    std::vector<int> order(t.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return std::fabs(t[a]) < std::fabs(t[b]); });
    for (int r = 0; r < cap && r < static_cast<int>(order.size()); ++r) {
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
                        bool* convergedOut)
{
    const int p = R->m_rows;
    Matriz* fitted = Matriz::Identity(p);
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
    ExtractPrincipalComponents(R, m, &weights, &l, &explained);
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
        ExtractPrincipalComponents(reduced, m, &weights, &next, &explained);
        for (int i = 0; i < p; ++i)
            for (int k = 0; k < m; ++k) l->m_elements[i][k] = next->m_elements[i][k];
        previous = f;
        f = traceLL();
        converged = !(std::fabs(f - previous) > tol);
    }
    if (convergedOut) *convergedOut = converged;

    for (int r = 0; r < doublets->m_rows; ++r) {
        const int i = static_cast<int>(doublets->m_elements[r][0]);
        const int j = static_cast<int>(doublets->m_elements[r][1]);
        double shared = 0.0;
        for (int k = 0; k < m; ++k) shared += l->m_elements[i][k] * l->m_elements[j][k];
        fitted->m_elements[i][j] = fitted->m_elements[j][i] = (R->m_elements[i][j] - shared) / (d[i] * d[j]);
    }
    Matriz* out = *loadingsOut;
    for (int i = 0; i < p; ++i)
        for (int k = 0; k < m; ++k) out->m_elements[i][k] = l->m_elements[i][k];
    return fitted;
}

namespace {

void FitAndCopy(const Matriz* R, int m, double tol, const Matriz* list, Matriz** loadingsOut, Matriz** fittedOut,
                bool* convergedOut)
{
    MatrixScope scope;
    FitMorganaModel(R, m, tol, loadingsOut, list, convergedOut)->CopyTo(fittedOut);
}

}  // namespace

Matriz* ExtractMorgana(const Matriz* R, int m, int matrixType, double tol, Matriz** loadingsOut,
                       Matriz** fittedOut, bool* convergedOut)
{
    Matriz* list = SelectMorganaDoublets(R, m, matrixType);
    FitAndCopy(R, m, tol, list, loadingsOut, fittedOut, convergedOut);
    return list;
}

Matriz* ExtractMorganaGivenDoublets(const Matriz* R, int m, int matrixType, double tol, const Matriz* doublets,
                                    Matriz** loadingsOut, Matriz** fittedOut, bool* convergedOut)
{
    Matriz* list = EstimateGivenDoublets(R, m, doublets, matrixType);
    FitAndCopy(R, m, tol, list, loadingsOut, fittedOut, convergedOut);
    return list;
}
