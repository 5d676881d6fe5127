// Eigen analysis, singular values, inverses, Cholesky, determinant and the
// norm-constrained least squares of the ULS extraction. LAPACK is called in
// its reference Fortran form: every argument by pointer, column-major arrays,
// and the hidden lengths of the character arguments at the end.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "matrix/matriz.h"

extern "C" {
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info, size_t jobzLen, size_t uploLen);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda,
             double* s, double* u, const int* ldu, double* vt, const int* ldvt, double* work,
             const int* lwork, int* info, size_t jobuLen, size_t jobvtLen);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork,
             int* info);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t uploLen);
// OpenBLAS's own thread count (the build links its pthread form).
void openblas_set_num_threads(int threads);
}

namespace {

// Parallelism comes from the replicate loops, each replicate calling LAPACK
// on its own thread; OpenBLAS is held to one thread of its own, so that a
// call runs wholly on its caller's thread and its sums are grouped the same
// way whoever calls. Set while the program's statics are made, before any
// call: this file is linked into every program that calls LAPACK.
const bool g_singleThreadedBlas = [] {
    openblas_set_num_threads(1);
    return true;
}();

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> ColumnMajor(const Matriz* a)
{
    std::vector<double> out(static_cast<size_t>(a->m_rows) * a->m_cols);
    for (int j = 0; j < a->m_cols; ++j)
        for (int i = 0; i < a->m_rows; ++i) out[i + static_cast<size_t>(j) * a->m_rows] = a->m_elements[i][j];
    return out;
}

bool AllFinite(const Matriz* a)
{
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j)
            if (!std::isfinite(a->m_elements[i][j])) return false;
    return true;
}

// Symmetric eigen analysis by DSYEV (lower triangle). Values ascending as
// LAPACK gives them; vectors column-major in a when wantVectors. False for a
// matrix with a cell that is not finite, which LAPACK is not given.
bool SymmetricEigen(const Matriz* a, bool wantVectors, std::vector<double>& w, std::vector<double>& vec)
{
    const int n = a->m_cols;
    w.assign(n, 0.0);
    vec = ColumnMajor(a);
    if (n == 0) return true;
    if (!AllFinite(a)) return false;
    const char jobz = wantVectors ? 'V' : 'N';
    const char uplo = 'L';
    int info = 0;
    int lwork = -1;
    double query = 0.0;
    dsyev_(&jobz, &uplo, &n, vec.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
    lwork = std::max(1, static_cast<int>(query));
    std::vector<double> work(lwork);
    dsyev_(&jobz, &uplo, &n, vec.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
    return info == 0;
}

bool IsSymmetric(const Matriz* a)
{
    if (a->m_rows != a->m_cols) return false;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < i; ++j)
            if (a->m_elements[i][j] != a->m_elements[j][i]) return false;
    return true;
}

void FillNaN(Matriz* m)
{
    for (int i = 0; i < m->m_rows; ++i) std::fill(m->m_elements[i], m->m_elements[i] + m->m_cols, kNaN);
}

}  // namespace

CheckedStatus Matriz::EigenSymmetricTop(Matriz** values, Matriz** vectors, int k) const
{
    const int n = m_cols;
    std::vector<double> w, a;
    const bool ok = SymmetricEigen(this, true, w, a);
    if (!ok) {
        // No convergence: the caller sees numbers that are not numbers
        // rather than a plausible-looking decomposition.
        FillNaN(*values);
        FillNaN(*vectors);
        return kStatusNumericalIssue;
    }
    k = std::min(k, n);
    Matriz* val = *values;
    Matriz* vec = *vectors;
    for (int j = 0; j < k; ++j) {
        val->m_elements[j][0] = w[n - 1 - j];
        const double* col = a.data() + static_cast<size_t>(n - 1 - j) * n;
        for (int i = 0; i < n; ++i) vec->m_elements[i][j] = col[i];
    }
    return kStatusOk;
}

CheckedStatus Matriz::EigenSymmetric(Matriz** values, Matriz** vectors) const
{
    return EigenSymmetricTop(values, vectors, m_cols);
}

CheckedStatus Matriz::EigenAll(Matriz** values, Matriz** vectors) const
{
    return EigenSymmetricTop(values, vectors, m_cols);
}

CheckedStatus Matriz::EigenNonNegative(Matriz** values, Matriz** vectors) const
{
    // Eigenvalues this small count as zero; their vectors are dropped.
    constexpr double kZeroEigenvalue = 0.000000001;
    const NumericalStatus status = EigenSymmetric(values, vectors);
    Matriz* val = *values;
    Matriz* vec = *vectors;
    for (int j = 0; j < m_cols; ++j) {
        if (val->m_elements[j][0] <= kZeroEigenvalue) {
            val->m_elements[j][0] = 0.0;
            for (int i = 0; i < vec->m_rows; ++i) vec->m_elements[i][j] = 0.0;
        }
    }
    return status;
}

