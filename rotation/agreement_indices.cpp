#include "rotation/agreement_indices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "matrix/matriz.h"
#include "matrix/parallel.h"
#include "matrix/random.h"
#include "platform/progress.h"
#include "rotation/criteria.h"
#include "rotation/target_rotation.h"

namespace {

// Sums of squared discrepancies and counts of the specified cells, whole,
// per column and per row.
struct Discrepancies {
    double total = 0.0;
    int totalCount = 0;
    std::vector<double> byColumn, byRow;
    std::vector<int> columnCount, rowCount;
};

Discrepancies SumDiscrepancies(const Matriz* l, const Matriz* target, double freeMark)
{
    Discrepancies d;
    d.byColumn.assign(l->m_cols, 0.0);
    d.columnCount.assign(l->m_cols, 0);
    d.byRow.assign(l->m_rows, 0.0);
    d.rowCount.assign(l->m_rows, 0);
    for (int i = 0; i < l->m_rows; ++i)
        for (int j = 0; j < l->m_cols; ++j) {
            const double t = target->m_elements[i][j];
            if (IsFreeTargetCell(t, freeMark)) continue;
            const double e = (l->m_elements[i][j] - t) * (l->m_elements[i][j] - t);
            d.total += e;
            ++d.totalCount;
            d.byColumn[j] += e;
            ++d.columnCount[j];
            d.byRow[i] += e;
            ++d.rowCount[i];
        }
    return d;
}

double RootMean(double sum, int count) { return count > 0 ? std::sqrt(sum / count) : -1.0; }

Matriz* RootMeans(const std::vector<double>& sums, const std::vector<int>& counts)
{
    Matriz* v = Matriz::Filled(static_cast<int>(sums.size()), 1, -1.0);
    for (size_t k = 0; k < sums.size(); ++k) v->m_elements[k][0] = RootMean(sums[k], counts[k]);
    return v;
}

double SimplicityWeight(double x) { return std::pow(x + 1e-6, 10.0 * x); }

double LargestDistanceFromIdentity(const Matriz* phi)
{
    double d = 0.0;
    for (int i = 0; i < phi->m_rows; ++i)
        for (int j = 0; j < phi->m_cols; ++j)
            d = std::max(d, std::fabs((i == j ? 1.0 : 0.0) - phi->m_elements[i][j]));
    return d;
}

// Draws of a random correlation matrix (of 10 random cases) before the last
// draw is pulled towards the identity instead of being drawn again.
constexpr int kCorrelationDraws = 100;

// A random m x m correlation matrix R with max |I - R| < delta. Correlations
// of 10 random cases are drawn until one lies within the bound. For three or
// more factors and the small delta of a mildly oblique solution that can
// take thousands of draws, so after kCorrelationDraws the last draw is
// shrunk towards the identity, (1 - c) I + c R, which keeps it a positive
// definite correlation matrix, to a random distance below delta.
Matriz* DrawBoundedCorrelations(int m, double delta)
{
    Matriz* r = nullptr;
    for (int draw = 0; draw < kCorrelationDraws; ++draw) {
        r = Matriz::RandomStart(10, m)->CorrelationMatrix();
        if (LargestDistanceFromIdentity(r) < delta) return r;
    }
    const double d = LargestDistanceFromIdentity(r);
    const double c = delta * (DrawRandom() + 0.5) / 32768.0 / d;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            if (i != j) r->m_elements[i][j] *= c;
    return r;
}

// G (Q')^-1 with G a random orthonormal matrix and Q = diag(sqrt(sigma)) V'
// from R = U diag(sigma) V': a transformation whose factor correlations
// T^-1 (T^-1)' = Q'Q are R.
Matriz* ObliqueRandomTransformation(const Matriz* r)
{
    const int m = r->m_rows;
    Matriz* u = Matriz::Zeros(m, m);
    Matriz* sigma = Matriz::Zeros(m, 1);
    Matriz* v = Matriz::Zeros(m, m);
    // A failed decomposition leaves NaN in q, and a rotation whose index is
    // not a number is ranked as not below the observed one.
    static_cast<void>(r->Svd(&u, &sigma, &v));
    Matriz* q = sigma->SqrtElements()->Diag()->MultiplyBy(v->Transpose());
    return Matriz::RandomStart(m, m)->GramSchmidt()->MultiplyBy(q->Transpose()->Inverse());
}

double PercentileBelow(std::vector<double>& values, double observed)
{
    // A rotation whose index is not a number is not below the observed one;
    // as +infinity it also keeps the sort's ordering strict.
    for (double& v : values)
        if (std::isnan(v)) v = std::numeric_limits<double>::infinity();
    std::sort(values.begin(), values.end());
    const auto below = std::lower_bound(values.begin(), values.end(), observed) - values.begin();
    return static_cast<double>(below) * 100.0 / static_cast<double>(values.size());
}

}  // namespace

