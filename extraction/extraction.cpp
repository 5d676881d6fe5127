#include "extraction/extraction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "matrix/matriz.h"
#include "rotation/congruence.h"
#include "rotation/rotation_support.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ULS sweeps are numbered from 1; the sweep that finds its number above this
// cap is the last one, so at most kUlsSweepCap + 1 sweeps run.
constexpr int kUlsSweepCap = 1000;

// ML: iteration cap, the convergence criteria on the change of the
// parameters and of F, and the lower bound of the unique variances.
constexpr int kMlIterationCap = 100;
constexpr double kMlChangeCriterion = 0.001;
constexpr double kMlDiscrepancyCriterion = 0.001;
constexpr double kMlUniquenessBound = 0.001;
// Eigenvalues of Psi^(-1/2) R Psi^(-1/2) below 1 would give imaginary
// loadings; they are raised to this value.
constexpr double kMlSmallestEigenvalue = 1.01;

// A row regression is singular when a Cholesky pivot of its normal
// equations falls to this fraction of the diagonal element it starts from
// (or an eigenvalue to this fraction of the largest): a factor the other
// rows do not load. Rounding of an exact structure leaves ratios near 1e-16,
// a factor loaded by other rows gives ratios of the order of its loadings.
constexpr double kSingularRatio = 1e-12;

void FillWith(Matriz* a, double value)
{
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) a->m_elements[i][j] = value;
}

void CopyInto(const Matriz* source, Matriz** dest)
{
    Matriz* d = *dest;
    for (int i = 0; i < d->m_rows; ++i)
        for (int j = 0; j < d->m_cols; ++j) d->m_elements[i][j] = source->m_elements[i][j];
}

// Every off-diagonal squared residual of R - LL', each pair counted twice.
double OffDiagonalLoss(const Matriz* r, const Matriz* l)
{
    const int p = r->m_rows;
    const int m = l->m_cols;
    double loss = 0.0;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j) {
            if (i == j) continue;
            double fitted = 0.0;
            for (int k = 0; k < m; ++k) fitted += l->m_elements[i][k] * l->m_elements[j][k];
            const double e = r->m_elements[i][j] - fitted;
            loss += e * e;
        }
    return loss;
}

// The least-squares row of a regression whose normal equations G x = c are
// singular (a factor that no other row loads, as when a variable is the only
// one of its factor): of all minimisers, the one nearest the row's current
// loadings x0, x = G+ c + (I - P) x0 with G+ the pseudo-inverse and P the
// projector on G's range. Eigenvalues at most kSingularRatio times the
// largest count as zero. Null (the row keeps its loadings) when G has no
// eigenvalues or the result is not finite.
Matriz* MinimumChangeLeastSquares(const Matriz* g, const Matriz* c, const double* x0)
{
    const int m = g->m_rows;
    Matriz* values = Matriz::Filled(m, 1, 0.0);
    Matriz* vectors = Matriz::Filled(m, m, 0.0);
    if (g->EigenSymmetric(&values, &vectors) != kStatusOk) return nullptr;
    double largest = 0.0;
    for (int k = 0; k < m; ++k) largest = std::max(largest, std::fabs(values->m_elements[k][0]));
    const double cutoff = kSingularRatio * largest;
    Matriz* x = Matriz::Filled(m, 1, 0.0);
    for (int k = 0; k < m; ++k) {
        const double d = values->m_elements[k][0];
        // Component of the solution along eigenvector k: v'c / d in the
        // range, the current row's v'x0 in the null space.
        double coefficient = 0.0;
        if (d > cutoff) {
            for (int a = 0; a < m; ++a) coefficient += vectors->m_elements[a][k] * c->m_elements[a][0];
            coefficient /= d;
        } else {
            for (int a = 0; a < m; ++a) coefficient += vectors->m_elements[a][k] * x0[a];
        }
        for (int a = 0; a < m; ++a) x->m_elements[a][0] += coefficient * vectors->m_elements[a][k];
    }
    for (int a = 0; a < m; ++a)
        if (!std::isfinite(x->m_elements[a][0])) return nullptr;
    return x;
}

