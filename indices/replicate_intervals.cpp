/*
 * Helpers shared by the interval sections. ReplicateInterval copies one column of a replicate
 * matrix, optionally without its negative values, into a column vector and hands it to the
 * percentile or bias-corrected routine. The other three compute communalities, copy leading
 * columns and join item labels.
 */
#include "indices/replicate_intervals.h"

#include <cassert>
#include <cmath>

#include "matrix/matriz.h"
#include "matrix/resampling.h"

void ReplicateInterval(IntervalForm form, double estimate, const Matriz* replicates, int column, int level,
                       double* lower, double* upper, bool dropNegative)
{
    // kNone has no interval rule, so callers must choose percentile or bias-corrected.
    assert(form != IntervalForm::kNone);
    MatrixScope scope;
    std::vector<double> kept;
    kept.reserve(replicates->m_rows);
    for (int b = 0; b < replicates->m_rows; ++b) {
        const double x = replicates->m_elements[b][column];
        // Only values below 0 are dropped; a NaN replicate fails x < 0.0 and is kept.
        if (dropNegative && x < 0.0) continue;
        kept.push_back(x);
    }
    *lower = *upper = estimate;
    if (kept.empty()) return;
    // The kept values become a k x 1 column, the shape both interval routines are given.
    Matriz* values = Matriz::Zeros(static_cast<int>(kept.size()), 1);
    for (size_t b = 0; b < kept.size(); ++b) values->m_elements[b][0] = kept[b];
    if (form == IntervalForm::kPercentile)
        PercentileInterval(values, level, lower, upper);
    else
        BootstrapIntervalBc(estimate, values, level, lower, upper);
}

Matriz* SolutionCommunalities(const Matriz* pattern, const Matriz* phi, const Matriz* reproduced)
{
    const int p = pattern->m_rows, m = pattern->m_cols;
    Matriz* h = Matriz::Zeros(p, 1);
    for (int i = 0; i < p; ++i) {
        // When reproduced is given, phi is never read and pattern only supplies the sizes.
        if (reproduced != nullptr) {
            h->m_elements[i][0] = reproduced->m_elements[i][i];
            continue;
        }
        double sum = 0.0;
        // The quadratic form p_i' Phi p_i: one factor with loading 0.7 and phi 1 gives 0.49.
        for (int j = 0; j < m; ++j)
            for (int k = 0; k < m; ++k)
                sum += pattern->m_elements[i][j] * phi->m_elements[j][k] * pattern->m_elements[i][k];
        h->m_elements[i][0] = sum;
    }
    return h;
}

Matriz* LeadingColumns(const Matriz* a, int k)
{
    Matriz* c = Matriz::Zeros(a->m_rows, k);
    for (int i = 0; i < a->m_rows; ++i)
        for (int j = 0; j < k; ++j) c->m_elements[i][j] = a->m_elements[i][j];
    return c;
}

std::string ItemLabelList(const std::vector<int>& items, const VariableNaming& naming)
{
    std::string text;
    for (int i : items) {
        std::string label = VariableRowLabel(naming, i);
        while (!label.empty() && label.back() == ' ') label.pop_back();
        // Trailing blanks are stripped so the list reads "a, b"; the first label gets no
        // separator.
        text += (text.empty() ? "" : ", ") + label;
    }
    return text;
}
