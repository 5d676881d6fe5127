#include "extraction/robust_chisquare.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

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

// tr(A) and tr(A A) of A = U acv, U = W - W Delta (Delta' W Delta)^+ Delta' W.
void TracesOfProjectedAcv(const Matriz* W, const Matriz* delta, const Matriz* acv, double* t1, double* t2)
{
    MatrixScope scope;
    Matriz* wd = W->MultiplyBy(delta);
    Matriz* middle = delta->Transpose()->MultiplyBy(wd)->SweepInverse();
    Matriz* u = W->Subtract(wd->MultiplyBy(middle)->MultiplyBy(wd->Transpose()));
    Matriz* a = u->MultiplyBy(acv);
    const int q = a->m_rows;
    double trace = 0.0;
    double traceSquare = 0.0;
    for (int i = 0; i < q; ++i) {
        trace += a->m_elements[i][i];
        for (int j = 0; j < q; ++j) traceSquare += a->m_elements[i][j] * a->m_elements[j][i];
    }
    *t1 = trace;
    *t2 = traceSquare;
}

double CorrectStatistic(double t1, double t2, double T, int df, int* dfOut, double* pOut, int kind)
{
    if (df < 1) {
        *dfOut = df;
        *pOut = std::numeric_limits<double>::quiet_NaN();
        return T;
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
                              int* dfOut, double* pOut, int kind)
{
    assert(W->m_rows == Delta->m_rows && acv->m_rows == W->m_rows);
    double t1 = 0.0;
    double t2 = 0.0;
    TracesOfProjectedAcv(W, Delta, acv, &t1, &t2);
    return CorrectStatistic(t1, t2, T, df, dfOut, pOut, kind);
}

double ComputeRobustChiSquareUnweighted(int p, const Matriz* Delta, const Matriz* acv, double T, int df,
                                        int* dfOut, double* pOut, int kind)
{
    MatrixScope scope;
    const Matriz* identity = Matriz::Identity(p * (p - 1) / 2);
    return ComputeRobustChiSquare(identity, Delta, acv, T, df, dfOut, pOut, kind);
}