// One row regression of the ULS sweep (false when its normal equations were
// singular): the loadings of row i that best
// reproduce the off-diagonal entries of column i from the other rows,
// c = (A'A)^-1 A'b with A = L without row i and b = column i of R without
// its diagonal. When bounded and c'c > 1 the solution of squared length 1
// replaces it.
//
// The normal equations are formed and solved in place (A'A = sum over the
// other rows of l_j l_j', A'b = sum of l_j r_ji, Cholesky of the m x m
// system), so that a sweep makes no matrix; a system that is not positive
// definite (singular: some factor is loaded by no other row), and the
// bounded correction, take the general routines.
bool UpdateUlsRow(const Matriz* r, Matriz* l, int i, bool bounded, std::vector<double>& work)
{
    const int p = r->m_rows;
    const int m = l->m_cols;
    work.assign(static_cast<size_t>(m) * m + m, 0.0);
    double* g = work.data();
    double* c = g + static_cast<size_t>(m) * m;
    for (int j = 0; j < p; ++j) {
        if (j == i) continue;
        const double* lj = l->m_elements[j];
        const double rji = r->m_elements[j][i];
        for (int a = 0; a < m; ++a) {
            c[a] += lj[a] * rji;
            for (int b = 0; b <= a; ++b) g[a * m + b] += lj[a] * lj[b];
        }
    }
    // Cholesky G = C C' in the lower triangle, then C C' x = A'b.
    bool definite = true;
    for (int a = 0; a < m && definite; ++a) {
        for (int b = 0; b <= a; ++b) {
            double s = g[a * m + b];
            for (int k = 0; k < b; ++k) s -= g[a * m + k] * g[b * m + k];
            if (a == b) {
                if (!(s > kSingularRatio * g[a * m + a])) {
                    definite = false;
                    break;
                }
                g[a * m + a] = std::sqrt(s);
            } else {
                g[a * m + b] = s / g[b * m + b];
            }
        }
    }
    if (definite) {
        for (int a = 0; a < m; ++a) {
            double s = c[a];
            for (int k = 0; k < a; ++k) s -= g[a * m + k] * c[k];
            c[a] = s / g[a * m + a];
        }
        for (int a = m - 1; a >= 0; --a) {
            double s = c[a];
            for (int k = a + 1; k < m; ++k) s -= g[k * m + a] * c[k];
            c[a] = s / g[a * m + a];
        }
        double length2 = 0.0;
        for (int a = 0; a < m; ++a) length2 += c[a] * c[a];
        if (!(bounded && length2 > 1.0)) {
            for (int a = 0; a < m; ++a) l->m_elements[i][a] = c[a];
            return true;
        }
    }
    MatrixScope scope;
    Matriz* a = l->Copy();
    for (int k = 0; k < m; ++k) a->m_elements[i][k] = 0.0;
    Matriz* b = Matriz::Filled(p, 1, 0.0);
    for (int j = 0; j < p; ++j) b->m_elements[j][0] = j == i ? 0.0 : r->m_elements[j][i];
    Matriz* at = a->Transpose();
    Matriz* x = MinimumChangeLeastSquares(at->MultiplyBy(a), at->MultiplyBy(b), l->m_elements[i]);
    if (x == nullptr) return definite;  // the row keeps its loadings
    if (bounded) {
        double length2 = 0.0;
        for (int k = 0; k < m; ++k) length2 += x->m_elements[k][0] * x->m_elements[k][0];
        if (length2 > 1.0) {
            Matriz* unit = a->NormConstrainedLeastSquares(b);
            bool finite = true;
            for (int k = 0; k < m; ++k) finite = finite && std::isfinite(unit->m_elements[k][0]);
            if (finite) x = unit;
            else
                for (int k = 0; k < m; ++k) x->m_elements[k][0] /= std::sqrt(length2);
        }
    }
    for (int k = 0; k < m; ++k) l->m_elements[i][k] = x->m_elements[k][0];
    return definite;
}

