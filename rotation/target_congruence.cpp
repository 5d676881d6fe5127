/*
 * Computes the congruence of a rotated solution with a target or with another solution. Columns of
 * the first matrix whose column congruence with the second is negative are reflected before
 * anything is measured. The target form first trims both matrices to the compared columns, leaving
 * out a last general factor, and turns free marks into unit loadings. The semi-specified test
 * looks only for a free cell.
 */
#include "rotation/target_congruence.h"

#include <cmath>

#include "matrix/matriz.h"
#include "rotation/congruence.h"
#include "rotation/target_rotation.h"

ReflectedCongruence ComputeReflectedCongruence(const Matriz* a, const Matriz* b)
{
    Matriz* reflected = a->Copy();
    const Matriz* columns = ComputeFactorCongruence(a, b);
    // Signs come from the unreflected A, so after this loop every column's congruence with B is
    // non-negative.
    for (int j = 0; j < a->m_cols; ++j)
        if (columns->m_elements[j][0] < 0.0)
            for (int i = 0; i < a->m_rows; ++i) reflected->m_elements[i][j] = -reflected->m_elements[i][j];
    ReflectedCongruence result;
    result.factors = ComputeFactorCongruence(reflected, b);
    result.variables = ComputeVariableCongruence(reflected, b);
    result.overall = ComputeOverallCongruence(reflected, b);
    return result;
}

ReflectedCongruence ComputeTargetCongruence(const Matriz* rotated, const Matriz* target, bool bifactor,
                                            bool* valuesAboveOne)
{
    // With a general factor, its column is the last one and is skipped; p x m input gives p x (m -
    // 1).
    const int n = bifactor ? rotated->m_cols - 1 : rotated->m_cols;
    const int p = rotated->m_rows;
    Matriz* a = Matriz::Zeros(p, n);
    Matriz* t = Matriz::Zeros(p, n);
    *valuesAboveOne = false;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < n; ++j) {
            a->m_elements[i][j] = rotated->m_elements[i][j];
            const double cell = target->m_elements[i][j];
            // Free marks of 9 and -9 also exceed 1, so any target with a free cell sets this flag.
            if (std::fabs(cell) > 1.0) *valuesAboveOne = true;
            // Only the written free marks stand for a unit loading.
            t->m_elements[i][j] = cell == kFreeTargetCell ? 1.0 : cell == -kFreeTargetCell ? -1.0 : cell;
        }
    return ComputeReflectedCongruence(a, t);
}

bool IsSemiSpecifiedTarget(const Matriz* target)
{
    // Stops at the first free cell; a target without cells gives false.
    for (int i = 0; i < target->m_rows; ++i)
        for (int j = 0; j < target->m_cols; ++j)
            if (IsFreeTargetCell(target->m_elements[i][j])) return true;
    return false;
}
