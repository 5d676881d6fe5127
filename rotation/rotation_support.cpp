/*
 * Implements the shared helpers of the rotation routines and the weighted form built from them.
 * RotateWeightedForm drives the path: BuildRowWeightedLoadings makes E and H, the caller's base
 * rotates H, E T_b is the pattern, LeastSquaresTransformation recovers T from A, and
 * ReflectTransformation turns T's columns to non-negative sums. Each helper that returns a new
 * matrix creates it before opening its MatrixScope, and callers pass output matrices they made
 * themselves.
 */
#include "rotation/rotation_support.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

Matriz* StartingOrientation(int run, int m)
{
    if (run == 0) return Matriz::Identity(m);
    Matriz* start = Matriz::Create(m, m);
    MatrixScope scope;
    // The random matrix is orthonormalised and copied into start, which was made before the scope
    // opened.
    Matriz::RandomStart(m, m)->GramSchmidt()->CopyTo(&start);
    return start;
}

Matriz* LeastSquaresTransformation(const Matriz* a, const Matriz* b, NumericalStatus* status)
{
    Matriz* t = Matriz::Create(a->m_cols, b->m_cols);
    MatrixScope scope;
    const Matriz* at = a->Transpose();
    const Matriz* ata = at->MultiplyBy(a);
    // The inverse's fallback for a singular matrix has no guard for zero
    // eigenvalues: a singular A'A is refused here instead, and so is one
    // whose Cholesky pivots fall below rounding of its largest diagonal
    // element (A'A of full rank only by rounding).
    constexpr double kRankTolerance = 1e-13;
    // A null Cholesky factor counts as rank-deficient through the u checks below.
    const Matriz* u = ata->CholeskyUpper();
    double largest = 0.0, smallestPivot = std::numeric_limits<double>::infinity();
    for (int j = 0; u && j < ata->m_cols; ++j) {
        largest = std::max(largest, ata->m_elements[j][j]);
        // u_jj squared is the pivot of A'A; e.g. a largest diagonal of 4 and a smallest pivot of
        // 1e-14 fail the test, since 1e-14 < 1e-13 * 4.
        smallestPivot = std::min(smallestPivot, u->m_elements[j][j] * u->m_elements[j][j]);
    }
    const bool fullRank = u && smallestPivot > kRankTolerance * largest;
    const Matriz* solved = fullRank ? ata->Inverse()->MultiplyBy(at)->MultiplyBy(b) : nullptr;
    if (solved && AllFinite(solved)) {
        solved->CopyTo(&t);
    } else {
        // The identity fills the diagonal even when A and B have different column counts.
        for (int i = 0; i < t->m_rows; ++i)
            for (int j = 0; j < t->m_cols; ++j) t->m_elements[i][j] = i == j ? 1.0 : 0.0;
        if (status) *status |= kStatusFailed;
    }
    return t;
}

bool AllFinite(const Matriz* x)
{
    for (int i = 0; i < x->m_rows; ++i)
        for (int j = 0; j < x->m_cols; ++j)
            if (!std::isfinite(x->m_elements[i][j])) return false;
    return true;
}

Matriz* FactorCorrelationsOf(const Matriz* t)
{
    Matriz* phi = Matriz::Create(t->m_cols, t->m_cols);
    MatrixScope scope;
    const Matriz* inv = t->Inverse();
    inv->MultiplyBy(inv->Transpose())->CopyTo(&phi);
    return phi;
}

void ReflectTransformation(const Matriz* a, Matriz** t)
{
    Matriz* tt = *t;
    for (int j = 0; j < tt->m_cols; ++j) {
        double sum = 0.0;
        for (int i = 0; i < a->m_rows; ++i)
            for (int k = 0; k < a->m_cols; ++k) sum += a->m_elements[i][k] * tt->m_elements[k][j];
        // Only a strictly negative column sum flips the column; a zero sum keeps it.
        if (sum < 0)
            for (int k = 0; k < tt->m_rows; ++k) tt->m_elements[k][j] = -tt->m_elements[k][j];
    }
}

void RestoreRowLengths(const Matriz* a, Matriz** b)
{
    Matriz* bb = *b;
    for (int i = 0; i < a->m_rows; ++i) {
        double s = 0.0;
        for (int j = 0; j < a->m_cols; ++j) s += a->m_elements[i][j] * a->m_elements[i][j];
        // A row of zeros has length 0 and zeroes the matching row of *b.
        const double length = std::sqrt(s);
        for (int j = 0; j < bb->m_cols; ++j) bb->m_elements[i][j] *= length;
    }
}

Matriz* WeightRows(const Matriz* a, const Matriz* w)
{
    Matriz* r = a->Copy();
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) r->m_elements[i][j] *= w->m_elements[i][0];
    return r;
}