double ComputeRmsdToTarget(const Matriz* l, const Matriz* target, double freeMark)
{
    const Discrepancies d = SumDiscrepancies(l, target, freeMark);
    return RootMean(d.total, d.totalCount);
}

Matriz* ComputeRmsdToTargetByFactor(const Matriz* l, const Matriz* target, double freeMark)
{
    const Discrepancies d = SumDiscrepancies(l, target, freeMark);
    return RootMeans(d.byColumn, d.columnCount);
}

Matriz* ComputeRmsdToTargetByVariable(const Matriz* l, const Matriz* target, double freeMark)
{
    const Discrepancies d = SumDiscrepancies(l, target, freeMark);
    return RootMeans(d.byRow, d.rowCount);
}

double ComputeLoadingSimplicity(const Matriz* l)
{
    const int p = l->m_rows;
    const int m = l->m_cols;
    std::vector<double> d(m, 0.0), s(p, 0.0);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j) d[j] += l->m_elements[i][j] * l->m_elements[i][j];
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j) s[i] += l->m_elements[i][j] * l->m_elements[i][j] / d[j];
    double sum = 0.0;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j) {
            const double b = l->m_elements[i][j] / (std::sqrt(s[i]) * std::sqrt(d[j]));
            sum += SimplicityWeight(b * b);
        }
    const double w0 = SimplicityWeight(1.0 / m);
    return (sum / (static_cast<double>(p) * m) - w0) / (1.0 - w0);
}

bool ComputeSimplicityIndices(const Matriz* l, const Matriz* phi, double* ls, double* lsPercentile, double* s,
                              double* sPercentile)
{
    *ls = ComputeLoadingSimplicity(l);
    *s = ComputeBentlerSimplicity(l);
    if (!std::isfinite(*ls) || !std::isfinite(*s)) {
        *lsPercentile = -1.0;
        *sPercentile = -1.0;
        return false;
    }
    const int m = l->m_cols;
    MatrixScope scope;
    // Factor correlations within 0.1 of the identity count as orthogonal.
    constexpr double kObliqueBound = 0.1;
    double delta = LargestDistanceFromIdentity(phi);
    const Matriz* base = l;
    if (delta > kObliqueBound)
        base = l->MultiplyBy(phi->SymmetricSquareRoot());
    else
        delta = 0.0;

    std::vector<double> lsRandom(kSimplicityRandomRotations), sRandom(kSimplicityRandomRotations);
    RunReplicates(
        "simplicity random rotations", kSimplicityRandomRotations,
        [&](int r) {
            MatrixScope drawScope;
            const Matriz* t = delta > 0.0 ? ObliqueRandomTransformation(DrawBoundedCorrelations(m, delta))
                                          : Matriz::RandomStart(m, m)->GramSchmidt();
            const Matriz* rotated = base->MultiplyBy(t);
            lsRandom[r] = ComputeLoadingSimplicity(rotated);
            sRandom[r] = ComputeBentlerSimplicity(rotated);
        },
        [&](int r) { ProgressPercent(ProgressStage::SimplicityIndices, r * 100 / kSimplicityRandomRotations); });
    *lsPercentile = PercentileBelow(lsRandom, *ls);
    *sPercentile = PercentileBelow(sRandom, *s);
    return true;
}