ExtractionStatus ExtractUlsByRows(const Matriz* r, int m, double tol, int n, Matriz** loadingsOut,
                                  double* chiSquareOut, bool bounded, const Matriz* start = nullptr)
{
    const int p = r->m_cols;
    if (n > 0) *chiSquareOut = -1.0;
    if (m < 1 || m > p || !AllFinite(r) || (start != nullptr && !AllFinite(start))) {
        FillWith(*loadingsOut, kNaN);
        return kExtractionFailed | kStatusInvalidInput;
    }
    ExtractionStatus status = kExtractionConverged;
    MatrixScope scope;
    Matriz* l = Matriz::Filled(p, m, 0.0);
    if (start != nullptr) {
        for (int i = 0; i < p; ++i)
            for (int k = 0; k < m; ++k) l->m_elements[i][k] = start->m_elements[i][k];
    } else {
        MatrixScope startScope;
        Matriz* w = Matriz::Filled(p, m, 0.0);
        double explained = 0.0;
        ExtractPrincipalComponents(r, m, &w, &l, &explained);
    }

    double current = 0.0;
    {
        MatrixScope lossScope;
        current = OffDiagonalLoss(r, l);
    }
    double previous = 2.0 * current;
    bool more = true;
    int sweep = 0;
    std::vector<double> work;
    bool singular = false;
    while (more && previous - current > tol) {
        ++sweep;
        for (int i = 0; i < p; ++i) {
            if (!UpdateUlsRow(r, l, i, bounded, work)) singular = true;
            if (sweep > kUlsSweepCap) more = false;
        }
        previous = current;
        MatrixScope lossScope;
        current = OffDiagonalLoss(r, l);
    }
    if (!more && previous - current > tol) status |= kExtractionIterationLimit;
    // Some row's loadings were not determined by the others: the loss is at
    // a minimum, but not a unique one.
    if (singular) status |= kStatusNumericalIssue;

    // Principal axes: L T with T the eigenvectors of L'L, which keeps LL'.
    // Loadings that are not finite are no solution, whatever the loss did.
    if (!AllFinite(l)) {
        FillWith(*loadingsOut, kNaN);
        return status | kExtractionFailed | kStatusNumericalIssue;
    }
    Matriz* values = Matriz::Filled(m, 1, 0.0);
    Matriz* t = Matriz::Filled(m, m, 0.0);
    if (l->Transpose()->MultiplyBy(l)->EigenSymmetricTop(&values, &t, m) != kStatusOk) {
        FillWith(*loadingsOut, kNaN);
        return status | kExtractionFailed | kStatusNumericalIssue;
    }
    l = l->MultiplyBy(t);
    if (m == 1) l = ReflectLoadingColumn(l);
    CopyInto(l, loadingsOut);

    if (n > 0) {
        // The fitted matrix keeps the observed diagonal: unique variances
        // are diag(R) - diag(LL'), so the statistic is 0 at an exact fit
        // for covariances as for correlations.
        Matriz* s = l->MultiplyBy(l->Transpose());
        for (int i = 0; i < p; ++i) s->m_elements[i][i] = r->m_elements[i][i];
        double logDetS = 0.0;
        double logDetR = 0.0;
        if (LogDeterminantSpd(s, &logDetS) && LogDeterminantSpd(r, &logDetR)) {
            *chiSquareOut = std::max(0.0, (n - 1) * (logDetS - logDetR));
        } else {
            *chiSquareOut = -1.0;
            status |= kExtractionStatisticUndefined;
        }
    }
    return status;
}

}  // namespace

bool LogDeterminantSpd(const Matriz* a, double* logDet)
{
    MatrixScope scope;
    Matriz* u = a->CholeskyUpper();
    if (!u) return false;
    double s = 0.0;
    for (int i = 0; i < u->m_rows; ++i) s += std::log(u->m_elements[i][i]);
    if (!std::isfinite(s)) return false;
    *logDet = 2.0 * s;
    return true;
}

ExtractionStatus ExtractPrincipalComponents(const Matriz* r, int m, Matriz** weightsOut, Matriz** loadingsOut,
                                            double* explainedOut)
{
    const int p = r->m_cols;
    if (m < 1 || m > p || !AllFinite(r)) {
        FillWith(*weightsOut, kNaN);
        FillWith(*loadingsOut, kNaN);
        *explainedOut = kNaN;
        return kExtractionFailed | kStatusInvalidInput;
    }
    MatrixScope scope;
    Matriz* values = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    const NumericalStatus decomposition = r->EigenSymmetric(&values, &vectors);
    Matriz* w = Matriz::Filled(p, m, 0.0);
    Matriz* l = Matriz::Filled(p, m, 0.0);
    double explained = 0.0;
    for (int k = 0; k < m; ++k) {
        const double d = values->m_elements[k][0];
        if (!(d > 0.0)) continue;
        const double root = std::sqrt(d);
        for (int i = 0; i < p; ++i) {
            w->m_elements[i][k] = vectors->m_elements[i][k] / root;
            l->m_elements[i][k] = vectors->m_elements[i][k] * root;
        }
        explained += d;
    }
    if (m == 1) {
        w = ReflectLoadingColumn(w);
        l = ReflectLoadingColumn(l);
    }
    if (decomposition != kStatusOk) {
        // Without the eigenvalues every component would be skipped, which
        // would look like a solution of zero loadings.
        w = Matriz::Filled(p, m, std::numeric_limits<double>::quiet_NaN());
        l = Matriz::Filled(p, m, std::numeric_limits<double>::quiet_NaN());
        explained = std::numeric_limits<double>::quiet_NaN();
    }
    CopyInto(w, weightsOut);
    CopyInto(l, loadingsOut);
    *explainedOut = explained;
    return decomposition == kStatusOk ? kExtractionConverged : kExtractionFailed | kStatusNumericalIssue;
}