void BuildRowWeightedLoadings(const Matriz* a, Matriz** e, Matriz** h)
{
    const int p = a->m_rows;
    const int m = a->m_cols;
    constexpr double kDegrees = 180.0 / std::numbers::pi;
    // Weight of a row with no direction (all loadings 0), and the floor that
    // keeps every row in the rotation.
    constexpr double kWeightFloor = 0.001;
    MatrixScope scope;
    Matriz* values = Matriz::Zeros(p, 1);
    Matriz* vectors = Matriz::Zeros(p, p);
    // A failed decomposition leaves NaN weights, passed on to the rotation.
    static_cast<void>(a->MultiplyBy(a->Transpose())->EigenSymmetricTop(&values, &vectors, m));
    Matriz* ee = *e;
    Matriz* hh = *h;
    for (int j = 0; j < m; ++j) {
        const double lambda = values->m_elements[j][0];
        // An eigenvalue that rounding leaves at or below 0 gives a zero column of E.
        const double root = lambda > 0 ? std::sqrt(lambda) : 0.0;
        for (int i = 0; i < p; ++i) ee->m_elements[i][j] = vectors->m_elements[i][j] * root;
    }
    // For m = 2 this angle is 45 degrees.
    const double phi = std::acos(std::sqrt(1.0 / m)) * kDegrees;
    for (int i = 0; i < p; ++i) {
        double s = 0.0;
        for (int j = 0; j < m; ++j) s += ee->m_elements[i][j] * ee->m_elements[i][j];
        const double length = std::sqrt(s);
        // Both a zero and a NaN length give a zero row of H.
        if (!(length > 0)) {
            for (int j = 0; j < m; ++j) hh->m_elements[i][j] = 0.0;
            continue;
        }
        // A first loading of exactly 0 takes sigma = -1.
        const double sigma = ee->m_elements[i][0] > 0 ? 1.0 : -1.0;
        const double first = sigma * ee->m_elements[i][0] / length;
        // Rounding can put the cosine a hair above 1.
        const double v = std::acos(std::clamp(first, -1.0, 1.0)) * kDegrees;
        // For m = 2 and v = 22.5, w = 90 * (45 - 22.5) / 45 = 45, so the weight is 0.5 + 0.001; v
        // = 45 gives w = 0 and weight 1.001, and v = 0 or v = 90 gives w = 90 and weight 0.001.
        const double w = first < std::sqrt(1.0 / m) ? 90.0 * (v - phi) / (90.0 - phi) : 90.0 * (phi - v) / phi;
        const double c = std::cos(w / kDegrees);
        const double omega = c * c + kWeightFloor;
        for (int j = 0; j < m; ++j) hh->m_elements[i][j] = omega * sigma * ee->m_elements[i][j] / length;
    }
}

Matriz* SingleFactorTransformation(const Matriz* a)
{
    Matriz* t = Matriz::Identity(a->m_cols);
    ReflectTransformation(a, &t);
    return t;
}

void CopyIntoCallerMatrix(const Matriz* src, Matriz** dest)
{
    Matriz* d = *dest;
    // A destination with no rows or columns receives nothing.
    const int rows = std::min(src->m_rows, d->m_rows), cols = std::min(src->m_cols, d->m_cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) d->m_elements[i][j] = src->m_elements[i][j];
}

NumericalStatus RotateWeightedForm(const Matriz* a, const WeightedBase& base, Matriz** t, Matriz** phi,
                                   Matriz** rotated)
{
    const int p = a->m_rows, m = a->m_cols;
    MatrixScope scope;
    if (m < 2) {
        // With one factor no rotation runs: only the reflection of the identity.
        CopyIntoCallerMatrix(SingleFactorTransformation(a), t);
        if (phi) CopyIntoCallerMatrix(Matriz::Identity(m), phi);
        if (rotated) CopyIntoCallerMatrix(a->MultiplyBy(SingleFactorTransformation(a)), rotated);
        return kStatusOk;
    }
    Matriz* e = Matriz::Zeros(p, m);
    Matriz* h = Matriz::Zeros(p, m);
    BuildRowWeightedLoadings(a, &e, &h);
    Matriz* tb = Matriz::Identity(m);
    // The base's status is kept; the least-squares step below ORs kStatusFailed into it.
    NumericalStatus status = base(h, &tb);
    const Matriz* pattern = e->MultiplyBy(tb);
    // E T_b is not A T exactly, so T is the least-squares map from A to it.
    Matriz* tt = LeastSquaresTransformation(a, pattern, &status);
    ReflectTransformation(a, &tt);
    CopyIntoCallerMatrix(tt, t);
    // After a failure T is already the identity, so Phi is set to the identity instead of being
    // computed from it.
    if (phi) CopyIntoCallerMatrix(status & kStatusFailed ? Matriz::Identity(m) : FactorCorrelationsOf(tt), phi);
    if (rotated) CopyIntoCallerMatrix(pattern, rotated);
    return status;
}
