#include "extraction/robust_chisquare.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "matrix/distributions.h"
#include "matrix/matriz.h"

Matriz* BuildCorrelationJacobian(const Matriz* L, const Matriz* pairIndex)
{
    const int p = L->m_rows;
    const int m = L->m_cols;
    const int q = pairIndex->m_rows;
    Matriz* delta = Matriz::Filled(q, p * m, 0.0);
    for (int r = 0; r < q; ++r) {
        const int i = static_cast<int>(pairIndex->m_elements[r][0]);
        const int j = static_cast<int>(pairIndex->m_elements[r][1]);
        for (int k = 0; k < m; ++k) {
            delta->m_elements[r][k * p + i] = -L->m_elements[j][k];
            delta->m_elements[r][k * p + j] = -L->m_elements[i][k];
        }
    }
    return delta;
}

namespace {

// Column of element (a, b), a >= b, in the vech order (lower triangle read
// column by column).
int VechColumn(int p, int a, int b) { return b * p - b * (b - 1) / 2 + (a - b); }

// The nonzero elements of each column of a sparse matrix (the Jacobian has
// 2m nonzeros in each of its q rows).
struct SparseColumns {
    std::vector<std::vector<std::pair<int, double>>> columns;
};

SparseColumns CollectColumns(const Matriz* a)
{
    SparseColumns s;
    s.columns.resize(a->m_cols);
    for (int r = 0; r < a->m_rows; ++r)
        for (int c = 0; c < a->m_cols; ++c)
            if (a->m_elements[r][c] != 0.0) s.columns[c].emplace_back(r, a->m_elements[r][c]);
    return s;
}

// X S for a dense n x q matrix X and a q x k matrix S given by its columns.
Matriz* MultiplyBySparse(const Matriz* x, const SparseColumns& s)
{
    const int n = x->m_rows;
    const int k = static_cast<int>(s.columns.size());
    Matriz* out = Matriz::Filled(n, k, 0.0);
    for (int i = 0; i < n; ++i) {
        const double* xi = x->m_elements[i];
        double* oi = out->m_elements[i];
        for (int c = 0; c < k; ++c) {
            double sum = 0.0;
            for (const auto& [r, v] : s.columns[c]) sum += xi[r] * v;
            oi[c] = sum;
        }
    }
    return out;
}

// X' Y for two matrices of n rows, skipping the zero elements of X.
Matriz* CrossProduct(const Matriz* x, const Matriz* y)
{
    const int n = x->m_rows, kx = x->m_cols, ky = y->m_cols;
    Matriz* out = Matriz::Filled(kx, ky, 0.0);
    for (int r = 0; r < n; ++r) {
        const double* xr = x->m_elements[r];
        const double* yr = y->m_elements[r];
        for (int a = 0; a < kx; ++a) {
            if (xr[a] == 0.0) continue;
            double* oa = out->m_elements[a];
            for (int b = 0; b < ky; ++b) oa[b] += xr[a] * yr[b];
        }
    }
    return out;
}

double TraceOfProduct(const Matriz* x, const Matriz* y)
{
    double t = 0.0;
    for (int i = 0; i < x->m_rows; ++i)
        for (int j = 0; j < x->m_cols; ++j) t += x->m_elements[i][j] * y->m_elements[j][i];
    return t;
}

bool IsDiagonal(const Matriz* w)
{
    for (int i = 0; i < w->m_rows; ++i)
        for (int j = 0; j < w->m_cols; ++j)
            if (i != j && w->m_elements[i][j] != 0.0) return false;
    return true;
}

// The traces from tr(A), tr(A A), B = W Delta, C = acv B and W C (see
// TracesOfProjectedAcv).
void FinishTraces(double traceA, double traceAA, const Matriz* delta, const Matriz* b, const Matriz* c,
                  const Matriz* wc, double* t1, double* t2)
{
    MatrixScope scope;
    const Matriz* middle = CrossProduct(delta, b)->SweepInverse();  // (Delta' W Delta)^+
    // B'C, which skips the zeros of B (all but 2m per row when W is diagonal).
    const Matriz* g = CrossProduct(b, c);
    const Matriz* cwc = CrossProduct(c, wc);
    const Matriz* mg = middle->MultiplyBy(g);
    *t1 = traceA - mg->Trace();
    *t2 = traceAA - 2.0 * TraceOfProduct(middle, cwc) + TraceOfProduct(mg, mg);
}

// tr(U acv) and tr((U acv)^2), U = W - W Delta M Delta' W with
// M = (Delta' W Delta)^+ (generalised inverse by the sweep), without forming
// U. With B = W Delta, C = acv B and A = W acv (acv symmetric):
//   U acv = A - B M C',
//   tr(U acv)     = tr(A) - tr(M G),              G = C'B = B' acv B,
//   tr((U acv)^2) = tr(A A) - 2 tr(M C'W C) + tr((M G)^2),
// since A B = W C. Every product with Delta uses its 2m nonzeros per row, so
// a diagonal W (ULS, DWLS) costs O(q^2 pm); a full W (ML) adds the one
// q x q product A = W acv.
// A null W is the identity.
void TracesOfProjectedAcv(const Matriz* W, const Matriz* delta, const Matriz* acv, double* t1, double* t2)
{
    MatrixScope scope;
    const int q = acv->m_rows;
    const SparseColumns deltaColumns = CollectColumns(delta);
    const bool diagonal = W == nullptr || IsDiagonal(W);

    Matriz* b = nullptr;  // W Delta
    // tr(A) and tr(A A) of A = W acv; with W diagonal A is never formed:
    // tr(A A) = sum_rs w_r w_s acv_rs^2 (acv symmetric).
    double traceA = 0.0;
    double traceAA = 0.0;
    if (diagonal) {
        b = delta->Copy();
        std::vector<double> w(q);
        for (int r = 0; r < q; ++r) w[r] = W ? W->m_elements[r][r] : 1.0;
        for (int r = 0; r < q; ++r) {
            for (int c = 0; c < b->m_cols; ++c) b->m_elements[r][c] *= w[r];
            traceA += w[r] * acv->m_elements[r][r];
            const double* row = acv->m_elements[r];
            double sum = 0.0;
            for (int c = 0; c < q; ++c) sum += w[c] * row[c] * row[c];
            traceAA += w[r] * sum;
        }
    } else {
        b = MultiplyBySparse(W, deltaColumns);
        const Matriz* a = W->MultiplyBy(acv);
        traceA = a->Trace();
        traceAA = TraceOfProduct(a, a);
    }
    // acv B: B has the sparsity of Delta when W is diagonal.
    const Matriz* c = diagonal ? MultiplyBySparse(acv, CollectColumns(b)) : acv->MultiplyBy(b);
    Matriz* wc = nullptr;
    if (diagonal) {
        wc = c->Copy();
        if (W)
            for (int r = 0; r < q; ++r)
                for (int k = 0; k < wc->m_cols; ++k) wc->m_elements[r][k] *= W->m_elements[r][r];
    } else {
        wc = W->MultiplyBy(c);
    }
    FinishTraces(traceA, traceAA, delta, b, c, wc, t1, t2);
}

// W X for the normal-theory weight of the correlations without forming W:
// column x of X, spread over the off-diagonal cells of a symmetric p x p
// matrix G (zero diagonal), gives the column V G V read at the pairs, since
//   (V G V)_ab = sum over pairs (c, d) of (V_ac V_bd + V_ad V_bc) G_cd.
// 2 p^3 per column instead of q^2.
Matriz* ApplyNormalTheoryWeight(const Matriz* v, const Matriz* pairIndex, const Matriz* x)
{
    const int q = pairIndex->m_rows;
    const int p = v->m_rows;
    Matriz* out = Matriz::Filled(q, x->m_cols, 0.0);
    MatrixScope scope;
    Matriz* g = Matriz::Filled(p, p, 0.0);
    std::vector<int> first(q), second(q);
    for (int r = 0; r < q; ++r) {
        first[r] = static_cast<int>(pairIndex->m_elements[r][0]);
        second[r] = static_cast<int>(pairIndex->m_elements[r][1]);
    }
    for (int c = 0; c < x->m_cols; ++c) {
        MatrixScope pass;
        for (int r = 0; r < q; ++r) g->m_elements[first[r]][second[r]] = g->m_elements[second[r]][first[r]] =
            x->m_elements[r][c];
        const Matriz* h = v->MultiplyBy(g)->MultiplyBy(v);
        for (int r = 0; r < q; ++r) out->m_elements[r][c] = h->m_elements[first[r]][second[r]];
    }
    return out;
}

// The traces with the normal-theory weight of sigma; as TracesOfProjectedAcv
// with W = BuildNormalTheoryWeight(sigma), using C = acv W Delta = A' Delta.
void TracesNormalTheory(const Matriz* sigma, const Matriz* pairIndex, const Matriz* delta, const Matriz* acv,
                        double* t1, double* t2)
{
    MatrixScope scope;
    const Matriz* v = sigma->Inverse();
    const Matriz* a = ApplyNormalTheoryWeight(v, pairIndex, acv);
    const Matriz* b = ApplyNormalTheoryWeight(v, pairIndex, delta);
    const Matriz* c = MultiplyBySparse(a->Transpose(), CollectColumns(delta));
    const Matriz* wc = ApplyNormalTheoryWeight(v, pairIndex, c);
    FinishTraces(a->Trace(), TraceOfProduct(a, a), delta, b, c, wc, t1, t2);
}

double CorrectStatistic(double t1, double t2, double T, int df, int* dfOut, double* pOut, int kind,
                        double* exactDfOut)
{
    if (exactDfOut) *exactDfOut = df;
    if (df < 1) {
        *dfOut = df;
        *pOut = std::numeric_limits<double>::quiet_NaN();
        return T;
    }
    // fmin and fmax would turn a trace that is not a number (an ACV with
    // such cells) into a clamp bound and a plausible-looking statistic.
    if (!std::isfinite(t1) || std::isnan(t2)) {
        *dfOut = df;
        *pOut = std::numeric_limits<double>::quiet_NaN();
        return std::numeric_limits<double>::quiet_NaN();
    }
    t1 = std::fmin(std::fmax(t1, ChiSquareCriticalLower(df)), ChiSquareCriticalUpper(df));
    // A chi-square with t1 degrees of freedom has variance 2 t1; a t2 that is
    // implausibly large (or zero, from a zero ACV) is replaced by it.
    if (t2 > 2.0 * df || !(t2 > 0.0)) t2 = 2.0 * t1;
    double statistic = 0.0;
    if (kind == kRobustMeanScaled) {
        statistic = df * T / t1;
        *dfOut = df;
    } else if (kind == kRobustMeanVarianceAdjusted) {
        statistic = T * t1 / t2;
        // t1^2 / t2 is an exact integer in the normal-theory case (t1 = t2 =
        // df) but arrives a few ulps below it; the floor must not lose a
        // degree of freedom to rounding. It is 0 when t1 is tiny, and a
        // chi-square needs df >= 1.
        constexpr double kRoundingAllowance = 1e-9;
        *dfOut = std::max(1, static_cast<int>(std::floor(t1 * t1 / t2 + kRoundingAllowance)));
        if (exactDfOut) *exactDfOut = t1 * t1 / t2 + kRoundingAllowance;
    } else {
        const double a = std::sqrt(df / t2);
        statistic = df - a * t1 + a * T;
        *dfOut = df;
    }
    *pOut = ChiSquareUpperTail(statistic, *dfOut);
    return statistic;
}

}  // namespace