ExtractionStatus ExtractUls(const Matriz* r, int m, double tol, int n, Matriz** loadingsOut,
                            double* chiSquareOut)
{
    return ExtractUlsByRows(r, m, tol, n, loadingsOut, chiSquareOut, true);
}

ExtractionStatus ExtractUlsUnconstrained(const Matriz* r, int m, double tol, int n, Matriz** loadingsOut,
                                         double* chiSquareOut)
{
    return ExtractUlsByRows(r, m, tol, n, loadingsOut, chiSquareOut, false);
}

ExtractionStatus ExtractUlsForMatrixType(const Matriz* r, int m, double tol, int n, int dispersionMatrixType,
                                         Matriz** loadingsOut, double* chiSquareOut)
{
    constexpr int kCovarianceMatrix = 1;
    return ExtractUlsByRows(r, m, tol, n, loadingsOut, chiSquareOut, dispersionMatrixType != kCovarianceMatrix);
}

std::vector<int> HeywoodRows(const Matriz* s, const Matriz* loadings, const Matriz* phi)
{
    std::vector<int> rows;
    const int m = loadings->m_cols;
    for (int i = 0; i < loadings->m_rows; ++i) {
        const double* l = loadings->m_elements[i];
        double h = 0.0;
        for (int a = 0; a < m; ++a)
            for (int b = 0; b < m; ++b)
                if (phi != nullptr)
                    h += l[a] * phi->m_elements[a][b] * l[b];
                else if (a == b)
                    h += l[a] * l[a];
        if (s->m_elements[i][i] > 0.0 && h >= s->m_elements[i][i] * (1.0 - kHeywoodTolerance)) rows.push_back(i);
    }
    return rows;
}

bool BoundHeywoodRows(const Matriz* s, Matriz* loadings)
{
    const int p = s->m_rows;
    const int m = loadings->m_cols;
    std::vector<int> over;
    for (int i : HeywoodRows(s, loadings)) {
        double h = 0.0;
        for (int k = 0; k < m; ++k) h += loadings->m_elements[i][k] * loadings->m_elements[i][k];
        if (h > s->m_elements[i][i] && s->m_elements[i][i] > 0.0) over.push_back(i);
    }
    if (over.empty()) return false;
    // In the metric of D^-1/2 S D^-1/2 (D the diagonal of S) a communality
    // is bounded by 1, as the bounded ULS rows are.
    MatrixScope scope;
    std::vector<double> sd(p);
    for (int i = 0; i < p; ++i) sd[i] = s->m_elements[i][i] > 0.0 ? std::sqrt(s->m_elements[i][i]) : 1.0;
    Matriz* r = Matriz::Filled(p, p, 0.0);
    Matriz* l = Matriz::Filled(p, m, 0.0);
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < p; ++j) r->m_elements[i][j] = s->m_elements[i][j] / (sd[i] * sd[j]);
        for (int k = 0; k < m; ++k) l->m_elements[i][k] = loadings->m_elements[i][k] / sd[i];
    }
    std::vector<double> work;
    for (int i : over) {
        (void)UpdateUlsRow(r, l, i, true, work);
        for (int k = 0; k < m; ++k) loadings->m_elements[i][k] = l->m_elements[i][k] * sd[i];
    }
    return true;
}

ExtractionStatus ExtractUlsFromStart(const Matriz* r, int m, double tol, int n, int dispersionMatrixType,
                                     const Matriz* start, Matriz** loadingsOut, double* chiSquareOut)
{
    constexpr int kCovarianceMatrix = 1;
    return ExtractUlsByRows(r, m, tol, n, loadingsOut, chiSquareOut, dispersionMatrixType != kCovarianceMatrix,
                            start);
}