double Matriz::MinEigenvalue() const
{
    std::vector<double> a = ColumnMajor(this);
    std::vector<double> w, work;
    return MinEigenvalueOfColumns(m_cols, a, w, work);
}

double Matriz::MinEigenvalueOfColumns(int n, std::vector<double>& a, std::vector<double>& values,
                                      std::vector<double>& work)
{
    if (n == 0) return kNaN;
    values.resize(n);
    const char jobz = 'N';
    const char uplo = 'L';
    int info = 0;
    if (work.empty()) {
        // The optimal work length for n, as SymmetricEigen asks for it: a
        // different length may change DSYTRD's blocking and with it the
        // rounding.
        int query = -1;
        double size = 0.0;
        dsyev_(&jobz, &uplo, &n, a.data(), &n, values.data(), &size, &query, &info, 1, 1);
        work.resize(std::max(1, static_cast<int>(size)));
    }
    const int lwork = static_cast<int>(work.size());
    dsyev_(&jobz, &uplo, &n, a.data(), &n, values.data(), work.data(), &lwork, &info, 1, 1);
    return info == 0 ? values[0] : kNaN;
}

bool Matriz::CholeskySucceedsOnColumns(int n, std::vector<double>& a)
{
    if (n == 0) return true;
    const char uplo = 'L';
    int info = 0;
    dpotrf_(&uplo, &n, a.data(), &n, &info, 1);
    return info == 0;
}

CheckedStatus Matriz::Svd(Matriz** u, Matriz** s, Matriz** v) const
{
    const int m = m_rows;
    const int n = m_cols;
    const int q = std::min(m, n);
    std::vector<double> a = ColumnMajor(this);
    std::vector<double> sv(std::max(q, 1)), uu(static_cast<size_t>(m) * m), vt(static_cast<size_t>(n) * n);
    // A cell that is not finite is not given to LAPACK: the decomposition
    // fails as LAPACK's own failures do.
    int info = AllFinite(this) ? 0 : 1;
    if (q > 0 && info == 0) {
        const char job = 'A';
        const int lda = std::max(1, m);
        const int ldu = std::max(1, m);
        const int ldvt = std::max(1, n);
        int lwork = -1;
        double query = 0.0;
        dgesvd_(&job, &job, &m, &n, a.data(), &lda, sv.data(), uu.data(), &ldu, vt.data(), &ldvt, &query,
                &lwork, &info, 1, 1);
        lwork = std::max(1, static_cast<int>(query));
        std::vector<double> work(lwork);
        dgesvd_(&job, &job, &m, &n, a.data(), &lda, sv.data(), uu.data(), &ldu, vt.data(), &ldvt,
                work.data(), &lwork, &info, 1, 1);
    }
    if (info != 0) {
        FillNaN(*u);
        FillNaN(*s);
        FillNaN(*v);
        return kStatusNumericalIssue;
    }
    Matriz* S = *s;
    for (int i = 0; i < S->m_rows; ++i) S->m_elements[i][0] = i < q ? sv[i] : 0.0;
    Matriz* U = *u;
    for (int i = 0; i < std::min(U->m_rows, m); ++i)
        for (int j = 0; j < std::min(U->m_cols, m); ++j) U->m_elements[i][j] = uu[i + static_cast<size_t>(j) * m];
    Matriz* V = *v;
    for (int i = 0; i < std::min(V->m_rows, n); ++i)
        for (int j = 0; j < std::min(V->m_cols, n); ++j) V->m_elements[i][j] = vt[j + static_cast<size_t>(i) * n];
    return kStatusOk;
}

Matriz* Matriz::Inverse() const
{
    const int n = m_cols;
    std::vector<double> a = ColumnMajor(this);
    std::vector<int> ipiv(std::max(n, 1));
    int info = 0;
    if (n > 0) dgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
    if (info > 0) {
        // An exactly zero pivot. For a symmetric matrix the eigen inverse is
        // the fallback (infinite entries for a zero eigenvalue); a
        // non-symmetric matrix has no such inverse, and its result is a
        // matrix of numbers that are not numbers.
        if (IsSymmetric(this)) return EigenInverse();
        Matriz* r = Filled(n, n, 0.0);
        FillNaN(r);
        return r;
    }
    if (n > 0 && info == 0) {
        int lwork = -1;
        double query = 0.0;
        dgetri_(&n, a.data(), &n, ipiv.data(), &query, &lwork, &info);
        lwork = std::max(1, static_cast<int>(query));
        std::vector<double> work(lwork);
        dgetri_(&n, a.data(), &n, ipiv.data(), work.data(), &lwork, &info);
    }
    Matriz* r = Filled(n, n, 0.0);
    if (info != 0) {
        FillNaN(r);
        return r;
    }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) r->m_elements[i][j] = a[i + static_cast<size_t>(j) * n];
    return r;
}