Matriz* BuildDuplicationMatrix(int p)
{
    Matriz* d = Matriz::Filled(p * p, p * (p + 1) / 2, 0.0);
    for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b) d->m_elements[a * p + b][VechColumn(p, std::max(a, b), std::min(a, b))] = 1.0;
    return d;
}

Matriz* BuildOffDiagonalSelector(int p)
{
    Matriz* s = Matriz::Filled(p * (p - 1) / 2, p * (p + 1) / 2, 0.0);
    for (int j = 1, r = 0; j < p; ++j)
        for (int i = 0; i < j; ++i, ++r) s->m_elements[r][VechColumn(p, j, i)] = 1.0;
    return s;
}

Matriz* BuildNormalTheoryWeight(const Matriz* sigma, const Matriz* pairIndex)
{
    const int q = pairIndex->m_rows;
    Matriz* w = Matriz::Filled(q, q, 0.0);
    MatrixScope scope;
    const Matriz* v = sigma->Inverse();
    double** e = v->m_elements;
    for (int r = 0; r < q; ++r) {
        const int b = static_cast<int>(pairIndex->m_elements[r][0]);
        const int a = static_cast<int>(pairIndex->m_elements[r][1]);
        for (int s = r; s < q; ++s) {
            const int d = static_cast<int>(pairIndex->m_elements[s][0]);
            const int c = static_cast<int>(pairIndex->m_elements[s][1]);
            w->m_elements[r][s] = w->m_elements[s][r] = e[a][c] * e[b][d] + e[a][d] * e[b][c];
        }
    }
    return w;
}

