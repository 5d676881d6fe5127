/*
 * Evaluates rotation criteria of a loading matrix: orthomax, varimax, oblimin, Bentler's loss and
 * Bentler's simplicity. Each works on the squared loadings, several through the shared column sums
 * from ColumnSquares. The functions that take a gradient write it cell by cell into the caller's
 * matrix, and only when the pointer is non-null.
 */
#include "rotation/criteria.h"

#include <cmath>
#include <limits>
#include <vector>

#include "matrix/matriz.h"

namespace {

// Column sums of the squared loadings.
std::vector<double> ColumnSquares(const Matriz* l)
{
    std::vector<double> s2(l->m_cols, 0.0);
    for (int i = 0; i < l->m_rows; ++i)
        for (int j = 0; j < l->m_cols; ++j) s2[j] += l->m_elements[i][j] * l->m_elements[i][j];
    return s2;
}

}  // namespace

double ComputeOrthomaxCriterion(const Matriz* l, double kappa, Matriz** gradient)
{
    const std::vector<double> s2 = ColumnSquares(l);
    double q = 0.0;
    for (int j = 0; j < l->m_cols; ++j) {
        double s4 = 0.0;
        for (int i = 0; i < l->m_rows; ++i) {
            const double x2 = l->m_elements[i][j] * l->m_elements[i][j];
            s4 += x2 * x2;
        }
        // Example: one column (0.6, 0.8). s4 = 0.1296 + 0.4096 = 0.5392 and s2 = 1. With kappa 0
        // the term is 0.5392; with kappa 1 it is -0.4608.
        q += s4 - kappa * s2[j] * s2[j];
    }
    if (gradient) {
        // The gradient is written in place, so *gradient must already be a p x m matrix.
        Matriz* g = *gradient;
        for (int i = 0; i < l->m_rows; ++i)
            for (int j = 0; j < l->m_cols; ++j) {
                const double x = l->m_elements[i][j];
                g->m_elements[i][j] = 4.0 * x * (x * x - kappa * s2[j]);
            }
    }
    return q;
}

double ComputeVarimaxCriterion(const Matriz* l)
{
    // The centred form; equal to Q_{1/p} but without its cancellation.
    const int p = l->m_rows;
    const std::vector<double> s2 = ColumnSquares(l);
    double v = 0.0;
    for (int j = 0; j < l->m_cols; ++j) {
        // Centring each squared loading on its column mean avoids subtracting two large, nearly
        // equal sums.
        const double mean = s2[j] / p;
        for (int i = 0; i < p; ++i) {
            const double d = l->m_elements[i][j] * l->m_elements[i][j] - mean;
            v += d * d;
        }
    }
    return v;
}

double ComputeObliminCriterion(const Matriz* l, double gamma, Matriz** gradient)
{
    const int p = l->m_rows, m = l->m_cols;
    const double g = gamma / p;
    const std::vector<double> s2 = ColumnSquares(l);
    double k = 0.0;
    for (int i = 0; i < p; ++i) {
        double h = 0.0;
        for (int j = 0; j < m; ++j) h += l->m_elements[i][j] * l->m_elements[i][j];
        for (int j = 0; j < m; ++j) {
            const double x2 = l->m_elements[i][j] * l->m_elements[i][j];
            // X_ij = sum_{c != j} (l_ic^2 - g S2_c).
            double others = h - x2;
            for (int c = 0; c < m; ++c)
                if (c != j) others -= g * s2[c];
            k += x2 * others;
            // X_ij needs only row i and the column sums, so the gradient is filled in the same
            // pass as the value.
            if (gradient) (*gradient)->m_elements[i][j] = 4.0 * l->m_elements[i][j] * others;
        }
    }
    return k;
}

double ComputeBentlerLoss(const Matriz* l, double, Matriz** gradient)
{
    const int p = l->m_rows, m = l->m_cols;
    MatrixScope scope;
    Matriz* l2 = Matriz::Create(p, m);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < m; ++j) l2->m_elements[i][j] = l->m_elements[i][j] * l->m_elements[i][j];
    const Matriz* b = l2->Transpose()->MultiplyBy(l2);
    const Matriz* u = b->CholeskyUpper();
    // When CholeskyUpper yields null, B is not positive definite; the loss is +infinity and the
    // gradient is left untouched.
    if (!u) return std::numeric_limits<double>::infinity();
    double logDet = 0.0, logDiag = 0.0;
    for (int j = 0; j < m; ++j) {
        // B = U'U, so log det B is twice the sum of the logs of U's diagonal.
        logDet += 2.0 * std::log(u->m_elements[j][j]);
        logDiag += std::log(b->m_elements[j][j]);
    }
    const double f = -(logDet - logDiag) / 4.0;
    if (!std::isfinite(f)) return std::numeric_limits<double>::infinity();
    if (gradient) {
        Matriz* inner = b->Inverse();
        // This forms B^-1 - D^-1 from the header's gradient formula.
        for (int j = 0; j < m; ++j) inner->m_elements[j][j] -= 1.0 / b->m_elements[j][j];
        const Matriz* x = l2->MultiplyBy(inner);
        for (int i = 0; i < p; ++i)
            for (int j = 0; j < m; ++j) (*gradient)->m_elements[i][j] = -l->m_elements[i][j] * x->m_elements[i][j];
    }
    return f;
}

double ComputeBentlerSimplicity(const Matriz* l)
{
    const int m = l->m_cols;
    MatrixScope scope;
    Matriz* l2 = Matriz::Create(l->m_rows, m);
    for (int i = 0; i < l->m_rows; ++i)
        for (int j = 0; j < m; ++j) l2->m_elements[i][j] = l->m_elements[i][j] * l->m_elements[i][j];
    Matriz* b = l2->Transpose()->MultiplyBy(l2);
    std::vector<double> root(m);
    for (int j = 0; j < m; ++j) {
        // !(x > 0) also catches a NaN diagonal; a zero diagonal means a factor without loadings,
        // which gives 0.
        if (!(b->m_elements[j][j] > 0)) return 0.0;
        root[j] = std::sqrt(b->m_elements[j][j]);
    }
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) b->m_elements[i][j] /= root[i] * root[j];
    return b->Determinant();
}
