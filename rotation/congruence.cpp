/*
 * Measures how closely two loading matrices of the same shape agree, using Tucker's congruence.
 * The coefficients per factor, per variable and overall each accumulate a cross-product and two
 * sums of squares over a slice of cells, then pass them to CongruenceFromSums. The per-variable
 * version calls the per-factor one on the transposes, so rows become columns.
 */
#include "rotation/congruence.h"

#include <cmath>

#include "matrix/matriz.h"

Matriz* ComputeCongruenceMatrix(const Matriz* a, const Matriz* b)
{
    const int m = a->m_cols;
    Matriz* result = Matriz::Identity(m);
    MatrixScope scope;
    Matriz* da = a->ColumnSumsOfSquares()->SqrtElements();
    Matriz* db = b->ColumnSumsOfSquares()->SqrtElements();
    Matriz* k = a->Transpose()->MultiplyBy(b);
    // A zero column has length 0 (SqrtElements maps it to 0), so its
    // coefficients are 0/0: one such value anywhere means the comparison is
    // undefined, and the identity is returned whole rather than a matrix
    // mixing numbers and non-numbers.
    for (int j = 0; j < m; ++j)
        for (int c = 0; c < k->m_cols; ++c) {
            // da and db are 1 x m rows of column lengths. Example: column j of A is (3, 4) and
            // column c of B is (0, 5); the dot product is 20, the lengths are 5 and 5, so the
            // coefficient is 0.8.
            k->m_elements[j][c] /= da->m_elements[0][j] * db->m_elements[0][c];
            if (std::isnan(k->m_elements[j][c])) return result;
        }
    for (int j = 0; j < m; ++j)
        for (int c = 0; c < m && c < k->m_cols; ++c) result->m_elements[j][c] = k->m_elements[j][c];
    return result;
}

double CongruenceFromSums(double ab, double aa, double bb)
{
    // Example: aa = 0 and bb = 0 gives 1; aa = 0 and bb = 4 gives 0.
    if (aa == 0.0 || bb == 0.0) return aa == bb ? 1.0 : 0.0;
    return ab / (std::sqrt(bb) * std::sqrt(aa));
}

Matriz* ComputeFactorCongruence(const Matriz* a, const Matriz* b)
{
    Matriz* result = Matriz::Zeros(a->m_cols, 1);
    for (int j = 0; j < a->m_cols; ++j) {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int i = 0; i < a->m_rows; ++i) {
            const double x = a->m_elements[i][j];
            const double y = b->m_elements[i][j];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        result->m_elements[j][0] = CongruenceFromSums(ab, aa, bb);
    }
    return result;
}

Matriz* ComputeVariableCongruence(const Matriz* a, const Matriz* b)
{
    Matriz* result = Matriz::Zeros(a->m_rows, 1);
    MatrixScope scope;
    // CopyTo writes the per-factor result of the transposes into result, one row per variable of
    // A.
    ComputeFactorCongruence(a->Transpose(), b->Transpose())->CopyTo(&result);
    return result;
}

double ComputeOverallCongruence(const Matriz* a, const Matriz* b)
{
    double ab = 0.0;
    double aa = 0.0;
    double bb = 0.0;
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < a->m_cols; ++j) {
            const double x = a->m_elements[i][j];
            const double y = b->m_elements[i][j];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
    return CongruenceFromSums(ab, aa, bb);
}
