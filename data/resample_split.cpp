// The Solomon split of a sample into two equivalent halves, and the averaged
// imputation of a data matrix.
#include "data/resample_split.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "data/imputation.h"
#include "extraction/extraction.h"
#include "matrix/matriz.h"

Matriz* SolomonSplit(const Matriz* data, int missingMode, double missingCode)
{
    const int n = data->m_rows;
    const int p = data->m_cols;
    Matriz* result = Matriz::Filled(n, 1, 1.0);
    if (n == 0 || p == 0) return result;
    MatrixScope scope;

    // Missing cells take their column's mode over the observed cells, so the
    // missing-value code itself never enters the scores.
    const Matriz* work = data;
    if (missingMode == 1) {
        Matriz* filled = data->Copy();
        for (int j = 0; j < p; ++j) {
            std::map<double, int> counts;
            for (int i = 0; i < n; ++i)
                if (data->m_elements[i][j] != missingCode) ++counts[data->m_elements[i][j]];
            double mode = missingCode;
            int best = 0;
            for (const auto& [value, count] : counts)
                if (count > best) best = count, mode = value;
            for (int i = 0; i < n; ++i)
                if (data->m_elements[i][j] == missingCode) filled->m_elements[i][j] = mode;
        }
        work = filled;
    }

    Matriz* r = work->CorrelationMatrix();
    Matriz* z = work->Standardize();
    // A constant column carries no information about the split: its
    // z-scores are 0 and it correlates with nothing, instead of turning
    // every score into a value that is not a number.
    for (int j = 0; j < p; ++j) {
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(z->m_elements[i][j])) z->m_elements[i][j] = 0.0;
        for (int k = 0; k < p; ++k)
            if (!std::isfinite(r->m_elements[j][k])) r->m_elements[j][k] = (j == k) ? 1.0 : 0.0;
    }

    Matriz* values = Matriz::Filled(p, 1, 0.0);
    Matriz* vectors = Matriz::Filled(p, p, 0.0);
    // No eigenvalues, no component scores to order the cases by: the split
    // stays all ones (no half), as for an empty matrix.
    if (r->EigenSymmetricTop(&values, &vectors, p) != kStatusOk) return result;
    int m = 1;
    for (int i = 0; i < p; ++i)
        if (values->m_elements[i][0] > 1.0) ++m;
    m = std::min(m, p);

    Matriz* w = Matriz::Filled(p, m, 0.0);
    Matriz* a = Matriz::Filled(p, m, 0.0);
    double explained = 0.0;
    ExtractPrincipalComponents(r, m, &w, &a, &explained);
    // Component weights: diag(W'RRW (W'RW)^-1) / p, each component's
    // eigenvalue over p for a positive semidefinite R.
    Matriz* wt = w->Transpose();
    Matriz* rw = r->MultiplyBy(w);
    Matriz* v = wt->MultiplyBy(r)->MultiplyBy(rw)->MultiplyBy(wt->MultiplyBy(rw)->Inverse())->Diag();

    std::vector<double> sign(m);
    for (int k = 0; k < m; ++k) {
        double sum = 0.0;
        for (int j = 0; j < p; ++j) sum += a->m_elements[j][k];
        sign[k] = sum > 0 ? 1.0 : -1.0;
    }
    Matriz* scores = Matriz::Filled(n, 1, 0.0);
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int k = 0; k < m; ++k) {
            double zk = 0.0;
            for (int j = 0; j < p; ++j) zk += z->m_elements[i][j] * a->m_elements[j][k] * sign[k];
            const double weight = v->m_elements[k][0] / p;
            s += std::isfinite(weight) ? weight * zk : 0.0;
        }
        scores->m_elements[i][0] = s;
    }
    // Cases in ascending order of score; every other case, from the first,
    // goes to the 0 half (the larger one when n is odd).
    Matriz* order = scores->ArgSortColumns();
    for (int k = 0; k < n; k += 2) result->m_elements[static_cast<int>(order->m_elements[k][0])][0] = 0.0;
    return result;
}

Matriz* ImputeMissingValues(const Matriz* data, const Matriz* indicator)
{
    const int n = data->m_rows;
    const int p = data->m_cols;
    Matriz* result = Matriz::Filled(n, p, 0.0);
    MatrixScope scope;
    Matriz* copies[kImputations];
    for (Matriz*& c : copies) c = data->Copy();
    Matriz* caseValues = Matriz::Filled(1, p, 0.0);
    Matriz* caseMissing = Matriz::Filled(1, p, 0.0);
    Matriz* others = Matriz::Filled(std::max(n - 1, 0), p, 0.0);
    Matriz* othersMissing = Matriz::Filled(std::max(n - 1, 0), p, 0.0);
    for (int i = 0; i < n; ++i) {
        bool any = false;
        for (int j = 0; j < p; ++j) any |= indicator->m_elements[i][j] > 0;
        if (!any) continue;
        MatrixScope caseScope;
        std::copy(data->m_elements[i], data->m_elements[i] + p, caseValues->m_elements[0]);
        std::copy(indicator->m_elements[i], indicator->m_elements[i] + p, caseMissing->m_elements[0]);
        for (int r = 0, o = 0; r < n; ++r) {
            if (r == i) continue;
            std::copy(data->m_elements[r], data->m_elements[r] + p, others->m_elements[o]);
            std::copy(indicator->m_elements[r], indicator->m_elements[r] + p, othersMissing->m_elements[o]);
            ++o;
        }
        Matriz* donors = ImputeCaseFromDonors(caseValues, caseMissing, others, othersMissing);
        if (!donors) return nullptr;
        for (int j = 0; j < p; ++j)
            if (indicator->m_elements[i][j] == 1)
                for (int k = 0; k < kImputations; ++k) copies[k]->m_elements[i][j] = donors->m_elements[k][j];
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j) {
            double s = 0.0;
            for (Matriz* c : copies) s += c->m_elements[i][j];
            result->m_elements[i][j] = s / kImputations;
        }
    return result;
}