CheckedStatus MlDiscrepancy(const Matriz* s, const Matriz* sigma, double* f)
{
    *f = kNaN;
    double logDetSigma = 0.0;
    double logDetS = 0.0;
    if (!LogDeterminantSpd(sigma, &logDetSigma) || !LogDeterminantSpd(s, &logDetS))
        return kStatusStatisticUndefined;
    MatrixScope scope;
    const double trace = s->MultiplyBy(sigma->Inverse())->Trace();
    *f = trace + logDetSigma - logDetS - s->m_rows;
    return kStatusOk;
}

double ComputeMlDiscrepancy(const Matriz* l, const Matriz* psi, const Matriz* r)
{
    const int p = r->m_rows;
    MatrixScope scope;
    Matriz* sigma = l->MultiplyBy(l->Transpose());
    for (int i = 0; i < p; ++i) sigma->m_elements[i][i] += psi->m_elements[i][0];
    double f = 0.0;
    static_cast<void>(MlDiscrepancy(r, sigma, &f));
    return f;
}

ExtractionStatus ExtractMaximumLikelihood(const Matriz* r, Matriz** loadingsOut, int m, double* fOut)
{
    const int p = r->m_cols;
    if (m < 1 || m > p) {
        *loadingsOut = nullptr;
        *fOut = -1.0;
        return kExtractionFailed | kStatusInvalidInput;
    }
    MatrixScope scope;
    double logDetR = 0.0;
    if (!LogDeterminantSpd(r, &logDetR)) {
        *loadingsOut = nullptr;
        *fOut = -1.0;
        return kExtractionFailed;
    }
    const double logBound = std::log(kMlUniquenessBound);
    Matriz* rInverse = r->Inverse();
    Matriz* psi = Matriz::Filled(p, 1, 0.0);
    Matriz* logPsi = Matriz::Filled(p, 1, 0.0);
    for (int i = 0; i < p; ++i) {
        psi->m_elements[i][0] = (1.0 - m / (2.0 * p)) / rInverse->m_elements[i][i];
        logPsi->m_elements[i][0] = std::log(psi->m_elements[i][0]);
    }
    Matriz* lOld = Matriz::Filled(p, m, 0.0);
    double fOld = ComputeMlDiscrepancy(lOld, psi, r);
    bool converged = false;

    for (int iteration = 1; iteration <= kMlIterationCap && !converged; ++iteration) {
        MatrixScope iterationScope;
        Matriz* rootPsi = psi->SqrtElements();
        // M = Psi^(1/2) R^-1 Psi^(1/2); its smallest eigenvalues are the
        // reciprocals of the largest of Psi^(-1/2) R Psi^(-1/2).
        Matriz* mm = Matriz::Filled(p, p, 0.0);
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j)
                mm->m_elements[i][j] =
                    rootPsi->m_elements[i][0] * rInverse->m_elements[i][j] * rootPsi->m_elements[j][0];
        Matriz* values = Matriz::Filled(p, 1, 0.0);
        Matriz* vectors = Matriz::Filled(p, p, 0.0);
        if (mm->EigenSymmetricTop(&values, &vectors, p) != kStatusOk) {
            *loadingsOut = nullptr;
            *fOut = -1.0;
            return kExtractionFailed | kStatusNumericalIssue;
        }
        Matriz* e = Matriz::Filled(m, 1, 0.0);
        Matriz* v = Matriz::Filled(p, m, 0.0);
        for (int k = 0; k < m; ++k) {
            const int source = p - 1 - k;
            double theta = 1.0 / values->m_elements[source][0];
            if (theta < 1.0) theta = kMlSmallestEigenvalue;
            e->m_elements[k][0] = theta;
            for (int i = 0; i < p; ++i) v->m_elements[i][k] = vectors->m_elements[i][source];
        }
        Matriz* lNew = Matriz::Filled(p, m, 0.0);
        Matriz* g = Matriz::Filled(p, 1, 0.0);
        for (int i = 0; i < p; ++i) {
            double s = 0.0;
            for (int k = 0; k < m; ++k) {
                const double vik = v->m_elements[i][k];
                lNew->m_elements[i][k] = rootPsi->m_elements[i][0] * vik * std::sqrt(e->m_elements[k][0] - 1.0);
                s += (e->m_elements[k][0] - 1.0) * vik * vik;
            }
            g->m_elements[i][0] = 1.0 + s;
        }
        g = g->Subtract(r->DiagonalVector()->ElementwiseQuotient(psi));
        // Approximate Hessian: g_i on the diagonal plus psi_i psi_j O_ij^2,
        // O = Psi^(-1/2) (I - VV') Psi^(-1/2).
        Matriz* projector = Matriz::Identity(p)->Subtract(v->MultiplyBy(v->Transpose()));
        Matriz* h = Matriz::Filled(p, p, 0.0);
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < p; ++j) {
                const double o = projector->m_elements[i][j] / (rootPsi->m_elements[i][0] * rootPsi->m_elements[j][0]);
                h->m_elements[i][j] = psi->m_elements[i][0] * psi->m_elements[j][0] * o * o;
            }
        for (int i = 0; i < p; ++i) h->m_elements[i][i] += g->m_elements[i][0];
        Matriz* delta = h->SweepInverse()->MultiplyBy(g);

        bool heywood = false;
        Matriz* logPsiNew = Matriz::Filled(p, 1, 0.0);
        for (int i = 0; i < p; ++i) {
            double x = logPsi->m_elements[i][0] - delta->m_elements[i][0];
            if (x <= logBound) {
                x = logBound;
                heywood = true;
            }
            logPsiNew->m_elements[i][0] = x;
        }
        Matriz* psiNew = logPsiNew->ExpElements();
        const double fNew = ComputeMlDiscrepancy(lNew, psiNew, r);

        double change2 = 0.0;
        for (int i = 0; i < p; ++i) {
            for (int k = 0; k < m; ++k) {
                const double d = lNew->m_elements[i][k] - lOld->m_elements[i][k];
                change2 += d * d;
            }
            const double d = psiNew->m_elements[i][0] - psi->m_elements[i][0];
            change2 += d * d;
        }
        converged = std::sqrt(change2) < kMlChangeCriterion && std::fabs(fNew - fOld) < kMlDiscrepancyCriterion;

        if (heywood || !std::isfinite(fNew)) {
            *loadingsOut = nullptr;
            *fOut = -1.0;
            return heywood ? (kExtractionFailed | kExtractionHeywood) : kExtractionFailed;
        }
        lNew->CopyTo(&lOld);
        psiNew->CopyTo(&psi);
        logPsiNew->CopyTo(&logPsi);
        fOld = fNew;
    }

    Matriz* l = m == 1 ? ReflectLoadingColumn(lOld) : lOld;
    CopyInto(l, loadingsOut);
    *fOut = fOld;
    return converged ? kExtractionConverged : kExtractionIterationLimit;
}