Matriz* Matriz::EigenInverse() const
{
    const int n = m_cols;
    Matriz* r = Filled(n, n, 0.0);
    std::vector<double> w, a;
    if (!SymmetricEigen(this, true, w, a)) {
        FillNaN(r);
        return r;
    }
    // V diag(1/lambda) V'
    for (int k = 0; k < n; ++k) {
        const double inv = 1.0 / w[k];
        const double* vk = a.data() + static_cast<size_t>(k) * n;
        for (int i = 0; i < n; ++i) {
            const double f = vk[i] * inv;
            for (int j = 0; j < n; ++j) r->m_elements[i][j] += f * vk[j];
        }
    }
    return r;
}

Matriz* Matriz::CholeskyUpper() const
{
    const int n = m_cols;
    const int lda = std::max(1, m_rows);
    std::vector<double> a = ColumnMajor(this);
    int info = 0;
    const char uplo = 'U';
    if (n > 0) dpotrf_(&uplo, &n, a.data(), &lda, &info, 1);
    if (info != 0) return nullptr;
    Matriz* r = Filled(n, n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) r->m_elements[i][j] = a[i + static_cast<size_t>(j) * lda];
    return r;
}

Matriz* Matriz::SweepInverse() const
{
    // Pivots and asymmetries this small count as zero.
    constexpr double kSweepTolerance = 0.000000001;
    Matriz* r = Filled(m_rows, m_cols, 0.0);
    if (m_rows != m_cols) return r;
    const int n = m_rows;
    double largestAsymmetry = n > 0 ? -std::numeric_limits<double>::infinity() : 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) largestAsymmetry = std::max(largestAsymmetry, m_elements[i][j] - m_elements[j][i]);
    if (largestAsymmetry > kSweepTolerance) return r;
    CopyTo(&r);
    double** e = r->m_elements;
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) {
        const double d = e[i][i];
        if (std::fabs(d) < kSweepTolerance) {
            for (int k = 0; k < n; ++k) {
                e[i][k] = 0.0;
                e[k][i] = 0.0;
            }
            continue;
        }
        for (int k = 0; k < n; ++k) e[i][k] /= d;
        std::copy(e[i], e[i] + n, v.begin());
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const double f = e[j][i];
            for (int k = 0; k < n; ++k) e[j][k] -= f * v[k];
            e[j][i] = -f / d;
        }
        e[i][i] = 1.0 / d;
    }
    return r;
}

Matriz* Matriz::SymmetricSquareRoot() const
{
    const int n = m_cols;
    Matriz* r = Filled(n, n, 0.0);
    // Only the identity itself is its own root: the signed largest element of
    // A - I is also 0 for any matrix with a unit diagonal and no positive
    // off-diagonal element, which is no identity.
    bool identity = m_rows == n;
    double largest = n > 0 ? m_elements[0][0] : 0.0;
    for (int i = 0; i < m_rows; ++i)
        for (int j = 0; j < n; ++j) {
            const double a = m_elements[i][j];
            if (a != (i == j ? 1.0 : 0.0)) identity = false;
            largest = std::max(largest, a);
        }
    if (identity) {
        for (int i = 0; i < n; ++i) r->m_elements[i][i] = 1.0;
        return r;
    }
    if (largest == 0.0) return r;
    std::vector<double> w, a;
    if (!SymmetricEigen(this, true, w, a)) {
        FillNaN(r);
        return r;
    }
    for (int k = 0; k < n; ++k) {
        const double root = w[k] > 0 ? std::sqrt(w[k]) : 0.0;
        if (root == 0.0) continue;
        const double* vk = a.data() + static_cast<size_t>(k) * n;
        for (int i = 0; i < n; ++i) {
            const double f = vk[i] * root;
            for (int j = 0; j < n; ++j) r->m_elements[i][j] += f * vk[j];
        }
    }
    return r;
}