double ComputeRobustChiSquare(const Matriz* W, const Matriz* Delta, const Matriz* acv, double T, int df,
                              int* dfOut, double* pOut, int kind, double* exactDfOut)
{
    assert(W->m_rows == Delta->m_rows && acv->m_rows == W->m_rows);
    double t1 = 0.0;
    double t2 = 0.0;
    TracesOfProjectedAcv(W, Delta, acv, &t1, &t2);
    return CorrectStatistic(t1, t2, T, df, dfOut, pOut, kind, exactDfOut);
}

double ComputeRobustChiSquareUnweighted([[maybe_unused]] int p, const Matriz* Delta, const Matriz* acv, double T,
                                        int df, int* dfOut, double* pOut, int kind, double* exactDfOut)
{
    assert(Delta->m_rows == p * (p - 1) / 2 && acv->m_rows == Delta->m_rows);
    double t1 = 0.0;
    double t2 = 0.0;
    TracesOfProjectedAcv(nullptr, Delta, acv, &t1, &t2);
    return CorrectStatistic(t1, t2, T, df, dfOut, pOut, kind, exactDfOut);
}

double ComputeRobustChiSquareNormalTheory(const Matriz* sigma, const Matriz* pairIndex, const Matriz* Delta,
                                          const Matriz* acv, double T, int df, int* dfOut, double* pOut, int kind,
                                          double* exactDfOut)
{
    assert(pairIndex->m_rows == Delta->m_rows && acv->m_rows == Delta->m_rows);
    double t1 = 0.0;
    double t2 = 0.0;
    TracesNormalTheory(sigma, pairIndex, Delta, acv, &t1, &t2);
    return CorrectStatistic(t1, t2, T, df, dfOut, pOut, kind, exactDfOut);
}

double ComputeRobustChiSquareOfResiduals(const Matriz* residualMap, const Matriz* acv, double T, int df, int* dfOut,
                                         double* pOut, int kind, double* exactDfOut)
{
    assert(residualMap->m_rows == acv->m_rows && residualMap->m_cols == acv->m_rows);
    MatrixScope scope;
    // U = A'A; tr(U acv) and tr((U acv)^2).
    const Matriz* ua = residualMap->Transpose()->MultiplyBy(residualMap)->MultiplyBy(acv);
    const double t1 = ua->Trace();
    const double t2 = TraceOfProduct(ua, ua);
    return CorrectStatistic(t1, t2, T, df, dfOut, pOut, kind, exactDfOut);
}