double BartlettSphericityStatistic(double logDet, int p, int n) { return -(n - 1 - (2.0 * p + 5.0) / 6.0) * logDet; }

double ComputeBartlettSphericity(const Matriz* r, int n)
{
    double logDet = 0.0;
    if (!LogDeterminantSpd(r, &logDet)) return -1.0;
    return BartlettSphericityStatistic(logDet, r->m_cols, n);
}

Matriz* ReflectLoadingColumn(const Matriz* v)
{
    double positive = 0.0;
    double negative = 0.0;
    for (int i = 0; i < v->m_rows; ++i) {
        const double x = v->m_elements[i][0];
        if (x > 0) positive += x;
        else negative -= x;
    }
    Matriz* result = Matriz::Filled(v->m_rows, 1, 0.0);
    const double sign = positive < negative ? -1.0 : 1.0;
    for (int i = 0; i < v->m_rows; ++i) result->m_elements[i][0] = sign * v->m_elements[i][0];
    return result;
}

void ReflectIfMostlyNegative(Matriz* v)
{
    if (v->Max() <= std::fabs(v->Min()))
        for (int i = 0; i < v->m_rows; ++i) v->m_elements[i][0] = -v->m_elements[i][0];
}

Matriz* AlignSignWithReference(const Matriz* v, const Matriz* reference)
{
    const double c = ComputeCongruenceMatrix(v, reference)->m_elements[0][0];
    Matriz* result = Matriz::Filled(v->m_rows, 1, 0.0);
    const double sign = c < 0 ? -1.0 : 1.0;
    for (int i = 0; i < v->m_rows; ++i) result->m_elements[i][0] = sign * v->m_elements[i][0];
    return result;
}