double Matriz::Determinant() const
{
    const int n = m_cols;
    std::vector<std::vector<double>> w(m_rows, std::vector<double>(n));
    for (int i = 0; i < m_rows; ++i) std::copy(m_elements[i], m_elements[i] + n, w[i].begin());
    double det = 1.0;
    for (int d = 0; d < n; ++d) {
        int a = d;
        for (int r = d + 1; r < n; ++r)
            if (std::fabs(w[r][d]) > std::fabs(w[a][d])) a = r;
        if (a != d) {
            std::swap(w[a], w[d]);
            det = -det;
        }
        const double e = w[d][d];
        // A zero pivot after partial pivoting means the whole column below
        // is zero: the matrix is singular.
        if (e == 0.0) return 0.0;
        det *= e;
        for (int k = d; k < n; ++k) w[d][k] /= e;
        for (int f = 0; f < n; ++f) {
            if (f == d) continue;
            const double g = w[f][d];
            if (g == 0.0) continue;
            for (int k = d; k < n; ++k) w[f][k] -= g * w[d][k];
        }
    }
    return det;
}

Matriz* Matriz::NormConstrainedLeastSquares(const Matriz* y) const
{
    // Minimises |A x - y|^2 subject to x'x = 1. With A'A = V D V', b = V'A'y,
    // the solution is x = V z, z_i = b_i / (d_i - e), where the shift e below
    // the smallest eigenvalue makes z'z = 1; e is found by 50 halvings.
    const int k = m_cols;
    Matriz* result = Filled(k, 1, 0.0);
    if (k == 1) {
        result->m_elements[0][0] = 1.0;
        return result;
    }
    if (k == 0) return result;
    MatrixScope scope;
    Matriz* at = Transpose();
    Matriz* m = at->MultiplyBy(this);
    Matriz* U = Filled(k, k, 0.0);
    Matriz* S = Filled(k, 1, 0.0);
    Matriz* V = Filled(k, k, 0.0);
    if (m->Svd(&U, &S, &V) != kStatusOk) {
        // Without the decomposition there is no solution to offer.
        FillNaN(result);
        return result;
    }
    std::vector<double> d(k);
    for (int i = 0; i < k; ++i) d[i] = S->m_elements[i][0];
    const double dMin = d[k - 1];
    int g = 0;
    for (int i = 0; i < k; ++i)
        if (d[i] == dMin) ++g;
    const int n = k - g;
    Matriz* b = V->Transpose()->MultiplyBy(at)->MultiplyBy(y);
    std::vector<double> bv(k);
    for (int i = 0; i < k; ++i) bv[i] = b->m_elements[i][0];

    // b_i^2 / (d_i - e)^p summed; a zero b_i contributes nothing (it lies in
    // the null space of A when d_i = 0).
    auto weightedSum = [&](int count, double e, int power) {
        double s = 0.0;
        for (int i = 0; i < count; ++i) {
            if (bv[i] == 0.0) continue;
            const double den = d[i] - e;
            s += bv[i] * bv[i] / (power == 1 ? den : den * den);
        }
        return s;
    };
    auto halving = [&](int count, double e, double h) {
        for (int it = 0; it < 50; ++it) {
            const double phi = weightedSum(count, e, 2);
            if (1.0 - phi >= 0) e += h;
            else e -= h;
            h /= 2;
        }
        return e;
    };

    std::vector<double> z(k, 0.0);
    double beta = 0.0;
    for (int i = n; i < k; ++i) beta += bv[i] * bv[i];
    if (beta > 0) {
        const double t = weightedSum(k, 0.0, 2);
        double c1 = std::numeric_limits<double>::infinity();
        for (int i = 0; i < n; ++i) c1 = std::min(c1, d[i] - std::fabs(bv[i]));
        const double c2 = dMin - std::sqrt(beta);
        const double e0 = (1.0 - t > 0) ? std::min(c1, c2) : std::min({0.0, c1, c2});
        const double h0 = std::fabs(weightedSum(k, 0.0, 1)) + e0;
        const double e = halving(k, e0, h0);
        for (int i = 0; i < k; ++i) z[i] = bv[i] / (d[i] - e);
    } else if (n == 0) {
        // b = 0 and every eigenvalue equal: every unit vector minimises.
        z[0] = 1.0;
    } else {
        // b has no component along the smallest eigenvalue's vectors.
        double len2 = 0.0;
        for (int i = 0; i < n; ++i) {
            z[i] = bv[i] / (d[i] - dMin);
            len2 += z[i] * z[i];
        }
        if (len2 <= 1.0) {
            z[n] = std::sqrt(1.0 - len2);
        } else {
            const double h0 = std::fabs(weightedSum(n, 0.0, 1)) + dMin;
            const double e = halving(n, dMin, h0);
            for (int i = 0; i < n; ++i) z[i] = bv[i] / (d[i] - e);
        }
    }
    for (int i = 0; i < k; ++i) {
        double s = 0.0;
        for (int j = 0; j < k; ++j) s += V->m_elements[i][j] * z[j];
        result->m_elements[i][0] = s;
    }
    return result;
}
